/*
 * Prosody modification of an audio buffer: every phone entry whose request
 * record is pending gets the requested tempo, pitch and loudness, in place.
 * The phones are processed in batches of consecutive pending phones; the
 * transcription after each batch is re-timed and the batch's requests are
 * marked done.
 */
#ifndef TESSALINE_PMOD_PMOD_H
#define TESSALINE_PMOD_PMOD_H

#include "src/audio/abuf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Applies every pending request of phones that end at or before the
 * buffer's done count; always returns 1 (nothing is reported).  A NULL or
 * empty buffer, or one whose sample rate is not positive, is left alone. */
int KLMRPMOD_pmod(KLMR_abuf *abuf);

#ifdef __cplusplus
}
#endif

#endif
