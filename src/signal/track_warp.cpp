// Signal tracks: time warps at a linearly changing rate and the
// correlation search that aligns two signals before an overlap.
//
// A warp of N source samples at a rate running from `start` to `end`
// (slope = (end - start) / N per source sample) yields g = 0.5 slope N^2 +
// start N output samples; output sample k reads the source at t(k) =
// (sqrt(2 slope k + start^2) - start) / slope (t = k at slope 0), and
// source position p maps to 0.5 slope p^2 + start p.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "src/signal/track.h"
#include "src/signal/track_private.h"

namespace {

struct Ramp {
    double start;
    double slope;
};

// Rate 1 -> x for side != 0, x -> 1 for side 0, over n source samples.
Ramp ramp_for(int32_t side, float x, int32_t n) {
    const double s = side ? 1.0 : x;
    const double e = side ? x : 1.0;
    return {s, (e - s) / n};
}

double out_len(const Ramp &r, int32_t n) { return 0.5 * r.slope * n * n + r.start * n; }

double source_pos(const Ramp &r, int32_t k) {
    if (r.slope == 0.0) return k;
    const double q = std::max(2.0 * r.slope * k + r.start * r.start, 0.0);
    return (std::sqrt(q) - r.start) / r.slope;
}

// Linear interpolation of src[0 .. n-1] at t, indices clamped to the stretch.
float interp(const float *src, int32_t n, double t) {
    if (!(t > 0.0)) t = 0.0;
    const int64_t i = static_cast<int64_t>(std::floor(t));
    if (i >= n - 1) return src[n - 1];
    const double f = t - static_cast<double>(i);
    return static_cast<float>(src[i] + f * (src[i + 1] - src[i]));
}

// Writes the warped samples of src[0 .. n-1] to out[0 .. count-1].
void warp_samples(const float *src, int32_t n, const Ramp &r, float *out, int32_t count) {
    for (int32_t k = 0; k < count; k++) out[k] = interp(src, n, source_pos(r, k));
}

bool stretch_usable(float x) { return x > 0.0f && std::isfinite(x); }

}  // namespace

extern "C" {

void KLMR_track_warp(KLMR_track *d, const KLMR_track *s, int32_t a, int32_t side, float x) {
    if (!d || !s || d == s || !_track_writable(d) || !stretch_usable(x)) return;
    const int32_t ns = _track_nsamples(s);
    if (a < 0 || a > ns) return;
    const int32_t N = ns - a;
    KLMR_track_clear(d);
    d->nvalues = s->nvalues;
    d->mode = s->mode;
    if (N == 0) return;  // nothing to warp
    const Ramp r = ramp_for(side, x, N);
    const double g = out_len(r, N);
    const double cap = std::ceil(g);
    const int32_t count = cap > 0 ? static_cast<int32_t>(std::min(cap, static_cast<double>(INT32_MAX / 2))) : 0;
    if (!_track_fill_floats(d->samples, 0.0f, count)) return;
    warp_samples(_track_floats(s->samples) + a, N, r, _track_floats(d->samples), count);

    const int32_t f0 = _track_frame_of(s, a);
    const int32_t sn = _track_nends(s);
    const bool dbg = _track_debug() != 0;
    for (int32_t f = f0; f < sn; f++) {
        const int32_t e = _track_end(s, f) - a;
        if (dbg) std::printf("%d ", e);
        const int32_t mapped =
            r.slope == 0.0 ? e : static_cast<int32_t>(0.5 * r.slope * e * e + r.start * e + 0.5);
        KLUX_intarray_add(d->ends, std::clamp(mapped, 0, count));
    }
    if (dbg) std::printf("\n");
    if (sn > f0) KLUX_intarray_replace(d->ends, sn - f0 - 1, count);
    if (sn > f0) _track_copy_vectors(d, s, f0, sn - 1);
}

int32_t KLMR_track_warp_wav(KLMR_track *t, KLUX_floatarray *scratch, int32_t n, int32_t side, float x) {
    if (!t || !scratch) return 0;
    const int32_t w = KLUX_floatarray_sz(t->wave);
    const int32_t lead = t->mode == KLMR_TRACK_LSP && _track_nends(t) > 0 ? _track_last_end(t) : 0;
    n = std::min(n, w);
    if (n <= 0 || !stretch_usable(x)) return side ? 0 : w + lead;
    const Ramp r = ramp_for(side, x, n);
    const double g = out_len(r, n);
    const int32_t count = g > 0 ? static_cast<int32_t>(std::min(g, static_cast<double>(INT32_MAX / 2))) : 0;
    KLUX_floatarray_clear(scratch);
    if (!_track_fill_floats(scratch, 0.0f, count)) return side ? 0 : w + lead;
    const int32_t base = side ? w - n : 0;
    warp_samples(_track_floats(t->wave) + base, n, r, _track_floats(scratch), count);
    if (side) {
        KLUX_floatarray_delete_range(t->wave, w - n, n);
        _track_append_floats(t->wave, _track_floats(scratch), count);
        return count;
    }
    KLUX_floatarray_clear(t->wave);
    _track_append_floats(t->wave, _track_floats(scratch), count);
    return count + lead;
}

int32_t KLMR_track_best_cc_position(const float *left, const float *right, int32_t n, int32_t r) {
    // A window over fewer than 2 samples is undefined (N = n - 1 = 0).
    if (!left || !right || n < 2) return 0;
    const int32_t half = r / 2;
    double best = -1e9;
    int32_t lag = 0;
    for (int32_t k = -half; k <= half; k++) {
        double score = 0.0;
        for (int32_t j = 1 - n; j <= 0; j++)
            score += static_cast<double>(left[j]) * right[k + j] / n * (1.0 - KLMR_hanning(n - 1, j));
        if (score > best) {
            best = score;
            lag = k;
        }
    }
    return lag;
}

}  // extern "C"
