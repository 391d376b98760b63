// Span arithmetic: statistics of a span's selected units, conversion of its
// "sig" values into factors, and the per-phone multipliers they give.
//
// A span takes part when it is closed, not yet applied and meets the range
// a..b of phones handled; the request step hands in ranges that hold every
// such span whole, so each span is counted, converted and applied once.
#include <math.h>

#include "src/pmdreq/pmd_private.h"

namespace {

using namespace pmdreq;

bool takes_part(const KLMR_pmdmgr_sigtag *s, int a, int b) {
  return s->closed && !s->applied && s->last >= s->first && s->first <= b && s->last >= a;
}

// The span's phones that the utterance holds (a malformed span never
// reaches outside them).
bool clip(const KLMR_spurt *spurt, const KLMR_pmdmgr_sigtag *s, int a, int b, int *lo, int *hi) {
  *lo = a > s->first ? a : s->first;
  *hi = b < s->last ? b : s->last;
  if (*lo < 0) *lo = 0;
  if (*hi > spurt->no_phones - 1) *hi = spurt->no_phones - 1;
  return *lo <= *hi;
}

void count_f0(KLMR_pmdmgr_sigtag *s, float v) {
  if (v == 0.0f) return;
  s->no_f0++;
  if (v > s->max_f0) s->max_f0 = v;
  if (v < s->min_f0 || s->no_f0 == 1) s->min_f0 = v;
}

// Relative: (v + m) / m; Absolute: v / m; Multiplier: v.  *ok := false
// when a Relative or Absolute value meets a mean that is not above 0.
float convert(int kind, float v, float m, bool *ok) {
  if (kind == KLMR_PMD_MULTIPLIER) return v;
  if (!(m > 0.0f)) {
    *ok = false;
    return 0.0f;
  }
  return kind == KLMR_PMD_RELATIVE ? (v + m) / m : v / m;
}

void apply_contour(KLMR_spurt *spurt, const KLMR_pmdmgr *m, const KLMR_pmdmgr_sigtag *s) {
  const int halves = 2 * (s->last - s->first + 1);
  _set_dsp_f0s(spurt, s->first, s->last, 0, 1.0f);
  int prev_pos = 0;
  float prev_val = 1.0f;
  for (int k = 0; k < s->no_points; k++) {
    int i = s->first_point + k;
    if (i < 0 || i >= m->no_points) break;
    int p = m->point_pos[i];
    float v = m->point_factor[i];
    _set_dsp_f0s(spurt, s->first, s->last, p, v);
    if (p - prev_pos > 1) {
      float step = (v - prev_val) / (float)(p - prev_pos);
      float x = prev_val;
      for (int h = prev_pos + 1; h < p; h++) {
        x += step;
        _set_dsp_f0s(spurt, s->first, s->last, h, x);
      }
    }
    prev_pos = p;
    prev_val = v;
  }
  // Back to no change at the last half-phone.
  if (prev_pos < halves - 2) {
    for (int h = prev_pos + 1; h < halves; h++) {
      float x = prev_val + (1.0f - prev_val) * (float)(h - prev_pos) / (float)(halves - 1 - prev_pos);
      _set_dsp_f0s(spurt, s->first, s->last, h, x);
    }
  }
}

}  // namespace

namespace pmdreq {

bool is_change(float x) { return x > 0.0f && (x < 0.99f || x > 1.01f); }

void apply_factor(float *k, float x) { *k = *k > 0.0f ? *k * x : x; }

void _set_dsp_f0s(KLMR_spurt *spurt, int first, int last, int h, float v) {
  if (h < 0) return;
  int j = first + h / 2;
  if (j < first || j > last || j < 0 || j >= spurt->no_phones) return;
  KLMR_spurt_phone *ph = &spurt->phones[j];
  apply_factor(h % 2 == 0 ? &ph->dsp_f0a : &ph->dsp_f0b, v);
}

void _set_sigtag_f0dur(KLMR_spurt *spurt, int a, int b) {
  KLMR_pmdmgr *m = spurt->pmdmgr;
  if (!m) return;
  for (int i = 0; i < m->no_sigtags; i++) {
    KLMR_pmdmgr_sigtag *s = &m->sigtags[i];
    if (!takes_part(s, a, b)) continue;
    int lo, hi;
    bool any = clip(spurt, s, a, b, &lo, &hi);
    s->range_first = a > s->first ? a : s->first;
    s->range_last = b < s->last ? b : s->last;
    if (!any) continue;
    double sum = (double)s->mean_f0 * s->no_f0;
    for (int j = lo; j <= hi; j++) {
      const KLMR_spurt_phone *ph = &spurt->phones[j];
      s->sum_dur += ph->usel_dur;
      sum += ph->usel_f0a;
      sum += ph->usel_f0b;
      count_f0(s, ph->usel_f0a);
      count_f0(s, ph->usel_f0b);
    }
    if (s->no_f0 > 0) s->mean_f0 = (float)(sum / s->no_f0);
  }
}

void _set_sigtag_multipliers(KLMR_spurt *spurt, int a, int b) {
  KLMR_pmdmgr *m = spurt->pmdmgr;
  if (!m) return;
  for (int i = 0; i < m->no_sigtags; i++) {
    KLMR_pmdmgr_sigtag *s = &m->sigtags[i];
    if (!takes_part(s, a, b)) continue;
    const float mean = s->mean_f0;
    const float range = s->max_f0 - s->min_f0;
    // Always from the raw values, so converting twice gives the same.
    s->duration = s->raw_duration != 0.0f ? s->sum_dur / s->raw_duration : 0.0f;
    bool ok = true;
    s->f0 = s->raw_f0 != 0.0f ? convert(s->f0_kind, s->raw_f0, mean, &ok) : 0.0f;
    if (s->f0range_kind == KLMR_PMD_MULTIPLIER) {
      s->f0range = s->raw_f0range;
    } else if (s->raw_f0range != 0.0f && range != 0.0f) {
      s->f0range = s->f0range_kind == KLMR_PMD_RELATIVE ? (s->raw_f0range + range) / range
                                                         : s->raw_f0range / range;
    } else {
      s->f0range = 0.0f;
    }
    bool contour_ok = true;
    for (int k = 0; k < s->no_points; k++) {
      int p = s->first_point + k;
      if (p < 0 || p >= m->no_points) break;
      m->point_factor[p] = convert(m->point_kind[p], m->point_val[p], mean, &contour_ok);
    }
    s->contour_off = contour_ok ? 0 : 1;
  }
}

void _set_dsp_targets(KLMR_spurt *spurt, int a, int b) {
  KLMR_pmdmgr *m = spurt->pmdmgr;
  if (!m) return;
  for (int i = 0; i < m->no_sigtags; i++) {
    KLMR_pmdmgr_sigtag *s = &m->sigtags[i];
    if (!takes_part(s, a, b)) continue;
    s->applied = 1;
    int lo, hi;
    bool any = clip(spurt, s, a, b, &lo, &hi);
    if (any) {
      if (is_change(s->duration)) {
        for (int j = lo; j <= hi; j++) spurt->phones[j].dsp_dur = s->duration;
      } else if (is_change(s->rate)) {
        for (int j = lo; j <= hi; j++) apply_factor(&spurt->phones[j].dsp_dur, s->rate);
      }
      if (is_change(s->amplitude))
        for (int j = lo; j <= hi; j++) apply_factor(&spurt->phones[j].dsp_amp, s->amplitude);
    }
    if (s->no_points > 0) {
      // The contour addresses the whole span; "f0" and "f0range" are not
      // used beside it.
      if (!s->contour_off) apply_contour(spurt, m, s);
      continue;
    }
    if (!any) continue;
    const float mean = s->mean_f0;
    if (is_change(s->f0)) {
      for (int j = lo; j <= hi; j++) {
        KLMR_spurt_phone *ph = &spurt->phones[j];
        // The phone's F0 moves by (f0 - 1) x mean.
        if (ph->usel_f0a != 0.0f)
          apply_factor(&ph->dsp_f0a, (ph->usel_f0a + s->f0 * mean - mean) / ph->usel_f0a);
        if (ph->usel_f0b != 0.0f)
          apply_factor(&ph->dsp_f0b, (ph->usel_f0b + s->f0 * mean - mean) / ph->usel_f0b);
      }
    }
    if (is_change(s->f0range)) {
      const float r = s->f0range;
      for (int j = lo; j <= hi; j++) {
        KLMR_spurt_phone *ph = &spurt->phones[j];
        // The phone's F0 as already multiplied moves away from the mean by r.
        if (ph->dsp_f0a == 0.0f) ph->dsp_f0a = 1.0f;
        if (ph->dsp_f0b == 0.0f) ph->dsp_f0b = 1.0f;
        if (ph->usel_f0a != 0.0f)
          ph->dsp_f0a = ((ph->usel_f0a * ph->dsp_f0a - mean) * r + mean) / ph->usel_f0a;
        if (ph->usel_f0b != 0.0f)
          ph->dsp_f0b = ((ph->usel_f0b * ph->dsp_f0b - mean) * r + mean) / ph->usel_f0b;
      }
    }
  }
}

}  // namespace pmdreq
