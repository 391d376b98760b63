/* Symbolic pruning: decides which tokens of a column's unit type become
 * its candidates.  A token is scored by its cheap target cost plus 2048
 * when a prune-flagged cost function rejects it; the pass best scores and
 * every token matching the target on all symbolic features survive. */
#ifndef TESSALINE_SRC_SEARCH_PRUNE_H
#define TESSALINE_SRC_SEARCH_PRUNE_H

#include <stdint.h>

#include "src/search/lattice.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_SYMPRN_NO_FEATS 11
#define KLMR_SYMPRN_SCRATCH 16384 /* bytes */

/* Symbolic features in catalogue order, and how each is compared:
 * 0 alone, 1 also fails when the feature before it differs, 2 fails only
 * when the feature after it differs too. */
extern const char *const KLMR_SYMPRN_FLBLS[KLMR_SYMPRN_NO_FEATS];
extern const int32_t KLMR_SYMPRN_TYPES[KLMR_SYMPRN_NO_FEATS];

typedef struct KLMR_prnmgr {
  int32_t offsets[KLMR_SYMPRN_NO_FEATS];      /* row offsets of the features found, found ones first */
  const char *labels[KLMR_SYMPRN_NO_FEATS];   /* their catalogue labels */
  int32_t no_feats;                           /* features found */
  int32_t *work;                              /* one int32 per token of the largest unit type */
  int32_t work_sz;                            /* its size */
  unsigned char scratch[KLMR_SYMPRN_SCRATCH];
  int32_t no_cands;                           /* candidates of the current column */
  int32_t pass;                               /* best scores that survive (100) */
  int32_t margin;                             /* prune only types of at least pass + margin tokens (25) */
  /* Bookkeeping beyond the record above. */
  int32_t pos[KLMR_SYMPRN_NO_FEATS];          /* catalogue position of each found feature */
  float *scores;                              /* work_sz scores */
  float *select;                              /* work_sz selection copy */
  int32_t *offs;                              /* work_sz row offsets of the scored tokens */
  int32_t *row;                               /* one token row (file mode) */
  int32_t row_sz;
} KLMR_prnmgr;

KLMR_prnmgr *KLMR_prnmgr_new(KLMR_voice *voice);
void KLMR_prnmgr_delete(KLMR_prnmgr *manager);
int KLMR_prnmgr_get_symprn_pass(KLMR_spurt *spurt);
void KLMR_prnmgr_set_symprn_pass(KLMR_spurt *spurt, int pass);
/* Column t: RULES -> PRN, loading its candidates.  1, or 0 when refused. */
int KLMR_prnmgr_symprn(KLMR_spurt *spurt, int t);

#ifdef __cplusplus
}
#endif

#endif
