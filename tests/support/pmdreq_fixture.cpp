/*
 * Stands in for the search and audio steps, so that the request step can be run column by column
 * on known values. The constructor parses the text, adds phones and puts a hand-made lattice in
 * the utterance. After that, step calls render, which marks columns as having audio and appends
 * finished phones to the buffer, and then makes the requests. The running time and the count of
 * appended phones carry over between calls, so columns are meant to go forward.
 */
#include "tests/support/pmdreq_fixture.h"

#include <stdio.h>
#include <string.h>

#include "src/voice/voice.h"
#include "tests/support/spurt_fixture.h"

PmdUtt::PmdUtt(int units_per_phone, const std::string &xml, const std::vector<int> &phones,
               KLMR_abuf *shared) {
  voice = spurt_test_voice(units_per_phone);
  spurt = KLMR_spurt_new(voice);
  KLMR_spurt_clear(spurt);
  KLMR_spurt_parse(spurt, xml.c_str(), (int)xml.size());
  for (int w = 0; w < spurt->no_words && w < (int)phones.size(); w++) {
    spurt->words[w].phone_first = spurt->no_phones;
    spurt->words[w].phone_no = phones[w];
    // Phone ids run from 1 to 8 and start over, counted across the whole utterance and not within
    // a word.
    for (int k = 0; k < phones[w]; k++) spurt_test_add_phone(spurt, w, 1 + (spurt->no_phones % 8));
  }
  spurt_test_count_units(spurt);
  n = spurt->no_phones;
  for (int j = 0; j < n; j++) set_unit(j, {0.1f, 100.0f, 100.0f, 1.0f});
  KLMR_pmdmgr_set_sigtags(spurt);
  spurt->status = KLMR_SPURT_LTC_START;

  // Three half-phone phones give 2 * 3 + 2 = 8 columns; three diphone phones give 3 + 1 = 4.
  int cols = units_per_phone > 0 ? units_per_phone * n + 2 : n + 1;
  columns_.assign((size_t)cols, KLMR_ltc{});
  for (KLMR_ltc &c : columns_) c.status = KLMR_LTC_STATUS_NOMINEE;
  lattice_.ltc = columns_.data();
  lattice_.no_ltc = cols;
  lattice_.ltc_cap = cols;
  saved_ltcmgr_ = spurt->ltcmgr;
  spurt->ltcmgr = &lattice_;

  own_abuf_ = shared == nullptr;
  abuf = shared ? shared : KLMR_abuf_new(16000);
  // In a shared buffer the new phones continue from the end time of its last entry.
  if (abuf->trans_sz > 0) time_ = abuf->trans[abuf->trans_sz - 1].end;
}

PmdUtt::~PmdUtt() {
  // The utterance gets its own manager back before it is deleted, because lattice_ is a member of
  // this object and must not be freed with it.
  spurt->ltcmgr = saved_ltcmgr_;
  KLMR_spurt_delete(spurt);
  KLMR_voice_delete(voice);
  if (own_abuf_) KLMR_abuf_delete(abuf);
}

void PmdUtt::set_unit(int j, PmdUnit u) {
  KLMR_spurt_phone *p = &spurt->phones[j];
  p->usel_dur = u.dur;
  p->usel_f0a = u.f0a;
  p->usel_f0b = u.f0b;
  p->usel_nrg = u.nrg;
}

void PmdUtt::set_target(int j, float dur, float f0a, float f0b) {
  KLMR_spurt_phone *p = &spurt->phones[j];
  p->dur = dur;
  p->f0h1 = f0a;
  p->f0h2 = f0b;
}

void PmdUtt::begin_audio() {
  spurt->audio_begin_set = 1;
  spurt->audio_begin_trans = abuf->trans_sz;
  spurt->audio_begin_wav = abuf->wav_sz;
  // Noted before the pause is appended, so the leading "sil" counts as part of this utterance.
  first_entry = abuf->trans_sz;
  if (!leading_sil) return;
  KLMR_abuf_trans_append(abuf, "sil", 3, KLMR_ABUF_PHONE, time_, time_ + 0.1f, 0.0f);
  time_ += 0.1f;
}

int PmdUtt::last_column() const { return (int)columns_.size() - 1; }

void PmdUtt::render(int c) {
  if (first_entry < 0) begin_audio();
  for (int k = 0; k <= c && k < (int)columns_.size(); k++)
    if (columns_[k].status < KLMR_LTC_STATUS_AUDIO) columns_[k].status = KLMR_LTC_STATUS_AUDIO;
  int k = spurt->units_per_phone;
  // With two units per phone, column 5 completes 5 / 2 = 2 phones and column 6 completes 3. The
  // limit below covers the closing columns.
  int complete = k > 0 ? c / k : c;
  if (complete > n) complete = n;
  for (; appended_ < complete; appended_++) {
    const KLMR_spurt_phone *p = &spurt->phones[appended_];
    char name[8];
    snprintf(name, sizeof name, "%c 2", 'a' + appended_ % 8);
    entry.push_back(abuf->trans_sz);
    KLMR_abuf_trans_append(abuf, name, 3, KLMR_ABUF_PHONE, time_, time_ + p->usel_dur,
                           time_ + p->usel_dur / 2);
    time_ += p->usel_dur;
  }
}

int PmdUtt::step(int c) {
  render(c);
  return KLMR_pmdmgr_set_requests(spurt, c, abuf);
}

std::vector<KLMR_abuf_dspreq> PmdUtt::requests() const {
  std::vector<KLMR_abuf_dspreq> out;
  // Each record is copied, so the result keeps its values when later steps change the buffer.
  for (int e : entry) out.push_back(*abuf->trans[e].dspreq);
  return out;
}

int PmdUtt::column_state(int c) const { return columns_[(size_t)c].status; }

std::string pmd_describe(const KLMR_abuf_dspreq &r) {
  char buf[160];
  snprintf(buf, sizeof buf, "status %d dur %.4f f0 %.4f/%.4f amp %.4g", r.status, r.dur_mult,
           r.f0_mult_1, r.f0_mult_2, r.amp_mult);
  return buf;
}
