/*
 * Shared helpers for the feature extractors: they map text to dictionary ids, convert numbers with
 * saturation, classify words and syllables, and translate half-phone units to phones. Out-of-range
 * positions and codes fall back to a neutral result, which lets extractors keep their promise not
 * to fail. Only a voice being built can add dictionary entries here.
 */
#include "src/features/fx/fx_common.h"

#include <math.h>
#include <string.h>

#include "src/features/fx/fx_catalog.h"
#include "toolkit/KLUX_string.h"

int fx_building(const KLMR_spurt *s) {
  const KLMR_voice *v = s->voice;
  return v && v->kind == KLMR_VOICE_BUILDING && v->build == 1;
}

int32_t fx_text_id(const KLMR_spurt *s, const KLMR_feat *item, const char *text, int len) {
  if (!item->dict || !text || len < 1) return 0;
  int32_t id = 0;
  if (fx_building(s)) id = KLUX_dict_add_entry(item->dict, text, len);
  // Reached with 0 when the voice is not being built or the add gave no id; unknown text is then
  // only looked up.
  if (id == 0) id = KLUX_dict_lookup_word(item->dict, text, len);
  return id;
}

int32_t fx_text_id(const KLMR_spurt *s, const KLMR_feat *item, const char *text) {
  return fx_text_id(s, item, text, text ? (int)strlen(text) : 0);
}

const char *fx_attrib(KLMR_spurt *s, int word, const char *tag, const char *attr) {
  int absent = 0;
  const char *v = KLMR_spurt_search_tag_attrib(s, word, tag, (int)strlen(tag), attr, (int)strlen(attr), &absent);
  return v ? v : KLUX_EMPTY_STRING;
}

int32_t fx_sat(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

int32_t fx_float2int(double v) {
  // Only NaN differs from itself; it must go first because casting it, or an out-of-range double,
  // to int32_t is undefined.
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

int32_t fx_atoi(const char *text) {
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') p++;
  int neg = 0;
  if (*p == '-' || *p == '+') {
    neg = *p == '-';
    p++;
  }
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    // One past INT32_MAX keeps "-2147483648" exact, while the positive case is cut by fx_sat.
    if (v > (int64_t)INT32_MAX + 1) v = (int64_t)INT32_MAX + 1; /* keeps saturating */
  }
  return fx_sat(neg ? -v : v);
}

int is_content(const KLMR_spurt *s, int w) {
  const KLMR_spurt_words *wd = fx_word(s, w);
  return wd ? wd->freq != 3 : 0;
}

int is_accented(const KLMR_spurt *s, int sy) {
  const KLMR_spurt_syl *syl = fx_syl(s, sy);
  // Only stress 1 counts, and a word with freq 3 cancels it; a missing word does not.
  if (!syl || syl->stress != 1) return 0;
  const KLMR_spurt_words *wd = fx_word(s, syl->word);
  return !(wd && wd->freq == 3);
}

const char *get_pos(const KLMR_spurt *s, int w) {
  const KLMR_spurt_words *wd = fx_word(s, w);
  if (!wd) return KLMR_POS[0];
  // Widened before adding so a large freq cannot overflow; freq 3 gives index 5, "AUX".
  int64_t k = (int64_t)wd->freq + 2;
  if (k < 0) k = 0;
  if (k > 5) k = 5;
  return KLMR_POS[k];
}

const char *get_end_tone(const KLMR_spurt *s) {
  int t = s->pst_break;
  /* An utterance without a final break keeps type -1: no table entry, and
   * the "-" of type 0 stands in for it. */
  if (t < 0 || t > 4) return KLMR_ENDTONE[0];
  return KLMR_ENDTONE[t];
}

// Unit 0 is special because (0 - 1) / 2 truncates to 0, which would name the first phone; unit 3
// gives phone 1, half 0.
int get_hp_pidx(int u) { return u == 0 ? -1 : (u - 1) / 2; }

int get_hp_half(int u) { return u == 0 ? 1 : (u - 1) % 2; }

const char *get_feat_position(int i, int count) {
  if (i >= count || i < 0) return "None";
  // Tested before "Init", since a lone item is both first and last.
  if (count == 1) return "Mono";
  if (i == 0) return "Init";
  if (i == count - 1) return "Final";
  return "Mid";
}

char fx_strc_letter(int code) {
  if (code < 0 || code > 3) return KLMR_FX_STRC_SP1[0];
  return KLMR_FX_STRC_SP1[code];
}

// A syllabic phone a is classed by what follows: nasal 1, r 2, l 3, otherwise 0. For other phones,
// equal ids give 4.
int32_t fx_sonorant_class(const KLMR_spurt *s, int a, int e) {
  const KLMR_voice *v = s->voice;
  int32_t ida = fx_id(s, a), ide = fx_id(s, e);
  const char *na = KLMR_voice_pidx2phone(v, ida);
  if (ida > 0 && KLMR_voice_phone_syllabic(v, na, (int)strlen(na))) {
    const char *ne = KLMR_voice_pidx2phone(v, ide);
    if (ide <= 0) return 0;
    if (!strcmp(ne, "n") || !strcmp(ne, "m") || !strcmp(ne, "ng")) return 1;
    if (!strcmp(ne, "r") || !strcmp(ne, "rr")) return 2;
    if (!strcmp(ne, "l")) return 3;
    return 0;
  }
  return ide == ida ? 4 : 0;
}
