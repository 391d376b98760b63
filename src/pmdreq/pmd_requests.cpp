// The request step: turns the phones newly complete after a lattice step
// into multipliers and request records of their transcription entries.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "src/audio/concat.h"
#include "src/pmdreq/pmd_private.h"
#include "src/search/lattice.h"
#include "src/utt/error.h"
#include "toolkit/dict.h"

namespace {

using namespace pmdreq;

// Selected F0 of an unvoiced phone, so that it takes part in the span's
// statistics and ratios.
const float kUnvoicedF0 = 99.99f;

float limit(float k, float lo, float hi) {
  if (k == 0.0f || isnan(k)) return 0.0f;
  if (k < lo) return lo;
  if (k > hi) return hi;
  return k;
}
float limit_factor(float k) { return limit(k, 0.3f, 3.0f); }
float limit_gain(float k) { return limit(k, 1e-6f, 10.0f); }

void log_error(KLMR_spurt *spurt, const char *msg) {
  KLMR_error_log(spurt->error, msg);
  spurt->error_type = 1;
}

int units_per_phone(const KLMR_spurt *spurt) { return spurt->units_per_phone > 0 ? spurt->units_per_phone : 0; }

// Phones whose audio is complete once column c has audio: diphone column c
// ends phone c - 1; on a voice with k units per phone column k(p + 1)
// ends phone p.
int phones_complete(const KLMR_spurt *spurt, int c) {
  int k = units_per_phone(spurt);
  int p = k > 0 ? c / k : c;
  if (p > spurt->no_phones) p = spurt->no_phones;
  return p < 0 ? 0 : p;
}

// The first column left unmarked when phones 0 .. h - 1 are handled
// (phones_complete of it is h).
int first_column(const KLMR_spurt *spurt, int h) {
  int k = units_per_phone(spurt);
  return k > 0 ? k * h : h;
}

// Phones from h on wait while a span still lacks audio: the smallest h
// (not below p0) that no span not yet applied crosses.
int hold_back(const KLMR_pmdmgr *m, int p0, int complete) {
  int h = complete;
  if (!m) return h;
  bool moved = true;
  while (moved) {
    moved = false;
    for (int i = 0; i < m->no_sigtags; i++) {
      const KLMR_pmdmgr_sigtag *s = &m->sigtags[i];
      if (!s->closed || s->applied || s->last < s->first) continue;
      if (s->first < h && s->last >= h) {
        h = s->first;
        moved = true;
      }
    }
  }
  return h < p0 ? p0 : h;
}

bool is_phone_entry(const KLMR_abuf_trans *e) { return e->type == KLMR_ABUF_PHONE; }

// Index of the first phone entry from index `from` on whose name is not
// exactly "sil" (skip_sil) or of the first phone entry; -1 when none.
int32_t first_phone_entry(const KLMR_abuf *abuf, int32_t from, bool skip_sil) {
  if (!abuf || from < 0) return -1;
  for (int32_t e = from; e < abuf->trans_sz; e++) {
    const KLMR_abuf_trans *tr = &abuf->trans[e];
    if (!is_phone_entry(tr)) continue;
    if (skip_sil && tr->name && strcmp(tr->name, "sil") == 0) continue;
    return e;
  }
  return -1;
}

// The next phone entry after e; -1 when none.
int32_t next_phone_entry(const KLMR_abuf *abuf, int32_t e) {
  for (int32_t k = e + 1; k < abuf->trans_sz; k++)
    if (is_phone_entry(&abuf->trans[k])) return k;
  return -1;
}

// Phone 0's entry: the first non-"sil" phone entry from where this
// utterance's audio began, so that an earlier utterance in the buffer is
// left alone; -1 when this utterance has no audio in the buffer.
int32_t utterance_phone0(const KLMR_spurt *spurt, const KLMR_abuf *abuf) {
  int32_t first = -1;
  if (!abuf || !KLMR_audmgr_spurt_begin(spurt, &first, NULL)) return -1;
  if (first < 0 || first > abuf->trans_sz) return -1;
  return first_phone_entry(abuf, first, true);
}

// Writes the requests of phones p0 .. p1 - 1, phone p0 at entry e.
void write_requests(const KLMR_spurt *spurt, KLMR_abuf *abuf, int32_t e, int p0, int p1) {
  for (int j = p0; j < p1 && e >= 0; j++, e = next_phone_entry(abuf, e)) {
    const KLMR_spurt_phone *ph = &spurt->phones[j];
    if (ph->dsp_dur == 0.0f && ph->dsp_f0a == 0.0f && ph->dsp_f0b == 0.0f && ph->dsp_amp == 0.0f)
      continue;
    KLMR_abuf_dspreq *r = abuf->trans[e].dspreq;
    if (!r || r->status == KLMR_ABUF_DSPREQ_DONE) continue;  // never re-armed
    r->status = KLMR_ABUF_DSPREQ_PENDING;
    r->unit_dur = ph->usel_dur;
    r->unit_f0_1 = ph->usel_f0a;
    r->unit_f0_2 = ph->usel_f0b;
    r->unit_energy = ph->usel_nrg;
    r->dur_mult = ph->dsp_dur;
    r->f0_mult_1 = ph->dsp_f0a;
    r->f0_mult_2 = ph->dsp_f0b;
    r->amp_mult = ph->dsp_amp;
  }
}

// Entry of phone p counted from phone 0's entry e0; -1 beyond the buffer.
int32_t entry_of_phone(const KLMR_abuf *abuf, int32_t e0, int p) {
  int32_t e = e0;
  for (int j = 0; j < p && e >= 0; j++) e = next_phone_entry(abuf, e);
  return e;
}

// Multipliers of phones p0 .. p1 - 1: unvoiced F0, forcing, the spans
// lying in the range, then the limits.
void make_multipliers(KLMR_spurt *spurt, int p0, int p1) {
  for (int j = p0; j < p1; j++) {
    KLMR_spurt_phone *ph = &spurt->phones[j];
    if (ph->usel_f0a == 0.0f) ph->usel_f0a = kUnvoicedF0;
    if (ph->usel_f0b == 0.0f) ph->usel_f0b = kUnvoicedF0;
    _pmod_apply_force(spurt, j);
  }
  if (p1 > p0) {
    _set_sigtag_f0dur(spurt, p0, p1 - 1);
    _set_sigtag_multipliers(spurt, p0, p1 - 1);
    _set_dsp_targets(spurt, p0, p1 - 1);
  }
  for (int j = p0; j < p1; j++) {
    KLMR_spurt_phone *ph = &spurt->phones[j];
    ph->dsp_dur = limit_factor(ph->dsp_dur);
    ph->dsp_f0a = limit_factor(ph->dsp_f0a);
    ph->dsp_f0b = limit_factor(ph->dsp_f0b);
    ph->dsp_amp = limit_gain(ph->dsp_amp);
  }
}

}  // namespace

extern "C" {

int KLMR_pmdmgr_set_requests(KLMR_spurt *spurt, int t, KLMR_abuf *abuf) {
  if (!spurt || !spurt->ltcmgr || !spurt->voice) return 0;
  if (spurt->status != KLMR_SPURT_LTC_START && spurt->status != KLMR_SPURT_LTC_END) {
    log_error(spurt, "PMOD: spurt status error, expects KLMR_SPURT_LTC_START or KLMR_SPURT_LTC_END\n");
    return 0;
  }
  const int n = spurt->no_phones;
  const int k = units_per_phone(spurt);
  const int last_column = k > 0 ? k * n + 1 : n;
  if (t < 0 || t > last_column) {
    log_error(spurt, "PMOD: lattice error, invalid timestep\n");
    return 0;
  }
  KLMR_ltc *col = KLMR_ltcmgr_get_ltc(spurt, t);
  if (!col || col->status != KLMR_LTC_STATUS_AUDIO) return 0;
  int i = t;
  while (i > 0) {
    KLMR_ltc *c = KLMR_ltcmgr_get_ltc(spurt, i - 1);
    if (c && c->status == KLMR_LTC_STATUS_PMOD) break;
    i--;
  }
  if (t == 0) return 0;

  const int p0 = phones_complete(spurt, i);
  const int h = hold_back(spurt->pmdmgr, p0, phones_complete(spurt, t));
  if (h <= p0) return 1;  // nothing new, or everything new waits for its span

  make_multipliers(spurt, p0, h);
  for (int c = i; c < first_column(spurt, h); c++) {
    KLMR_ltc *cc = KLMR_ltcmgr_get_ltc(spurt, c);
    if (cc && cc->status == KLMR_LTC_STATUS_AUDIO) cc->status = KLMR_LTC_STATUS_PMOD;
  }
  const int32_t e0 = utterance_phone0(spurt, abuf);
  if (e0 >= 0) write_requests(spurt, abuf, entry_of_phone(abuf, e0, p0), p0, h);
  return 1;
}

int KLMR_pmdmgr_set_requests_hts(KLMR_spurt *spurt, KLMR_abuf *abuf) {
  if (!spurt || !spurt->voice) return 0;
  const int n = spurt->no_phones;
  // Every call works out all phones afresh, so a repeated call gives the
  // same requests.
  for (int j = 0; j < n; j++) {
    KLMR_spurt_phone *ph = &spurt->phones[j];
    ph->dsp_dur = ph->dsp_f0a = ph->dsp_f0b = ph->dsp_amp = 0.0f;
  }
  if (KLMR_pmdmgr *m = spurt->pmdmgr) {
    for (int s = 0; s < m->no_sigtags; s++) {
      KLMR_pmdmgr_sigtag *st = &m->sigtags[s];
      st->applied = 0;
      st->mean_f0 = st->max_f0 = st->min_f0 = st->sum_dur = 0.0f;
      st->no_f0 = 0;
    }
  }
  make_multipliers(spurt, 0, n);
  if (abuf && n > 0) write_requests(spurt, abuf, first_phone_entry(abuf, 0, false), 0, n);
  return 1;
}

void KLMR_pmod_set_library(KLMR_spurt *spurt, KLMR_abuf *abuf) {
  if (!spurt || !spurt->pmdmgr || !abuf) return;
  int32_t first = -1;
  if (!KLMR_audmgr_spurt_begin(spurt, &first, NULL) || first < 0) return;
  const KLMR_pmdmgr *m = spurt->pmdmgr;
  for (int s = 0; s < m->no_sigtags; s++) {
    const KLMR_pmdmgr_sigtag *st = &m->sigtags[s];
    if (!(st->rate > 0.0f) && !(st->amplitude > 0.0f)) continue;
    for (int32_t e = first; e < abuf->trans_sz; e++) {
      KLMR_abuf_trans *tr = &abuf->trans[e];
      if (!is_phone_entry(tr) || !tr->dspreq) continue;
      KLMR_abuf_dspreq *r = tr->dspreq;
      if (r->status == KLMR_ABUF_DSPREQ_DONE) continue;
      if (st->rate > 0.0f) {
        r->dur_mult = limit_factor(st->rate);
        r->status = KLMR_ABUF_DSPREQ_PENDING;
      }
      if (st->amplitude > 0.0f) {
        r->amp_mult = limit_gain(st->amplitude);
        r->status = KLMR_ABUF_DSPREQ_PENDING;
      }
    }
  }
}

void TEMP_print_pmod(KLMR_spurt *spurt) {
  if (!spurt) return;
  printf("phone, start-end, targets, search, dsp\n");
  for (int j = 0; j < spurt->no_phones; j++) {
    const KLMR_spurt_phone *p = &spurt->phones[j];
    const char *name = KLUX_dict_lookup_index(spurt->pdict, p->pidx);
    printf("%s %.3f %.3f | %.3f %.3f %.3f %.3f | %.3f %.3f %.3f %.3f | %.3f %.3f %.3f %.3f | %.3f %.3f\n",
           name ? name : "-", p->start, p->end, p->dur, p->f0h1, p->f0h2, p->lognrg, p->usel_dur,
           p->usel_f0a, p->usel_f0b, p->usel_nrg, p->dsp_dur, p->dsp_f0a, p->dsp_f0b, p->dsp_amp,
           p->usel_f0a * p->dsp_f0a, p->usel_f0b * p->dsp_f0b);
  }
}

}  // extern "C"
