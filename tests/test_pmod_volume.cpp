// Loudness: a phone's RMS follows its gain when the gain is at most 1; above
// 1 the peak-aware law sets the new peak and never passes full scale; a
// phone keeps its shape and its mean: its offset is scaled with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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

// A phone's offset is scaled with the phone: a tone riding on a constant
// offset keeps it in proportion to the gain.
TEST(PmodVolumeEdges, GainScalesTheOffset) {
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
    EXPECT_NEAR(mean, 0.5 * 1500, 30.0);
    double ac = std::sqrt(std::pow(rms(after, len / 4, 3 * len / 4), 2) - mean * mean);
    EXPECT_NEAR(ac, 0.5 * 4000 / std::sqrt(2.0), 40.0);
}

// Zero-mean waves whose extremes are not symmetric about 0, as in speech:
// the mid of a window's extremes is then not the wave's mean.
double pulse(int32_t i, double a) { return i % 40 < 10 ? 3.0 * a : -a; }  // peak 3a
double glottal(int32_t i, double a) {  // peak a at the period's start, 200 Hz
    double phase = 2 * M_PI * 200.0 * i / RATE, v = 0;
    for (int h = 1; h <= 6; h++) v += std::cos(h * phase) / h;
    return a * v / 2.45;
}

struct WaveCase {
    const char *name;
    double (*wave)(int32_t, double);
    double amp;
    float gain;
};

// The factor the law gives a steady wave whose peak is p and whose window
// extremes have mid d, at gain g.
double law_factor(double p, double d, double g) {
    if (g <= 1.0) return g;
    double u = 1.0 / g;
    if (p <= 400.0) return 1.0;
    double a = p <= 2000.0
                   ? ((-27491.2 * u + 29491.2 - 400.0) / 1600.0 * (p - 400.0) + 400.0) / p
                   : ((p - 29491.2) * u + 29491.2) / p;
    double b = p <= 2000.0 ? 2.0 * (1.0 - u) * (p - 400.0) / 1600.0 : 2.0 * (1.0 - u);
    return a * (b * std::fabs(d) + p) / p;
}

class PmodVolumeAsymmetric : public ::testing::TestWithParam<WaveCase> {};

// The phone keeps its shape: every sample scales by the law's factor, so
// the RMS follows the gain and the mean stays at 0, with no clipping.
TEST_P(PmodVolumeAsymmetric, ShapeAndMeanKept) {
    const WaveCase &wc = GetParam();
    const int32_t len = RATE / 5;
    AbufPtr ab = make_buffer(RATE, {{"a", len, 400.0, 3000.0, false, -1},
                                    {"b", len, 400.0, 3000.0, false, -1},
                                    {"c", len, 400.0, 3000.0, false, -1}});
    fill_phone(ab.get(), 1, [&](int32_t i) { return wc.wave(i, wc.amp); });
    std::vector<double> before = phone_samples(ab.get(), 1);
    request(ab.get(), 1, 0, 0, 0, wc.gain);
    KLMRPMOD_pmod(ab.get());
    std::vector<double> after = phone_samples(ab.get(), 1);
    ASSERT_EQ(after.size(), before.size());

    double top = *std::max_element(before.begin(), before.end());
    double bottom = *std::min_element(before.begin(), before.end());
    double f = law_factor(std::max(top, -bottom), (top + bottom) / 2, wc.gain);
    size_t from = len / 4, to = 3 * len / 4;
    double mean_before = 0, mean_after = 0, peak = 0;
    for (size_t i = from; i < to; i++) {
        mean_before += before[i] / (double)(to - from);
        mean_after += after[i] / (double)(to - from);
    }
    // Sample by sample, allowing the stretcher a shift of a sample or two.
    double worst = HUGE_VAL;
    for (int shift = -2; shift <= 2; shift++) {
        double w = 0;
        for (size_t i = from; i < to; i++)
            w = std::max(w, std::fabs(after[i] - f * before[(size_t)((int)i - shift)]));
        worst = std::min(worst, w);
    }
    int clipped = 0;
    for (double v : after) {
        peak = std::max(peak, std::fabs(v));
        clipped += v >= 32767 || v <= -32768;
    }
    EXPECT_NEAR(mean_before, 0.0, 5.0) << wc.name;
    EXPECT_NEAR(rms(after, from, to) / rms(before, from, to), f, 0.02 * f) << wc.name;
    EXPECT_NEAR(mean_after, 0.0, 0.01 * rms(after, from, to)) << wc.name;
    EXPECT_LT(worst, 0.02 * f * std::max(top, -bottom)) << wc.name;
    EXPECT_EQ(clipped, 0) << wc.name;
    EXPECT_LE(peak, 0.9 * 32768 + 1.0) << wc.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PmodVolumeAsymmetric,
                         ::testing::Values(WaveCase{"pulse_half", pulse, 2000.0, 0.5f},
                                           WaveCase{"pulse_double", pulse, 1500.0, 2.0f},
                                           WaveCase{"glottal_half", glottal, 12000.0, 0.5f},
                                           WaveCase{"glottal_double", glottal, 4000.0, 2.0f}),
                         [](const ::testing::TestParamInfo<WaveCase> &info) {
                             return std::string(info.param.name);
                         });

// A loud asymmetric wave at gain 2: the law's factor, applied to the whole
// sample, would carry the tall side past full scale; the amplification
// stops at nine tenths of it instead of clipping.
TEST(PmodVolumeEdges, LoudAsymmetricWaveIsNotClipped) {
    const int32_t len = RATE / 5;
    AbufPtr ab = make_buffer(RATE, {{"a", len, 400.0, 3000.0, false, -1},
                                    {"b", len, 400.0, 3000.0, false, -1},
                                    {"c", len, 400.0, 3000.0, false, -1}});
    fill_phone(ab.get(), 1, [](int32_t i) { return pulse(i, 8000.0); });
    request(ab.get(), 1, 0, 0, 0, 2.0f);
    KLMRPMOD_pmod(ab.get());
    std::vector<double> after = phone_samples(ab.get(), 1);
    double peak = 0;
    int clipped = 0;
    for (double v : after) {
        peak = std::max(peak, std::fabs(v));
        clipped += v >= 32767 || v <= -32768;
    }
    EXPECT_EQ(clipped, 0);
    EXPECT_LE(peak, 0.9 * 32768 + 1.0);
    // Still amplified: the short side grows by the law's factor.
    EXPECT_LT(*std::min_element(after.begin() + len / 4, after.begin() + 3 * len / 4), -11000.0);
}

// A span whose last phone is held back by the done count is modified over
// two of the module driver's calls; the gains ramp across the split as
// they do within one call, so both give the same samples (and no bump back
// towards gain 1).
TEST(PmodVolumeEdges, GainRampsAcrossAHeldBackSplit) {
    const int32_t len = RATE / 10;
    struct SplitCase {
        float gains[3];
        int split;  // the first phone held back
    };
    const SplitCase cases[] = {{{0.5f, 0.5f, 0.5f}, 3},
                               {{0.5f, 0.5f, 0.5f}, 2},
                               {{0.3f, 0.6f, 0.8f}, 3},
                               {{0.7f, 0.5f, 1.0f}, 2},
                               {{1.0f, 0.4f, 0.6f}, 3}};
    for (const SplitCase &sc : cases) {
        std::vector<Segment> segs;
        for (int k = 0; k < 5; k++) segs.push_back({"p", len, 400.0, 8000.0, false, -1});
        AbufPtr one = make_buffer(RATE, segs), two = make_buffer(RATE, segs);
        for (int k = 1; k <= 3; k++) {
            request(one.get(), k, 0, 0, 0, sc.gains[k - 1]);
            request(two.get(), k, 0, 0, 0, sc.gains[k - 1]);
        }
        KLMRPMOD_pmod(one.get());
        two->wav_done = sc.split * len + len / 2;  // phone `split` is not complete
        _pmod_within_done(two.get());
        ASSERT_EQ(two->trans[phone_entry(two.get(), sc.split)].dspreq->status,
                  KLMR_ABUF_DSPREQ_PENDING);
        two->wav_done = two->wav_sz;
        _pmod_within_done(two.get());

        ASSERT_EQ(one->wav_sz, two->wav_sz);
        int32_t at = sc.split * len;
        // The splice leaves a batch's first sample as it was, so the second
        // call's first sample is the only one allowed to differ.
        double worst = 0;
        for (int32_t i = len; i < 4 * len; i++)
            if (i != at) worst = std::max(worst, std::fabs((double)one->wav[i] - two->wav[i]));
        EXPECT_LT(worst, 0.01 * 8000) << "split " << sc.split << " gain " << sc.gains[0];
        // 10 ms either side of the split: the loudness one call gives.
        std::vector<double> a(one->wav + at - len / 10, one->wav + at + len / 10);
        std::vector<double> b(two->wav + at - len / 10, two->wav + at + len / 10);
        EXPECT_NEAR(rms(b, 0, b.size()), rms(a, 0, a.size()), 0.01 * rms(a, 0, a.size()))
            << "split " << sc.split << " gain " << sc.gains[0];
    }
}

}  // namespace
