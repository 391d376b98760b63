/* The lattice of one utterance and its incremental Viterbi search.
 *
 * One column (KLMR_ltc) per unit of the utterance; each column's candidate
 * tokens (KLMR_ltc_slot) lie in one pool shared by all columns.  For each
 * column the drivers run the rules step (src/search/rules.h), the pruning
 * step (src/search/prune.h, which loads the candidates), the target-cost
 * step, from column 1 on the join step, then the nominee step, which
 * fixes the best path as soon as it has converged, at a planned pipe break
 * or at the last column, copying each chosen candidate into its column's
 * nominee.  Later steps (audio, modification requests) read the nominee,
 * the column status and the run end sample.
 *
 * Costs are float; 1e9 is the infinite cost.  Token rows hold the voice's
 * full feature width of int32.  In file mode (the voice keeps its token
 * rows in its file) every row a candidate, a nominee or the save buffer
 * points at is a private heap copy owned by that record; in memory mode
 * rows point into the voice and are never freed. */
#ifndef TESSALINE_SRC_SEARCH_LATTICE_H
#define TESSALINE_SRC_SEARCH_LATTICE_H

#include <stdint.h>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Column states, in the order the steps move them. */
enum {
  KLMR_LTC_STATUS_EMPTY = 0,
  KLMR_LTC_STATUS_RULES = 1,
  KLMR_LTC_STATUS_PRN = 2,
  KLMR_LTC_STATUS_TGT = 3,
  KLMR_LTC_STATUS_JOIN = 4,
  KLMR_LTC_STATUS_NOMINEE = 5,
  KLMR_LTC_STATUS_AUDIO = 6,
  KLMR_LTC_STATUS_PMOD = 7
};

#define KLMR_LTC_INFINITE 1e9f     /* dead end, excluded source, refused join */
#define KLMR_LTC_INIT_COLUMNS 81   /* column capacity at creation and growth step */
#define KLMR_LTC_KEEP_COLUMNS 401  /* capacities up to this are reused between utterances */
#define KLMR_LTC_INIT_SLOTS 1000   /* pool capacity at creation and growth step */
#define KLMR_LTC_KEEP_SLOTS 4000   /* pool size a reset cuts back to */
#define KLMR_LTC_MAX_VARIANT 16    /* largest "variant" count served per column */

/* The Viterbi control block: all zero after creation; callers set it
 * through KLMR_ltcmgr_vtbctrl. */
typedef struct KLMR_vtbctrl {
  int32_t save_slots;     /* non-zero: discard candidate lists a fixed path no longer needs */
  int32_t pipe;           /* non-zero: plan pipe breaks */
  int32_t pipe_offset;    /* columns (O); must satisfy 0 <= O < W */
  int32_t pipe_window;    /* columns (W) */
  int32_t reserved;       /* not read by the search */
  int32_t forbid_natural; /* non-zero: refuse natural joins */
  char excluded[20];      /* source-utterance id whose tokens may not be chosen ("" none) */
  int32_t tij_bias;       /* half-phone voices only */
  int32_t penalty;        /* non-natural join penalty */
} KLMR_vtbctrl;

/* One candidate token of a column. */
typedef struct KLMR_ltc_slot {
  int32_t *row;      /* the token's feature row (first field: read through it by the feature stage) */
  int32_t back;      /* index of the chosen predecessor in the previous column's candidates */
  int32_t pruned;    /* 1 when pruned */
  int32_t tkid;      /* candidate number within the unit type (own tokens, then next-best) */
  int32_t gidx;      /* global token index: row offset in ints / feature width */
  float tgt_cost;
  float cum_cost;
  int32_t prn_score; /* pruning score, truncated */
} KLMR_ltc_slot;

/* One lattice column (one unit). */
typedef struct KLMR_ltc {
  int32_t phone;       /* voice phone id, 0 = none */
  int32_t state;       /* diphone: right phone's id; half-phone: 0 first half, 1 second */
  int32_t utype;       /* unit type: phone x grid columns + state (or its hard next-best) */
  float *weights;      /* this column's run of the manager's weights block */
  int32_t *params;     /* this column's run of the manager's parameters block */
  int32_t no_slots;    /* candidate count */
  int32_t no_pruned;   /* pruned count */
  KLMR_ltc_slot *slots;
  int32_t tkid;        /* forced token id, -1 none */
  int32_t nominee_idx; /* candidate index of the nominee, -1 when the column has no candidate */
  KLMR_ltc_slot nominee; /* copy of the chosen candidate; row NULL until fixed (or no candidate) */
  int32_t status;      /* KLMR_LTC_STATUS_* */
  int32_t convergence; /* 1 the next column's candidates share one predecessor here, -1 not, 0 unknown */
  int32_t pipe;        /* 1 planned pipe break, -1 cleared, 0 untouched */
  int32_t run_end;     /* sample where this column's audio run ends (audio step) */
  int32_t variant;     /* "variant" re-searches still to serve */
  int32_t no_break;    /* 1: no convergence fix or pipe break after this column */
  int32_t saved;       /* 1: the candidates no longer lie in the pool */
} KLMR_ltc;

/* The lattice manager (one per utterance). */
typedef struct KLMR_ltcmgr {
  KLMR_ltc *ltc;
  int32_t no_ltc;      /* column count of the current utterance */
  int32_t ltc_cap;
  KLMR_ltc_slot *slots; /* candidate pool */
  int32_t no_slots;
  int32_t slot_cap;
  KLMR_vtbctrl vtb;
  KLMR_ltc_slot *save;  /* convergence save buffer */
  int32_t no_save;
  int32_t save_cap;
  float *weights;      /* ltc_cap x cost functions */
  int32_t *params;     /* ltc_cap x cost-function parameters */
  /* row offsets of source features (-1 when absent) */
  int32_t srcs, srcm, srce, vce_p1, vce_p2, sptid, f0dh1, f0dh2, nrgp1;
  float lsf12p2_scale; /* 1 / 10^precision of "lsf12p2" */
  int32_t lsf12p1, lsf12p2;
  /* rule cost-function indices, -1 when absent */
  int32_t cf_tgtf0p1, cf_tgtf0p2, cf_joinlsf, cf_joinstate, cf_joingenre, cf_tgtf0p1x,
      cf_tgtdurp1x, cf_tgtnrgp1x, cf_tgtf0p2x, cf_tgtdurp2x, cf_tgtnrgp2x;
  int32_t src_prec;    /* precision p of "srcs" */
  float src_scale;     /* 10^-p */
  int32_t src_pow;     /* 10^p */
  float scale_tgtf0p1, scale_tgtnrgp1x, scale_tgtdurp1x; /* precision-scale inverses */
  int32_t rows_owned;  /* 1: every row pointer is a private heap copy */
  /* Bookkeeping beyond the records above. */
  int32_t no_cfs;      /* weights per column */
  int32_t no_params;   /* parameters per column */
  int32_t src_ok;      /* 1 when every source feature was found */
} KLMR_ltcmgr;

/* ---- creation, voice change, reset (lattice_reset.cpp) ---- */
/* NULL when the utterance's voice has no cost model. */
KLMR_ltcmgr *KLMR_ltcmgr_new(KLMR_spurt *spurt);
void KLMR_ltcmgr_delete(KLMR_ltcmgr *manager);
void KLMR_ltcmgr_reset_voice(KLMR_ltcmgr *manager, KLMR_voice *voice);
/* Sizes and fills the columns; status KLMR_SPURT_FEAT_END -> KLMR_SPURT_LTC_START.
 * The column steps below return 1, or 0 when refused (logged, error flag set). */
int KLMR_ltcmgr_reset(KLMR_spurt *spurt);

/* ---- search (lattice_search.cpp, lattice_nominee.cpp) ---- */
int KLMR_ltcmgr_calc_tgt(KLMR_spurt *spurt, int t);
int KLMR_ltcmgr_calc_join(KLMR_spurt *spurt, int t);
/* 1 when the path was fixed by convergence, else 0. */
int KLMR_ltcmgr_set_nominees(KLMR_spurt *spurt, int t);
int KLMR_ltcmgr_prune_out(KLMR_spurt *spurt, int t, int j);

/* ---- accessors (lattice.cpp) ---- */
KLMR_ltc *KLMR_ltcmgr_get_ltc(KLMR_spurt *spurt, int t);
KLMR_ltc_slot *KLMR_ltcmgr_nominee(KLMR_ltc *column);
KLMR_ltc_slot *KLMR_ltcmgr_slot(KLMR_ltc *column, int j);
float *KLMR_ltcmgr_int_weights(KLMR_ltc *column);
int32_t *KLMR_ltcmgr_cf_param(KLMR_ltc *column);
int KLMR_ltcmgr_no_break(KLMR_ltc *column);
int KLMR_ltcmgr_no_slots(KLMR_ltc *column);
int KLMR_ltcmgr_pipe(KLMR_ltc *column);
int KLMR_ltcmgr_slot_tkid(KLMR_ltc *column, int j);
int KLMR_ltcmgr_nominee_tkid(KLMR_ltc *column, int j);
KLMR_vtbctrl *KLMR_ltcmgr_vtbctrl(KLMR_spurt *spurt);
int KLMR_ltcmgr_nb(KLMR_voice *voice, KLMR_ltc *column);

/* ---- pool, loading, forced ids, pipe breaks, slot saving (lattice_slots.cpp) ---- */
int KLMR_ltcmgr_set_tkid(KLMR_spurt *spurt);
int KLMR_ltcmgr_loadltc_alltkns(KLMR_spurt *spurt, int t);
int KLMR_ltcmgr_allocate_slots(KLMR_ltcmgr *manager, int t, int n);
void KLMR_ltcmgr_reset_slots(KLMR_ltcmgr *manager);
void KLMR_ltcmgr_save_pipe_slot(KLMR_ltcmgr *manager, int t);
void KLMR_ltcmgr_save_cnvg_slot(KLMR_ltcmgr *manager, int t);
void KLMR_ltcmgr_set_pipe_break(KLMR_spurt *spurt, int p);
/* Text of the result table (the utterance's info buffer). */
const char *TEMP_lattice_result(KLMR_spurt *spurt);

#ifdef __cplusplus
}
#endif

#endif
