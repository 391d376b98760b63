/*
 * ITU-T G.711 companding of 16-bit samples: mu-law and A-law.
 */
#ifndef TESSALINE_SRC_G711_H
#define TESSALINE_SRC_G711_H

#include <stdint.h>

#include "src/audio/abuf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mu-law / A-law byte of one sample. */
unsigned char KLMR_abuf_ulaw_sample(int16_t sample);
unsigned char KLMR_abuf_alaw_sample(int16_t sample);

/* A new array of wav_sz companded bytes (free with KLUX_free); NULL for a
 * NULL buffer or when memory runs out. An empty buffer gives a 1-byte
 * block so that success is never NULL. */
unsigned char *KLMR_abuf_ulaw(const KLMR_abuf *abuf);
unsigned char *KLMR_abuf_alaw(const KLMR_abuf *abuf);

/* A new array of n samples expanded from n companded bytes (free with
 * KLUX_free); NULL when bytes is NULL with n > 0, n < 0, or memory runs out. */
int16_t *KLMR_abuf_ulaw2short(const unsigned char *bytes, int32_t n);
int16_t *KLMR_abuf_alaw2short(const unsigned char *bytes, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
