/* Distance metrics: the fixed catalogue of the functions that compare the
 * feature values of two feature rows and return a non-negative cost.
 *
 * A cost function (src/cost/cf.h) names one metric by its label and applies it,
 * weighted, to its features.  All tables are indexed by the metric index
 * 0 .. KLMR_DM_NUM - 1.  Labels are matched by prefix in catalogue order
 * (the first entry that begins with the given text wins), so the order of
 * the catalogue matters.
 *
 * Metric contract: metric(cf, offsets A, offsets B, row A, row B, params).
 * Offsets A[k] is the column of the cost function's k-th feature in row A,
 * offsets B[k] its column in row B; a w-wide feature occupies w consecutive
 * columns.  Row A is the target row of a target cost function, or the left
 * token row of a join; row B is the candidate token row, or the right token
 * row.  params points at the cost function's first parameter.  From cf the
 * metrics read the inverse precision scale of the first feature and the
 * cost matrix.  Metrics allocate nothing and never return a non-finite
 * value: integer arithmetic is done in 64 bits, and a zero divisor or an
 * overflowing result gives KLMR_DM_INFINITE. */
#ifndef TESSALINE_SRC_DM_DM_CATALOG_H
#define TESSALINE_SRC_DM_DM_CATALOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLMR_cf KLMR_cf;

#define KLMR_DM_NUM 17          /* metrics in the catalogue */
#define KLMR_DM_NUM_WIDTHS 21   /* entries of KLMR_DM_FEAT_WIDTHS */
#define KLMR_DM_NUM_PARAMS 11   /* entries of KLMR_DM_PLBL / KLMR_DM_PFEAT */
#define KLMR_DM_INFINITE 1e9f   /* the engine's infinite cost */

typedef float (*KLMR_dm_function)(const KLMR_cf *cf, const int32_t *offa, const int32_t *offb,
                                  const int32_t *rowa, const int32_t *rowb,
                                  const int32_t *params);

extern const char *const KLMR_DM_LBL[KLMR_DM_NUM];
extern const KLMR_dm_function KLMR_DM_FUNCTIONS[KLMR_DM_NUM];
/* Number of features a cost function of the metric names. */
extern const int32_t KLMR_DM_NO_FEATS[KLMR_DM_NUM];
/* First entry of the metric in KLMR_DM_FEAT_WIDTHS. */
extern const int32_t KLMR_DM_FEAT_IDX[KLMR_DM_NUM];
/* Required width of each feature, in feature order. */
extern const int32_t KLMR_DM_FEAT_WIDTHS[KLMR_DM_NUM_WIDTHS];
/* Number of named parameters of the metric. */
extern const int32_t KLMR_DM_NO_PARAMS[KLMR_DM_NUM];
/* First entry of the metric in KLMR_DM_PLBL and KLMR_DM_PFEAT. */
extern const int32_t KLMR_DM_PARAM_IDX[KLMR_DM_NUM];
/* Parameter labels. */
extern const char *const KLMR_DM_PLBL[KLMR_DM_NUM_PARAMS];
/* Which of the cost function's features a parameter belongs to (its value
 * text is read like that feature's values). */
extern const int32_t KLMR_DM_PFEAT[KLMR_DM_NUM_PARAMS];

/* Index of the first catalogue label whose first len bytes equal label
 * (len < 0: up to the NUL); -1 when none.  Library-internal helper. */
int _dm_lookup(const char *label, int len);

/* The metrics (library-internal; reached through KLMR_DM_FUNCTIONS). */
float dm_abs(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_absst(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_eqs(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_eqsor(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_eqsz(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_example(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_kij(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_lax(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_localp(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_lsf(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_lsfw(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_sqrn(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_tgtp(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_xmatrix(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_yeqctx(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_flsf(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);
float dm_lsf12(const KLMR_cf *, const int32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *);

#ifdef __cplusplus
}
#endif

#endif
