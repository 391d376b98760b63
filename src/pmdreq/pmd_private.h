/* Internals shared by the request stage's files (not exported). */
#ifndef TESSALINE_SRC_PMDREQ_PMD_PRIVATE_H
#define TESSALINE_SRC_PMDREQ_PMD_PRIVATE_H

#include "src/pmdreq/pmdmgr.h"

namespace pmdreq {

/* ---- manager records (pmdmgr.cpp) ---- */
/* Empties the manager, giving back arrays grown past 10 spans / 20 points. */
void _pmdgr_clear(KLMR_pmdmgr *m);
/* Appends a zeroed span record (growing by 2); its index, or -1. */
int _pmdmgr_sigtag(KLMR_pmdmgr *m);
/* Appends a contour point to span s (growing the point arrays by 4); the
 * point's factor starts as its value.  1, or 0 when memory runs out. */
int _pmdmgr_add_contour_point(KLMR_pmdmgr *m, int s, int pos, int kind, float value);

/* ---- value texts (pmd_values.cpp); none depends on the process locale ---- */
/* KLMR_PMD_* from the text's first character. */
int value_kind(const char *text);
/* Decimal number the text begins with (after blanks, a sign allowed);
 * 0 when there is none or it is not finite. */
float decimal_value(const char *text);
/* Reads an "f0contour" text into span s of the manager, positions as a
 * percentage of the span's half-phones; 1, or 0 when memory runs out. */
int read_contour(KLMR_pmdmgr *m, int s, const char *text);

/* ---- span arithmetic (pmd_spans.cpp); phones a..b of the utterance ---- */
/* Is x a change: above 0 and outside [0.99, 1.01]. */
bool is_change(float x);
/* k := k * x when k > 0, else x. */
void apply_factor(float *k, float x);
/* Statistics of every span meeting a..b over its clipped range. */
void _set_sigtag_f0dur(KLMR_spurt *spurt, int a, int b);
/* Factors of every span meeting a..b, computed from its raw values. */
void _set_sigtag_multipliers(KLMR_spurt *spurt, int a, int b);
/* Multipliers of the phones of every span meeting a..b. */
void _set_dsp_targets(KLMR_spurt *spurt, int a, int b);
/* Applies v to half-phone h of the span that begins at phone first. */
void _set_dsp_f0s(KLMR_spurt *spurt, int first, int last, int h, float v);

/* ---- forcing (pmd_force.cpp) ---- */
/* Applies the "usel" forcing of phone j; 0 when j is not a phone. */
int _pmod_apply_force(KLMR_spurt *spurt, int j);

/* ---- shared lookups ---- */
/* Element-name and attribute-name ids: the voice's, else the utterance's own; 0 unknown. */
int element_id(const KLMR_spurt *spurt, const char *name);
int attribute_id(const KLMR_spurt *spurt, const char *name);
/* Text of attribute slot pair k ("" when out of range or unknown). */
const char *slot_value(const KLMR_spurt *spurt, int k);

}  // namespace pmdreq

#endif
