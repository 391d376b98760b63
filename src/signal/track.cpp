// Signal tracks: the record, its lifetime, borrowing from an audio buffer,
// copies and frame bookkeeping.
#include <cmath>
#include <cstring>

#include "src/signal/track.h"
#include "src/signal/track_private.h"
#include "toolkit/oswrappers.h"

namespace {
bool g_debug = false;
}  // namespace

extern "C" {

void _track_set_debug(int32_t on) { g_debug = on != 0; }
int32_t _track_debug(void) { return g_debug ? 1 : 0; }

// The zeroed record gives a borrowing track null samples, ends and values until KLMR_track_abuf
// sets them, and gives every new track null labels.
KLMR_track *KLMR_track_new(int32_t owns, int32_t mode) {
    auto *t = static_cast<KLMR_track *>(KLUX_calloc(sizeof(KLMR_track), 1));
    if (!t) return nullptr;
    t->owns = owns != 0;
    t->mode = mode;
    if (t->owns) {
        t->samples = KLUX_floatarray_new();
        t->ends = KLUX_intarray_new();
        t->values = KLUX_floatarray_new();
    }
    t->wave = KLUX_floatarray_new();
    t->history = KLUX_floatarray_new();
    // One test after all allocations. owns is already set by now, so KLMR_track_delete knows which
    // arrays belong to the track.
    if ((t->owns && (!t->samples || !t->ends || !t->values)) || !t->wave || !t->history) {
        KLMR_track_delete(t);
        return nullptr;
    }
    return t;
}

// Labels and dictionary are dropped together, since a null label_dict means the track has no
// labels. Nulling both lets a clear be followed by a delete without freeing them twice.
static void release_labels(KLMR_track *t) {
    KLUX_intarray_delete(t->labels);
    KLUX_dict_delete(t->label_dict);
    t->labels = nullptr;
    t->label_dict = nullptr;
}

void KLMR_track_delete(KLMR_track *t) {
    if (!t) return;
    if (t->owns) {
        KLUX_floatarray_delete(t->samples);
        KLUX_intarray_delete(t->ends);
        KLUX_floatarray_delete(t->values);
    }
    release_labels(t);
    KLUX_floatarray_delete(t->wave);
    KLUX_floatarray_delete(t->history);
    KLUX_free(t);
}

void KLMR_track_clear(KLMR_track *t) {
    if (!t) return;
    // Borrowed arrays belong to the audio buffer, so a borrowing track leaves their contents
    // alone.
    if (t->owns) {
        KLUX_floatarray_clear(t->samples);
        KLUX_intarray_clear(t->ends);
        KLUX_floatarray_clear(t->values);
    }
    release_labels(t);
    KLUX_floatarray_clear(t->wave);
    KLUX_floatarray_clear(t->history);
    t->head = 0;
    t->tail = 0;
}

// The arrays are shared by pointer, not copied, so the audio buffer must outlive their use through
// t. An owning track is refused because overwriting its pointers would lose its own arrays.
int32_t KLMR_track_abuf(KLMR_abuf *abuf, KLMR_track *t) {
    if (!abuf || !t || t->owns) return 0;
    t->samples = abuf->cap_samples;
    t->ends = abuf->cap_ends;
    t->values = abuf->cap_values;
    t->srate = abuf->srate;
    t->nvalues = abuf->cap_nvalues;
    return 1;
}

int32_t KLMR_track_copy(KLMR_track *dst, const KLMR_track *src) {
    // A copy onto itself changes nothing and still reports the number of frame ends; a null src
    // gives 0.
    if (!dst || !src || dst == src) return src ? _track_nends(src) : 0;
    if (!_track_writable(dst)) return 0;
    // The rate, labels, wave and history of dst are left as they were.
    dst->nvalues = src->nvalues;
    dst->mode = src->mode;
    dst->head = src->head;
    dst->tail = src->tail;
    _track_assign_floats(dst->samples, src->samples, 0, _track_nsamples(src));
    _track_assign_floats(dst->values, src->values, 0, src->values ? KLUX_floatarray_sz(src->values) : 0);
    KLUX_intarray_clear(dst->ends);
    for (int32_t i = 0; i < _track_nends(src); i++) KLUX_intarray_add(dst->ends, _track_end(src, i));
    return _track_nends(dst);
}

void KLMR_track_set_wav(KLMR_track *t, int32_t srate, const int16_t *samples, int32_t n) {
    if (!t) return;
    // Clearing comes before the input test, so null or empty input still leaves an empty wave at
    // the new rate.
    KLMR_track_clear(t);
    t->srate = srate;
    if (!samples || n <= 0) return;
    if (!KLUX_floatarray_extend(t->wave, n) || !KLUX_floatarray_extendsz(t->wave, n)) return;
    // Fetched after the growth, which can move the buffer.
    float *w = _track_floats(t->wave);
    for (int32_t i = 0; i < n; i++) w[i] = static_cast<float>(samples[i]);
}

int32_t KLMR_track_end_frame(const KLMR_track *t) { return t ? _track_nends(t) - 1 : -1; }

void KLMR_track_highpass(void) {}

// Cosine is even, so negative i works for the fading-in side: with N = 8, i = 0 gives 1, i = 2 or
// -2 gives 0.5, and i = 4 or -4 gives 0. N must not be 0, which is what 2n - 2 would be for an
// overlap of one sample.
float KLMR_hanning(int32_t N, int32_t i) {
    const double n = static_cast<float>(N);
    const double x = static_cast<float>(i);
    return static_cast<float>(0.5 + 0.5 * std::cos(2.0 * M_PI * x / n));
}

void KLMR_track_clear_history(KLMR_track *t) {
    if (!t || !t->history) return;
    KLUX_floatarray_clear(t->history);
    if (t->mode != KLMR_TRACK_LSP) return;
    // With 10 values per frame this makes 12 zeros; a negative count is taken as 0 and makes 2.
    const int32_t n = (t->nvalues > 0 ? t->nvalues : 0) + 2;
    for (int32_t i = 0; i < n; i++) KLUX_floatarray_add(t->history, 0.0f);
}

}  // extern "C"

// ---------------------------------------------------------------- helpers

extern "C" {

// Makes dst hold the part of [from, from + n) that src really has: from = 8 and n = 5 on 10
// elements keep 2. Nothing left to copy empties dst.
void _track_assign_floats(KLUX_floatarray *dst, const KLUX_floatarray *src, int32_t from, int32_t n) {
    if (!dst) return;
    const int32_t have = src ? KLUX_floatarray_sz(src) : 0;
    if (from < 0) from = 0;
    if (n > have - from) n = have - from;
    if (n <= 0) {
        KLUX_floatarray_clear(dst);
        return;
    }
    // Clearing dst would destroy the source here, so the array is trimmed in place. The tail goes
    // first, while from + n is still a valid position: for 10 elements, from = 3 and n = 4,
    // elements 7 to 9 go, then 0 to 2.
    if (dst == src) {
        KLUX_floatarray_delete_range(dst, from + n, have - from - n);
        KLUX_floatarray_delete_range(dst, 0, from);
        return;
    }
    KLUX_floatarray_clear(dst);
    _track_append_floats(dst, _track_floats(src) + from, n);
}

int32_t _track_append_floats(KLUX_floatarray *a, const float *v, int32_t n) {
    if (!a || n <= 0) return 1;
    // v may point into a, whose buffer the growth can move.
    const float *base = _track_floats(a);
    const int32_t sz = KLUX_floatarray_sz(a);
    const bool inside = base && v >= base && v < base + sz;
    // Kept as an offset because the old pointer is useless once the buffer has moved.
    const int64_t at = inside ? v - base : 0;
    if (!KLUX_floatarray_extend(a, n)) return 0;
    if (inside) v = _track_floats(a) + at;
    if (!KLUX_floatarray_extendsz(a, n)) return 0;
    std::memmove(_track_floats(a) + sz, v, static_cast<size_t>(n) * sizeof(float));
    return 1;
}

int32_t _track_fill_floats(KLUX_floatarray *a, float x, int32_t n) {
    if (!a || n <= 0) return 1;
    const int32_t sz = KLUX_floatarray_sz(a);
    if (!KLUX_floatarray_extend(a, n) || !KLUX_floatarray_extendsz(a, n)) return 0;
    float *p = _track_floats(a) + sz;
    for (int32_t i = 0; i < n; i++) p[i] = x;
    return 1;
}

// Appends vectors for frames from to to, both included, and needs dst->nvalues set beforehand.
// Frames that src cannot supply get padding, which keeps one vector per frame: with 10 values per
// frame and 35 stored, frames 0 to 2 are copied and frame 3 is padded. Differing vector sizes pad
// them all.
int32_t _track_copy_vectors(KLMR_track *dst, const KLMR_track *src, int32_t from, int32_t to) {
    const int32_t nv = dst->nvalues > 0 ? dst->nvalues : 0;
    if (nv == 0 || to < from) return 1;
    const int32_t have = src->values && src->nvalues == nv ? KLUX_floatarray_sz(src->values) / nv : 0;
    for (int32_t f = from; f <= to; f++) {
        int32_t ok = f >= 0 && f < have ? _track_append_floats(dst->values, _track_floats(src->values) + static_cast<int64_t>(f) * nv, nv)
                                        : _track_fill_floats(dst->values, _track_pad_value(dst), nv);
        if (!ok) return 0;
    }
    return 1;
}

// Binary search that relies on ends not decreasing. For ends 100, 250, 400, sample 99 is in frame
// 0 and sample 100 in frame 1. A sample at or past the last end returns the frame count, 3, so
// callers that need a real frame must limit it.
int32_t _track_frame_of(const KLMR_track *t, int32_t a) {
    const int32_t n = _track_nends(t);
    int32_t lo = 0, hi = n;  // first index with end > a
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (_track_end(t, mid) > a)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// For ends 100, 250, 400, p = 251 gives 1, p = 250 gives 0 and p = 100 gives -1. The -1 lets a
// caller use the result + 1 as the first frame at or after p.
int32_t _track_last_before(const KLMR_track *t, int32_t p) {
    const int32_t n = _track_nends(t);
    int32_t lo = 0, hi = n;  // first index with end >= p
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (_track_end(t, mid) >= p)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo - 1;
}

}  // extern "C"
