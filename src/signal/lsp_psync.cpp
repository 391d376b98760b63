// Spectral smoothing of a pitch-synchronous join: each side's outer period
// is replaced by a re-synthesised two-period grain whose lower six LSFs
// moved a third of the way towards the other side (at most 10 %), keeping
// the grain's mean absolute amplitude.
#include <cmath>
#include <cstdio>
#include <vector>

#include "src/audio/concat.h"
#include "src/signal/lpc_filters.h"
#include "src/signal/lsp_margin.h"
#include "src/signal/lsp_track.h"
#include "src/signal/track_private.h"
#include "toolkit/c_locale.h"

namespace {

constexpr int kOrder = 12;
constexpr int kMoved = 6;  // only the lower LSFs move
constexpr float kMinRatio = 0.9f, kMaxRatio = 1.1f;

float clamp_ratio(float r) { return r < kMinRatio ? kMinRatio : (r > kMaxRatio ? kMaxRatio : r); }

/* A context's LSF vector is set when the voice has the LSF features: every
 * value positive (a zero would make the ratio infinite). */
bool lsfs_set(const float *v) {
  for (int k = 0; k < kOrder; ++k)
    if (!(v[k] > 0.0f)) return false;
  return true;
}

/* Inverse filter (fresh memory) of x by lpc into y. */
void inverse(const std::vector<float> &x, const float *lpc, std::vector<float> &y) {
  float mem[kOrder] = {0};
  y.assign(x.size(), 0.0f);
  _lpc_fir_mem(x.data(), lpc, y.data(), static_cast<int>(x.size()), kOrder, mem);
}

/* All-pole synthesis (fresh memory) of x through the LPCs of lsp after the
 * margin step; returns the mean absolute value of the result. */
float resynth(const std::vector<float> &x, float *lsp, std::vector<float> &y) {
  _lsp_margin_step(lsp, kOrder);
  float lpc[kOrder];
  KLMR_lsp_to_lpc(lsp, kOrder, lpc);
  float mem[kOrder] = {0};
  y.assign(x.size(), 0.0f);
  _lpc_iir_mem(x.data(), lpc, y.data(), static_cast<int>(x.size()), kOrder, mem);
  double sum = 0.0;
  for (float v : y) sum += std::fabs(v);
  return y.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(y.size()));
}

/* g / mean, or 0 when that gain is not finite (a silent grain). */
float grain_gain(float g, float mean) {
  const float gain = g / mean;
  return std::isfinite(gain) ? gain : 0.0f;
}

}  // namespace

extern "C" {

void KLMR_track_smooth_psync(KLMR_track *l, KLMR_track *r, KLMR_audmgr_tkctx *a, KLMR_audmgr_tkctx *b,
                             KLMR_audmgr_join *j) {
  if (l == nullptr || r == nullptr || a == nullptr || b == nullptr || j == nullptr || l == r) return;
  const int P = b->pre_gap, Q = a->post_gap;
  const int rn = KLUX_floatarray_sz(r->wave), ln = KLUX_floatarray_sz(l->wave);
  // Both periods must lie within their waves: the left side needs the
  // right side's measured LSPs, so neither is smoothed otherwise.
  if (P <= 0 || Q <= 0 || 2 * P > rn || 2 * Q > ln) return;
  const bool dbg = _track_debug() != 0;
  TessCNumericScope c_numbers;
  float *rw = _track_floats(r->wave), *lw = _track_floats(l->wave);
  const bool psync = j->type == KLMR_JOIN_PSYNC;

  // Right side: measured LSPs of its first two periods.
  KLUX_floatarray *w = KLUX_floatarray_new();
  if (w == nullptr) return;
  const float g1 = KLMR_getvarwin_at(nullptr, rw, 0, P, 2 * P, w);
  std::vector<float> w1(_track_floats(w), _track_floats(w) + 2 * P);
  float rl[kOrder], rlpc[kOrder];
  KLMR_lsp_win(w1.data(), 2 * P, kOrder, rl, rlpc);
  // The right side moves B's start LSFs towards A's end LSFs: both must be
  // known.
  if (lsfs_set(b->lsf_start) && lsfs_set(a->lsf_end)) {
    float lpc[kOrder];
    KLMR_lsp_to_lpc(b->lsf_start, kOrder, lpc);
    std::vector<float> exc, y;
    inverse(w1, lpc, exc);
    for (int k = 0; k < kMoved; ++k) {
      const float av = a->lsf_end[k], bv = b->lsf_start[k];
      const float d = psync ? (j->b_d * av - j->a_d * bv) * j->cur_k : av - bv;
      const float t = d / 3.0f + bv;
      float ratio = t / bv;
      if (dbg) std::printf("SRC %d %.3f %.3f %.3f %.3f\n", k, av, bv, t, ratio);
      ratio = clamp_ratio(ratio);
      b->lsf_start[k] *= ratio;
    }
    const float gain = grain_gain(g1, resynth(exc, b->lsf_start, y));
    if (dbg) std::printf("A %.3f\n", gain);
    if (gain != 0.0f) {
      for (int i = 0; i < P; ++i) rw[i] = 0.0f;
      for (int i = P; i < 2 * P; ++i) rw[i] *= KLMR_hanning(2 * P, i - 2 * P);
      for (int i = 0; i < 2 * P; ++i) rw[i] += y[static_cast<size_t>(i)] * gain;
    }
  }

  // Left side: its last two periods, moved towards the right's measure.
  const int s = ln - 2 * Q;
  const float g2 = KLMR_getvarwin_at(nullptr, lw, s, s + Q, s + 2 * Q, w);
  std::vector<float> w2(_track_floats(w), _track_floats(w) + 2 * Q);
  KLUX_floatarray_delete(w);
  float ll[kOrder], llpc[kOrder];
  KLMR_lsp_win(w2.data(), 2 * Q, kOrder, ll, llpc);
  std::vector<float> exc, y;
  inverse(w2, llpc, exc);
  for (int k = 0; k < kMoved; ++k) {
    const float av = ll[k], bv = rl[k];
    const float d = psync ? (j->b_d * av - j->a_d * bv) * j->prev_e : av - bv;
    const float t = av - d / 3.0f;
    float ratio = t / av;
    if (dbg) std::printf("TGT %d %.3f %.3f %.3f %.3f\n", k, av, bv, t, ratio);
    ratio = clamp_ratio(ratio);
    if (std::isfinite(ratio)) ll[k] *= ratio;
  }
  const float gain = grain_gain(g2, resynth(exc, ll, y));
  if (dbg) std::printf("A %.3f\n", gain);
  if (gain != 0.0f) {
    for (int i = 0; i < Q; ++i) lw[s + i] *= KLMR_hanning(2 * Q, i);
    for (int i = Q; i < 2 * Q; ++i) lw[s + i] = 0.0f;
    for (int i = 0; i < 2 * Q; ++i) lw[s + i] += y[static_cast<size_t>(i)] * gain;
  }
}

}  // extern "C"
