/*
 * WAVE (16-bit PCM mono or stereo, 8-bit A-law / mu-law), AIFF (16-bit
 * mono) and transcription files (".lab" phones, ".wrd" words, ".mrk"
 * marks: one "%.3f %.3f %s" line per entry) for audio buffers. Messages go
 * to standard output.
 */
#ifndef TESSALINE_SRC_WAVEIO_H
#define TESSALINE_SRC_WAVEIO_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "toolkit/misc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The PCM WAVE file image of a left and an optional right channel (the
 * shorter one padded with zeros); NULL without a left buffer or when the
 * rates differ. */
KLUX_fixedbuf *KLMR_riff_buffer_stereo(const KLMR_abuf *left, const KLMR_abuf *right);
KLUX_fixedbuf *KLMR_riff_buffer(const KLMR_abuf *abuf);

/* 1 written, 0 failed. */
int32_t KLMR_riff_save_stereo(const KLMR_abuf *left, const KLMR_abuf *right, const char *path);
int32_t KLMR_riff_save(const KLMR_abuf *abuf, const char *path);
/* 8-bit WAVE: A-law when mulaw is 0, mu-law otherwise. */
void KLMR_riff_law_save(const KLMR_abuf *abuf, const char *path, int32_t mulaw);
void KLMR_aiff_save(const KLMR_abuf *abuf, const char *path);

/* Appends the buffer's samples to a mono 16-bit file of the same rate, or
 * creates the file when it does not exist. 1 / 0. */
int32_t KLMR_riff_append(const KLMR_abuf *abuf, const char *path);
int32_t KLMR_aiff_append(const KLMR_abuf *abuf, const char *path);

/* Saves path (ending in ".wav") and its ".lab", ".wrd" and ".mrk" files. */
int32_t KLMR_riff_save_trans(const KLMR_abuf *abuf, const char *path);

/* Loads a 16-bit PCM WAVE file into new buffers at *left and / or *right;
 * mix: a stereo file read into the left buffer alone is averaged. 1 / 0. */
int32_t KLMR_riff_load_stereo(const char *path, KLMR_abuf **left, KLMR_abuf **right,
                              int32_t mix);
KLMR_abuf *KLMR_riff_load_left(const char *path);
KLMR_abuf *KLMR_riff_load_right(const char *path);
/* Mono buffer; a stereo file is averaged to one channel. */
KLMR_abuf *KLMR_riff_load(const char *path);

/* Appends the lines of one transcription file as phone entries. 1 / 0. */
int32_t KLMR_abuf_load_trans(KLMR_abuf *abuf, const char *path);
/* A wave with its transcription merged from the three files (any may be
 * NULL or missing); NULL when the wave cannot be loaded. */
KLMR_abuf *KLMR_riff_load_trans(const char *wav, const char *lab, const char *wrd,
                                const char *mrk);

#ifdef __cplusplus
}
#endif

#endif
