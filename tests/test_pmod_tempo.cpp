// Tempo changes on tone phones: each phone's span in the re-timed
// transcription and in the audio (found by its own frequency) has the
// requested length, the spans add up to the output, and phones outside the
// batches keep their samples, only shifted.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pmod/pmod.h"
#include "support/pmod_fixture.h"

using namespace pmod_test;

namespace {

const int32_t RATE = 16000;

// Power of a tone at freq in v[c - half, c + half) under a Hann window.
double tone_power(const std::vector<double> &v, int64_t c, int half, double freq) {
    double re = 0, im = 0;
    for (int i = -half; i < half; i++) {
        int64_t j = c + i;
        if (j < 0 || j >= (int64_t)v.size()) continue;
        double w = 0.5 - 0.5 * std::cos(M_PI * (i + half) / half);
        double ph = 2 * M_PI * freq * j / RATE;
        re += w * v[(size_t)j] * std::cos(ph);
        im += w * v[(size_t)j] * std::sin(ph);
    }
    return re * re + im * im;
}

// How long each tone lasts, in samples: every millisecond of the audio is
// given to the strongest of the tones in a 20 ms window around it.  (Where
// the stretcher slows down, sequences from both sides of a boundary
// alternate for a while; counting milliseconds measures each tone's share
// however they interleave.)
std::vector<double> tone_durations(const std::vector<double> &v, const std::vector<double> &freqs) {
    std::vector<double> out(freqs.size(), 0.0);
    int hop = RATE / 1000, half = RATE / 100;
    for (int64_t c = hop / 2; c < (int64_t)v.size(); c += hop) {
        double best = -1;
        size_t lab = 0;
        for (size_t k = 0; k < freqs.size(); k++) {
            double p = tone_power(v, c, half, freqs[k]);
            if (p > best) best = p, lab = k;
        }
        out[lab] += hop;
    }
    return out;
}

std::vector<double> all_samples(const KLMR_abuf *ab) {
    return std::vector<double>(ab->wav, ab->wav + ab->wav_sz);
}

struct TempoCase {
    const char *what;
    std::vector<float> tempo;  // per phone; 0 = no request
};

class PmodTempo : public ::testing::TestWithParam<TempoCase> {};

TEST_P(PmodTempo, PhonesTakeTheirNewLengths) {
    const TempoCase &tc = GetParam();
    std::vector<Segment> segs;
    std::vector<double> freqs;
    const int32_t len = RATE / 5;  // 200 ms
    for (size_t k = 0; k < tc.tempo.size(); k++) {
        double f = 500.0 + 600.0 * k;
        freqs.push_back(f);
        segs.push_back({"p" + std::to_string(k), len, f, 8000.0, false, (int)k});
    }
    AbufPtr ab = make_buffer(RATE, segs);
    std::vector<double> before = all_samples(ab.get());
    for (size_t k = 0; k < tc.tempo.size(); k++)
        if (tc.tempo[k] != 0.0f) request(ab.get(), (int32_t)k, tc.tempo[k], 0, 0, 0);

    ASSERT_EQ(KLMRPMOD_pmod(ab.get()), 1);

    // Expected lengths and where each phone should begin now.
    std::vector<double> want_len;
    double pos = 0;
    for (float t : tc.tempo) {
        double l = t != 0.0f ? len / t : len;
        want_len.push_back(l);
        pos += l;
    }
    const double tol = 0.004 * RATE;  // 4 ms
    EXPECT_NEAR(ab->wav_sz, pos, tol);
    EXPECT_EQ(ab->wav_done, ab->wav_sz);

    // The transcription: contiguous phones of the requested lengths that
    // end at the end of the audio; words follow their phones.
    double t = 0;
    for (size_t k = 0; k < tc.tempo.size(); k++) {
        const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), (int32_t)k)];
        const KLMR_abuf_trans &w = ab->trans[phone_entry(ab.get(), (int32_t)k) - 1];
        EXPECT_FLOAT_EQ(e.start, t) << "phone " << k;
        EXPECT_NEAR((e.end - e.start) * RATE, want_len[k], tol) << "phone " << k;
        EXPECT_EQ(w.type, KLMR_ABUF_WORD);
        EXPECT_FLOAT_EQ(w.start, e.start);
        EXPECT_FLOAT_EQ(w.end, e.end) << "word " << k;
        t = e.end;
        if (tc.tempo[k] != 0.0f) {
            EXPECT_EQ(e.dspreq->status, KLMR_ABUF_DSPREQ_DONE);
            EXPECT_GT(e.dspreq->mod_mid, e.start);
            EXPECT_LT(e.dspreq->mod_mid, e.end);
        } else {
            EXPECT_EQ(e.dspreq->status, KLMR_ABUF_DSPREQ_NONE);
        }
    }
    EXPECT_NEAR(t * RATE, ab->wav_sz, 1.0);

    // The audio: each tone lasts as long as its phone asked for, to within
    // about one overlap of the stretcher's sequences (12 ms), and the
    // middle of each phone's span holds its own tone.
    std::vector<double> after = all_samples(ab.get());
    std::vector<double> d = tone_durations(after, freqs);
    for (size_t k = 0; k < freqs.size(); k++) {
        EXPECT_NEAR(d[k], want_len[k], 0.012 * RATE) << "tone of phone " << k;
        const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), (int32_t)k)];
        int64_t from = std::lround(e.start * RATE) + RATE / 50, to = std::lround(e.end * RATE) - RATE / 50;
        for (int64_t c = from; c < to; c += RATE / 100) {
            size_t lab = 0;
            double best = -1;
            for (size_t j = 0; j < freqs.size(); j++) {
                double p = tone_power(after, c, RATE / 100, freqs[j]);
                if (p > best) best = p, lab = j;
            }
            ASSERT_EQ(lab, k) << "phone " << k << " at sample " << c;
        }
    }

    // Untouched phones keep their samples, moved by the length changes
    // before them (the batch's first sample stays as it was).
    for (size_t k = 0; k < tc.tempo.size(); k++) {
        if (tc.tempo[k] != 0.0f) continue;
        const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), (int32_t)k)];
        int32_t at = (int32_t)std::lround(e.start * RATE);
        int32_t from = (int32_t)(k * len);
        int diffs = 0;
        for (int32_t i = 1; i + 1 < len; i++) diffs += before[(size_t)(from + i)] != after[(size_t)(at + i)];
        EXPECT_EQ(diffs, 0) << "phone " << k << " at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PmodTempo,
    ::testing::Values(TempoCase{"lone phones", {0, 2.0f, 0, 0.5f, 0}},
                      TempoCase{"one batch", {0, 1.5f, 0.7f, 2.5f, 0}},
                      TempoCase{"whole buffer", {1.25f, 0.8f, 3.0f, 0.3f, 1.0f}},
                      TempoCase{"tempo one keeps length", {0, 1.0f, 0}}));

}  // namespace
