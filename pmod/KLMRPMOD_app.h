/* Synthesis with prosody modification: the engine's stage chain with the
 * signal tags read before the lattice starts and, after every column's
 * audio, the newly fixed phones' modification requests attached to the
 * buffer and applied to it. */
#ifndef TESSALINE_PMOD_KLMRPMOD_APP_H
#define TESSALINE_PMOD_KLMRPMOD_APP_H

#include "src/audio/abuf.h"
#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As KLMR_spurt_synth, with the modification steps.  Without "sig" or
 * forcing attributes in xml the samples and transcription are those of
 * KLMR_spurt_synth.  Returns the utterance's error type (0 with nothing
 * touched when an argument is NULL); the caller owns all five arguments. */
int KLMRPMOD_spurt_synth(const char *xml, KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch,
                         KLMR_lts_search *ltssrch, KLMR_abuf *abuf);

#ifdef __cplusplus
}
#endif

#endif
