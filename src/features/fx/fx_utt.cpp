/* Utterance features of diphone units: counts of this utterance, numbers
 * from the "spurt" element's attributes (the preceding and following
 * utterances, phrases) and the initial and final break types. */
#include "src/features/fx/fx_utt.h"

#include "src/features/fx/fx_common.h"

namespace {

/* Attribute attr of the "spurt" element; *present := 0 when empty. */
int32_t utt_number(KLMR_spurt *s, const char *attr, bool *present) {
  const char *text = fx_attrib(s, -1, "spurt", attr);
  *present = text[0] != 0;
  return fx_atoi(text);
}

int32_t attr_or(KLMR_spurt *s, const char *attr, int32_t fallback) {
  bool present;
  int32_t v = utt_number(s, attr, &present);
  return present ? v : fallback;
}

/* Count of the preceding utterance: -1 for u < 0; the attribute (0 when
 * empty) for u < n; this utterance's count at the trailing unit. */
int32_t before(KLMR_spurt *s, int u, const char *attr, int32_t own) {
  if (u < 0) return -1;
  if (u < s->no_phones) return attr_or(s, attr, 0);
  return own;
}

/* Count of the following utterance: -1 at the trailing unit; this
 * utterance's count at u = -1; else the attribute (0 when empty). */
int32_t after(KLMR_spurt *s, int u, const char *attr, int32_t own) {
  if (u >= s->no_phones) return -1;
  if (u == -1) return own;
  return attr_or(s, attr, 0);
}

}  // namespace

extern "C" {

void fx_nsyl_fp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, (u >= 0 && u < s->no_phones) ? s->no_syls : 0);
}

void fx_nwrd_fp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  fx_put(item, out, diag, s->no_words);
}

void fx_nsyl_up2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  fx_put(item, out, diag, attr_or(s, "utt_syls", s->no_syls));
}

void fx_nwrd_up2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  fx_put(item, out, diag, attr_or(s, "utt_words", s->no_words));
}

void fx_nsyl_f0p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, before(s, u, "pre_syls", s->no_syls));
}

void fx_nsyl_f2p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, after(s, u, "pst_syls", s->no_syls));
}

void fx_nwrd_f0p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, before(s, u, "pre_words", s->no_words));
}

void fx_nwrd_f2p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, after(s, u, "pst_words", s->no_words));
}

void fx_nphr_up2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  fx_put(item, out, diag, attr_or(s, "phrases", 1));
}

void fx_nphr_up2nf(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  fx_put(item, out, diag, attr_or(s, "phrase", 1));
}

void fx_nphr_up2nb(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  bool present, dummy;
  int32_t phrases = utt_number(s, "phrases", &present);
  int32_t v = 1;
  if (present) v = fx_sat((int64_t)phrases + 1 - utt_number(s, "phrase", &dummy));
  fx_put(item, out, diag, v);
}

void fx_endtone_fp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const char *text = (u >= 0 && u < s->no_phones) ? get_end_tone(s) : "-";
  fx_put(item, out, diag, fx_text_id(s, item, text));
}

void fx_fin_fsp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int n = s->no_phones;
  int32_t v = 0;
  if (u < 0 || u >= n) {
    v = s->pst_break;
  } else if (s->no_syls > 0 && fx_sylidx(s, u) == s->no_syls - 1) {
    /* Into the final syllable: 0 when it follows a nucleus that closed
     * the previous syllable. */
    bool after_nucleus = u > 0 && fx_sylidx(s, u - 1) != fx_sylidx(s, u) && fx_code(s, u - 1) == 1;
    v = after_nucleus ? 0 : s->pst_break;
  }
  fx_put(item, out, diag, v);
}

void fx_ini_fsp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int n = s->no_phones;
  int32_t v;
  if (u <= 0)
    v = s->pre_break;
  else if (fx_sylidx(s, u - 1) != 0)
    v = 0;
  else if (u != n && fx_sylidx(s, u) != 0 && fx_code(s, u) == 1)
    v = 0;
  else
    v = s->pre_break;
  fx_put(item, out, diag, v);
}

}  // extern "C"
