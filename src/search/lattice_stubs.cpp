// Temporary bodies until the search lands.
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/search/rules.h"

extern "C" {
// Supplies do-nothing bodies for the lattice, pruning and rule entry points so that callers can
// link. Managers come back null and steps return 0, which the real lattice steps use for refusal.
// The lattice functions have the same C names as the full versions, so one program can link only
// one of the two sets.
KLMR_ltcmgr *KLMR_ltcmgr_new(KLMR_spurt *) { return nullptr; }
void KLMR_ltcmgr_delete(KLMR_ltcmgr *) {}
void KLMR_ltcmgr_reset_voice(KLMR_ltcmgr *, KLMR_voice *) {}
int KLMR_ltcmgr_reset(KLMR_spurt *) { return 0; }
int KLMR_ltcmgr_calc_tgt(KLMR_spurt *, int) { return 0; }
int KLMR_ltcmgr_calc_join(KLMR_spurt *, int) { return 0; }
int KLMR_ltcmgr_set_nominees(KLMR_spurt *, int) { return 0; }
int KLMR_ltcmgr_prune_out(KLMR_spurt *, int, int) { return 0; }
int KLMR_ltcmgr_set_tkid(KLMR_spurt *) { return 0; }
int KLMR_ltcmgr_loadltc_alltkns(KLMR_spurt *, int) { return 0; }
int KLMR_ltcmgr_allocate_slots(KLMR_ltcmgr *, int, int) { return 0; }
void KLMR_ltcmgr_reset_slots(KLMR_ltcmgr *) {}
void KLMR_ltcmgr_save_pipe_slot(KLMR_ltcmgr *, int) {}
void KLMR_ltcmgr_save_cnvg_slot(KLMR_ltcmgr *, int) {}
void KLMR_ltcmgr_set_pipe_break(KLMR_spurt *, int) {}
const char *TEMP_lattice_result(KLMR_spurt *) { return ""; }
int KLMR_ltcmgr_rules(KLMR_spurt *, int) { return 0; }
KLMR_prnmgr *KLMR_prnmgr_new(KLMR_voice *) { return nullptr; }
void KLMR_prnmgr_delete(KLMR_prnmgr *) {}
// Returns 0 whatever was passed to KLMR_prnmgr_set_symprn_pass, which stores nothing.
int KLMR_prnmgr_get_symprn_pass(KLMR_spurt *) { return 0; }
void KLMR_prnmgr_set_symprn_pass(KLMR_spurt *, int) {}
int KLMR_prnmgr_symprn(KLMR_spurt *, int) { return 0; }
}
