// The engine's synthesis driver; see spurt_synth.h.
#include "src/synth/spurt_synth.h"

#include "src/synth/synth_chain.h"

extern "C" int KLMR_spurt_synth(const char *xml, KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch,
                                KLMR_lts_search *ltssrch, KLMR_abuf *abuf)
{
  // engine_steps leaves sigtags, requests and pmod null, so the shared chain skips those stages on
  // this path.
  return synth::run(xml, spurt, lxsrch, ltssrch, abuf, synth::engine_steps());
}
