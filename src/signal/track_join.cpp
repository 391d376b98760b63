// Signal tracks: joins. The frame-domain join (samples crossfaded, frames
// spliced at the join point, vectors optionally smoothed across it) and the
// wave joins of rendered audio.
#include <algorithm>
#include <cstdio>

#include "src/signal/lsp_margin.h"
#include "src/signal/track.h"
#include "src/signal/track_private.h"

namespace {

// An overlap of 0 or 1 sample is a butt join: the window needs N = 2n - 2 > 0.
int32_t crossfade_len(int32_t n) { return n < 2 ? 0 : n; }

// d[i] = d[i] * fade-out(i) + s[i] * fade-in(i) over n samples.
void crossfade(float *d, const float *s, int32_t n) {
    const int32_t N = 2 * n - 2;
    for (int32_t i = 0; i < n; i++) d[i] = d[i] * KLMR_hanning(N, i) + s[i] * KLMR_hanning(N, i - n);
}

// Grows a wave by n values (n may be negative: shrinks it); returns its data.
float *resize_wave(KLUX_floatarray *w, int32_t size) {
    const int32_t have = KLUX_floatarray_sz(w);
    if (size > have) {
        if (!_track_fill_floats(w, 0.0f, size - have)) return nullptr;
    } else if (size < have) {
        KLUX_floatarray_delete_range(w, size, have - size);
    }
    return _track_floats(w);
}

// Moves the two sides of frame J's coefficients towards their midpoint
// over up to 4 frames each side, then applies the margin step around J.
void smooth_join(KLMR_track *d, int32_t J) {
    const int32_t nv = d->nvalues;
    const int32_t frames = _track_nends(d);
    if (J < 1 || J >= frames || nv <= 0) return;  // needs a vector before the join frame
    if (KLUX_floatarray_sz(d->values) < static_cast<int64_t>(frames) * nv) return;
    float *v = _track_floats(d->values);
    const bool dbg = _track_debug() != 0;
    if (dbg) std::printf("COEF %d\n", 0);
    for (int32_t j = 0; j < nv; j++) {
        const float u = 0.5f * (v[J * nv + j] - v[(J - 1) * nv + j]);
        const int32_t A = std::min(J, 4);
        for (int32_t w = 1; w <= A; w++) {
            float &x = v[(J - A + w - 1) * nv + j];
            if (dbg && j == 0) std::printf("%.4f:", x);
            x += w * u / A;
            if (dbg && j == 0) std::printf("%.4f\n", x);
        }
        if (dbg) std::printf("---");
        const int32_t B = std::min(4, frames - J);
        for (int32_t w = 0; w < B; w++) {
            float &x = v[(J + w) * nv + j];
            if (dbg && j == 0) std::printf("%.4f:", x);
            x -= (B - w) * u / B;
            if (dbg && j == 0) std::printf("%.4f\n", x);
        }
    }
    for (int32_t f = std::max(J - 4, 0); f <= std::min(J + 3, frames - 1); f++) _lsp_margin_step(v + f * nv, nv);
}

}  // namespace

extern "C" {

void KLMR_track_append(KLMR_track *d, const KLMR_track *s, int32_t n, int32_t smooth) {
    if (!d || !s || d == s || !_track_writable(d)) return;
    const int32_t nd = _track_nsamples(d);
    const int32_t ns = _track_nsamples(s);
    if (nd == 0) {
        KLMR_track_copy(d, s);
        return;
    }
    n = std::max(n, 0);
    n = std::min(n, nd);
    n = std::min(n, ns);
    n = crossfade_len(n);
    const int32_t h = n / 2;

    // Samples: the overlap crossfaded, then the rest of the source.
    if (n > 0) crossfade(_track_floats(d->samples) + (nd - n), _track_floats(s->samples), n);
    _track_append_floats(d->samples, _track_floats(s->samples) + n, ns - n);

    // Frames of the destination end at the join point d - h; frame J ends there.
    const int32_t dj = nd - h;
    const int32_t m = _track_last_before(d, dj);
    const int32_t removed = _track_nends(d) - (m + 1);
    KLUX_intarray_delete_range(d->ends, m + 1, removed);
    KLUX_intarray_add(d->ends, dj);
    const int32_t J = m + 1;
    const int32_t nv = d->nvalues > 0 ? d->nvalues : 0;
    const int32_t keep = (J + 1) * nv;
    const int32_t have = KLUX_floatarray_sz(d->values);
    if (have > keep) KLUX_floatarray_delete_range(d->values, keep, have - keep);
    else if (have < keep) _track_fill_floats(d->values, _track_pad_value(d), keep - have);

    // Source frames placed where their samples went (at nd - n), from the
    // first that ends after the join point.
    const int32_t off = nd - n;
    const int32_t sn = _track_nends(s);
    int32_t l = 0;
    while (l < sn && _track_end(s, l) < n - h) l++;
    for (int32_t f = l; f < sn; f++) KLUX_intarray_add(d->ends, off + _track_end(s, f));
    if (l < sn) _track_copy_vectors(d, s, l, sn - 1);

    if (smooth) smooth_join(d, J);
}

int32_t KLMR_track_append_hanning(KLMR_track *d, const KLMR_track *s, int32_t n) {
    if (!d || !s || d == s) return 0;
    d->srate = s->srate;
    const int32_t nd = KLUX_floatarray_sz(d->wave);
    const int32_t ns = KLUX_floatarray_sz(s->wave);
    n = crossfade_len(std::clamp(n, 0, std::min(nd, ns)));
    if (n > 0) crossfade(_track_floats(d->wave) + (nd - n), _track_floats(s->wave), n);
    _track_append_floats(d->wave, _track_floats(s->wave) + n, ns - n);
    return ns;
}

int32_t KLMR_track_append_nohanning(KLMR_track *d, const KLMR_track *s, int32_t n) {
    if (!d || !s || d == s) return 0;
    d->srate = s->srate;
    const int32_t nd = KLUX_floatarray_sz(d->wave);
    const int32_t ns = KLUX_floatarray_sz(s->wave);
    n = std::clamp(n, 0, std::min(nd, ns));
    float *dw = _track_floats(d->wave);
    const float *sw = _track_floats(s->wave);
    for (int32_t i = 0; i < n; i++) dw[nd - n + i] += sw[i];
    _track_append_floats(d->wave, sw + n, ns - n);
    return ns;
}

int32_t KLMR_track_append_hanningpreonly(KLMR_track *d, const KLMR_track *s, int32_t n) {
    if (!d || !s || d == s) return 0;
    d->srate = s->srate;
    const int32_t nd = KLUX_floatarray_sz(d->wave);
    const int32_t ns = KLUX_floatarray_sz(s->wave);
    n = crossfade_len(std::clamp(n, 0, std::min(nd, ns)));
    float *dw = _track_floats(d->wave);
    const float *sw = _track_floats(s->wave);
    const int32_t N = 2 * n - 2;
    for (int32_t i = 0; i < n; i++) dw[nd - n + i] = dw[nd - n + i] * KLMR_hanning(N, i) + sw[i];
    _track_append_floats(d->wave, sw + n, ns - n);
    return ns;
}

int32_t KLMR_track_append_wav(KLMR_track *d, const KLMR_track *s, int32_t n) {
    if (!d || !s || d == s || !_track_writable(d)) return 0;
    const int32_t nd = KLUX_floatarray_sz(d->wave);
    const int32_t ns = KLUX_floatarray_sz(s->wave);
    // Margins and overlap kept inside the waves.
    const int32_t tail = std::clamp(d->tail, 0, nd);
    const int32_t head = std::clamp(s->head, 0, ns);
    n = crossfade_len(std::clamp(n, 0, std::min(nd - tail, ns - head)));
    const int32_t at = nd - n - tail;
    const int32_t rest = ns - head - n;
    float *dw = resize_wave(d->wave, at + n + rest);
    const float *sw = _track_floats(s->wave);
    if (dw && sw) {
        if (n > 0) crossfade(dw + at, sw + head, n);
        std::copy(sw + head + n, sw + ns, dw + at + n);
    }
    // The frame domain follows the newest unit.
    d->nvalues = s->nvalues;
    _track_assign_floats(d->samples, s->samples, 0, _track_nsamples(s));
    _track_assign_floats(d->values, s->values, 0, s->values ? KLUX_floatarray_sz(s->values) : 0);
    _track_assign_floats(d->history, s->history, 0, s->history ? KLUX_floatarray_sz(s->history) : 0);
    KLUX_intarray_clear(d->ends);
    for (int32_t i = 0; i < _track_nends(s); i++) KLUX_intarray_add(d->ends, _track_end(s, i));
    d->tail = s->tail;
    return s->tail;
}

}  // extern "C"
