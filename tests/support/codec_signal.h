// Speech-like test signals and waveform comparisons for the codec tests.
#ifndef TESSALINE_TESTS_SUPPORT_CODEC_SIGNAL_H
#define TESSALINE_TESTS_SUPPORT_CODEC_SIGNAL_H

#include <cmath>
#include <cstdint>
#include <vector>

namespace codec_test {

// A voiced, vowel-like signal: harmonics of a slowly gliding F0 weighted by
// three formant resonances, under a syllable-rate amplitude envelope, peak
// around 12000.
inline std::vector<int16_t> speech_like(int32_t srate, int32_t n, double f0 = 130.0) {
    std::vector<int16_t> out(static_cast<size_t>(n));
    const double formants[3] = {650.0, 1700.0, 2600.0};
    const double widths[3] = {90.0, 120.0, 160.0};
    const double nyq = srate / 2.0;
    double phase = 0.0;
    std::vector<double> frame;
    for (int32_t i = 0; i < n; i++) {
        const double t = static_cast<double>(i) / srate;
        const double f = f0 * (1.0 + 0.08 * std::sin(2 * M_PI * 1.7 * t));
        phase += 2 * M_PI * f / srate;
        double v = 0.0;
        for (int h = 1; h * f < nyq * 0.95 && h < 60; h++) {
            const double fh = h * f;
            double a = 0.0;
            for (int k = 0; k < 3; k++) {
                const double d = (fh - formants[k]) / widths[k];
                a += 1.0 / (1.0 + d * d) / (k + 1);
            }
            a += 0.02;  // spectral floor
            v += a * std::sin(h * phase);
        }
        const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * t);
        out[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(3000.0 * env * v));
    }
    return out;
}

// Normalised cross-correlation of x[i] with y[i + lag] over i in [from, to).
inline double xcorr(const std::vector<double> &x, const std::vector<double> &y, int lag, int from, int to) {
    double xy = 0, xx = 0, yy = 0;
    for (int i = from; i < to; i++) {
        const int j = i + lag;
        if (j < 0 || j >= static_cast<int>(y.size()) || i >= static_cast<int>(x.size())) continue;
        xy += x[i] * y[j];
        xx += x[i] * x[i];
        yy += y[j] * y[j];
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// SNR in dB of y[i + lag] against the reference x[i] over [from, to),
// after the least-squares gain (codecs may scale slightly).
inline double snr_db(const std::vector<double> &x, const std::vector<double> &y, int lag, int from, int to) {
    double xy = 0, yy = 0, xx = 0;
    for (int i = from; i < to; i++) {
        xy += x[i] * y[i + lag];
        yy += y[i + lag] * y[i + lag];
        xx += x[i] * x[i];
    }
    const double g = yy > 0 ? xy / yy : 0.0;
    double err = 0;
    for (int i = from; i < to; i++) {
        const double e = x[i] - g * y[i + lag];
        err += e * e;
    }
    return 10.0 * std::log10(xx / (err > 0 ? err : 1e-30));
}

template <typename T>
std::vector<double> to_double(const T *p, size_t n) {
    return std::vector<double>(p, p + n);
}

}  // namespace codec_test

#endif
