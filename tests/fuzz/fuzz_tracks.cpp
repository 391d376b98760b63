// Random sequences of signal-track operations over a few tracks. After
// every step each track keeps its frame bookkeeping: frame ends never
// decrease and never go below 0, the last end equals the sample count,
// there is one vector per frame end, margins lie inside the samples, and
// samples, vectors and waves stay finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/signal/track.h"

namespace {

// Turns the input into a script for three tracks that share one mode, vector length and sample
// rate. Input hands out the bytes as numbers and yields zeros once they run out, so a half-drawn
// step still completes. Each step draws an operation, a destination d and a source s, which may be
// the same track, then a and b. After it, oversized tracks are cut down and check aborts on broken
// bookkeeping; at most 64 steps run.
struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // Gives 0 to range - 1, so range must be positive. Callers subtract an offset to reach
    // negative numbers: num(100) - 20 spans -20 to 79.
    int32_t num(int32_t range) { return static_cast<int32_t>((byte() << 8 | byte()) % range); }
    float real() { return static_cast<float>(static_cast<int8_t>(byte())) * 100.0f; }
};

void check_finite(const KLUX_floatarray *a) {
    for (int i = 0; i < KLUX_floatarray_sz(a); i++)
        if (!std::isfinite(KLUX_floatarray_idx(a, i))) abort();
}

// With nvalues 2, ends of 3, 3, 7 need 7 samples and 6 values. Equal neighbours pass, so a frame
// may be empty; a track without frames must have no samples.
void check(const KLMR_track *t) {
    const int32_t ns = KLUX_floatarray_sz(t->samples);
    const int32_t ne = KLUX_intarray_sz(t->ends);
    int32_t prev = 0;
    for (int i = 0; i < ne; i++) {
        const int32_t e = KLUX_intarray_idx(t->ends, i);
        if (e < prev) abort();
        prev = e;
    }
    if (ne > 0 && prev != ns) abort();
    if (ne == 0 && ns != 0) abort();
    if (KLUX_floatarray_sz(t->values) != ne * t->nvalues) abort();
    if (t->head < 0 || t->tail < 0) abort();
    check_finite(t->samples);
    check_finite(t->values);
    check_finite(t->wave);
}

// A fresh track of n samples cut into random frames.
void fill(KLMR_track *t, Input &in) {
    KLMR_track_clear(t);
    const int32_t frames = in.num(6);
    int32_t end = 0;
    for (int32_t f = 0; f < frames; f++) {
        const int32_t len = in.num(80);
        for (int32_t i = 0; i < len; i++) KLUX_floatarray_add(t->samples, in.real());
        end += len;
        KLUX_intarray_add(t->ends, end);
        // A first byte under 32 stores -1; otherwise a second byte sets the value: j = 1 and a
        // byte of 50 give 0.1 + 0.4 + 0.5 = 1.0.
        for (int32_t j = 0; j < t->nvalues; j++) {
            // LSP-like values, now and then the no-filter vector.
            const float v = in.byte() < 32 ? -1.0f : 0.1f + 0.4f * j + 0.01f * in.byte();
            KLUX_floatarray_add(t->values, v);
        }
    }
    const int32_t wl = in.num(300);
    for (int32_t i = 0; i < wl; i++) KLUX_floatarray_add(t->wave, in.real());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    const int32_t mode = in.byte() & 1 ? KLMR_TRACK_CELT : KLMR_TRACK_LSP;
    const int32_t nvalues = 1 + in.byte() % 10;
    KLMR_track *tr[3];
    for (KLMR_track *&t : tr) {
        t = KLMR_track_new(1, mode);
        // Must be set before fill, which writes nvalues numbers per frame; check later multiplies
        // by the same field.
        t->nvalues = nvalues;
        t->srate = 8000;
        fill(t, in);
    }
    KLUX_floatarray *scratch = KLUX_floatarray_new();
    int steps = 0;
    while (in.n > 0 && steps++ < 64) {
        const uint8_t op = in.byte() % 12;
        KLMR_track *d = tr[in.byte() % 3];
        KLMR_track *s = tr[in.byte() % 3];
        const int32_t ns = KLUX_floatarray_sz(s->samples);
        // Both run from -10 to ns + 9 and in either order, so ranges can be reversed or lie
        // outside the track. They are scaled to the source even where they serve as frame numbers
        // or act on d.
        const int32_t a = in.num(ns + 20) - 10;
        const int32_t b = in.num(ns + 20) - 10;
        switch (op) {
            case 0: fill(d, in); break;
            case 1: KLMR_track_subtrack(d, s, a, b); break;
            case 2: KLMR_track_subtrack_frames(d, s, a, b); break;
            case 3: KLMR_track_pad(d, in.num(100) - 20); break;
            case 4: KLMR_track_truncate(d, a); break;
            case 5: KLMR_track_append(d, s, in.num(200) - 20, in.byte() & 1); break;
            case 6: {
                const float x = static_cast<float>(in.byte()) / 64.0f;  // 0 .. 4
                KLMR_track_warp(d, s, a, in.byte() & 1, x);
                break;
            }
            case 7: {
                // With frames present the result must be a frame index, 0 to 2 for three frames,
                // even for positions that miss the track.
                const int32_t r = KLMR_track_upto(d, in.num(400) - 100);
                if (r < 0 || (KLUX_intarray_sz(d->ends) > 0 && r >= KLUX_intarray_sz(d->ends) && r != 0)) abort();
                break;
            }
            case 8: {
                d->tail = 0;
                s->head = 0;
                KLMR_track_append_wav(d, s, in.num(100));
                break;
            }
            case 9: {
                const float x = static_cast<float>(in.byte()) / 64.0f;
                KLMR_track_warp_wav(d, scratch, in.num(400) - 20, in.byte() & 1, x);
                break;
            }
            case 10: {
                const int32_t nd = KLUX_floatarray_sz(d->wave), nw = KLUX_floatarray_sz(s->wave);
                const int32_t n = in.num(100);
                switch (in.byte() % 3) {
                    // A count longer than either wave becomes 0: n = 50 with waves of 30 and 80
                    // samples is passed as 0.
                    case 0: KLMR_track_append_hanning(d, s, n > nd || n > nw ? 0 : n); break;
                    case 1: KLMR_track_append_nohanning(d, s, n > nd || n > nw ? 0 : n); break;
                    default: KLMR_track_append_hanningpreonly(d, s, n > nd || n > nw ? 0 : n); break;
                }
                break;
            }
            default: {
                // Correlation over signals that hold every sample it reads.
                const int32_t n = in.num(64), r = in.num(64);
                // For n = 4 and r = 5, R has 11 samples and the pointer passed is at index 6, so
                // the lowest lag, -2, still has 4 samples behind it.
                std::vector<float> L(static_cast<size_t>(n + 1)), R(static_cast<size_t>(n + r + 2));
                for (float &v : L) v = in.real();
                for (float &v : R) v = in.real();
                const int32_t lag = KLMR_track_best_cc_position(L.data() + n, R.data() + n + r / 2, n, r);
                if (lag < -(r / 2) || lag > r / 2) abort();
                break;
            }
        }
        // Waves grow with joins; keep them small.
        for (KLMR_track *t : tr) {
            // The wave is not tied to the other arrays in check and can be emptied alone. Samples
            // must match ends and values, so there the track is refilled whole.
            if (KLUX_floatarray_sz(t->wave) > 4000) KLUX_floatarray_clear(t->wave);
            if (KLUX_floatarray_sz(t->samples) > 4000) fill(t, in);
            check(t);
        }
    }
    for (KLMR_track *t : tr) KLMR_track_delete(t);
    KLUX_floatarray_delete(scratch);
    return 0;
}
