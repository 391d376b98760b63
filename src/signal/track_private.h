/* Library-internal helpers shared by the track sources. */
#ifndef TESSALINE_SRC_SIGNAL_TRACK_PRIVATE_H
#define TESSALINE_SRC_SIGNAL_TRACK_PRIVATE_H

#include <stdint.h>

#include "src/signal/track.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Debug prints of append smoothing and warp (standard output): off unless
   a caller switches them on. */
void _track_set_debug(int32_t on);
int32_t _track_debug(void);

/* Element pointer of a float or int array (NULL while it has no buffer). */
static inline float *_track_floats(const KLUX_floatarray *a) { return a ? (float *)a->data : NULL; }
static inline int32_t *_track_ints(const KLUX_intarray *a) { return a ? (int32_t *)a->data : NULL; }

static inline int32_t _track_nsamples(const KLMR_track *t) {
    return t && t->samples ? KLUX_floatarray_sz(t->samples) : 0;
}
static inline int32_t _track_nends(const KLMR_track *t) {
    return t && t->ends ? KLUX_intarray_sz(t->ends) : 0;
}
static inline int32_t _track_end(const KLMR_track *t, int32_t i) { return KLUX_intarray_idx(t->ends, i); }
static inline int32_t _track_last_end(const KLMR_track *t) {
    const int32_t n = _track_nends(t);
    return n > 0 ? _track_end(t, n - 1) : 0;
}
/* Number of whole parameter vectors the track holds. */
static inline int32_t _track_nvectors(const KLMR_track *t) {
    return t && t->values && t->nvalues > 0 ? KLUX_floatarray_sz(t->values) / t->nvalues : 0;
}
/* The parameter vector of a frame (the caller keeps frame below the count). */
static inline float *_track_vector(const KLMR_track *t, int32_t frame) {
    return _track_floats(t->values) + (size_t)frame * (size_t)t->nvalues;
}
static inline int32_t _track_writable(const KLMR_track *t) {
    return t && t->samples && t->ends && t->values;
}

/* dst := n floats of src from index from (dst and src may be the same
   array); the range is clamped to src. */
void _track_assign_floats(KLUX_floatarray *dst, const KLUX_floatarray *src, int32_t from, int32_t n);
/* Appends n floats of v (v may point into a); 1 or 0. */
int32_t _track_append_floats(KLUX_floatarray *a, const float *v, int32_t n);
/* Appends n copies of x. */
int32_t _track_fill_floats(KLUX_floatarray *a, float x, int32_t n);
/* Value of a padding vector: -1 ("no filter") in mode 1, else 0. */
static inline float _track_pad_value(const KLMR_track *t) { return t->mode == KLMR_TRACK_LSP ? -1.0f : 0.0f; }
/* Appends to dst the vectors of src's frames from .. to (inclusive); a
   frame without a stored vector gets dst's padding vector, so dst keeps one
   vector per frame end. */
int32_t _track_copy_vectors(KLMR_track *dst, const KLMR_track *src, int32_t from, int32_t to);
/* The frame containing sample a: the first i with end[i] > a (the frame
   count when none). */
int32_t _track_frame_of(const KLMR_track *t, int32_t a);
/* The last frame ending before p: the largest m with end[m] < p, -1 if none. */
int32_t _track_last_before(const KLMR_track *t, int32_t p);

#ifdef __cplusplus
}
#endif

#endif
