// Tone buffers with phone and word entries for the modification engine.
#include "support/pmod_fixture.h"

#include <algorithm>
#include <cmath>

namespace pmod_test {

namespace {

void add_entry(KLMR_abuf *ab, const std::string &name, int32_t type, double s, double e) {
    KLMR_abuf_trans_append(ab, name.c_str(), (int32_t)name.size(), type, (float)s, (float)e,
                           (float)((s + e) / 2));
}

}  // namespace

void append_segments(KLMR_abuf *ab, const std::vector<Segment> &segs) {
    int32_t total = 0;
    for (const Segment &s : segs) total += s.samples;
    // Room for all segments is made once, since the loop below writes samples straight into wav.
    KLMR_abuf_wav_extend(ab, total);
    double sr = ab->srate;
    double phase = 0.0;
    // Holds an index and not a pointer, because appending entries may move the array. It is -1
    // until a word opens.
    int32_t open_word = -1;
    for (const Segment &s : segs) {
        double start = ab->wav_sz / sr;
        if (s.word >= 0) {
            if (open_word >= 0) ab->trans[open_word].end = (float)start;
            // The end time is not known yet, so -1 holds its place until the next word starts or
            // the segments run out.
            add_entry(ab, "w" + std::to_string(s.word), KLMR_ABUF_WORD, start, -1.0);
            open_word = ab->trans_sz - 1;
        }
        for (int32_t i = 0; i < s.samples; i++) {
            // The phase is not reset between segments, so a change of frequency causes no jump in
            // the wave.
            phase += 2 * M_PI * s.freq / sr;
            double v = 0.0;
            if (s.harmonic) {
                for (int h = 1; h <= 6; h++) v += std::sin(h * phase) / h;
                v /= 1.75;  // peak of the sum is a little below this
            } else {
                v = std::sin(phase);
            }
            ab->wav[ab->wav_sz++] = (int16_t)std::lround(s.amp * v);
        }
        // A segment of 0 samples still gets its entry, with equal start and end times.
        add_entry(ab, s.name, KLMR_ABUF_PHONE, start, ab->wav_sz / sr);
    }
    if (open_word >= 0) ab->trans[open_word].end = (float)(ab->wav_sz / sr);
    ab->wav_done = ab->wav_sz;
}

AbufPtr make_buffer(int32_t srate, const std::vector<Segment> &segs) {
    AbufPtr ab(KLMR_abuf_new(srate));
    append_segments(ab.get(), segs);
    return ab;
}

int32_t phone_entry(const KLMR_abuf *ab, int32_t k) {
    // The type test comes first, so k counts down on phone entries only: with k = 1 the first
    // phone is passed over and the second is returned.
    for (int32_t i = 0; i < ab->trans_sz; i++)
        if (ab->trans[i].type == KLMR_ABUF_PHONE && k-- == 0) return i;
    return -1;
}

void request(KLMR_abuf *ab, int32_t k, float dur, float f0_1, float f0_2, float amp) {
    // The phone must exist, as the index is used without a test for -1.
    KLMR_abuf_dspreq *r = ab->trans[phone_entry(ab, k)].dspreq;
    r->status = KLMR_ABUF_DSPREQ_PENDING;
    r->dur_mult = dur;
    r->f0_mult_1 = f0_1;
    r->f0_mult_2 = f0_2;
    r->amp_mult = amp;
}

void fill_phone(KLMR_abuf *ab, int32_t k, const std::function<double(int32_t)> &wave) {
    const KLMR_abuf_trans &e = ab->trans[phone_entry(ab, k)];
    // Times are stored as floats, so the sample index is rounded; cutting off the fraction could
    // land one sample early.
    int32_t s = (int32_t)std::lround(e.start * ab->srate);
    int32_t n = (int32_t)std::lround(e.end * ab->srate);
    if (n > ab->wav_sz) n = ab->wav_sz;
    for (int32_t i = s; i < n; i++) {
        // Limited before the cast, so 40000 becomes 32767 and does not wrap round.
        double v = std::lround(wave(i - s));
        ab->wav[i] = (int16_t)std::min(32767.0, std::max(-32768.0, v));
    }
}

std::vector<double> phone_samples(const KLMR_abuf *ab, int32_t k) {
    const KLMR_abuf_trans &e = ab->trans[phone_entry(ab, k)];
    int32_t s = (int32_t)std::lround(e.start * ab->srate);
    int32_t n = (int32_t)std::lround(e.end * ab->srate);
    if (n > ab->wav_sz) n = ab->wav_sz;
    std::vector<double> out;
    for (int32_t i = s; i < n; i++) out.push_back(ab->wav[i]);
    return out;
}

double rms(const std::vector<double> &v, size_t from, size_t to) {
    double acc = 0.0;
    for (size_t i = from; i < to; i++) acc += v[i] * v[i];
    // An empty range gives 0 and avoids a division by zero.
    return to > from ? std::sqrt(acc / (double)(to - from)) : 0.0;
}

}  // namespace pmod_test
