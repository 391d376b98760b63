/* The time-domain method of the audio step: join decision, correlation
 * alignment, pitch-synchronous warps, overlap-add and the fades at the
 * utterance's ends. */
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
void fade_out(int16_t *buf, int32_t size, int32_t L) {
  if (L > size) L = size;
  if (L <= 1) return;
  for (int32_t i = 0; i < L; i++) {
    int16_t *p = &buf[size - L + i];
    *p = _audmgr_sat16((double)*p * hann(2.0 * L - 2.0, i));
  }
}

/* Warps the previous unit (the last w samples before W0) in place so that
 * its stretch rises from 1 to E; returns the new buffer size. */
int32_t warp_previous(int16_t *buf, int32_t W0, const KLMR_audmgr_join *jn) {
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
int64_t add_psync(int16_t *buf, int32_t at, const Source &src, int64_t base,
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
  if (n <= 1 || r <= 1) return 0;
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

void _audmgr_join_decide(const KLMR_dspctrl *ctrl, int32_t rate, int j, int contiguous,
                         const KLMR_audmgr_tkctx *prev, const KLMR_audmgr_tkctx *cur,
                         KLMR_audmgr_join *join) {
  memset(join, 0, sizeof *join);
  int32_t n, r;
  if (ctrl->overlap_time == 0.0f) {
    n = rate / 2000;
    r = 0;
  } else {
    n = (int32_t)(ctrl->overlap_time * (float)rate);
    r = (int32_t)((float)rate * ctrl->cc_range);
  }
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

int _add_audio2(KLMR_spurt *spurt, KLMR_audmgr *audmgr, KLMR_abuf *abuf, const char *recording,
                KLMR_audmgr_tkctx *prev, KLMR_audmgr_tkctx *cur, int contiguous, int32_t run_end,
                int32_t pad, int position, KLMR_audmgr_join *join) {
  int32_t rate = audmgr->srate > 0 ? audmgr->srate : 1;
  if (pad < 0) pad = 0;
  if (cur->len < 0) {
    cur->len = 0;
    cur->len1 = 0;
  }
  /* The decode: the unit and the rest of its run, unless a contiguous unit
   * finds its samples in the decode of its run. */
  KLMR_abuf *dec = spurt->decbuf;
  auto covers = [&](int64_t from, int64_t to) {
    int64_t R = spurt->dec_offset;
    return dec && dec->wav && from - R >= 0 && to - R <= dec->wav_sz;
  };
  if (!contiguous || !covers(cur->start, cur->end)) {
    int32_t upto = run_end > cur->end ? run_end : cur->end;
    if (!_audmgr_get_partialspt(spurt, audmgr, dec, recording, (int32_t)strlen(recording),
                                cur->start, upto - cur->start)) {
      /* An unknown recording contributes nothing audible. */
      KLMR_abuf_clear(dec);
      spurt->dec_offset = 0;
    }
  }
  Source src{dec ? dec->wav : NULL, dec ? dec->wav_sz : 0};
  int64_t base = (int64_t)cur->start - spurt->dec_offset; /* decode index of the unit start */
  int64_t before = base < src.size ? base : src.size;     /* source samples before it */
  if (before < 0 || !src.wav) before = 0;

  int32_t W0 = abuf->wav_sz;
  if (position != KLMR_UNIT_FIRST && join->type == KLMR_JOIN_PSYNC) {
    /* The warps need the whole previous unit in the buffer and the current
     * unit's last period in the decode; else overlap-add. */
    int64_t wz = (int64_t)((double)W0 + ((double)join->prev_z - (double)join->prev_w));
    if ((int32_t)join->prev_w > W0 || cur->pre_gap > before || join->overlap > wz) {
      int32_t n = rate / 2000;
      set_ola(join, n, 0, 0);
    }
  }
  if (join->type == KLMR_JOIN_OLA || join->type == KLMR_JOIN_OLA_CORR) {
    /* Overlaps and the correlation reach stay within the decoded source
     * and the buffer; an overlap of one sample is none. */
    int64_t n = join->overlap;
    if (n > before) n = before;
    if (n > W0) n = W0;
    if (n <= 1) n = 0;
    int64_t r = join->range;
    if (r > 2 * ((int64_t)W0 - n)) r = 2 * ((int64_t)W0 - n);
    if (r < 0) r = 0;
    join->overlap = join->fade_out = join->fade_in = (int32_t)n;
    join->range = (int32_t)r;
  }

  int64_t m = join->type == KLMR_JOIN_PSYNC
                  ? (int64_t)pad + (int64_t)(join->prev_z - join->prev_w + join->cur_z) + 5
                  : (int64_t)pad + cur->len;
  if (m < 0) m = 0;
  if ((int64_t)W0 + m > INT32_MAX || !KLMR_abuf_wav_extend(abuf, (int32_t)m)) return 0;
  int16_t *buf = abuf->wav;
  int64_t limit = (int64_t)W0 + m; /* nothing is written from here on */

  if (position == KLMR_UNIT_FIRST && pad > 0) {
    memset(buf + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)pad);
    abuf->wav_sz += pad;
  }
  int32_t unit_first = abuf->wav_sz; /* buffer index of the unit's first sample */

  if (position != KLMR_UNIT_FIRST && join->type == KLMR_JOIN_OLA_CORR) {
    /* Align the buffer's end with the source samples that the overlap-add
     * then adds: the buffer ends k samples earlier, the previous unit's
     * second half is k samples shorter. */
    int32_t k = _audmgr_best_lag(src.wav + base, buf + W0, join->overlap, join->range);
    abuf->wav_sz = W0 + k;
    prev->len += k;
    prev->dur2 += (float)k / (float)rate;
    unit_first = abuf->wav_sz;
  }

  if (position != KLMR_UNIT_FIRST && join->type == KLMR_JOIN_PSYNC) {
    abuf->wav_sz = warp_previous(buf, W0, join);
    fade_out(buf, abuf->wav_sz, join->fade_out);
    int32_t D = join->overlap;
    int32_t at = abuf->wav_sz - D;
    int64_t outputs = add_psync(buf, at, src, base - cur->pre_gap, join, limit - at);
    abuf->wav_sz = (int32_t)(at + outputs);
    unit_first = at + join->fade_in;
    prev->len = (int32_t)join->prev_z;
    prev->len1 = join->prev_wmid;
    prev->dur1 = (float)join->prev_wmid / (float)rate;
    prev->dur2 = (float)(prev->len - join->prev_wmid) / (float)rate;
    cur->len = (int32_t)(outputs - D);
    cur->len1 = join->fade_in + join->cur_wmid - D;
    cur->dur1 = (float)join->cur_wmid / (float)rate;
    cur->dur2 = (float)(cur->len - join->cur_wmid) / (float)rate;
  } else {
    fade_out(buf, abuf->wav_sz, join->fade_out);
    int32_t o = join->overlap, f = join->fade_in > 1 ? join->fade_in : 0;
    int32_t at = abuf->wav_sz - o;
    int64_t total = (int64_t)cur->len + o;
    if (at + total > limit) total = limit - at;
    for (int64_t i = 0; i < total; i++) {
      int32_t s = src(base - f + i);
      int16_t *p = &buf[at + i];
      if (i < f)
        *p = _audmgr_sat16((double)*p + (double)s * hann(2.0 * f - 2.0, (double)(i - f)));
      else
        *p = (int16_t)s;
    }
    abuf->wav_sz = (int32_t)(at + total);
  }

  if (position == KLMR_UNIT_LAST) {
    int32_t room = (int32_t)(limit - abuf->wav_sz);
    int32_t zeros = pad < room ? pad : room;
    if (zeros > 0) {
      memset(buf + abuf->wav_sz, 0, sizeof(int16_t) * (size_t)zeros);
      abuf->wav_sz += zeros;
    }
    /* The last unit's second half fades out linearly, to 1/m. */
    int32_t mlen = cur->len - cur->len1;
    int64_t from = (int64_t)abuf->wav_sz - zeros - mlen;
    if (from < 0) {
      mlen += (int32_t)from;
      from = 0;
    }
    for (int32_t i = 0; i < mlen; i++) {
      int16_t *p = &buf[from + i];
      *p = _audmgr_sat16((double)*p * (double)(mlen - i) / (double)mlen);
    }
  }
  if (position == KLMR_UNIT_FIRST) {
    /* The first unit's first half fades in linearly, from 0. */
    int32_t mlen = cur->len1;
    if (mlen > abuf->wav_sz - unit_first) mlen = abuf->wav_sz - unit_first;
    for (int32_t i = 0; i < mlen; i++) {
      int16_t *p = &buf[unit_first + i];
      *p = _audmgr_sat16((double)*p * (double)i / (double)mlen);
    }
  }
  return 1;
}

}  // extern "C"
