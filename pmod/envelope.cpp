// Peak and mid (offset) envelopes of a batch's resampled audio, low-passed
// at 100 Hz, and the per-phone gains that use them.
#include <math.h>

#include <algorithm>
#include <vector>

#include "pmod/fft.h"
#include "pmod/pmodmgr.h"

namespace {

// Low-passes m frame values (bins above cutoff removed) and interpolates
// them to n values (n a multiple of m) in one inverse transform; the
// result is scaled by n / m relative to the frames, i.e. not normalised.
bool _lowpass_interpolate(const std::vector<double> &frames, int m, int n, int cutoff,
                          std::vector<double> &out) {
    pkiss_fftr_cfg fwd = pkiss_fftr_alloc(m, 0, nullptr, nullptr);
    pkiss_fftr_cfg inv = pkiss_fftr_alloc(n, 1, nullptr, nullptr);
    bool ok = fwd && inv;
    if (ok) {
        std::vector<pkiss_fft_cpx> bins((size_t)n / 2 + 1, pkiss_fft_cpx{0.0, 0.0});
        pkiss_fftr(fwd, frames.data(), bins.data());
        for (int k = m / 2 + 1; k <= n / 2; k++) bins[(size_t)k] = pkiss_fft_cpx{0.0, 0.0};
        for (int k = cutoff + 1; k <= n / 2; k++) bins[(size_t)k] = pkiss_fft_cpx{0.0, 0.0};
        out.assign((size_t)n, 0.0);
        pkiss_fftri(inv, bins.data(), out.data());
    }
    pkiss_fftr_free(fwd);
    pkiss_fftr_free(inv);
    return ok;
}

}  // namespace

void KLMRPMOD_pmodmgr::process_phones_peaks(KLMR_abuf *) {
    peak_env.clear();
    mid_env.clear();
    int32_t len = pitch.count;
    if (len <= 0) return;
    const float *s = pitch.samples;
    int64_t n = (int64_t)pow(2.0, ceil(log((double)len) / M_LN2));
    // Hop: the power of two nearest to 1 ms; half window: 5 ms.
    float ms = (float)srate * 0.001f;
    int hop_log = (int)(log2((double)ms) + 0.5);
    int64_t hop = hop_log > 0 ? ((int64_t)1 << hop_log) : 1;
    float cs = (float)srate * 0.01f;
    int32_t half = (int32_t)(cs * 0.5 + 0.5);
    int64_t m = n / hop;
    // Too short for a frame, or a size the real transform refuses.
    if (m <= 1 || (m & 1) || n > INT32_MAX) return;

    std::vector<double> peaks((size_t)m, 0.0), mids((size_t)m, 0.0);
    for (int64_t f = 0; f < m && f * hop < len; f++) {
        int64_t q = f * hop;
        int64_t lo = std::max<int64_t>(0, q - half);
        int64_t hi = std::min<int64_t>(len, q + half) - 1;
        if (hi < lo) continue;
        float top = s[lo], bottom = s[lo], peak = 0.0f;
        for (int64_t i = lo; i <= hi; i++) {
            top = std::max(top, s[i]);
            bottom = std::min(bottom, s[i]);
            peak = std::max(peak, fabsf(s[i]));
        }
        peaks[(size_t)f] = peak;
        mids[(size_t)f] = (std::min(0.0f, bottom) + std::max(0.0f, top)) / 2.0;
    }
    // The bin of 100 Hz at the frame rate.
    int cutoff = (int)((float)hop / (float)srate * (float)(m * 100));
    std::vector<double> p, d;
    if (!_lowpass_interpolate(peaks, (int)m, (int)n, cutoff, p) ||
        !_lowpass_interpolate(mids, (int)m, (int)n, cutoff, d))
        return;
    double scale = 1.0 / (double)m;
    peak_env.assign(p.begin(), p.begin() + len);
    mid_env.assign(d.begin(), d.begin() + len);
    for (int32_t i = 0; i < len; i++) {
        peak_env[(size_t)i] *= scale;
        mid_env[(size_t)i] *= scale;
    }
}

void KLMRPMOD_pmodmgr::process_phones_volume(KLMR_abuf *) {
    // Without envelopes (a batch too short for them) no gain is applied.
    if ((int32_t)peak_env.size() == pitch.count && pitch.count > 0) {
        for (int k = 0; k < phone_count; k++) {
            // Across the batch's edges: the modified phone before it and the
            // held-back phone after it, so a span split over calls ramps as
            // it would in one batch.
            float prev = k == 0 ? prev_gain : phones[(size_t)k - 1].volume();
            float next = k == phone_count - 1 ? next_gain : phones[(size_t)k + 1].volume();
            phones[(size_t)k].volumemodnew(prev, next, pitch, peak_env.data(), mid_env.data());
        }
    }
    std::vector<double>().swap(peak_env);
    std::vector<double>().swap(mid_env);
}

namespace {

// The gain at sample i of n: a ramp from the previous gain over the first
// 100 samples, and towards 1 over the last 99 when the next gain is 1.
float _ramped_gain(float g, float prev, float next, int32_t i, int32_t n) {
    if (i < 100) return g + (g - prev) * (float)(100 - i) / -100.0f;
    if (next == 1.0f && n - i <= 99) return g + (g - 1.0f) * (float)(100 - n + i) / -100.0f;
    return g;
}

}  // namespace

void KLMRPMOD_pmodphone::volumemodnew(float prev_gain, float next_gain, KLMRPMOD_buffer &pitch,
                                      const double *peak, const double *mid) {
    float g = volume();
    int32_t n = output_end - output_start;
    if (g == 1.0f || n <= 0) return;
    for (int32_t i = 0; i < n; i++) {
        int32_t at = output_start + i;
        float e = _ramped_gain(g, prev_gain, next_gain, i, n);
        float pk = (float)peak[at];
        float dm = (float)mid[at];
        // The law works on the sample less the mid of its window's
        // extremes; the offset is then put back scaled by the factor the law
        // gave, so the phone keeps its shape and its mean (that mid is not
        // the wave's mean on speech, whose extremes are not symmetric).
        double s = (double)pitch.samples[at];
        double v = s - dm;
        double f;
        if (e <= 1.0f) {
            f = e;
        } else {
            // Peaks up to 400 stay; louder peaks move towards nine tenths
            // of full scale (29491.2) without passing it.
            float u = 1.0f / e;
            float a, b;
            if (pk > 400.0f && pk <= 2000.0f) {
                a = ((-27491.2f * u + 29491.2f - 400.0f) / 1600.0f * (pk - 400.0f) + 400.0f) / pk;
                b = 2.0f * (1.0f - u) * (pk - 400.0f) / 1600.0f;
                f = (double)a * ((double)b * fabs((double)dm) + pk) / pk;
            } else if (pk > 2000.0f) {
                a = ((pk - 29491.2f) * u + 29491.2f) / pk;
                b = 2.0f * (1.0f - u);
                f = (double)a * ((double)b * fabs((double)dm) + pk) / pk;
            } else {
                f = 1.0;
            }
        }
        double w = v * f + (double)dm * f;
        if (e > 1.0f) {
            // Without this cap samples clip at full scale: the law's offset
            // term and the restored offset carry the tall side of a loud
            // asymmetric wave past the law's peak (a pulse of peak 24000 at
            // gain 2), and near a batch's edges the low-passed peak envelope
            // falls below the true peak (a sine of peak 30000 at gain 10).
            // Amplification stops at nine tenths of full scale, or at the
            // sample itself when it was louder.
            double cap = std::max(fabs(s), 29491.2);
            if (fabs(w) > cap) w = copysign(cap, w);
        }
        w = w >= 0.0 ? floor(w + 0.5) : ceil(w - 0.5);
        pitch.samples[at] = (float)std::min(32767.0, std::max(-32768.0, w));
    }
}

void KLMRPMOD_pmodphone::volumemod(float prev_gain, float next_gain, KLMRPMOD_buffer &pitch) {
    float g = volume();
    int32_t n = output_end - output_start;
    if (g == 1.0f || n <= 0) return;
    for (int32_t i = 0; i < n; i++) {
        int32_t at = output_start + i;
        float e = _ramped_gain(g, prev_gain, next_gain, i, n);
        float x = pitch.samples[at];
        if (e <= 1.0f) {
            pitch.samples[at] = x * e;
            continue;
        }
        float h = x;
        while (e > 1.0f) {
            float step = e >= 2.0f ? 1.0f : e - 1.0f;
            float ah = fabsf(h);
            if (ah > 200.0f) {
                float room = (32768.0f - ah) / 32768.0f;
                h += step * x * room * room * (1000.0f - std::max(0.0f, 800.0f - ah)) / 1000.0f;
            }
            e -= 1.0f;
        }
        pitch.samples[at] = h;
    }
}
