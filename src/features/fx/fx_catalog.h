/* The feature catalogue: the fixed list of every feature a voice may
 * declare.  All tables are indexed by the architecture index 0..160.
 * Labels are in ascending byte order, so a prefix search in catalogue
 * order finds a full label before any longer label that begins with it.
 *
 * Extractor contract: KLMR_FX_FUNCTIONS[i](spurt, out, u, item, diag)
 * writes KLMR_FX_WIDTH[i] int32 values at out for unit u (u may be -1)
 * and, when diag is not NULL, one diagnostic record per column.  It never
 * fails: positions outside the utterance give the entry's boundary value.
 *
 * Units: a diphone voice (units per phone 0) has units 0..n for n phones,
 * unit u joining phone u - 1 (p1) and phone u (p2); a half-phone voice
 * (units per phone 2) has units 0..2n+1, unit u being half
 * (u - 1) mod 2 of phone (u - 1) / 2, unit 0 the second half of the
 * leading pause and unit 2n + 1 the first half of the trailing pause. */
#ifndef TESSALINE_SRC_FX_FX_CATALOG_H
#define TESSALINE_SRC_FX_FX_CATALOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLMR_spurt KLMR_spurt;
typedef struct KLMR_feat KLMR_feat;
typedef struct KLMR_diag KLMR_diag;

#define KLMR_FX_NUM 161

/* Value types (KLMR_FX_TYPES). */
enum {
  KLMR_FX_TYPE_FIXED = 1, /* fixed point: truncated value x 10^precision */
  KLMR_FX_TYPE_INT = 2,
  KLMR_FX_TYPE_INDEX = 3, /* no catalogue entry has it */
  KLMR_FX_TYPE_DICT = 4,  /* id in the feature's value dictionary */
  KLMR_FX_TYPE_BOOL = 5
};

typedef void (*KLMR_fx_function)(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item,
                                 KLMR_diag *diag);

extern const char *const KLMR_FX_LBL[KLMR_FX_NUM];
extern const KLMR_fx_function KLMR_FX_FUNCTIONS[KLMR_FX_NUM];
extern const int32_t KLMR_FX_TYPES[KLMR_FX_NUM];
extern const int32_t KLMR_FX_WIDTH[KLMR_FX_NUM];
extern const int32_t KLMR_FX_BUILD[KLMR_FX_NUM];

/* Word classes by frequency class + 2 (clamped to 0..5). */
extern const char *const KLMR_POS[6];
/* End tones by post break type 0..4. */
extern const char *const KLMR_ENDTONE[5];
/* Structure letters by syllable-position code: 0 "-", 1 "N", 2 "O", 3 "C". */
extern const char *const KLMR_FX_STRC_SP1;
extern const char *const KLMR_FX_STRC_SP2;

#ifdef __cplusplus
}
#endif

#endif
