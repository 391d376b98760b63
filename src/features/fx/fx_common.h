/* Helpers shared by the feature extractors: bounded access to the
 * utterance's phones, syllables and words, value output with diagnostic
 * records, text encoding through a feature's value dictionary, attribute
 * numbers, and the linguistic functions several extractors use.  Internal
 * to the library (C++ only). */
#ifndef TESSALINE_SRC_FX_FX_COMMON_H
#define TESSALINE_SRC_FX_FX_COMMON_H

#include <stdint.h>

#include "src/features/features.h"
#include "src/utt/spurt.h"

/* Records by index; NULL outside the utterance. */
inline const KLMR_spurt_phone *fx_phone(const KLMR_spurt *s, int k) {
  return (k >= 0 && k < s->no_phones) ? &s->phones[k] : nullptr;
}
inline const KLMR_spurt_syl *fx_syl(const KLMR_spurt *s, int i) {
  return (i >= 0 && i < s->no_syls) ? &s->syls[i] : nullptr;
}
inline const KLMR_spurt_words *fx_word(const KLMR_spurt *s, int w) {
  return (w >= 0 && w < s->no_words) ? &s->words[w] : nullptr;
}
/* Phone k's id, 0 without the phone. */
inline int32_t fx_id(const KLMR_spurt *s, int k) {
  const KLMR_spurt_phone *p = fx_phone(s, k);
  return p ? p->pidx : 0;
}
/* Phone k's syllable index, -1 without the phone. */
inline int fx_sylidx(const KLMR_spurt *s, int k) {
  const KLMR_spurt_phone *p = fx_phone(s, k);
  return p ? p->syl : -1;
}
/* Phone k's word index, -1 without the phone. */
inline int fx_wrdidx(const KLMR_spurt *s, int k) {
  const KLMR_spurt_phone *p = fx_phone(s, k);
  return p ? p->word : -1;
}
/* Phone k's syllable-position code, 0 without the phone. */
inline int fx_code(const KLMR_spurt *s, int k) {
  const KLMR_spurt_phone *p = fx_phone(s, k);
  return p ? p->sylpos : 0;
}
/* Syllable record of phone k (NULL without the phone or a valid syllable). */
inline const KLMR_spurt_syl *fx_phone_syl(const KLMR_spurt *s, int k) {
  return fx_syl(s, fx_sylidx(s, k));
}
/* Word record of phone k. */
inline const KLMR_spurt_words *fx_phone_word(const KLMR_spurt *s, int k) {
  return fx_word(s, fx_wrdidx(s, k));
}

/* Writes v as the single column and its diagnostic record. */
inline void fx_put(const KLMR_feat *item, int32_t *out, KLMR_diag *diag, int32_t v) {
  out[0] = v;
  if (diag) KLMR_featmgr_set_diag(item, diag, v);
}
/* Diagnostic records for the n columns already written at out. */
inline void fx_put_diag(const KLMR_feat *item, const int32_t *out, KLMR_diag *diag, int n) {
  if (!diag) return;
  for (int k = 0; k < n; k++) KLMR_featmgr_set_diag(item, diag + k, out[k]);
}

/* 1 while the utterance's voice is being built: only then do extractors
 * add new texts to value dictionaries. */
int fx_building(const KLMR_spurt *s);
/* Id of len bytes of text in the feature's value dictionary: added while
 * the voice is built, else looked up; 0 for an empty text or no
 * dictionary. */
int32_t fx_text_id(const KLMR_spurt *s, const KLMR_feat *item, const char *text, int len);
int32_t fx_text_id(const KLMR_spurt *s, const KLMR_feat *item, const char *text);

/* Attribute text (never NULL; "" when absent) of element tag attached to
 * word (-1: any element of the utterance). */
const char *fx_attrib(KLMR_spurt *s, int word, const char *tag, const char *attr);
/* Attribute number: leading blanks, an optional sign, the leading digits
 * (0 when none), saturated to int32. */
int32_t fx_atoi(const char *text);
/* Saturating int32 conversions. */
int32_t fx_sat(int64_t v);
int32_t fx_float2int(double v); /* truncated toward zero; NaN gives 0 */

/* Linguistic functions. */
int is_accented(const KLMR_spurt *s, int syl);
int is_content(const KLMR_spurt *s, int word);
const char *get_pos(const KLMR_spurt *s, int word);
const char *get_end_tone(const KLMR_spurt *s);
int get_hp_pidx(int u);
const char *get_feat_position(int i, int count);
/* Half of half-phone unit u: 1 for unit 0 (a second half), else (u-1) mod 2. */
int get_hp_half(int u);
/* Letter of a syllable-position code: "-NOC"[code], '-' outside 0..3. */
char fx_strc_letter(int code);
/* Sonorant and geminate class of phone a followed by phone e (indices). */
int32_t fx_sonorant_class(const KLMR_spurt *s, int a, int e);

#endif
