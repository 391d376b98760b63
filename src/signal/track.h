/*
 * Signal tracks: the working form of a stretch of unit audio inside the
 * concatenation methods. A track holds samples cut into frames (cumulative
 * frame ends: frame i covers samples end[i-1] .. end[i] - 1, end[-1] = 0),
 * one parameter vector of values-per-frame values per frame end, and a
 * rendered wave. Samples are excitation in the 16-bit scale with LSP
 * vectors (mode 1) or normalised CELT coefficients with band values (mode
 * 2), or audio.
 *
 * Crossfades over an overlap of n samples weight the fading-out side by
 * KLMR_hanning(2n - 2, i) and the fading-in side by KLMR_hanning(2n - 2,
 * i - n), i = 0 .. n - 1. An overlap below 2 samples is a butt join.
 */
#ifndef TESSALINE_SRC_SIGNAL_TRACK_H
#define TESSALINE_SRC_SIGNAL_TRACK_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "toolkit/dict.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_TRACK_LSP 1  /* mode 1: 16-bit-scale samples, LSP vectors */
#define KLMR_TRACK_CELT 2 /* mode 2: values within +-1, CELT band values */

typedef struct KLMR_track {
    KLUX_floatarray *samples; /* frame-domain signal; owned only when owns */
    int32_t srate;            /* Hz */
    KLUX_intarray *ends;      /* cumulative frame ends, samples; owned only when owns */
    KLUX_intarray *labels;    /* label index per frame end, with the dictionary only */
    KLUX_dict *label_dict;    /* label names, NULL while the track has no labels */
    KLUX_floatarray *values;  /* one vector per frame, frame after frame; owned only when owns */
    int32_t nvalues;          /* values per frame */
    int32_t mode;             /* KLMR_TRACK_LSP or KLMR_TRACK_CELT */
    int32_t owns;             /* 1: the three arrays above are the track's;
                                 0: borrowed from an audio buffer */
    KLUX_floatarray *wave;    /* rendered or loaded audio, 16-bit scale; owned */
    int32_t head;             /* samples of the first frame ahead of the wanted stretch */
    int32_t tail;             /* samples of the last frame after the wanted stretch */
    KLUX_floatarray *history; /* filter memories between rendering calls; owned */
} KLMR_track;

/* ---- record and bookkeeping ---- */

/* With owns != 0 the track gets its own samples, ends and values arrays;
   wave and history always. NULL when memory runs out. */
KLMR_track *KLMR_track_new(int32_t owns, int32_t mode);
void KLMR_track_delete(KLMR_track *track);
/* Empties owned samples, ends and values, the labels, wave and history;
   margins 0; rate, mode and values per frame stay. NULL allowed. */
void KLMR_track_clear(KLMR_track *track);
/* A borrowing track takes abuf's capture arrays, rate and values per frame
   (1); a track that owns its arrays is refused (0). */
int32_t KLMR_track_abuf(KLMR_abuf *abuf, KLMR_track *track);
/* dst (which must own its arrays) takes copies of src's samples, values and
   frame ends, its values per frame, mode and margins; returns the number of
   frame ends. */
int32_t KLMR_track_copy(KLMR_track *dst, const KLMR_track *src);
/* Clears the track, sets its rate; the wave becomes the n samples as floats. */
void KLMR_track_set_wav(KLMR_track *track, int32_t srate, const int16_t *samples, int32_t n);
/* Number of frame ends - 1. */
int32_t KLMR_track_end_frame(const KLMR_track *track);
/* Does nothing. */
void KLMR_track_highpass(void);
/* 0.5 + 0.5 cos(2 pi i / N) in double precision; 1 at i = 0, 0 at +-N/2. */
float KLMR_hanning(int32_t N, int32_t i);
/* Empties the history; in mode 1 it then holds values-per-frame + 2 zeros. */
void KLMR_track_clear_history(KLMR_track *track);

/* ---- cutting, padding, joining, warping ---- */

/* Sample-exact cut of src samples [first, first + len) into dst with the
   frames that cover it; refused (no change) for a negative first or len or
   a stretch beyond src's samples. */
void KLMR_track_subtrack(KLMR_track *dst, const KLMR_track *src, int32_t first, int32_t len);
/* Frame-aligned cut: whole frames covering [first, first + len) (one more
   leading frame in mode 2) with head and tail margins. Returns the index of
   the first source frame taken, 0 when refused. */
int32_t KLMR_track_subtrack_frames(KLMR_track *dst, const KLMR_track *src, int32_t first, int32_t len);
/* n > 0: appends n zero samples as one frame with a -1 vector (mode 1) or a
   0 vector (other modes). */
void KLMR_track_pad(KLMR_track *track, int32_t n);
/* Removes the last n samples (all of them when n exceeds the count) and
   re-ends the last frame at the new count. Returns frame ends removed. */
int32_t KLMR_track_truncate(KLMR_track *track, int32_t n);
/* Joins src's samples and frames to dst's with an overlap of n samples
   (limited to both), smoothing the vectors around the join when smooth. */
void KLMR_track_append(KLMR_track *dst, const KLMR_track *src, int32_t n, int32_t smooth);
/* Wave joins over an overlap of n samples (caller keeps n within both
   waves); each returns src's wave length. */
int32_t KLMR_track_append_hanning(KLMR_track *dst, const KLMR_track *src, int32_t n);
int32_t KLMR_track_append_nohanning(KLMR_track *dst, const KLMR_track *src, int32_t n);
int32_t KLMR_track_append_hanningpreonly(KLMR_track *dst, const KLMR_track *src, int32_t n);
/* Wave join across the margins; dst's frame domain becomes a copy of src's.
   Returns src's tail margin. */
int32_t KLMR_track_append_wav(KLMR_track *dst, const KLMR_track *src, int32_t n);
/* Time-warps src samples from a to the end into dst at a rate running
   linearly 1 -> x (side != 0) or x -> 1 (side 0), keeping frames. */
void KLMR_track_warp(KLMR_track *dst, const KLMR_track *src, int32_t a, int32_t side, float x);
/* Warps the last n (side != 0) or the first n (side 0) wave samples in the
   same way, building them in scratch; returns the warped count (side != 0)
   or the new wave length (side 0, plus the last frame end in mode 1). */
int32_t KLMR_track_warp_wav(KLMR_track *track, KLUX_floatarray *scratch, int32_t n, int32_t side, float x);
/* Lag in [-(r/2), r/2] that maximises the windowed correlation of L[1-n .. 0]
   with R[k+1-n .. k]; 0 when nothing scores. */
int32_t KLMR_track_best_cc_position(const float *left, const float *right, int32_t n, int32_t r);
/* max(m - 3, 0) for m the last frame ending before last end - span - tail. */
int32_t KLMR_track_upto(const KLMR_track *track, int32_t span);

/* Debug prints of append smoothing and warp to standard output: off (0)
   unless a caller asks for them. */
void KLMR_track_set_debug(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
