/* Cost model of a voice: the cost-function manager, which says how a
 * candidate token is scored against a unit's target (target costs) and
 * against the token chosen before it (join costs).
 *
 * A cost function is a named use of one distance metric (src/cost/dm/) on one
 * or more features of the feature rows, with a weight and optional metric
 * parameters.  Target cost functions occupy indices 0 .. targets - 1 and
 * join cost functions the indices after them.  A target cost function
 * uses its count feature entries from first; a join cost function 2 x
 * count: the "pre" features read in the left row, then the "post"
 * features read in the right row.
 *
 * Weights: internal = 0 when the scale is 0; external / (scale x
 * 10^precision) when the first feature is fixed point; else external /
 * scale.  The search passes per-column copies of the internal weights and
 * of the parameters to the evaluation operations.
 *
 * Image part (4-byte aligned):
 *   int32 x 6: functions, targets, joins, parameters, feature entries, tij costs;
 *   int32 x entries feature indices; int32 x entries feature offsets;
 *   int32 x parameters; int32 x 8 per function (cost index, metric index,
 *   parameter count, first parameter, feature count, first entry, matrix
 *   index, prune flag);
 *   float32 x functions internal weights, external weights, scales; float32 x tij;
 *   the names NUL-terminated, ["DMLOOKUP"], zero bytes to a multiple of 4;
 *   [int32 label count, labels NUL-terminated, zero bytes to 4];
 *   the cost-matrix section (src/cost/cmtx.h). */
#ifndef TESSALINE_SRC_CF_H
#define TESSALINE_SRC_CF_H

#include <stdint.h>

#include "src/utt/KLMR_array.h"
#include "src/cost/cmtx.h"
#include "src/cost/dm/dm_catalog.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "toolkit/dict.h"
#include "toolkit/floatarray.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Calculation modes. */
enum {
  KLMR_CF_CALC_SUM = 0,
  KLMR_CF_CALC_MAX = 1,
  KLMR_CF_CALC_PRODUCT = 2
};

/* One cost function.  The first eight fields are stored in the image. */
typedef struct KLMR_cf {
  int32_t cidx;          /* own index (name id - 1) */
  int32_t dmidx;         /* metric index (row of the metric catalogue) */
  int32_t no_params;     /* the metric's parameter count */
  int32_t param_idx;     /* first parameter */
  int32_t no_feats;      /* features (per side for a join) */
  int32_t feat_idx;      /* first feature entry */
  int32_t cmtx_idx;      /* matrix index, -1 for none */
  int32_t prune;         /* takes part in symbolic pruning */
  int32_t prec_scale;    /* 10^precision of the first feature */
  float inv_prec_scale;  /* 1 / prec_scale, 0 when prec_scale is 0 */
  KLMR_cmtx *cmtx;       /* its cost matrix, NULL for none */
} KLMR_cf;

typedef struct KLMR_cfmgr {
  int32_t owns;              /* 1 built (arrays owned), 0 over a voice image */
  int32_t calc;              /* KLMR_CF_CALC_* (not stored) */
  KLUX_dict *names;          /* cost-function name -> index + 1 */
  KLUX_dict *dmlbls;         /* metric labels the voice was built with, or NULL */
  KLMR_cf *cfs;              /* records in index order */
  KLMR_dm_function *dmfuncs; /* metric per cost function (made by finalise) */
  KLMR_cmtxmgr *cmtxmgr;
  float *int_weights;        /* weights the search uses */
  float *ext_weights;        /* weights as configured */
  float *scales;
  int32_t capacity;          /* records */
  int32_t no_cfs;
  int32_t no_tgts;
  int32_t no_joins;
  int32_t no_params;
  int32_t no_feats;          /* feature entries */
  int32_t no_tij;
  int32_t feat_capacity;
  int32_t *feats;            /* feature index (feature manager) of each entry */
  int32_t param_capacity;
  int32_t *params;           /* parameter values */
  int32_t *feat_offsets;     /* column of each entry's feature in a feature row */
  float *tij;                /* one per real phone (phone id - 1), or NULL */
} KLMR_cfmgr;

/* ---- evaluation (the search's inner loop; nothing is checked) ---- */
float KLMR_cfmgr_calc_tgtcost(const KLMR_cfmgr *cfmgr, const int32_t *tgt, const int32_t *tk,
                              const float *weights, const int32_t *params);
float KLMR_cfmgr_calc_tgtcost_partial(const KLMR_cfmgr *cfmgr, const int32_t *tgt,
                                      const int32_t *tk, const float *weights,
                                      const int32_t *params, float start, float limit);
/* Stops as soon as the total exceeds limit (the result is then a lower
 * bound above the limit). */
float KLMR_cfmgr_calc_joincost(const KLMR_cfmgr *cfmgr, const int32_t *left, const int32_t *right,
                               const float *weights, const int32_t *params, float limit);
/* 1 at the first pruning target cost function with a non-zero weight whose
 * unweighted value is above 0, else 0. */
int KLMR_cfmgr_calc_prune(const KLMR_cfmgr *cfmgr, const int32_t *tgt, const int32_t *tk,
                          const float *weights, const int32_t *params);

/* ---- accessors ---- */
int KLMR_cfmgr_no_tgts(const KLMR_voice *voice);
int KLMR_cfmgr_no_joins(const KLMR_voice *voice);
int KLMR_cfmgr_get_calc(const KLMR_voice *voice);
int KLMR_cfmgr_set_calc(KLMR_voice *voice, int mode); /* 1, 0 without manager */
KLMR_cf *KLMR_cfmgr_cfstr(const KLMR_voice *voice, const char *name, int len);
float KLMR_cfmgr_get_scaling(const KLMR_voice *voice, const char *name, int len);
float KLMR_cfmgr_get_weights(const KLMR_voice *voice, const char *name, int len);
KLMR_cmtx *KLMR_cfmgr_cmtx(const KLMR_voice *voice, const char *name, int len);
const char *KLMR_cfmgr_cost_name(const KLMR_voice *voice, int i);

/* ---- lifecycle and image ---- */
/* Readies the voice's manager (metric pointers, feature offsets, precision
 * scales, matrix links) after checking every record against the catalogue,
 * the feature manager and the matrices; 0 with a message when refused. */
int KLMR_cfmgr_finalise(KLMR_voice *voice);
/* Read-only manager over the image part at image (4-byte aligned), which
 * must outlive it; NULL when the part is broken (an index that names no
 * metric, matrix, feature entry or parameter, a stored metric label that
 * matches no catalogue label, bad counts or names).  The image is trusted
 * to hold the part: use the _sz form when the size of what follows image
 * is known. */
KLMR_cfmgr *KLMR_cfmgr_new_const(const void *image);
/* As KLMR_cfmgr_new_const, reading nothing beyond size bytes. */
KLMR_cfmgr *KLMR_cfmgr_new_const_sz(const void *image, int32_t size);
int KLMR_cfmgr_desc_sz(const KLMR_cfmgr *cfmgr);
int32_t *KLMR_cfmgr_fill_desc(const KLMR_cfmgr *cfmgr, int32_t *out);
int KLMR_cfmgr_data_sz(const KLMR_cfmgr *cfmgr);
unsigned char *KLMR_cfmgr_fill_data(const KLMR_cfmgr *cfmgr, void *out);
/* Frees the manager and everything it owns.  NULL allowed. */
void KLMR_cfmgr_delete(KLMR_cfmgr *cfmgr);

/* ---- building (a voice under construction) ---- */
/* New owned manager; with_labels keeps the metric catalogue's labels so
 * that the image carries them.  NULL without memory. */
KLMR_cfmgr *KLMR_cfmgr_new(int capacity, int cmtx_capacity, int with_labels);
/* Replaces the voice's manager by a new one with zeroed tij costs, one per
 * real phone; the new manager, NULL (old manager kept) for a NULL voice or
 * without memory. */
KLMR_cfmgr *KLMR_cfmgr_add_cfmgr(KLMR_voice *voice, int capacity, int cmtx_capacity,
                                 int with_labels);
/* Declares a cost function: a target cost function without post features,
 * a join cost function with them.  1, or 0 with a message (manager
 * unchanged). */
int KLMR_cfmgr_add_cf(KLMR_voice *voice, const char *name, int len, const char *dm, int dm_len,
                      const char *feats, int feats_len, const char *post, int post_len,
                      const char *cmtx, int cmtx_len);
/* Parameters as whitespace-separated "label=value" tokens, one per
 * parameter of the metric, in any order; 1, or 0 with a message (nothing
 * changed). */
int KLMR_cfmgr_set_params(KLMR_voice *voice, const char *name, int len, const char *text,
                          int text_len);
int KLMR_cfmgr_set_weights(KLMR_voice *voice, const char *name, int len, float ext_weight,
                           float scale);
int KLMR_cfmgr_set_tij(KLMR_voice *voice, const char *phone, int len, float cost);
float KLMR_cfmgr_get_tij(KLMR_voice *voice, const char *phone, int len);
int KLMR_cfmgr_set_prn(KLMR_voice *voice, const char *name, int len, int flag);
int KLMR_cfmgr_get_prn(KLMR_voice *voice, const char *name, int len);

/* ---- diagnostics ----
 * Every cost function of the kind is evaluated (no skipping, no early
 * stop); the unweighted values and the weights are appended to the arrays
 * (emptied first; either may be NULL) or, in the legacy forms, stored in
 * row 0 of the 2-D arrays at the function's position among its kind.  The
 * totals equal the search's costs.  NULL weights or params use the
 * manager's own.  0 for a missing voice, manager or row. */
float KLMR_cfmgr_calc_tgtcost_diag(KLMR_voice *voice, const int32_t *tgt, const int32_t *tk,
                                   const float *weights, const int32_t *params,
                                   KLUX_floatarray *values, KLUX_floatarray *wts);
float KLMR_cfmgr_calc_tgtcost_diag_legacy(KLMR_voice *voice, const int32_t *tgt,
                                          const int32_t *tk, const float *weights,
                                          const int32_t *params, KLMR_farray *values,
                                          KLMR_farray *wts);
float KLMR_cfmgr_calc_joincost_diag(KLMR_voice *voice, const int32_t *left, const int32_t *right,
                                    const float *weights, const int32_t *params,
                                    KLUX_floatarray *values, KLUX_floatarray *wts);
float KLMR_cfmgr_calc_joincost_diag_legacy(KLMR_voice *voice, const int32_t *left,
                                           const int32_t *right, const float *weights,
                                           const int32_t *params, KLMR_farray *values,
                                           KLMR_farray *wts);
/* Stores the names of the target cost functions in order into both arrays
 * (either may be NULL), at most capacity each; returns the number stored. */
int KLMR_cfmgr_calc_tgtcost_labels(KLMR_voice *voice, const int32_t *tgt, const int32_t *tk,
                                   const float *weights, const int32_t *params,
                                   const char **names, const char **names2, int capacity);
/* tij part of a join into phone/state: appends tij, bias part and natural
 * flag to out (emptied first) and returns the join's tij cost. */
float KLMR_cfmgr_calc_tijcost_tk_diag(KLMR_spurt *spurt, const int32_t *left,
                                      const int32_t *right, int phone, int state,
                                      KLUX_floatarray *out);
/* The same for token tk1 of unit type (p1, s1) and token tk2 of (p2, s2). */
float KLMR_cfmgr_calc_tijcost_diag(KLMR_spurt *spurt, int p1, int s1, int tk1, int p2, int s2,
                                   int tk2, KLUX_floatarray *out);
/* Prints the cost model to standard output; the number of cost functions. */
int TEMP_print_cost_architecture(KLMR_voice *voice);

#ifdef __cplusplus
}
#endif

#endif
