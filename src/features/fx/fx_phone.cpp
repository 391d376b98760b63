/* Phone-level features of diphone units: unit u joins phone u - 1 (p1)
 * and phone u (p2); unit 0 has no p1 and unit n (n phones) no p2. */
#include "src/features/fx/fx_phone.h"

#include <string.h>

#include "src/features/fx/fx_common.h"

namespace {

// Still true for u = n, where phone n - 1 is the left side. The callers index phones[] directly,
// so this test is their only bounds check.
inline bool has_p1(const KLMR_spurt *s, int u) { return u >= 1 && u - 1 < s->no_phones; }
// False for u = n, the unit that ends the utterance.
inline bool has_p2(const KLMR_spurt *s, int u) { return u >= 0 && u < s->no_phones; }

/* Phone id and its parameters 0 and 1; all 0 for id 0. */
void put_full(const KLMR_spurt *s, int32_t id, int32_t *out, KLMR_feat *item, KLMR_diag *diag) {
  // Writes three columns, so out and a non-null diag must each have room for three entries.
  out[0] = id;
  out[1] = out[2] = 0;
  // Id 0 means no phone, so the voice is not asked for a name and both parameters stay 0.
  if (id != 0) {
    // Parameters are looked up by phone name and length, so the id has to be turned into its name
    // first.
    const char *name = KLMR_voice_pidx2phone(s->voice, id);
    int len = (int)strlen(name);
    out[1] = KLMR_voice_get_phone_param(s->voice, name, len, 0);
    out[2] = KLMR_voice_get_phone_param(s->voice, name, len, 1);
  }
  fx_put_diag(item, out, diag, 3);
}

void put_float(int32_t *out, KLMR_feat *item, KLMR_diag *diag, float x) {
  fx_put(item, out, diag, KLMR_feat_ext2int_float(item, x));
}

/* Structure text of phone k with neighbours a and b (each -1 for none):
 * position letter, then "2" when a neighbour shares the position code and
 * the syllable, else "1".  A missing phone has code 0 and syllable -1. */
int32_t structure(const KLMR_spurt *s, const KLMR_feat *item, int k, int a, int b) {
  const KLMR_spurt_phone *p = fx_phone(s, k);
  int code = p ? p->sylpos : 0;
  int syl = p ? p->syl : -1;
  char text[3] = {fx_strc_letter(code), '1', 0};
  const int nb[2] = {a, b};
  for (int j : nb) {
    // A neighbour of -1 gives a null record and is passed over, so callers need no separate case
    // for the ends.
    const KLMR_spurt_phone *q = fx_phone(s, j);
    // The syllable must match too: two adjacent C phones in syllables 0 and 1 each keep "1", while
    // fx_hp_strc_sp1 would give them "2".
    if (q && q->sylpos == code && q->syl == syl) text[1] = '2';
  }
  return fx_text_id(s, item, text, 2);
}

}  // namespace

extern "C" {

// The phone before p1. Unit 2 is the first to have one (phone 0); unit n gives phone n - 2.
void fx_p0(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, u > 1 ? fx_id(s, u - 2) : 0);
}

void fx_p1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, u > 0 ? fx_id(s, u - 1) : 0);
}

void fx_p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, has_p2(s, u) ? fx_id(s, u) : 0);
}

// The phone after p2. Unit 0 gives phone 1; units n - 1 and n give 0.
void fx_p3(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, u < s->no_phones - 1 ? fx_id(s, u + 1) : 0);
}

// Two phones after p2, so the last unit with a value is n - 3.
void fx_p4(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, u < s->no_phones - 2 ? fx_id(s, u + 2) : 0);
}

// Same phone as fx_p0, but with its two parameters in columns 1 and 2.
void fx_p0full(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_full(s, u > 1 ? fx_id(s, u - 2) : 0, out, item, diag);
}

void fx_p3full(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_full(s, u < s->no_phones - 1 ? fx_id(s, u + 1) : 0, out, item, diag);
}

void fx_durp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_float(out, item, diag, has_p1(s, u) ? s->phones[u - 1].dur : 0.0f);
}

void fx_durp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_float(out, item, diag, has_p2(s, u) ? s->phones[u].dur : 0.0f);
}

// Takes p1's second-half f0, while fx_f0dh2 takes p2's first-half f0: the two values on either
// side of the joint.
void fx_f0dh1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_float(out, item, diag, has_p1(s, u) ? s->phones[u - 1].f0h2 : 0.0f);
}

void fx_f0dh2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_float(out, item, diag, has_p2(s, u) ? s->phones[u].f0h1 : 0.0f);
}

void fx_nrgp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_float(out, item, diag, has_p1(s, u) ? s->phones[u - 1].lognrg : 0.0f);
}

void fx_nrgp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_float(out, item, diag, has_p2(s, u) ? s->phones[u].lognrg : 0.0f);
}

// Classes p2 with the phone after it, not p1 with p2. Unit n - 1 has no phone after p2 and gives
// 0.
void fx_xphon(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, (u >= 0 && u < s->no_phones - 1) ? fx_sonorant_class(s, u, u + 1) : 0);
}

void fx_yphon(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, (u >= 0 && u < s->no_phones - 1) ? fx_sonorant_class(s, u, u + 1) : 0);
}

void fx_strc_sp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int32_t v;
  if (u < 1)
    v = fx_text_id(s, item, "-1", 2);
  else
    v = structure(s, item, u - 1, u >= 2 ? u - 2 : -1, u < s->no_phones ? u : -1);
  fx_put(item, out, diag, v);
}

void fx_strc_sp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  // Unit n has no p2, so structure works with code 0 and syllable -1 and the letter is "-". Unit 0
  // has only a right neighbour.
  fx_put(item, out, diag, structure(s, item, u, u > 0 ? u - 1 : -1, u + 1 < s->no_phones ? u + 1 : -1));
}

}  // extern "C"
