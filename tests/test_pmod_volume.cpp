// Loudness: a phone's RMS follows its gain when the gain is at most 1; above
// 1 the peak-aware law sets the new peak and never passes full scale; a
// phone with a gain other than 1 loses its offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pmod/pmod.h"
#include "support/pmod_fixture.h"

using namespace pmod_test;

namespace {

const int32_t RATE = 16000;

// The gain the law gives a steady tone of peak p at gain g (offset 0).
double law_gain(double p, double g) {
    if (g <= 1.0) return g;
    double u = 1.0 / g;
    if (p <= 400.0) return 1.0;
    if (p <= 2000.0) return ((-27491.2 * u + 29491.2 - 400.0) / 1600.0 * (p - 400.0) + 400.0) / p;
    return ((p - 29491.2) * u + 29491.2) / p;
}

struct GainCase {
    double amp;
    float gain;
};

class PmodVolume : public ::testing::TestWithParam<GainCase> {};

TEST_P(PmodVolume, PhoneRmsFollowsTheGainLaw) {
    const GainCase &gc = GetParam();
    const int32_t len = RATE / 5;
    AbufPtr ab = make_buffer(RATE, {{"a", len, 440.0, 6000.0, false, -1},
                                    {"b", len, 440.0, gc.amp, false, -1},
                                    {"c", len, 440.0, 6000.0, false, -1}});
    std::vector<double> before = phone_samples(ab.get(), 1);
    request(ab.get(), 1, 0, 0, 0, gc.gain);

    KLMRPMOD_pmod(ab.get());

    // Gain only: the length is exactly kept.
    EXPECT_EQ(ab->wav_sz, 3 * len);
    std::vector<double> after = phone_samples(ab.get(), 1);
    ASSERT_EQ(after.size(), before.size());
    // The middle of the phone, away from the 100-sample ramps and the
    // envelope's edges.
    size_t from = len / 4, to = 3 * len / 4;
    double want = law_gain(gc.amp, gc.gain);
    EXPECT_NEAR(rms(after, from, to) / rms(before, from, to), want, 0.02 * want)
        << "amp " << gc.amp << " gain " << gc.gain;
    double peak = 0;
    int clipped = 0;
    for (double v : after) {
        peak = std::max(peak, std::fabs(v));
        clipped += v >= 32767 || v <= -32768;
    }
    double old_peak = 0;
    for (double v : before) old_peak = std::max(old_peak, std::fabs(v));
    EXPECT_EQ(clipped, 0);
    // Amplification stops at nine tenths of full scale (a louder sample is
    // never made louder).
    EXPECT_LE(peak, std::max(old_peak, 0.9 * 32768) + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PmodVolume,
                         ::testing::Values(GainCase{8000, 0.5f}, GainCase{8000, 0.1f},
                                           GainCase{1000, 2.0f}, GainCase{300, 3.0f},
                                           GainCase{8000, 1.5f}, GainCase{20000, 4.0f},
                                           GainCase{30000, 10.0f}));

// Gains ramp in over the first 100 samples and back out over the last 99.
TEST(PmodVolumeEdges, GainRampsAtThePhoneEdges) {
    const int32_t len = RATE / 5;
    AbufPtr ab = make_buffer(RATE, {{"a", len, 400.0, 8000.0, false, -1},
                                    {"b", len, 400.0, 8000.0, false, -1},
                                    {"c", len, 400.0, 8000.0, false, -1}});
    std::vector<double> before = phone_samples(ab.get(), 1);
    request(ab.get(), 1, 0, 0, 0, 0.25f);
    KLMRPMOD_pmod(ab.get());
    std::vector<double> after = phone_samples(ab.get(), 1);
    ASSERT_EQ(after.size(), before.size());
    // 40 samples is one period of the tone.
    auto ratio = [&](size_t a) { return rms(after, a, a + 40) / rms(before, a, a + 40); };
    EXPECT_GT(ratio(0), 0.85);                // starts near the neighbour's gain 1
    EXPECT_NEAR(ratio(len / 2), 0.25, 0.01);  // full gain in the middle
    EXPECT_GT(ratio(len - 40), 0.8);          // back towards 1 at the end
}

// A gain other than 1 removes the phone's offset (the mid envelope).
TEST(PmodVolumeEdges, GainRemovesTheOffset) {
    const int32_t len = RATE / 5;
    AbufPtr ab = make_buffer(RATE, {{"a", len, 400.0, 4000.0, false, -1},
                                    {"b", len, 400.0, 4000.0, false, -1},
                                    {"c", len, 400.0, 4000.0, false, -1}});
    int32_t s = len, e = 2 * len;
    for (int32_t i = s; i < e; i++) ab->wav[i] = (int16_t)(ab->wav[i] + 1500);
    request(ab.get(), 1, 0, 0, 0, 0.5f);
    KLMRPMOD_pmod(ab.get());
    std::vector<double> after = phone_samples(ab.get(), 1);
    double mean = 0;
    for (size_t i = len / 4; i < 3 * (size_t)len / 4; i++) mean += after[i];
    mean /= len / 2;
    EXPECT_NEAR(mean, 0.0, 30.0);
    EXPECT_NEAR(rms(after, len / 4, 3 * len / 4), 0.5 * 4000 / std::sqrt(2.0), 40.0);
}

}  // namespace
