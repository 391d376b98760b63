// Lattice accessors: NULL-tolerant reads of columns and candidates.
#include "src/search/lattice.h"

#include "src/voice/voice.h"

extern "C" {

// Checked against the current utterance's column count, not the capacity. The pointer leads into
// the manager's own array, so the caller must not free it.
KLMR_ltc *KLMR_ltcmgr_get_ltc(KLMR_spurt *spurt, int t) {
  if (!spurt || !spurt->ltcmgr) return nullptr;
  KLMR_ltcmgr *m = spurt->ltcmgr;
  if (t < 0 || t >= m->no_ltc) return nullptr;
  return &m->ltc[t];
}

// Non-null for any column, even before the path is fixed; test the nominee's row to tell.
KLMR_ltc_slot *KLMR_ltcmgr_nominee(KLMR_ltc *column) { return column ? &column->nominee : nullptr; }

KLMR_ltc_slot *KLMR_ltcmgr_slot(KLMR_ltc *column, int j) {
  if (!column || j < 0 || j >= column->no_slots || !column->slots) return nullptr;
  return &column->slots[j];
}

float *KLMR_ltcmgr_int_weights(KLMR_ltc *column) { return column ? column->weights : nullptr; }

int32_t *KLMR_ltcmgr_cf_param(KLMR_ltc *column) { return column ? column->params : nullptr; }

int KLMR_ltcmgr_no_break(KLMR_ltc *column) { return column ? column->no_break : 0; }

// Pruned candidates are counted too.
int KLMR_ltcmgr_no_slots(KLMR_ltc *column) { return column ? column->no_slots : 0; }

// A cleared break (-1) reads as 0, like an untouched one.
int KLMR_ltcmgr_pipe(KLMR_ltc *column) { return column && column->pipe == 1 ? 1 : 0; }

int KLMR_ltcmgr_slot_tkid(KLMR_ltc *column, int j) {
  KLMR_ltc_slot *s = KLMR_ltcmgr_slot(column, j);
  return s ? s->tkid : -1;
}

// j is only range-checked: each valid j gives the same nominee id, and a column without candidates
// gives -1.
int KLMR_ltcmgr_nominee_tkid(KLMR_ltc *column, int j) {
  if (!column || j < 0 || j >= column->no_slots) return -1;
  return column->nominee.tkid;
}

// Points at the live block inside the manager, so writes through it take effect directly.
KLMR_vtbctrl *KLMR_ltcmgr_vtbctrl(KLMR_spurt *spurt) {
  return spurt && spurt->ltcmgr ? &spurt->ltcmgr->vtb : nullptr;
}

// Uses the nominee's token id, so the answer describes the chosen path only once the column is
// fixed.
int KLMR_ltcmgr_nb(KLMR_voice *voice, KLMR_ltc *column) {
  if (!voice || !column) return 0;
  return KLMR_voice_tk_isnb(voice, column->phone, column->state, column->nominee.tkid);
}

}  // extern "C"
