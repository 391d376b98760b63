// Signal values for the build data; see analysis.h.
#include "tools/voicebuild/analysis.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "src/signal/lsp_track.h"

namespace vb {

// Turns samples around a point into numbers the build stores: a windowed spectrum, a loudness on a
// log scale, and the nearest earlier pitch mark. Positions outside the wave count as silence or
// are cut off, so callers may ask right at the edges of a recording.
void lsf_at(const Recording &r, int c, float *out) {
  int n = r.rate / 40;
  std::vector<float> x(n);
  for (int i = 0; i < n; i++) {
    int s = c - n / 2 + i;
    double w = 0.5 - 0.5 * cos(2 * M_PI * (i + 0.5) / n);
    x[i] = s >= 0 && s < (int)r.wav.size() ? (float)(w * r.wav[s]) : 0.0f;
  }
  // A tiny dither keeps digital silence analysable.
  for (int i = 0; i < n; i++) x[i] += (float)((i * 7919 % 13) - 6) * 0.05f;
  float lsp[kLsfOrder], lpc[kLsfOrder + 1];
  KLMR_lsp_win(x.data(), n, kLsfOrder, lsp, lpc);
  // Angles in radians become Hz, with pi at half the sample rate: at 16000 Hz, pi/2 gives 4000.
  for (int k = 0; k < kLsfOrder; k++) out[k] = (float)(lsp[k] * r.rate / (2 * M_PI));
}

float log_energy(const Recording &r, int a, int b) {
  a = std::max(a, 0);
  b = std::min(b, (int)r.wav.size());
  if (b <= a) return 0.0f;
  double e = 0;
  for (int i = a; i < b; i++) e += (double)r.wav[i] * r.wav[i];
  return (float)log(1.0 + sqrt(e / (b - a)));
}

double mark_before(const Recording &r, double t, bool strict, double max_gap) {
  auto it = strict ? std::lower_bound(r.marks.begin(), r.marks.end(), t)
                   : std::upper_bound(r.marks.begin(), r.marks.end(), t);
  if (it == r.marks.begin()) return 0.0;
  double m = *(it - 1);
  return t - m <= max_gap ? m : 0.0;
}

}  // namespace vb
