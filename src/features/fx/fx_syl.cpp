/* Syllable features of diphone units.  A unit whose p2 (phone u) does not
 * exist, or lies in no valid syllable, gets 0 unless stated otherwise. */
#include "src/features/fx/fx_syl.h"

#include "src/features/fx/fx_common.h"
#include "src/features/fx/fx_scan.h"

namespace {

/* Syllable index of p2 when p2 exists and its syllable is valid, else -1. */
int p2_syl(const KLMR_spurt *s, int u) {
  // The range test comes first because phones[u] is read next. The units u = -1 and u = no_phones
  // reach this point and have no phone of their own.
  if (u < 0 || u >= s->no_phones) return -1;
  int sy = s->phones[u].syl;
  // A result of 0 or more lets callers index s->syls[sy] directly, as fx_sp2nb does, without
  // testing again.
  return fx_syl(s, sy) ? sy : -1;
}

/* Syllable index of p1, as p2_syl. */
int p1_syl(const KLMR_spurt *s, int u) { return u >= 1 ? p2_syl(s, u - 1) : -1; }

/* The syllable before p2's syllable: (S at u = n, else syl(u)) - 1; -2
 * when there is none to look from. */
int prev_base(const KLMR_spurt *s, int u) {
  // Returns the place to look back from, and the callers take off the 1: with 5 syllables, u =
  // no_phones gives 5 and they read syllable 4.
  if (u == s->no_phones) return s->no_syls;
  int sy = p2_syl(s, u);
  return sy >= 0 ? sy : -1;
}

/* The syllable after p2's: (0 for u < 0, else syl(u) + 1); -1 when none. */
int next_syl(const KLMR_spurt *s, int u) {
  // Neither this 0 nor the sy + 1 below is compared with no_syls, so callers test the upper bound
  // before they use the index.
  if (u < 0) return 0;
  if (u >= s->no_phones) return -1;
  int sy = p2_syl(s, u);
  return sy >= 0 ? sy + 1 : -1;
}

// Looks the record up itself, so an index that fx_syl rejects gives 0, the same as a stored stress
// of 0.
int32_t stress(const KLMR_spurt *s, int sy) {
  const KLMR_spurt_syl *r = fx_syl(s, sy);
  return r ? r->stress : 0;
}

int32_t sid(const KLMR_spurt *s, int sy) {
  const KLMR_spurt_syl *r = fx_syl(s, sy);
  return r ? r->sid : 0;
}

int32_t phone_count(const KLMR_spurt *s, int sy) {
  const KLMR_spurt_syl *r = fx_syl(s, sy);
  return r ? r->phone_no : 0;
}

/* Predicates over the syllables of s for the scans of fx_scan.h. */
struct accented_syl {
  // Borrowed for one scan; the predicate is built inside the call and frees nothing.
  const KLMR_spurt *s;
  bool operator()(int j) const { return is_accented(s, j) != 0; }
};
struct stressed_syl {
  const KLMR_spurt *s;
  // Only the value 1 counts as stressed here, while the fx_str_ extractors pass on whatever value
  // is stored.
  bool operator()(int j) const { return stress(s, j) == 1; }
};

}  // namespace

extern "C" {

void fx_acc_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? is_accented(s, sy) : 0);
}

// Syllable 0 has nothing before it: base 0 makes sy -1 and the result 0.
void fx_acc_s0p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = prev_base(s, u) - 1;
  fx_put(item, out, diag, (u >= 0 && sy >= 0) ? is_accented(s, sy) : 0);
}

// At u = -1 this reads syllable 0. From the last syllable sy equals no_syls, and the result is 0.
void fx_acc_s3p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = next_syl(s, u);
  fx_put(item, out, diag, (sy >= 0 && sy < s->no_syls) ? is_accented(s, sy) : 0);
}

// Still has a value at u = no_phones, where p1 is the last phone; at u = 0 there is no p1 and the
// result is 0.
void fx_str_sp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p1_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? stress(s, sy) : 0);
}

void fx_str_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? stress(s, sy) : 0);
}

/* A boolean entry that holds the raw stress value, as stored token rows do. */
void fx_str_s0p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int base = prev_base(s, u);
  fx_put(item, out, diag, (u >= 0 && base >= 1) ? stress(s, base - 1) : 0);
}

void fx_str_s3p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = next_syl(s, u);
  fx_put(item, out, diag, (sy >= 0 && sy < s->no_syls) ? stress(s, sy) : 0);
}

void fx_sp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p1_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? sid(s, sy) : 0);
}

void fx_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? sid(s, sy) : 0);
}

// Steps back from p1's syllable: with p1 in syllable 2 and p2 in syllable 3 it gives the sid of
// syllable 1.
void fx_s0p1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p1_syl(s, u);
  fx_put(item, out, diag, sy >= 1 ? sid(s, sy - 1) : 0);
}

// Starts from p2_syl and not next_syl, so u = -1 gives 0 here, where fx_str_s3p2 and fx_s3p2n take
// syllable 0.
void fx_s3p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, (sy >= 0 && sy + 1 < s->no_syls) ? sid(s, sy + 1) : 0);
}

void fx_sp2n(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? phone_count(s, sy) : 0);
}

void fx_sp2nb(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  int32_t v = 0;
  // Counts p2 and the phones after it: first phone 10, 3 phones and u = 11 give 10 + 3 - 11 = 2.
  // The 64-bit sum cannot overflow before fx_sat narrows it.
  if (sy >= 0) v = fx_sat((int64_t)s->syls[sy].phone_first + s->syls[sy].phone_no - u);
  fx_put(item, out, diag, v);
}

void fx_sp2nf(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  int32_t v = 0;
  // The same phone counted from the front: 11 - 10 + 1 = 2.
  if (sy >= 0) v = fx_sat((int64_t)u - s->syls[sy].phone_first + 1);
  fx_put(item, out, diag, v);
}

void fx_s0p2n(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int base = prev_base(s, u);
  fx_put(item, out, diag, (u >= 0 && base >= 1) ? phone_count(s, base - 1) : 0);
}

void fx_s3p2n(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = next_syl(s, u);
  fx_put(item, out, diag, (sy >= 0 && sy < s->no_syls) ? phone_count(s, sy) : 0);
}

void fx_sp2fnb(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  // p2's own syllable is included: syllable 1 of 5 gives 5 - 1 = 4, and fx_sp2fnf gives 2.
  fx_put(item, out, diag, sy >= 0 ? s->no_syls - sy : 0);
}

void fx_sp2fnf(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? sy + 1 : 0);
}

// Needs only a valid word; p2's syllable is not looked at, unlike in the two position extractors
// that follow.
void fx_sp2wn(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_words *w = (u >= 0 && u < s->no_phones) ? fx_phone_word(s, u) : nullptr;
  fx_put(item, out, diag, w ? w->syl_no : 0);
}

void fx_sp2wnb(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_words *w = (u >= 0 && u < s->no_phones) ? fx_phone_word(s, u) : nullptr;
  int sy = p2_syl(s, u);
  // With syl_first 2, syl_no 3 and sy 3 this is 2 + 3 - 3 = 2, the syllables left in the word
  // including p2's.
  fx_put(item, out, diag, (w && sy >= 0) ? fx_sat((int64_t)w->syl_first + w->syl_no - sy) : 0);
}

void fx_sp2wnf(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_words *w = (u >= 0 && u < s->no_phones) ? fx_phone_word(s, u) : nullptr;
  int sy = p2_syl(s, u);
  // For the same word and syllable, 3 + 1 - 2 = 2 from the front.
  fx_put(item, out, diag, (w && sy >= 0) ? fx_sat((int64_t)sy + 1 - w->syl_first) : 0);
}

void fx_nuc_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  int32_t v = 0;
  if (sy >= 0) {
    const KLMR_spurt_syl *r = &s->syls[sy];
    for (int k = 0; k < r->phone_no; k++) {
      const KLMR_spurt_phone *p = fx_phone(s, r->phone_first + k);
      // The loop runs on after a match, so the last phone with sylpos 1 decides; without one the
      // result stays 0.
      if (p && p->sylpos == 1) v = p->pidx;
    }
  }
  fx_put(item, out, diag, v);
}

void fx_naccb_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  // The 1 is added whether or not p2's syllable is accented. With accents on syllables 1 and 4 and
  // p2 in 1, the result is 1 + 1 = 2.
  fx_put(item, out, diag, sy >= 0 ? 1 + fx_count_after(sy, s->no_syls, accented_syl{s}) : 0);
}

void fx_naccf_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? 1 + fx_count_before(sy, accented_syl{s}) : 0);
}

void fx_nstrb_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? 1 + fx_count_after(sy, s->no_syls, stressed_syl{s}) : 0);
}

void fx_nstrf_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? 1 + fx_count_before(sy, stressed_syl{s}) : 0);
}

/* Without an accented syllable after (before) p2's: the number of
 * syllables after (before) it. */
void fx_nnaccb_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  // The fallback equals the distance to the last syllable: from syllable 3 of 5 the result is 1
  // whether syllable 4 is accented or not.
  fx_put(item, out, diag,
         sy >= 0 ? fx_dist_after(sy, s->no_syls, accented_syl{s}, s->no_syls - 1 - sy) : 0);
}

void fx_nnaccf_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  // Falls back to sy, the distance to syllable 0, so p2 in syllable 0 gives 0.
  fx_put(item, out, diag, sy >= 0 ? fx_dist_before(sy, accented_syl{s}, sy) : 0);
}

/* Without a stressed syllable after (before) p2's: 0. */
void fx_nnstrb_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  // A found distance is at least 1, so 0 cannot be mistaken for one, unlike the fallback of the
  // accent pair.
  fx_put(item, out, diag, sy >= 0 ? fx_dist_after(sy, s->no_syls, stressed_syl{s}, 0) : 0);
}

void fx_nnstrf_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int sy = p2_syl(s, u);
  fx_put(item, out, diag, sy >= 0 ? fx_dist_before(sy, stressed_syl{s}, 0) : 0);
}

}  // extern "C"
