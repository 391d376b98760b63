// Pitch changes on harmonic phones, measured by an independent F0 tracker
// (the cumulative mean normalised difference of YIN): the phone in the
// middle of a run modified alike takes the requested F0 and keeps its
// duration.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pmod/pmod.h"
#include "support/pmod_fixture.h"

using namespace pmod_test;

namespace {

const int32_t RATE = 16000;
const double F0 = 150.0;

// F0 in Hz of x[from, from + n), searched between 50 and 800 Hz: the first
// dip of the normalised difference below 0.1, refined by a parabola.
double track_f0(const std::vector<double> &x, size_t from, size_t n) {
    const int tmin = RATE / 800, tmax = RATE / 50;
    const size_t w = n - tmax;
    std::vector<double> d(tmax + 2, 0.0), cm(tmax + 2, 1.0);
    double run = 0.0;
    for (int tau = 1; tau <= tmax + 1; tau++) {
        double acc = 0.0;
        for (size_t j = 0; j < w; j++) {
            double e = x[from + j] - x[from + j + tau];
            acc += e * e;
        }
        d[tau] = acc;
        run += acc;
        cm[tau] = run > 0 ? acc * tau / run : 1.0;
    }
    for (int tau = tmin; tau <= tmax; tau++) {
        if (cm[tau] < 0.1 && cm[tau] <= cm[tau + 1]) {
            while (tau < tmax && cm[tau + 1] < cm[tau]) tau++;
            double a = cm[tau - 1], b = cm[tau], c = cm[tau + 1];
            double den = a - 2 * b + c;
            double off = den != 0 ? 0.5 * (a - c) / den : 0.0;
            return RATE / (tau + off);
        }
    }
    return 0.0;
}

struct PitchCase {
    const char *what;
    float factor;      // requested on the modified phones
    bool neighbours;   // phones 1..3 modified (else only phone 2)
    double want;       // F0 factor measured on phone 2
};

class PmodPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PmodPitch, MiddlePhoneTakesTheNewF0) {
    const PitchCase &pc = GetParam();
    const int32_t len = RATE / 5;
    std::vector<Segment> segs;
    for (int k = 0; k < 5; k++) segs.push_back({"a", len, F0, 10000.0, true, -1});
    AbufPtr ab = make_buffer(RATE, segs);
    std::vector<double> before(ab->wav, ab->wav + ab->wav_sz);
    ASSERT_NEAR(track_f0(before, 2 * len + len / 4, len / 2), F0, 0.1);
    for (int k = pc.neighbours ? 1 : 2; k <= (pc.neighbours ? 3 : 2); k++)
        request(ab.get(), k, 0, pc.factor, pc.factor, 0);

    ASSERT_EQ(KLMRPMOD_pmod(ab.get()), 1);

    // Duration kept: the phone and the whole buffer within a few ms.
    const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), 2)];
    EXPECT_NEAR((e.end - e.start) * RATE, len, 0.004 * RATE);
    EXPECT_NEAR(ab->wav_sz, 5 * len, 0.004 * RATE);
    EXPECT_EQ(e.dspreq->status, KLMR_ABUF_DSPREQ_DONE);

    std::vector<double> after(ab->wav, ab->wav + ab->wav_sz);
    size_t mid = (size_t)std::lround(e.start * RATE) + len / 4;
    double f = track_f0(after, mid, len / 2);
    EXPECT_NEAR(f / F0, pc.want, 0.004) << pc.what << ": " << f << " Hz";
    // The unmodified phones keep their pitch.
    EXPECT_NEAR(track_f0(after, len / 4, len / 2), F0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PmodPitch,
    ::testing::Values(PitchCase{"up an octave", 2.0f, true, 2.0},
                      PitchCase{"down an octave", 0.5f, true, 0.5},
                      PitchCase{"two percent up", 1.02f, true, 1.02},
                      // Changes under one percent are not made.
                      PitchCase{"half a percent", 1.005f, true, 1.0},
                      // A lone phone between unmodified ones runs from ratio 1
                      // to ratio 1: its pitch stays.
                      PitchCase{"lone phone", 2.0f, false, 1.0}));

// A batch that follows a pause starts at its own ratio; one whose last
// phone meets a pause ends at its own ratio.
TEST(PmodPitchEdges, BatchBetweenPausesTakesItsOwnRatios) {
    const int32_t len = RATE / 5;
    AbufPtr ab = make_buffer(RATE, {{"sil", len, F0, 10000.0, true, -1},
                                    {"a", len, F0, 10000.0, true, -1},
                                    {"sil", len, F0, 10000.0, true, -1}});
    request(ab.get(), 1, 0, 1.5f, 1.5f, 0);
    KLMRPMOD_pmod(ab.get());
    const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), 1)];
    std::vector<double> after(ab->wav, ab->wav + ab->wav_sz);
    size_t s = (size_t)std::lround(e.start * RATE);
    EXPECT_NEAR(track_f0(after, s + len / 20, len / 4) / F0, 1.5, 0.006);
    EXPECT_NEAR(track_f0(after, s + len / 2, len / 4) / F0, 1.5, 0.006);
    EXPECT_NEAR((e.end - e.start) * RATE, len, 0.004 * RATE);
}

}  // namespace
