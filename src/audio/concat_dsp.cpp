/* Sample arithmetic of the time-domain joins: the join decision, the
 * correlation alignment, the pitch-synchronous warps and the fades.  Pure
 * functions over sample arrays (no decoder, no buffer growth). */
#include <math.h>
#include <string.h>

#include <vector>

#include "src/audio/concat_private.h"

namespace {

const double kTwoPi = 6.283185307179586;

/* 0.5 + 0.5 cos(2 pi i / N): 1 at i = 0, 0 at i = +-N/2. */
double hann(double N, double i) { return 0.5 + 0.5 * cos(kTwoPi * i / N); }

float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

/* Decoded source sample i (index into the decode buffer); 0 outside it. */
struct Source {
  const int16_t *wav;
  int32_t size;
  int32_t operator()(int64_t i) const {
    return (wav && i >= 0 && i < size) ? wav[i] : 0;
  }
};

/* Linear interpolation at position y of a source read from base, as the
 * warps use it: no interpolation from index limit - 1 on. */
int32_t interp(const Source &src, int64_t base, double y, int64_t limit) {
  int64_t iy = (int64_t)floor(y);
  int32_t s0 = src(base + iy);
  if (iy >= limit - 1) return s0;
  int32_t s1 = src(base + iy + 1);
  return s0 + (int32_t)((double)(s1 - s0) * (y - (double)iy) + 0.5);
}

/* An overlap-add join of n samples within range r. */
void set_ola(KLMR_audmgr_join *join, int32_t n, int32_t r, int correlate) {
  int32_t type = correlate ? KLMR_JOIN_OLA_CORR : KLMR_JOIN_OLA;
  memset(join, 0, sizeof *join);
  join->type = type;
  join->overlap = join->fade_out = join->fade_in = n;
  join->range = r;
}

void set_psync(const KLMR_dspctrl *ctrl, int32_t a, int32_t b, const KLMR_audmgr_tkctx *prev,
               const KLMR_audmgr_tkctx *cur, KLMR_audmgr_join *jn) {
  float D = (float)(a + b) / 2.0f;
  jn->type = KLMR_JOIN_PSYNC;
  jn->overlap = (int32_t)D;
  jn->range = 0;
  float w = (float)prev->len;
  float E = clampf((float)((double)D / b), ctrl->min_stretch, ctrl->max_stretch);
  float W = (float)(((double)E - 1.0) / w);
  float Z = (float)((double)W / 2.0 * w * w + w);
  double h = prev->len1;
  double d = (double)w - b;
  jn->prev_w = w;
  jn->prev_z = Z;
  jn->prev_s = 1.0f;
  jn->prev_e = E;
  jn->prev_slope = W;
  jn->prev_wmid = (int32_t)((double)W / 2.0 * h * h + h);
  jn->fade_out = (int32_t)((double)Z - ((double)W / 2.0 * d * d + d));
  jn->b_d = (float)((double)b / D);
  float J = (float)(a + cur->len);
  float K = clampf((float)((double)D / a), ctrl->min_stretch, ctrl->max_stretch);
  float v = (float)((1.0 - K) / J);
  jn->cur_j = J;
  jn->cur_z = (float)((double)v / 2.0 * J * J + (double)K * J);
  jn->cur_k = K;
  jn->cur_e = 1.0f;
  jn->cur_slope = v;
  jn->fade_in = (int32_t)((double)v / 2.0 * a * a + (double)K * a);
  double g = (double)a + cur->len1;
  jn->cur_wmid = (int32_t)(((double)v / 2.0 * g * g + (double)K * g) - jn->fade_in);
  jn->a_d = (float)((double)a / D);
}

/* Multiplies the last L samples of the buffer by the falling half of a
 * Hanning window; L <= 1 is no fade. */
void fade_out_impl(int16_t *buf, int32_t size, int32_t L) {
  if (L > size) L = size;
  if (L <= 1) return;
  for (int32_t i = 0; i < L; i++) {
    int16_t *p = &buf[size - L + i];
    *p = _audmgr_sat16((double)*p * hann(2.0 * L - 2.0, i));
  }
}

/* Warps the previous unit (the last w samples before W0) in place so that
 * its stretch rises from 1 to E; returns the new buffer size. */
int32_t warp_prev_impl(int16_t *buf, int32_t W0, const KLMR_audmgr_join *jn) {
  int32_t w = (int32_t)jn->prev_w;
  std::vector<int16_t> s(buf + W0 - w, buf + W0);
  Source src{s.data(), w};
  double Wd = jn->prev_slope;
  int16_t *out = buf + (W0 - w);
  for (int64_t o = 0; (double)o < (double)jn->prev_z; o++) {
    double x = Wd == 0.0 ? (double)o : (sqrt(1.0 + 2.0 * Wd * (double)o) - 1.0) / Wd;
    if (!(x >= 0.0)) x = 0.0;
    if (x > w - 1) x = w - 1;
    out[o] = _audmgr_sat16(interp(src, 0, x, w));
  }
  return (int32_t)((double)W0 + ((double)jn->prev_z - (double)jn->prev_w));
}

/* Adds the current unit of a pitch-synchronous join: read from its pre
 * pitchmark (base), warped from stretch K back to 1, overlapping the
 * buffer by int(D) samples with a rising Hanning fade over the first f
 * outputs.  Returns the number of outputs written (at most cap). */
int64_t add_psync_impl(int16_t *buf, int32_t at, const Source &src, int64_t base,
                  const KLMR_audmgr_join *jn, int64_t cap) {
  double K = jn->cur_k, v = jn->cur_slope;
  int64_t J = (int64_t)jn->cur_j;
  int32_t f = jn->fade_in > 1 ? jn->fade_in : 0;
  int64_t o = 0;
  for (; o < cap; o++) {
    double y;
    if (v == 0.0) {
      y = (double)o;
    } else {
      double q = K * K + 2.0 * v * (double)o;
      y = q > 0.0 ? (sqrt(q) - K) / v : (double)J;
    }
    if (!(y >= 0.0)) y = 0.0;
    int64_t iy = (int64_t)floor(y);
    int32_t sample = interp(src, base, y, J);
    int16_t *p = &buf[at + o];
    if (o < f)
      *p = _audmgr_sat16((double)*p + (double)sample * hann(2.0 * f - 2.0, (double)(o - f)));
    else
      *p = _audmgr_sat16(sample);
    if (iy >= J - 1) return o + 1;
  }
  return o;
}

}  // namespace

extern "C" {

int16_t _audmgr_sat16(double x) {
  if (!(x == x)) return 0;
  if (x >= 32767.0) return 32767;
  if (x <= -32768.0) return -32768;
  return (int16_t)(int32_t)x; /* truncation toward zero */
}

int32_t _audmgr_best_lag(const int16_t *src, const int16_t *out, int32_t n, int32_t r) {
  if (!src || !out || n <= 1 || r <= 1) return 0;
  double best = -1e9;
  int32_t lag = 0;
  for (int32_t k = -(r / 2); k <= 0; k++) {
    double score = 0.0;
    for (int32_t i = 0; i < n; i++) {
      double wgt = 1.0 - hann((double)(n - 1), (double)(i - n + 1));
      score += (double)src[i - n] * (double)out[k - n + i] / n * wgt;
    }
    if (score > best) {
      best = score;
      lag = k;
    }
  }
  return lag;
}

void _audmgr_overlap_range(const KLMR_dspctrl *ctrl, int32_t rate, int32_t *n, int32_t *r) {
  if (ctrl->overlap_time == 0.0f) {
    *n = rate / 2000;
    *r = 0;
  } else {
    *n = (int32_t)(ctrl->overlap_time * (float)rate);
    *r = (int32_t)((float)rate * ctrl->cc_range);
  }
}

void _audmgr_join_decide(const KLMR_dspctrl *ctrl, int32_t rate, int j, int contiguous,
                         const KLMR_audmgr_tkctx *prev, const KLMR_audmgr_tkctx *cur,
                         KLMR_audmgr_join *join) {
  memset(join, 0, sizeof *join);
  int32_t n, r;
  _audmgr_overlap_range(ctrl, rate, &n, &r);
  if (n < 0) n = 0;
  if (r < 0) r = 0;
  if (j == 0 || contiguous || (ctrl->join_mode != 0 && ctrl->join_mode != 2)) return;
  int32_t b = prev->post_gap, a = cur->pre_gap;
  /* Both sides voiced with gaps below 20 ms: pitch-synchronous (the
   * previous unit must have samples to warp). */
  if (ctrl->join_mode == 0 && a > 0 && b > 0 && a < rate / 50 && b < rate / 50 && prev->len > 0 &&
      a + cur->len > 0) {
    set_psync(ctrl, a, b, prev, cur, join);
    return;
  }
  if (cur->start < n + r) {
    if (cur->start < n) {
      n = cur->start > 0 ? cur->start : 0;
      r = 0;
    } else {
      r = cur->start - n;
    }
  }
  set_ola(join, n, r, ctrl->overlap_time != 0.0f);
}

void _audmgr_fade_out(int16_t *buf, int32_t size, int32_t L) { fade_out_impl(buf, size, L); }

int32_t _audmgr_warp_prev(int16_t *buf, int32_t W0, const KLMR_audmgr_join *join) {
  return warp_prev_impl(buf, W0, join);
}

int64_t _audmgr_add_psync(int16_t *buf, int32_t at, const int16_t *src, int32_t src_size,
                          int64_t base, const KLMR_audmgr_join *join, int64_t cap) {
  Source s{src, src_size};
  return add_psync_impl(buf, at, s, base, join, cap);
}

void _audmgr_set_ola(KLMR_audmgr_join *join, int32_t n, int32_t r, int correlate) {
  set_ola(join, n, r, correlate);
}

}  // extern "C"
