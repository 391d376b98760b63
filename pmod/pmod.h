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

/* Applies the request of every pending phone of the buffer, wherever the
 * buffer came from (synthesis, a copy, a file, samples from a script);
 * always returns 1 (nothing is reported).  A NULL or empty buffer, or one
 * whose sample rate is not positive, is left alone. */
int KLMRPMOD_pmod(KLMR_abuf *abuf);

/* The module driver's modification step (library-internal, not exported):
 * as KLMRPMOD_pmod, but only phones that end within the buffer's done
 * count are processed (the count moves with the length changes made), so
 * audio that a later join may still rewrite is left for a later call. */
int _pmod_within_done(KLMR_abuf *abuf);

#ifdef __cplusplus
}
#endif

#endif
