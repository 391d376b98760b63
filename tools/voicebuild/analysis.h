// Signal values of a recording that the voice's build data need: spectra
// as line spectral frequencies through the engine's LPC analysis, energy,
// F0 and pitch marks near a time.
#ifndef TESSALINE_TOOLS_VOICEBUILD_ANALYSIS_H
#define TESSALINE_TOOLS_VOICEBUILD_ANALYSIS_H

#include "tools/voicebuild/corpus.h"

namespace vb {

const int kLsfOrder = 12;

// Order-12 LSFs (Hz, ascending) of a 25 ms Hann window centred at sample c.
void lsf_at(const Recording &r, int c, float *out);

// log(1 + RMS) of samples [a, b).
float log_energy(const Recording &r, int a, int b);

// Time (s) of the last pitch mark at or before t (before t when strict)
// that lies within max_gap of t; 0 when none (unvoiced there).
double mark_before(const Recording &r, double t, bool strict, double max_gap);

}  // namespace vb

#endif
