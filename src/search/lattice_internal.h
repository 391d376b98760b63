/* Internals shared by the lattice's source files.  C++ only; nothing here
 * is exported. */
#ifndef TESSALINE_SRC_SEARCH_LATTICE_INTERNAL_H
#define TESSALINE_SRC_SEARCH_LATTICE_INTERNAL_H

#include <stdint.h>

#include "src/search/lattice.h"

/* Logs msg to the utterance's error buffer and sets its error flag. */
void _ltc_fail(KLMR_spurt *spurt, const char *msg);

/* The common checks of a column step: utterance status LTC_START, t in
 * [0, column count), column t in state want.  Messages start with prefix
 * ("TGT", "JOIN", ...).  1 when every check passes, else 0 (logged). */
int _ltc_check_step(KLMR_spurt *spurt, const char *prefix, int t, int want);

/* Name of a column state ("KLMR_LTC_STATUS_EMPTY" ...). */
const char *_ltc_status_name(int status);

/* Feature width of the voice's token rows. */
int _ltc_row_width(const KLMR_voice *voice);

/* Reads the token row at offset (ints from the start of the token rows)
 * from the utterance's voice file into out (width ints).  1, or 0 with
 * out zeroed and the failure logged. */
int _ltc_read_row(KLMR_spurt *spurt, int64_t offset, int32_t *out, int width);

/* Token row of slot s for a file-mode load: its own buffer, made on first
 * use.  NULL without memory. */
int32_t *_ltc_own_row(KLMR_ltc_slot *s, int width);

/* Frees a slot's row when rows are owned, and clears the pointer. */
void _ltc_drop_row(KLMR_ltcmgr *m, KLMR_ltc_slot *s);

/* Gives the column's nominee the row of candidate src (a copy of the row
 * when rows are owned, reusing the nominee's own buffer) and copies the
 * other fields.  nominee_idx becomes idx. */
void _ltc_set_nominee(KLMR_ltcmgr *m, KLMR_ltc *c, int idx, const KLMR_ltc_slot *src, int width);

/* Unpruned candidates of a column. */
int _ltc_live(const KLMR_ltc *c);

/* True once a column's path is fixed (nominee step done or later). */
inline bool _ltc_fixed(const KLMR_ltc *c) { return c->status >= KLMR_LTC_STATUS_NOMINEE; }

#endif

/* Which predecessors a join of column t reads. */
enum LtcPrev {
  LTC_PREV_ALL = 0,     /* every candidate of column t - 1 */
  LTC_PREV_INDEX = 1,   /* only the candidate at column t - 1's nominee index */
  LTC_PREV_NOMINEE = 2  /* only column t - 1's nominee record (a fixed column) */
};

/* The core join recursion for column t (t >= 1): cumulative costs and
 * back pointers of column t's unpruned candidates (only the nominee's
 * with cur_only), and column t - 1's convergence. */
void _ltc_nailed_join(KLMR_spurt *spurt, int t, LtcPrev prev, bool cur_only);

/* Marks a column fixed without a nominee row (a column without an
 * unpruned candidate). */
void _ltc_fix_empty(KLMR_ltc *c);
