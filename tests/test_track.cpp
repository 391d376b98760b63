// Signal tracks: bookkeeping, both cuts, padding and truncation, frame and
// wave joins (weights, frame ends, smoothing), warps and the correlation
// search, each against hand tables or an independent computation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "src/signal/track.h"

namespace {

using Ends = std::vector<int32_t>;
using Floats = std::vector<float>;

struct TrackDeleter {
    void operator()(KLMR_track *t) const { KLMR_track_delete(t); }
};
using TrackPtr = std::unique_ptr<KLMR_track, TrackDeleter>;

TrackPtr owned(int32_t mode = KLMR_TRACK_LSP) { return TrackPtr(KLMR_track_new(1, mode)); }

Floats floats(const KLUX_floatarray *a) {
    Floats out;
    for (int i = 0; i < KLUX_floatarray_sz(a); i++) out.push_back(KLUX_floatarray_idx(a, i));
    return out;
}

Ends ends(const KLMR_track *t) {
    Ends out;
    for (int i = 0; i < KLUX_intarray_sz(t->ends); i++) out.push_back(KLUX_intarray_idx(t->ends, i));
    return out;
}

// Vector value j of frame f in the reference track: frame index and
// coefficient are recoverable from it.
float vec(int f, int j) { return 0.5f + 0.25f * f + 1.5f * j; }

// A track of n samples valued 0 .. n-1, the given frame ends and two
// values per frame, vec(f, j).
TrackPtr reference(const Ends &e, int32_t mode = KLMR_TRACK_LSP) {
    TrackPtr t = owned(mode);
    t->nvalues = 2;
    t->srate = 8000;
    for (int i = 0; i < e.back(); i++) KLUX_floatarray_add(t->samples, static_cast<float>(i));
    for (size_t f = 0; f < e.size(); f++) {
        KLUX_intarray_add(t->ends, e[f]);
        for (int j = 0; j < 2; j++) KLUX_floatarray_add(t->values, vec(static_cast<int>(f), j));
    }
    return t;
}

// The vectors of the given source frames, in order.
Floats vectors_of(const std::vector<int> &frames) {
    Floats out;
    for (int f : frames)
        for (int j = 0; j < 2; j++) out.push_back(vec(f, j));
    return out;
}

Floats ramp(int from, int to) {
    Floats out;
    for (int i = from; i < to; i++) out.push_back(static_cast<float>(i));
    return out;
}

double hann(int N, int i) { return 0.5 + 0.5 * std::cos(2.0 * M_PI * i / N); }

const Ends kRef = {10, 25, 40, 70, 100};

// ------------------------------------------------------------ bookkeeping

TEST(Track, RecordAndBorrowing) {
    TrackPtr t = owned();
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->samples, nullptr);
    EXPECT_NE(t->wave, nullptr);
    EXPECT_EQ(KLMR_track_end_frame(t.get()), -1);
    KLMR_abuf *ab = KLMR_abuf_new(8000);
    EXPECT_EQ(KLMR_track_abuf(ab, t.get()), 0);  // owns its arrays
    TrackPtr b(KLMR_track_new(0, KLMR_TRACK_LSP));
    ASSERT_EQ(b->samples, nullptr);
    KLUX_floatarray_add(ab->cap_samples, 3.0f);
    KLUX_intarray_add(ab->cap_ends, 1);
    ab->cap_nvalues = 10;
    ASSERT_EQ(KLMR_track_abuf(ab, b.get()), 1);
    EXPECT_EQ(b->samples, ab->cap_samples);
    EXPECT_EQ(b->ends, ab->cap_ends);
    EXPECT_EQ(b->values, ab->cap_values);
    EXPECT_EQ(b->nvalues, 10);
    EXPECT_EQ(b->srate, 8000);
    // Clearing a borrowing track leaves the buffer's arrays alone.
    b->head = 3;
    KLMR_track_clear(b.get());
    EXPECT_EQ(KLUX_floatarray_sz(ab->cap_samples), 1);
    EXPECT_EQ(b->head, 0);
    EXPECT_EQ(b->nvalues, 10);
    b.reset();
    KLMR_abuf_delete(ab);  // the buffer still owns them
    KLMR_track_clear(nullptr);
    KLMR_track_delete(nullptr);
}

TEST(Track, CopySetWavHistoryWindow) {
    TrackPtr s = reference(kRef);
    s->head = 4;
    s->tail = 6;
    TrackPtr d = owned(KLMR_TRACK_CELT);
    EXPECT_EQ(KLMR_track_copy(d.get(), s.get()), 5);
    EXPECT_EQ(ends(d.get()), kRef);
    EXPECT_EQ(floats(d->samples), ramp(0, 100));
    EXPECT_EQ(floats(d->values), floats(s->values));
    EXPECT_EQ(d->mode, KLMR_TRACK_LSP);
    EXPECT_EQ(d->head, 4);
    EXPECT_EQ(d->tail, 6);
    EXPECT_EQ(KLMR_track_end_frame(d.get()), 4);

    const int16_t w[3] = {-3, 0, 32767};
    KLMR_track_set_wav(d.get(), 22050, w, 3);
    EXPECT_EQ(d->srate, 22050);
    EXPECT_EQ(floats(d->wave), (Floats{-3, 0, 32767}));
    EXPECT_EQ(KLUX_intarray_sz(d->ends), 0);
    EXPECT_EQ(d->head, 0);

    KLMR_track_clear_history(d.get());
    EXPECT_EQ(floats(d->history), Floats(4, 0.0f));  // 2 values + 2 high-pass memories
    d->mode = KLMR_TRACK_CELT;
    KLMR_track_clear_history(d.get());
    EXPECT_TRUE(floats(d->history).empty());

    EXPECT_FLOAT_EQ(KLMR_hanning(10, 0), 1.0f);
    EXPECT_NEAR(KLMR_hanning(10, 5), 0.0f, 1e-7);
    EXPECT_NEAR(KLMR_hanning(10, -5), 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(KLMR_hanning(10, 2), static_cast<float>(hann(10, 2)));
}

// ------------------------------------------------------------ cuts

struct Cut {
    int32_t first, len;
    Ends ends;
    std::vector<int> frames;
    int32_t head = 0, tail = 0, result = 0;  // frame-aligned cut only
    int32_t from = 0, to = 0;                // samples of the frame-aligned cut
};

TEST(TrackCut, SampleExactTable) {
    const Cut cases[] = {
        {12, 30, {13, 28, 30}, {1, 2, 3}},
        {12, 5, {5}, {1}},  // ends inside one frame
        {0, 100, kRef, {0, 1, 2, 3, 4}},
        {25, 15, {15}, {2}},
        {40, 0, {0}, {3}},
        {95, 5, {5}, {4}},
    };
    TrackPtr s = reference(kRef);
    for (const Cut &c : cases) {
        SCOPED_TRACE(c.first * 1000 + c.len);
        TrackPtr d = owned();
        KLMR_track_subtrack(d.get(), s.get(), c.first, c.len);
        EXPECT_EQ(ends(d.get()), c.ends);
        EXPECT_EQ(floats(d->values), vectors_of(c.frames));
        EXPECT_EQ(floats(d->samples), ramp(c.first, c.first + c.len));
        EXPECT_EQ(d->nvalues, 2);
    }
}

TEST(TrackCut, FrameAlignedTable) {
    struct ModeCut {
        int32_t mode;
        Cut c;
    } cases[] = {
        {KLMR_TRACK_LSP, {12, 30, {15, 30, 60}, {1, 2, 3}, 2, 28, 1, 10, 70}},
        {KLMR_TRACK_LSP, {12, 5, {15}, {1}, 2, 8, 1, 10, 25}},
        {KLMR_TRACK_LSP, {0, 10, {10}, {0}, 0, 0, 0, 0, 10}},
        {KLMR_TRACK_LSP, {70, 30, {30}, {4}, 0, 0, 4, 70, 100}},
        // CELT tracks take one more leading frame.
        {KLMR_TRACK_CELT, {12, 30, {10, 25, 40, 70}, {0, 1, 2, 3}, 12, 28, 0, 0, 70}},
        {KLMR_TRACK_CELT, {45, 10, {15, 45}, {2, 3}, 20, 15, 2, 25, 70}},
        {KLMR_TRACK_CELT, {5, 2, {10}, {0}, 5, 3, 0, 0, 10}},
    };
    for (const ModeCut &m : cases) {
        const Cut &c = m.c;
        SCOPED_TRACE(m.mode * 100000 + c.first * 1000 + c.len);
        TrackPtr s = reference(kRef, m.mode);
        TrackPtr d = owned();
        EXPECT_EQ(KLMR_track_subtrack_frames(d.get(), s.get(), c.first, c.len), c.result);
        EXPECT_EQ(ends(d.get()), c.ends);
        EXPECT_EQ(floats(d->values), vectors_of(c.frames));
        EXPECT_EQ(floats(d->samples), ramp(c.from, c.to));
        EXPECT_EQ(d->head, c.head);
        EXPECT_EQ(d->tail, c.tail);
        EXPECT_EQ(d->srate, 8000);
        EXPECT_EQ(d->mode, m.mode);
    }
}

TEST(TrackCut, RefusalsChangeNothing) {
    TrackPtr s = reference(kRef);
    const int32_t bad[][2] = {{-1, 5}, {0, -1}, {90, 11}, {101, 0}};
    for (const auto &b : bad) {
        TrackPtr d = reference({3});
        KLMR_track_subtrack(d.get(), s.get(), b[0], b[1]);
        EXPECT_EQ(ends(d.get()), (Ends{3}));
        EXPECT_EQ(KLMR_track_subtrack_frames(d.get(), s.get(), b[0], b[1]), 0);
        EXPECT_EQ(ends(d.get()), (Ends{3}));
        EXPECT_EQ(floats(d->samples), ramp(0, 3));
    }
}

TEST(TrackCut, PadTruncateUpto) {
    TrackPtr t = reference(kRef);
    KLMR_track_pad(t.get(), 0);
    KLMR_track_pad(t.get(), -3);
    EXPECT_EQ(ends(t.get()), kRef);
    KLMR_track_pad(t.get(), 5);
    EXPECT_EQ(ends(t.get()), (Ends{10, 25, 40, 70, 100, 105}));
    EXPECT_EQ(KLUX_floatarray_sz(t->samples), 105);
    EXPECT_EQ(floats(t->values).back(), -1.0f);  // mode 1: no-filter vector
    TrackPtr c = reference(kRef, KLMR_TRACK_CELT);
    KLMR_track_pad(c.get(), 5);
    EXPECT_EQ(floats(c->values).back(), 0.0f);

    struct Tr {
        int32_t n;
        Ends ends;
        int32_t removed;
    } cases[] = {
        {0, kRef, 1},  // re-ends the last frame at the sample count
        {35, {10, 25, 40, 65}, 2},
        {30, {10, 25, 40, 70}, 2},
        {95, {5}, 5},
        {100, {0}, 5},
        {250, {0}, 5},  // more than the track holds empties it
    };
    for (const Tr &c : cases) {
        SCOPED_TRACE(c.n);
        TrackPtr r = reference(kRef);
        EXPECT_EQ(KLMR_track_truncate(r.get(), c.n), c.removed);
        EXPECT_EQ(ends(r.get()), c.ends);
        EXPECT_EQ(KLUX_floatarray_sz(r->samples), c.ends.back());
        EXPECT_EQ(KLUX_floatarray_sz(r->values), 2 * static_cast<int>(c.ends.size()));
    }

    Ends many;
    for (int e = 10; e <= 200; e += 10) many.push_back(e);
    TrackPtr u = reference(many);
    EXPECT_EQ(KLMR_track_upto(u.get(), 35), 12);  // limit 165: last end before it is 160 (frame 15)
    u->tail = 10;
    EXPECT_EQ(KLMR_track_upto(u.get(), 35), 11);
    EXPECT_EQ(KLMR_track_upto(u.get(), 200), 0);  // all frames end after the limit
}

// ------------------------------------------------------------ joins

TEST(TrackJoin, WaveWeightsEvenAndOdd) {
    for (int32_t n : {6, 5, 2}) {
        SCOPED_TRACE(n);
        const int N = 2 * n - 2;
        // Fading out: D ones, S zeros. Fading in: D zeros, S ones.
        for (int side = 0; side < 2; side++) {
            TrackPtr d = owned(), s = owned();
            for (int i = 0; i < 20; i++) KLUX_floatarray_add(d->wave, side ? 0.0f : 1.0f);
            for (int i = 0; i < 12; i++) KLUX_floatarray_add(s->wave, side ? 1.0f : 0.0f);
            s->srate = 16000;
            EXPECT_EQ(KLMR_track_append_hanning(d.get(), s.get(), n), 12);
            EXPECT_EQ(d->srate, 16000);
            const Floats w = floats(d->wave);
            ASSERT_EQ(w.size(), static_cast<size_t>(20 + 12 - n));
            for (int i = 0; i < n; i++) {
                const double want = side ? hann(N, i - n) : hann(N, i);
                EXPECT_NEAR(w[static_cast<size_t>(20 - n + i)], want, 1e-6) << i;
            }
        }
    }
    // An overlap below 2 samples is a butt join.
    TrackPtr d = owned(), s = owned();
    KLUX_floatarray_add(d->wave, 1.0f);
    KLUX_floatarray_add(s->wave, 2.0f);
    KLUX_floatarray_add(s->wave, 3.0f);
    KLMR_track_append_hanning(d.get(), s.get(), 1);
    EXPECT_EQ(floats(d->wave), (Floats{1, 2, 3}));
    KLMR_track_append_hanningpreonly(d.get(), s.get(), 1);
    EXPECT_EQ(floats(d->wave), (Floats{1, 2, 3, 2, 3}));
}

TEST(TrackJoin, NoHanningAndPreOnly) {
    TrackPtr d = owned(), s = owned();
    for (float v : {1.f, 2.f, 3.f, 4.f}) KLUX_floatarray_add(d->wave, v);
    for (float v : {10.f, 20.f, 30.f}) KLUX_floatarray_add(s->wave, v);
    EXPECT_EQ(KLMR_track_append_nohanning(d.get(), s.get(), 2), 3);
    EXPECT_EQ(floats(d->wave), (Floats{1, 2, 13, 24, 30}));
    TrackPtr e = owned();
    for (float v : {1.f, 1.f, 1.f, 1.f}) KLUX_floatarray_add(e->wave, v);
    KLMR_track_append_hanningpreonly(e.get(), s.get(), 3);
    const Floats w = floats(e->wave);
    ASSERT_EQ(w.size(), 4u);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(w[static_cast<size_t>(1 + i)], hann(4, i) + 10.0 * (i + 1), 1e-5);
}

struct FrameJoin {
    int32_t n;
    Ends ends;
};

TEST(TrackJoin, FrameEndsEvenOddAndButt) {
    // D: 40 samples, ends 10 20 30 40; S: 30 samples, ends 5 15 30.
    const FrameJoin cases[] = {
        {6, {10, 20, 30, 37, 39, 49, 64}},
        {5, {10, 20, 30, 38, 40, 50, 65}},  // odd: S's ends where its samples went
        {1, {10, 20, 30, 40, 45, 55, 70}},  // butt join
        {0, {10, 20, 30, 40, 45, 55, 70}},
        {100, {10, 20, 25, 25, 40}},        // limited to S's 30 samples: d = 25
    };
    for (const FrameJoin &c : cases) {
        SCOPED_TRACE(c.n);
        TrackPtr d = reference({10, 20, 30, 40});
        TrackPtr s = reference({5, 15, 30});
        KLMR_track_append(d.get(), s.get(), c.n, 0);
        const int32_t n = std::min(c.n, 30) < 2 ? 0 : std::min(c.n, 30);
        EXPECT_EQ(KLUX_floatarray_sz(d->samples), 40 + 30 - n);
        EXPECT_EQ(ends(d.get()), c.ends);
        EXPECT_EQ(KLUX_floatarray_sz(d->values), 2 * KLUX_intarray_sz(d->ends));
        EXPECT_EQ(ends(d.get()).back(), KLUX_floatarray_sz(d->samples));
        // Samples: the crossfade over the overlap, then S from n on.
        const Floats v = floats(d->samples);
        const int N = 2 * n - 2;
        for (int i = 0; i < n; i++)
            EXPECT_NEAR(v[static_cast<size_t>(40 - n + i)], (40 - n + i) * hann(N, i) + i * hann(N, i - n), 1e-4);
        for (int i = n; i < 30; i++) EXPECT_EQ(v[static_cast<size_t>(40 - n + i)], static_cast<float>(i));
    }
    // The overlap is limited to both tracks: S longer than the overlap, D
    // shorter.
    TrackPtr d = reference({4});
    TrackPtr s = reference({5, 15, 30});
    KLMR_track_append(d.get(), s.get(), 10, 0);
    EXPECT_EQ(KLUX_floatarray_sz(d->samples), 30);
    EXPECT_EQ(ends(d.get()), (Ends{2, 5, 15, 30}));
}

TEST(TrackJoin, AppendToEmptyCopies) {
    TrackPtr d = owned();
    TrackPtr s = reference(kRef);
    s->head = 3;
    s->tail = 9;
    KLMR_track_append(d.get(), s.get(), 8, 1);
    EXPECT_EQ(ends(d.get()), kRef);
    EXPECT_EQ(d->head, 3);
    EXPECT_EQ(d->tail, 9);
}

// Vectors of D (ends 10 20 30 40 50 60) and S (ends 10 20 30 40 50): LSP-like
// ascending pairs, far enough apart that the margin step keeps them.
Floats lsp_pair(float base) { return {base, base + 1.5f}; }

TEST(TrackJoin, SmoothingMovesBothSidesToTheMidpoint) {
    TrackPtr d = reference({10, 20, 30, 40, 50, 60});
    TrackPtr s = reference({10, 20, 30, 40, 50});
    KLUX_floatarray_clear(d->values);
    KLUX_floatarray_clear(s->values);
    for (int f = 0; f < 6; f++)
        for (float x : lsp_pair(0.3f + 0.01f * f)) KLUX_floatarray_add(d->values, x);
    for (int f = 0; f < 5; f++)
        for (float x : lsp_pair(1.0f + 0.01f * f)) KLUX_floatarray_add(s->values, x);
    KLMR_track_append(d.get(), s.get(), 8, 1);
    // h = 4, join point 56: D keeps frames 0-4 and ends frame 5 (J = 5) at 56.
    ASSERT_EQ(ends(d.get()), (Ends{10, 20, 30, 40, 50, 56, 62, 72, 82, 92, 102}));
    // Reference: the same arithmetic on the unsmoothed vectors.
    Floats v;
    for (int f = 0; f < 6; f++)
        for (float x : lsp_pair(0.3f + 0.01f * f)) v.push_back(x);
    for (int f = 0; f < 5; f++)
        for (float x : lsp_pair(1.0f + 0.01f * f)) v.push_back(x);
    const int J = 5, frames = 11;
    for (int j = 0; j < 2; j++) {
        const double u = 0.5 * (v[J * 2 + j] - v[(J - 1) * 2 + j]);
        const int A = std::min(J, 4);
        for (int w = 1; w <= A; w++) v[static_cast<size_t>((J - A + w - 1) * 2 + j)] += static_cast<float>(w * u / A);
        const int B = std::min(4, frames - J);
        for (int w = 0; w < B; w++) v[static_cast<size_t>((J + w) * 2 + j)] -= static_cast<float>((B - w) * u / B);
    }
    const Floats got = floats(d->values);
    ASSERT_EQ(got.size(), v.size());
    for (size_t i = 0; i < v.size(); i++) EXPECT_NEAR(got[i], v[i], 1e-5) << i;
    // Frames J - 1 and J meet at the midpoint.
    EXPECT_NEAR(got[(J - 1) * 2], got[J * 2], 1e-5);
}

TEST(TrackJoin, SmoothingEdges) {
    // J = 0 (no frame of D ends before the join point): no vector before
    // the first is read and the vectors stay.
    TrackPtr d = reference({40});
    TrackPtr s = reference({5, 15, 30});
    KLMR_track_append(d.get(), s.get(), 6, 1);
    EXPECT_EQ(ends(d.get()), (Ends{37, 39, 49, 64}));
    EXPECT_EQ(floats(d->values), vectors_of({0, 0, 1, 2}));

    // No-filter vectors on both sides stay exactly -1: the margin step
    // leaves them alone.
    TrackPtr a = reference({10, 20, 30, 40});
    TrackPtr b = reference({10, 20, 30});
    KLUX_floatarray_clear(a->values);
    KLUX_floatarray_clear(b->values);
    for (int i = 0; i < 8; i++) KLUX_floatarray_add(a->values, -1.0f);
    for (int i = 0; i < 6; i++) KLUX_floatarray_add(b->values, -1.0f);
    KLMR_track_append(a.get(), b.get(), 4, 1);
    EXPECT_EQ(floats(a->values), Floats(static_cast<size_t>(2 * KLUX_intarray_sz(a->ends)), -1.0f));

    // The margin step reaches frames J - 4 .. J + 3 only: D of 10 frames
    // joins at J = 9, so frames 5 .. 11 get their first value raised to
    // the margin and frames 0 .. 4 keep theirs.
    Ends ten;
    for (int e = 10; e <= 100; e += 10) ten.push_back(e);
    TrackPtr p = reference(ten);
    TrackPtr q = reference({10, 20});
    KLUX_floatarray_clear(p->values);
    KLUX_floatarray_clear(q->values);
    for (int f = 0; f < 10; f++)
        for (float x : {0.001f, 1.0f}) KLUX_floatarray_add(p->values, x);
    for (int f = 0; f < 2; f++)
        for (float x : {0.001f, 1.0f}) KLUX_floatarray_add(q->values, x);
    KLMR_track_append(p.get(), q.get(), 4, 1);
    ASSERT_EQ(ends(p.get()), (Ends{10, 20, 30, 40, 50, 60, 70, 80, 90, 98, 106, 116}));
    const Floats pv = floats(p->values);
    ASSERT_EQ(pv.size(), 24u);
    for (size_t f = 0; f < 12; f++) {
        EXPECT_FLOAT_EQ(pv[2 * f], f < 5 ? 0.001f : 0.002f) << f;
        EXPECT_FLOAT_EQ(pv[2 * f + 1], 1.0f) << f;
    }
}

TEST(TrackJoin, WavAcrossMargins) {
    TrackPtr d = owned(), s = reference({10, 25, 40});
    for (int i = 0; i < 50; i++) KLUX_floatarray_add(d->wave, 1000.0f + i);
    for (int i = 0; i < 40; i++) KLUX_floatarray_add(s->wave, static_cast<float>(i));
    KLUX_floatarray_add(s->history, 0.25f);
    d->tail = 5;
    s->head = 3;
    s->tail = 7;
    EXPECT_EQ(KLMR_track_append_wav(d.get(), s.get(), 10), 7);
    const Floats w = floats(d->wave);
    ASSERT_EQ(w.size(), 50u - 5 - 10 + 40 - 3);  // what was written, nothing stale
    for (int i = 0; i < 35; i++) EXPECT_EQ(w[static_cast<size_t>(i)], 1000.0f + i);
    for (int i = 0; i < 10; i++)
        EXPECT_NEAR(w[static_cast<size_t>(35 + i)], (1035.0 + i) * hann(18, i) + (3 + i) * hann(18, i - 10), 1e-3);
    for (int i = 13; i < 40; i++) EXPECT_EQ(w[static_cast<size_t>(45 + i - 13)], static_cast<float>(i));
    // The frame domain follows the newest unit.
    EXPECT_EQ(ends(d.get()), (Ends{10, 25, 40}));
    EXPECT_EQ(floats(d->values), floats(s->values));
    EXPECT_EQ(floats(d->samples), floats(s->samples));
    EXPECT_EQ(floats(d->history), (Floats{0.25f}));
    EXPECT_EQ(d->tail, 7);
}

// ------------------------------------------------------------ warps

// Output sample k of a warp reads the source at this position.
double warp_pos(double start, double slope, int k) {
    return slope == 0 ? k : (std::sqrt(2 * slope * k + start * start) - start) / slope;
}

TEST(TrackWarp, IdentityAtStretchOne) {
    TrackPtr s = reference(kRef);
    for (int side = 0; side < 2; side++) {
        TrackPtr d = owned();
        KLMR_track_warp(d.get(), s.get(), 30, side, 1.0f);
        EXPECT_EQ(floats(d->samples), ramp(30, 100));
        EXPECT_EQ(ends(d.get()), (Ends{10, 40, 70}));
        EXPECT_EQ(floats(d->values), vectors_of({2, 3, 4}));
        EXPECT_EQ(d->nvalues, 2);
    }
}

TEST(TrackWarp, LinearRateRamp) {
    // 100 samples at a rate 1 -> 1.1 give 105; on a ramp signal the linear
    // interpolation reads back the source position exactly.
    TrackPtr s = reference({20, 50, 100});
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        const double start = side ? 1.0 : 1.1, slope = (side ? 0.1 : -0.1) / 100;
        TrackPtr d = owned();
        KLMR_track_warp(d.get(), s.get(), 0, side, 1.1f);
        const Floats v = floats(d->samples);
        ASSERT_EQ(v.size(), 105u);
        for (int k = 0; k < 105; k++)
            EXPECT_NEAR(v[static_cast<size_t>(k)], std::min(warp_pos(start, slope, k), 99.0), 1e-3) << k;
        Ends want;
        for (int e : {20, 50}) want.push_back(static_cast<int32_t>(0.5 * slope * e * e + start * e + 0.5));
        want.push_back(105);
        EXPECT_EQ(ends(d.get()), want);
    }
}

TEST(TrackWarp, Guards) {
    TrackPtr s = reference(kRef);
    TrackPtr d = reference({3});
    KLMR_track_warp(d.get(), s.get(), 0, 1, 0.0f);  // non-positive stretch: refused
    EXPECT_EQ(ends(d.get()), (Ends{3}));
    KLMR_track_warp(d.get(), s.get(), 0, 1, -2.0f);
    EXPECT_EQ(ends(d.get()), (Ends{3}));
    KLMR_track_warp(d.get(), s.get(), 100, 1, 1.1f);  // nothing to warp
    EXPECT_EQ(KLUX_floatarray_sz(d->samples), 0);
    EXPECT_EQ(KLUX_intarray_sz(d->ends), 0);
    KLMR_track_warp(d.get(), s.get(), 101, 1, 1.1f);  // beyond the samples: refused
    EXPECT_EQ(KLUX_floatarray_sz(d->samples), 0);
}

TEST(TrackWarp, WaveEnds) {
    KLUX_floatarray *scratch = KLUX_floatarray_new();
    TrackPtr t = owned();
    for (int i = 0; i < 300; i++) KLUX_floatarray_add(t->wave, static_cast<float>(i));
    EXPECT_EQ(KLMR_track_warp_wav(t.get(), scratch, 100, 1, 1.1f), 105);
    const Floats w = floats(t->wave);
    ASSERT_EQ(w.size(), 305u);
    for (int i = 0; i < 200; i++) EXPECT_EQ(w[static_cast<size_t>(i)], static_cast<float>(i));
    for (int k = 0; k < 105; k++)
        EXPECT_NEAR(w[static_cast<size_t>(200 + k)], std::min(200 + warp_pos(1.0, 0.001, k), 299.0), 1e-3);
    // Side 0 over the whole wave: the wave becomes the warped samples; in
    // mode 1 the result adds the last frame end.
    TrackPtr u = reference({40, 80});
    for (int i = 0; i < 100; i++) KLUX_floatarray_add(u->wave, 1.0f);
    EXPECT_EQ(KLMR_track_warp_wav(u.get(), scratch, 100, 0, 0.9f), 95 + 80);
    EXPECT_EQ(KLUX_floatarray_sz(u->wave), 95);
    EXPECT_EQ(KLMR_track_warp_wav(u.get(), scratch, 0, 1, 1.1f), 0);  // nothing to warp
    EXPECT_EQ(KLMR_track_warp_wav(u.get(), scratch, 50, 1, 0.0f), 0);
    EXPECT_EQ(KLUX_floatarray_sz(u->wave), 95);
    KLUX_floatarray_delete(scratch);
}

// ------------------------------------------------------------ correlation

int brute_lag(const float *L, const float *R, int n, int r) {
    double best = -1e9;
    int lag = 0;
    for (int k = -(r / 2); k <= r / 2; k++) {
        double s = 0;
        for (int j = 1 - n; j <= 0; j++) s += static_cast<double>(L[j]) * R[k + j] / n * (1.0 - hann(n - 1, j));
        if (s > best) {
            best = s;
            lag = k;
        }
    }
    return lag;
}

TEST(TrackCorrelation, KnownShiftAgainstBruteForce) {
    std::mt19937 rng(7);
    std::normal_distribution<float> g(0.0f, 1000.0f);
    std::vector<float> x(600);
    for (float &v : x) v = g(rng);
    const int n = 80, r = 40;
    for (int shift : {-17, -3, 0, 5, 20}) {
        SCOPED_TRACE(shift);
        // R aligned with L's last sample at x[300 + shift]: the signals match
        // at lag `shift`.
        const float *L = x.data() + 300;
        const float *R = x.data() + 300 - shift;
        const int32_t lag = KLMR_track_best_cc_position(L, R, n, r);
        EXPECT_EQ(lag, shift);
        EXPECT_EQ(lag, brute_lag(L, R, n, r));
    }
    // Random pairs against brute force.
    std::vector<float> y(600);
    for (float &v : y) v = g(rng);
    for (int n2 : {2, 3, 17, 64})
        for (int r2 : {0, 1, 9, 30})
            EXPECT_EQ(KLMR_track_best_cc_position(x.data() + 300, y.data() + 300, n2, r2),
                      brute_lag(x.data() + 300, y.data() + 300, n2, r2));
    EXPECT_EQ(KLMR_track_best_cc_position(x.data() + 300, y.data() + 300, 0, 10), 0);  // nothing to correlate
}

}  // namespace
