/* The engine's one-call synthesis: utterance XML to samples and a
 * transcription appended to an audio buffer, column by column of the
 * lattice search. */
#ifndef TESSALINE_SRC_SYNTH_SPURT_SYNTH_H
#define TESSALINE_SRC_SYNTH_SPURT_SYNTH_H

#include "src/audio/abuf.h"
#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the whole chain over spurt (cleared first) for the NUL-terminated
 * xml, using lxsrch and ltssrch as result areas of the pronunciation
 * search, and appends audio and transcription to abuf (never cleared).
 * Returns the utterance's error type: 0 none, 1 a stage refused or failed;
 * 0 with nothing touched when an argument is NULL.  The caller owns all
 * five arguments. */
int KLMR_spurt_synth(const char *xml, KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch,
                     KLMR_lts_search *ltssrch, KLMR_abuf *abuf);

#ifdef __cplusplus
}
#endif

#endif
