/* Stages that are not in the library yet: the parametric-engine labels,
 * the transcription marks and the voice-image writer.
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
#include "src/pmdreq/pmdmgr.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parametric-engine label manager. */
void KLMR_htsmgr_delete(KLMR_htsmgr *mgr) __attribute__((weak));

/* Transcription marks and silences. */
void KLMR_add_trans_mark_sil(KLMR_spurt *spurt, KLMR_abuf *abuf, int kind, int word, float t)
    __attribute__((weak));
void KLMR_add_word_end(KLMR_abuf *abuf, float t) __attribute__((weak));
/* Transcription of one unit (diphone / half-phone voices), the silent
 * utterance and the time-domain method with its per-unit dump; the audio
 * step skips the transcription while they are missing. */
void _add_trans(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, int j, int32_t pad,
                int position, int join_type, KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur)
    __attribute__((weak));
void _add_hptrans(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, int j, int32_t pad,
                  int position, int join_type, KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur)
    __attribute__((weak));
int KLMR_audmgr_silent_spurt(KLMR_spurt *spurt, KLMR_abuf *abuf) __attribute__((weak));
int _dump_audio(KLMR_spurt *spurt, int j, KLMR_audmgr *audmgr, KLMR_abuf *abuf,
                const char *recording, KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur,
                int contiguous, int32_t run_end, int32_t pad, int position,
                KLMR_audmgr_join *join) __attribute__((weak));

/* Voice-image writer: layout of the voice data after the header. */
int KLMR_voice_data_sz_offsets(KLMR_voice *v, int32_t *tdat_start, int32_t *tdat_end,
                               int32_t *audio_start, int32_t *audio_end) __attribute__((weak));
int KLMR_voice_desc_sz(KLMR_voice *v) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
