// Audio buffers for the modification engine's tests and benchmark: one
// phone entry per segment, each segment a steady tone (a sine, or a
// harmonic complex for pitch tracking), optionally with a word entry
// before each run of phones, and request records set directly.
#ifndef TESSALINE_TESTS_SUPPORT_PMOD_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_PMOD_FIXTURE_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"

namespace pmod_test {

struct AbufDeleter {
    void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using AbufPtr = std::unique_ptr<KLMR_abuf, AbufDeleter>;

struct Segment {
    std::string name;   // phone name ("sil..." for a pause)
    int32_t samples;    // length in samples (0 allowed)
    double freq;        // Hz; the F0 for a harmonic segment
    double amp;         // peak amplitude, 16-bit scale
    bool harmonic;      // harmonics 1..6 of freq with falling weights
    int word;           // >= 0: a word entry "w<word>" opens before this phone
};

// A buffer at srate holding the segments one after another (phase runs on
// across segments); wav_done is the whole buffer.  Phone entries are named
// after the segments, times in seconds, mid in the middle.
AbufPtr make_buffer(int32_t srate, const std::vector<Segment> &segs);

// Appends the segments to an existing buffer, with the same layout.
void append_segments(KLMR_abuf *ab, const std::vector<Segment> &segs);

// Index of the k-th phone entry (k from 0), or -1.
int32_t phone_entry(const KLMR_abuf *ab, int32_t k);

// Marks phone k pending with the given multipliers (0 = unchanged).
void request(KLMR_abuf *ab, int32_t k, float dur, float f0_1, float f0_2, float amp);

// Overwrites phone k's samples (by its transcription times) with wave(i),
// i counted from the phone's first sample, rounded and saturated to 16 bits.
void fill_phone(KLMR_abuf *ab, int32_t k, const std::function<double(int32_t)> &wave);

// Samples of phone k by its transcription times.
std::vector<double> phone_samples(const KLMR_abuf *ab, int32_t k);

// Root mean square of v[from, to).
double rms(const std::vector<double> &v, size_t from, size_t to);

}  // namespace pmod_test

#endif
