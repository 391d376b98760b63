// Signal tracks: cutting (sample-exact and frame-aligned), padding,
// truncating and the render limit. Every operation keeps one vector per
// frame end and the last frame end at the sample count.
#include <algorithm>

#include "src/signal/track.h"
#include "src/signal/track_private.h"

namespace {

// A stretch [first, first + len) inside the source's samples.
bool stretch_ok(const KLMR_track *src, int32_t first, int32_t len) {
    return first >= 0 && len >= 0 && static_cast<int64_t>(first) + len <= _track_nsamples(src);
}

// The first frame from `from` on that ends at or after p (the last frame
// when none does).
int32_t first_reaching(const KLMR_track *t, int32_t from, int32_t p) {
    const int32_t n = _track_nends(t);
    int32_t k = std::max(from, 0);
    while (k < n - 1 && _track_end(t, k) < p) k++;
    return k;
}

}  // namespace

extern "C" {

void KLMR_track_subtrack(KLMR_track *dst, const KLMR_track *src, int32_t first, int32_t len) {
    if (!dst || !src || dst == src || !_track_writable(dst) || !stretch_ok(src, first, len)) return;
    KLMR_track_clear(dst);
    dst->nvalues = src->nvalues;
    dst->mode = src->mode;
    _track_append_floats(dst->samples, _track_floats(src->samples) + first, len);
    const int32_t n = _track_nends(src);
    if (n == 0) {
        KLUX_intarray_add(dst->ends, len);
        _track_copy_vectors(dst, src, 0, 0);
        return;
    }
    // i holds `first`; b is the frame from i on that reaches the end of the
    // stretch (i itself when the cut ends inside it).
    const int32_t i = std::min(_track_frame_of(src, first), n - 1);
    const int32_t b = first_reaching(src, i, first + len);
    for (int32_t j = i; j < b; j++) KLUX_intarray_add(dst->ends, _track_end(src, j) - first);
    KLUX_intarray_add(dst->ends, len);
    _track_copy_vectors(dst, src, i, b);
}

int32_t KLMR_track_subtrack_frames(KLMR_track *dst, const KLMR_track *src, int32_t first, int32_t len) {
    if (!dst || !src || dst == src || !_track_writable(dst) || !stretch_ok(src, first, len)) return 0;
    const int32_t n = _track_nends(src);
    if (n == 0) return 0;
    KLMR_track_clear(dst);
    const int32_t i = std::min(_track_frame_of(src, first), n - 1);
    const int32_t f = src->mode == KLMR_TRACK_CELT && i > 0 ? i - 1 : i;
    const int32_t base = f > 0 ? _track_end(src, f - 1) : 0;
    const int32_t k = first_reaching(src, f, first + len);
    for (int32_t j = f; j <= k; j++) KLUX_intarray_add(dst->ends, _track_end(src, j) - base);
    dst->head = first - base;
    dst->tail = _track_end(src, k) - first - len;
    _track_append_floats(dst->samples, _track_floats(src->samples) + base, _track_end(src, k) - base);
    dst->nvalues = src->nvalues;
    dst->mode = src->mode;
    dst->srate = src->srate;
    _track_copy_vectors(dst, src, f, k);
    return f;
}

void KLMR_track_pad(KLMR_track *t, int32_t n) {
    if (!t || n <= 0 || !_track_writable(t)) return;
    _track_fill_floats(t->samples, 0.0f, n);
    KLUX_intarray_add(t->ends, _track_nsamples(t));
    _track_fill_floats(t->values, _track_pad_value(t), t->nvalues);
}

int32_t KLMR_track_truncate(KLMR_track *t, int32_t n) {
    if (!t || !_track_writable(t)) return 0;
    const int32_t ns = _track_nsamples(t);
    n = std::clamp(n, 0, ns);  // more than the track holds empties it
    const int32_t cut = ns - n;
    const int32_t nends = _track_nends(t);
    const int32_t m = _track_last_before(t, cut);
    const int32_t removed = nends - (m + 1);
    KLUX_intarray_delete_range(t->ends, m + 1, removed);
    KLUX_intarray_add(t->ends, cut);
    const int32_t nv = t->nvalues > 0 ? t->nvalues : 0;
    const int32_t keep = (m + 2) * nv;
    const int32_t have = KLUX_floatarray_sz(t->values);
    if (have > keep) KLUX_floatarray_delete_range(t->values, keep, have - keep);
    else if (have < keep) _track_fill_floats(t->values, _track_pad_value(t), keep - have);
    KLUX_floatarray_delete_range(t->samples, cut, n);
    return removed;
}

int32_t KLMR_track_upto(const KLMR_track *t, int32_t span) {
    if (!t) return 0;
    const int64_t limit = static_cast<int64_t>(_track_last_end(t)) - span - t->tail;
    const int32_t m = _track_last_before(t, static_cast<int32_t>(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX)));
    return std::max(m - 3, 0);
}

}  // extern "C"
