/* Stages that are not in the library yet: prosody-modification requests,
 * signal tracks, the audio manager, the transcription marks and the
 * voice-image writer.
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
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prosody-modification manager. */
KLMR_pmdmgr *KLMR_pmdmgr_new(void) __attribute__((weak));
void KLMR_pmdmgr_delete(KLMR_pmdmgr *manager) __attribute__((weak));

/* Signal tracks. */
void KLMR_track_delete(KLMR_track *track) __attribute__((weak));

/* Audio manager. */
void KLMR_audmgr_delete(KLMR_audmgr *manager) __attribute__((weak));

/* Transcription marks and silences. */
void KLMR_add_trans_mark_sil(KLMR_spurt *spurt, KLMR_abuf *abuf, int kind, int word, float t)
    __attribute__((weak));
void KLMR_add_word_end(KLMR_abuf *abuf, float t) __attribute__((weak));

/* Voice-image writer: layout of the voice data after the header. */
int KLMR_voice_data_sz_offsets(KLMR_voice *v, int32_t *tdat_start, int32_t *tdat_end,
                               int32_t *audio_start, int32_t *audio_end) __attribute__((weak));
int KLMR_voice_desc_sz(KLMR_voice *v) __attribute__((weak));

#ifdef __cplusplus
}
#endif

#endif
