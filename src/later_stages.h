/* Stages that are not in the library yet: none but the audio step's dump
 * hook below; the lattice, the audio step, the transcription marks, the
 * modification requests, the parametric-engine labels and the voice-image
 * writer are built and reached through their headers.
 *
 * The code that already owns or calls into them (the utterance, the
 * voice, the voice header, the cost-model diagnostics, the feature
 * stage) reaches them
 * through the weak declarations below: while a stage is missing its
 * functions are NULL and the callers skip them, so the library creates,
 * calls and frees exactly what it contains.  Each declaration must carry
 * the stage's own signature, and is replaced by an include of the stage's
 * header (and the caller's NULL check dropped) when the stage arrives.
 *
 * Library-internal: nothing here is exported by this header. */
#ifndef TESSALINE_SRC_LATER_STAGES_H
#define TESSALINE_SRC_LATER_STAGES_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "src/audio/concat.h"
#include "src/audio/trans_marks.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "src/voice/voice_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The time-domain method with its per-unit dump, in the form the audio
 * step calls; without it the audio step renders without the dump. */
int _dump_audio(KLMR_spurt *spurt, int j, KLMR_audmgr *audmgr, KLMR_abuf *abuf,
                const char *recording, KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur,
                int contiguous, int32_t run_end, int32_t pad, int position,
                KLMR_audmgr_join *join) __attribute__((weak));


#ifdef __cplusplus
}
#endif

#endif
