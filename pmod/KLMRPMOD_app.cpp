// The scripting module's synthesis driver; see KLMRPMOD_app.h.
#include "pmod/KLMRPMOD_app.h"

#include "pmod/pmod.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/synth/synth_chain.h"

extern "C" int KLMRPMOD_spurt_synth(const char *xml, KLMR_spurt *spurt,
                                    KLMR_lexicon_search *lxsrch, KLMR_lts_search *ltssrch,
                                    KLMR_abuf *abuf)
{
  synth::Steps steps = synth::engine_steps();
  steps.sigtags = KLMR_pmdmgr_set_sigtags;
  steps.requests = KLMR_pmdmgr_set_requests;
  // Audio past the done count may still be rewritten by the next column's
  // join, so the driver modifies only phones that end within it.
  steps.pmod = _pmod_within_done;
  return synth::run(xml, spurt, lxsrch, ltssrch, abuf, steps);
}
