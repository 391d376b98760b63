/*
 * Flat image of an audio buffer, as stored inside a voice image (native
 * byte order, 4-byte aligned):
 *   int32 S samples, int32 U pool bytes, int32 T entries, int32 phone
 *   entries, int32 sample rate, T int32 entry types, S int16 samples, zero
 *   bytes to a multiple of 4, T pairs of float32 (start, end), the U pool
 *   bytes (one NUL-terminated name per entry, in entry order), zero bytes
 *   to a multiple of 4.
 * A block descriptor is the pair {int32 count, int32 type} (type 0 bytes,
 * 1 int32, 2 float32, 3 int16).
 */
#ifndef TESSALINE_SRC_ABUF_IMAGE_H
#define TESSALINE_SRC_ABUF_IMAGE_H

#include <stdint.h>

#include "src/audio/abuf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 4 for every buffer. */
int32_t KLMR_abuf_desc_sz(const KLMR_abuf *abuf);
/* Writes the 4 descriptor pairs at out; returns the next free pair. */
int32_t *KLMR_abuf_fill_desc(const KLMR_abuf *abuf, int32_t *out);
/* 4 (5 + T) + 2 (S rounded up to even) + 8 T + (U rounded up to 4). */
int32_t KLMR_abuf_data_sz(const KLMR_abuf *abuf);
/* Writes the image at out (4-aligned); returns out + KLMR_abuf_data_sz. */
unsigned char *KLMR_abuf_fill_data(const KLMR_abuf *abuf, void *out);

/* Read-only buffer over an image (which must outlive it): samples and pool
 * point into the image, phone entries carry no request record. The counts
 * are checked for sanity, the sample rate must lie in 0..1000000 Hz and
 * every name must end inside the pool; NULL for a malformed image or one
 * not 2-byte aligned (the samples are used in place). The image is trusted to be as long as its counts say:
 * use KLMR_abuf_new_const_sz where its size is known. */
KLMR_abuf *KLMR_abuf_new_const(const void *image);
/* As KLMR_abuf_new_const, reading nothing beyond the size bytes at image:
 * NULL when the counts need more than size bytes. */
KLMR_abuf *KLMR_abuf_new_const_sz(const void *image, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
