// The request manager's records: creation, emptying, growth of the span
// and contour-point arrays, name lookups and the debug listing.
#include "src/pmdreq/pmdmgr.h"

#include <stdio.h>
#include <string.h>

#include "src/pmdreq/pmd_private.h"
#include "src/voice/voice.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// Also the capacity that a clear goes back to when it gives span memory back, so the next growth
// starts from 2.
const int kSigtagStep = 2;
const int kPointStep = 4;
const int kSigtagKeep = 10;  // spans in use above which a clear gives memory back
const int kPointKeep = 20;   // points in use above which a clear gives memory back

const char *const kKindName[3] = {"Multiplier", "Relative", "Absolute"};

// An out-of-range kind prints as "Multiplier", the same fallback value_kind uses for texts it does
// not recognise.
const char *kind_name(int k) { return k >= 0 && k < 3 ? kKindName[k] : kKindName[0]; }

// Replaces *arr only on success and does not touch the recorded capacity, so the caller must raise
// that itself, and only after this returns true. Element counts go in; the byte sizes are worked
// out here.
template <typename T>
bool grow(T **arr, int old_cap, int new_cap) {
  T *p = static_cast<T *>(
      klux_realloc_zeroed(*arr, sizeof(T) * (size_t)old_cap, sizeof(T) * (size_t)new_cap));
  if (!p) return false;
  *arr = p;
  return true;
}

// Leaves no_points alone, so the caller has to reset it or install new arrays before anything
// indexes the points again.
void free_points(KLMR_pmdmgr *m) {
  KLUX_free(m->point_pos);
  KLUX_free(m->point_kind);
  KLUX_free(m->point_val);
  KLUX_free(m->point_factor);
  m->point_pos = NULL;
  m->point_kind = NULL;
  m->point_val = NULL;
  m->point_factor = NULL;
  m->point_cap = 0;
}

// 0 stands for "no such name", also for a missing dictionary or an empty name; element_id and
// attribute_id rely on it to try their second dictionary.
int dict_id(const KLUX_dict *d, const char *name) {
  if (!d || !name || !*name) return 0;
  return KLUX_dict_lookup_word(d, name, (int)strlen(name));
}

}  // namespace

namespace pmdreq {

// Empties the manager for reuse. Large arrays are swapped for small ones, with the new block
// obtained before the old one is freed, so running out of memory merely keeps the larger array.
// With 11 spans in use the capacity drops from 12 to 2; with 10 it stays at 10.
void _pmdgr_clear(KLMR_pmdmgr *m) {
  if (!m) return;
  if (m->no_sigtags > kSigtagKeep) {
    KLMR_pmdmgr_sigtag *fresh =
        static_cast<KLMR_pmdmgr_sigtag *>(KLUX_calloc(sizeof(KLMR_pmdmgr_sigtag), kSigtagStep));
    if (fresh) {
      KLUX_free(m->sigtags);
      m->sigtags = fresh;
      m->sigtag_cap = kSigtagStep;
    }
  }
  if (m->no_points > kPointKeep) {
    int32_t *pos = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), kPointStep));
    int32_t *kind = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), kPointStep));
    float *val = static_cast<float *>(KLUX_calloc(sizeof(float), kPointStep));
    float *fac = static_cast<float *>(KLUX_calloc(sizeof(float), kPointStep));
    // The four arrays share one capacity, so they are swapped together or not at all.
    if (pos && kind && val && fac) {
      free_points(m);
      m->point_pos = pos;
      m->point_kind = kind;
      m->point_val = val;
      m->point_factor = fac;
      m->point_cap = kPointStep;
    } else {
      KLUX_free(pos);
      KLUX_free(kind);
      KLUX_free(val);
      KLUX_free(fac);
    }
  }
  if (m->sigtags) memset(m->sigtags, 0, sizeof(*m->sigtags) * (size_t)m->sigtag_cap);
  if (m->point_cap > 0) {
    memset(m->point_pos, 0, sizeof(int32_t) * (size_t)m->point_cap);
    memset(m->point_kind, 0, sizeof(int32_t) * (size_t)m->point_cap);
    memset(m->point_val, 0, sizeof(float) * (size_t)m->point_cap);
    memset(m->point_factor, 0, sizeof(float) * (size_t)m->point_cap);
  }
  m->no_sigtags = 0;
  m->no_points = 0;
}

// Returns an index, or -1 without memory. Growth can move the array, so a pointer into sigtags
// must not be kept across this call.
int _pmdmgr_sigtag(KLMR_pmdmgr *m) {
  if (!m) return -1;
  if (m->no_sigtags == m->sigtag_cap) {
    if (!grow(&m->sigtags, m->sigtag_cap, m->sigtag_cap + kSigtagStep)) return -1;
    m->sigtag_cap += kSigtagStep;
  }
  int i = m->no_sigtags++;
  memset(&m->sigtags[i], 0, sizeof(m->sigtags[i]));
  return i;
}

// Points of all spans lie in the same arrays, and a span knows its own only as first_point plus a
// count. A span's points must therefore be added in one run, with no other span's points between
// them.
int _pmdmgr_add_contour_point(KLMR_pmdmgr *m, int s, int pos, int kind, float value) {
  if (!m || s < 0 || s >= m->no_sigtags) return 0;
  if (m->no_points == m->point_cap) {
    int cap = m->point_cap + kPointStep;
    // Each array grows on its own; a failure leaves the grown ones larger
    // than the recorded capacity, which is harmless.
    if (!grow(&m->point_pos, m->point_cap, cap) || !grow(&m->point_kind, m->point_cap, cap) ||
        !grow(&m->point_val, m->point_cap, cap) || !grow(&m->point_factor, m->point_cap, cap))
      return 0;
    m->point_cap = cap;
  }
  KLMR_pmdmgr_sigtag *st = &m->sigtags[s];
  int i = m->no_points++;
  // After read_contour resets the count, a repeated attribute starts a new run here; the earlier
  // points stay in the arrays, unreferenced, until a clear.
  if (st->no_points == 0) st->first_point = i;
  st->no_points++;
  m->point_pos[i] = pos;
  m->point_kind[i] = kind;
  m->point_val[i] = value;
  // Already final for a Multiplier; Relative and Absolute values still need converting.
  m->point_factor[i] = value;
  return 1;
}

// The voice's dictionary wins; the utterance's own is asked only when the voice gives 0. spurt
// must not be NULL.
int element_id(const KLMR_spurt *spurt, const char *name) {
  int id = dict_id(spurt->voice ? spurt->voice->xdict : NULL, name);
  return id ? id : dict_id(spurt->xdict, name);
}

int attribute_id(const KLMR_spurt *spurt, const char *name) {
  int id = dict_id(spurt->voice ? spurt->voice->adict : NULL, name);
  return id ? id : dict_id(spurt->adict, name);
}

// Value ids follow their name in atts, so k is the name's position and k + 1 the value's. With
// no_atts 4, k = 2 reads atts[3] and k = 3 gives "". The result is never NULL.
const char *slot_value(const KLMR_spurt *spurt, int k) {
  if (k < 0 || k + 1 >= spurt->no_atts) return "";
  const char *v = KLUX_dict_lookup_index(spurt->vdict, spurt->atts[k + 1]);
  return v ? v : "";
}

}  // namespace pmdreq

extern "C" {

// Zero counts equal zero capacities, so the first span or point added goes straight to growth.
KLMR_pmdmgr *KLMR_pmdmgr_new(void) {
  return static_cast<KLMR_pmdmgr *>(KLUX_calloc(sizeof(KLMR_pmdmgr), 1));
}

void KLMR_pmdmgr_delete(KLMR_pmdmgr *m) {
  if (!m) return;
  if (m->sigtag_cap) KLUX_free(m->sigtags);
  if (m->point_cap) free_points(m);
  KLUX_free(m);
}

// Contour values are printed as read, from point_val, while the F0, range and duration fields show
// factors once the span has been converted.
void TEMP_print_pmdmgr(KLMR_spurt *spurt) {
  if (!spurt || !spurt->pmdmgr) return;
  const KLMR_pmdmgr *m = spurt->pmdmgr;
  for (int i = 0; i < m->no_sigtags; i++) {
    const KLMR_pmdmgr_sigtag *s = &m->sigtags[i];
    printf("S:%d E:%d Amp:%.3f F0:%.3f F0Rng:%.3f Dur:%.3f Rate:%.3f\n", s->first, s->last,
           s->amplitude, s->f0, s->f0range, s->duration, s->rate);
    printf("FO_type: %s F0_range_type: %s\n\tContour:", kind_name(s->f0_kind),
           kind_name(s->f0range_kind));
    for (int k = 0; k < s->no_points; k++) {
      int p = s->first_point + k;
      if (p < 0 || p >= m->no_points) break;
      printf("%d %.3f %s, ", m->point_pos[p], m->point_val[p], kind_name(m->point_kind[p]));
    }
    printf("\n");
    printf("avf0:%.3f maxf0:%.3f minf0:%.3f duration:%.3f\n", s->mean_f0, s->max_f0, s->min_f0,
           s->sum_dur);
  }
}

}  // extern "C"
