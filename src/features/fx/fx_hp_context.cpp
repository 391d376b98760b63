/* Syllable, word and utterance features of half-phone units (phone
 * b = get_hp_pidx(u); b' = b clamped to the phones). */
#include "src/features/fx/fx_hp_context.h"

#include "src/features/fx/fx_common.h"

namespace {

/* b clamped to 0 .. n - 1; -1 for an utterance without phones. */
int clamped(const KLMR_spurt *s, int b) {
  // Tested first: with no phones, clamping b = -1 would give 0, an index with no record behind it.
  // Callers take -1 as "no phone" and test k >= 0.
  if (s->no_phones <= 0) return -1;
  if (b < 0) return 0;
  if (b >= s->no_phones) return s->no_phones - 1;
  return b;
}

// Gives 0 for an index outside the utterance, so callers can pass a neighbour's index (i - 1 or i
// + 1) without a range test.
int32_t sid(const KLMR_spurt *s, int sy) {
  const KLMR_spurt_syl *r = fx_syl(s, sy);
  return r ? r->sid : 0;
}

// Stores the dictionary id of the text, not the text itself. While the voice is being built this
// can add the text to item's dictionary.
void put_text(KLMR_spurt *s, int32_t *out, KLMR_feat *item, KLMR_diag *diag, const char *text) {
  fx_put(item, out, diag, fx_text_id(s, item, text));
}

}  // namespace

extern "C" {

// Both pauses give 0, because fx_phone_syl finds no record for b = -1 or b = n.
void fx_hp_s1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_syl *r = fx_phone_syl(s, get_hp_pidx(u));
  fx_put(item, out, diag, r ? r->sid : 0);
}

// Id of the syllable before the unit's own. With 3 syllables the trailing pause gives syllable 2,
// a phone in syllable 0 asks for index -1 and gets 0, and the leading pause also gives 0.
void fx_hp_s0(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  int32_t v = 0;
  if (b >= s->no_phones)
    v = sid(s, s->no_syls - 1); /* 0 when there are no syllables */
  else if (b >= 0 && fx_phone_syl(s, b))
    v = sid(s, fx_sylidx(s, b) - 1);
  fx_put(item, out, diag, v);
}

// Mirror of fx_hp_s0: the leading pause gives the syllable of phone 0, while the last syllable and
// the trailing pause have nothing after them and give 0.
void fx_hp_s2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  int32_t v = 0;
  if (b >= s->no_phones)
    v = 0;
  else if (b < 0)
    v = sid(s, fx_sylidx(s, 0)); /* 0 without phones */
  else if (fx_phone_syl(s, b))
    v = sid(s, fx_sylidx(s, b) + 1);
  fx_put(item, out, diag, v);
}

void fx_hp_str(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_syl *r = fx_phone_syl(s, get_hp_pidx(u));
  fx_put(item, out, diag, r ? r->stress : 0);
}

// Tests only the syllable's last phone for code 3 (C). With phone_first = 4 and phone_no = 3 that
// is phone 6.
void fx_hp_scoda(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_syl *r = fx_phone_syl(s, get_hp_pidx(u));
  int32_t v = 0;
  // Without the phone_no test, an empty syllable would look at phone_first - 1, which lies before
  // the syllable.
  if (r && r->phone_no > 0) v = fx_code(s, r->phone_first + r->phone_no - 1) == 3;
  fx_put(item, out, diag, v);
}

// Tests only the syllable's first phone for code 2 (O), so every unit of one syllable gets the
// same answer.
void fx_hp_sonset(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_syl *r = fx_phone_syl(s, get_hp_pidx(u));
  int32_t v = 0;
  if (r && r->phone_no > 0) v = fx_code(s, r->phone_first) == 2;
  fx_put(item, out, diag, v);
}

// The pauses are encoded as "-" before any position is computed, since they have no syllable index
// to place among no_syls.
void fx_hp_spos(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  put_text(s, out, item, diag, fx_phone(s, b) ? get_feat_position(fx_sylidx(s, b), s->no_syls) : "-");
}

void fx_hp_wpos(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  put_text(s, out, item, diag, fx_phone(s, b) ? get_feat_position(fx_wrdidx(s, b), s->no_words) : "-");
}

void fx_hp_w1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_words *w = fx_phone_word(s, get_hp_pidx(u));
  fx_put(item, out, diag, w ? w->wid : 0);
}

// Word of phone b - 1, not of the preceding word: if phones 0-2 are word 0 and 3-4 are word 1, b =
// 3 gives word 0 but b = 4 gives word 1. Phone 0 and both pauses give 0.
void fx_hp_w0(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  const KLMR_spurt_words *w = (b >= 1 && b < s->no_phones) ? fx_phone_word(s, b - 1) : nullptr;
  fx_put(item, out, diag, w ? w->wid : 0);
}

// Word of phone b + 1, so inside a word it equals fx_hp_w1. The last phone and both pauses give 0.
void fx_hp_w2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  const KLMR_spurt_words *w = (b >= 0 && b < s->no_phones - 1) ? fx_phone_word(s, b + 1) : nullptr;
  fx_put(item, out, diag, w ? w->wid : 0);
}

void fx_hp_w1freq(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_words *w = fx_phone_word(s, get_hp_pidx(u));
  fx_put(item, out, diag, w ? w->freq : 0);
}

void fx_hp_ini_w(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  int n = s->no_phones;
  int32_t v;
  // The utterance start and the trailing pause count as word starts without looking at codes.
  // Settling these ends first also keeps b - 1 and b inside the phones in the last branch, which
  // needs a word change from a C phone to an O phone.
  if (b == 0 || b == n)
    v = 1;
  else if (b < 0 || b > n)
    v = 0;
  else
    v = fx_wrdidx(s, b - 1) != fx_wrdidx(s, b) && fx_code(s, b) == 2 && fx_code(s, b - 1) == 3;
  fx_put(item, out, diag, v);
}

void fx_hp_fin_w(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  int n = s->no_phones;
  int32_t v;
  // The trailing pause is never final; the leading pause and the last phone always are. What
  // remains has a phone b + 1 to compare with.
  if (b >= n)
    v = 0;
  else if (b < 0 || b == n - 1)
    v = 1;
  else
    v = fx_wrdidx(s, b) != fx_wrdidx(s, b + 1) && fx_code(s, b + 1) == 2 && fx_code(s, b) == 3;
  fx_put(item, out, diag, v);
}

// Clamping lets the leading pause share the value of phone 0. The trailing pause takes the last
// phone's, so it gets pre_break only if that phone is in syllable 0.
void fx_hp_ini_fsp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int k = clamped(s, get_hp_pidx(u));
  fx_put(item, out, diag, (k >= 0 && fx_sylidx(s, k) == 0) ? s->pre_break : 0);
}

void fx_hp_fin_fsp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int k = clamped(s, get_hp_pidx(u));
  // The no_syls test matters: with no syllables, no_syls - 1 is -1, which would match a phone
  // whose syllable index is -1.
  fx_put(item, out, diag, (k >= 0 && s->no_syls > 0 && fx_sylidx(s, k) == s->no_syls - 1) ? s->pst_break : 0);
}

void fx_hp_ftype(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  fx_put(item, out, diag, s->pst_break);
}

void fx_hp_nsyl(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  fx_put(item, out, diag, s->no_syls);
}

void fx_hp_genre_wp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int k = clamped(s, get_hp_pidx(u));
  int w = k >= 0 ? fx_wrdidx(s, k) : -1;
  // A negative word must not reach fx_attrib, where -1 means any element of the utterance. An
  // absent attribute comes back as "" and is encoded as 0.
  int32_t v = w >= 0 ? fx_text_id(s, item, fx_attrib(s, w, "usel", "genre")) : 0;
  fx_put(item, out, diag, v);
}

}  // extern "C"
