// The request step over lattice steps: spans rendered over several
// columns, repeated steps, earlier utterances and library clips in the
// buffer, half-phone voices, refusals and the all-phones form.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/support/pmdreq_fixture.h"

namespace {

// Checks that requests come out the same however the lattice columns are divided into steps, and
// that nothing outside the current utterance is altered. Most comparisons take a run handled in a
// single step as reference and set other schedules, a shared buffer, half-phone units or the
// all-phones call against it. A step first renders audio up to its column and then asks for
// requests; tests that must change something in between call render and the request function
// separately. A column's state moves from AUDIO to PMOD once its phone is handled, which is how
// the tests see what is still waiting.
std::string utt(const std::string &body) { return "<spurt id=\"u\">" + body + "</spurt>"; }

// Several kinds of span: a shifted, re-timed span over words 1-2, a
// contour with a gain over words 2-3 nested inside a wider range change,
// forcing on word 5.
const char *kBody =
    "w0 <sig f0=\"+20\" duration=\"0.3\">w1 w2</sig> "
    "<sig f0range=\"1.5\" rate=\"1.2\">w3 <sig amplitude=\"2\" f0contour=\"0 1.2 60 0.9\">w4 w5</sig></sig> "
    "<usel f0_force=\"x\" dur_force=\"s\">w6</usel> w7";
// Thirteen phones in all. The first span covers phones 2 to 4, the range span 5 to 9 with the
// inner one on 7 to 9, and the forced word is phones 10 and 11.
const std::vector<int> kPhones = {2, 2, 1, 2, 2, 1, 2, 1};

// Every fourth phone has a first F0 of 0, which puts an unvoiced unit into the first span (3), the
// nested spans (7) and the forced word (11).
PmdUnit unit_of(int j) {
  return {0.05f + 0.01f * (j % 5), (j % 4 == 3) ? 0.0f : 90.0f + 7.0f * j, 95.0f + 5.0f * j, 0.1f * j};
}

// Every phone gets a target, but only the forced word uses it. Phone 10 lasts 0.05 s against 0.08,
// a ratio of 0.625 that soft forcing holds at 0.9; its first F0 ratio is 120 / 160 = 0.75. The
// second F0 target of 0 asks for nothing.
void setup(PmdUtt &u) {
  for (int j = 0; j < u.n; j++) {
    u.set_unit(j, unit_of(j));
    u.set_target(j, 0.08f, 120.0f, 0.0f);
  }
}

// Compares with exact equality, not a tolerance: the way the work is split into steps must not
// change even the rounding of a result.
void expect_same(const std::vector<KLMR_abuf_dspreq> &a, const std::vector<KLMR_abuf_dspreq> &b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t j = 0; j < a.size(); j++) {
    SCOPED_TRACE("phone " + std::to_string(j) + ": " + pmd_describe(a[j]) + " vs " + pmd_describe(b[j]));
    EXPECT_EQ(a[j].status, b[j].status);
    EXPECT_EQ(a[j].dur_mult, b[j].dur_mult);
    EXPECT_EQ(a[j].f0_mult_1, b[j].f0_mult_1);
    EXPECT_EQ(a[j].f0_mult_2, b[j].f0_mult_2);
    EXPECT_EQ(a[j].amp_mult, b[j].amp_mult);
    EXPECT_EQ(a[j].unit_dur, b[j].unit_dur);
    EXPECT_EQ(a[j].unit_f0_1, b[j].unit_f0_1);
    EXPECT_EQ(a[j].unit_f0_2, b[j].unit_f0_2);
    EXPECT_EQ(a[j].unit_energy, b[j].unit_energy);
  }
}

int pending(const std::vector<KLMR_abuf_dspreq> &r) {
  int k = 0;
  for (const KLMR_abuf_dspreq &q : r) k += q.status == KLMR_ABUF_DSPREQ_PENDING;
  return k;
}

// Gives the reference for the other tests. At the last column every phone has audio, so no span
// has to wait.
std::vector<KLMR_abuf_dspreq> in_one_call(int units_per_phone) {
  PmdUtt u(units_per_phone, utt(kBody), kPhones);
  setup(u);
  EXPECT_EQ(u.step(u.last_column()), 1);
  return u.requests();
}

// ---------------------------------------------------------------- columns

TEST(RequestColumns, SpanOverSeveralColumnsGivesTheSameRequests) {
  const std::vector<KLMR_abuf_dspreq> one = in_one_call(0);
  // Phones 2 to 11 lie under a span or forcing, ten in all. The bound keeps the comparisons below
  // from passing on empty requests.
  EXPECT_GT(pending(one), 8);
  // Column t completes phone t - 1, so these steps cut the text at awkward places: 3 and 4 fall
  // inside the first span, 6 and 7 inside the range span before its inner one begins, and 11
  // between the two forced phones.
  const std::vector<std::vector<int>> schedules = {
      {3, 13}, {2, 6, 13}, {4, 7, 11, 13}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}};
  for (const std::vector<int> &steps : schedules) {
    SCOPED_TRACE("steps ending at " + std::to_string(steps.size()));
    PmdUtt u(0, utt(kBody), kPhones);
    setup(u);
    ASSERT_EQ(u.last_column(), 13);
    for (int t : steps) EXPECT_EQ(u.step(t), 1) << t;
    expect_same(u.requests(), one);
  }
}

// Phones of a span wait until the whole span has audio; so do the phones
// after them.
TEST(RequestColumns, SpanWaitsForItsLastPhone) {
  PmdUtt u(0, utt("w0 <sig rate=\"2\">w1 w2</sig> w3"), {2, 2, 2, 2});
  ASSERT_EQ(u.step(3), 1);  // phones 0-2 have audio, the span is 2-5
  EXPECT_EQ(u.column_state(0), KLMR_LTC_STATUS_PMOD);
  EXPECT_EQ(u.column_state(1), KLMR_LTC_STATUS_PMOD);
  EXPECT_EQ(u.column_state(2), KLMR_LTC_STATUS_AUDIO);
  EXPECT_EQ(u.column_state(3), KLMR_LTC_STATUS_AUDIO);
  EXPECT_EQ(u.requests()[2].status, 0);
  // The span is not marked applied while it waits, so a later step can still take it up as a
  // whole.
  EXPECT_EQ(u.spurt->pmdmgr->sigtags[0].applied, 0);
  ASSERT_EQ(u.step(5), 1);  // still one phone short
  EXPECT_EQ(u.column_state(2), KLMR_LTC_STATUS_AUDIO);
  ASSERT_EQ(u.step(6), 1);
  for (int t = 0; t < 6; t++) EXPECT_EQ(u.column_state(t), KLMR_LTC_STATUS_PMOD) << t;
  std::vector<KLMR_abuf_dspreq> r = u.requests();
  for (int j = 0; j < 6; j++) EXPECT_EQ(r[j].status, j >= 2 ? 1 : 0) << j;
  for (int j = 2; j < 6; j++) EXPECT_FLOAT_EQ(r[j].dur_mult, 2.0f) << j;
}

TEST(RequestColumns, SecondStepForTheSameColumnChangesNothing) {
  // Column 5 completes phones 0 to 4, so the first span is done and the others wait; column 13
  // completes everything. A repeat is checked in both situations.
  for (int t : {5, 13}) {
    PmdUtt u(0, utt(kBody), kPhones);
    setup(u);
    ASSERT_EQ(u.step(t), 1);
    // Everything the step may write is copied first: phones, spans, contour factors, request
    // records and column states. Gains multiply in, so a repeat that applied the inner span again
    // would turn its 2 into 4.
    std::vector<KLMR_spurt_phone> phones(u.spurt->phones, u.spurt->phones + u.n);
    KLMR_pmdmgr *m = u.spurt->pmdmgr;
    std::vector<KLMR_pmdmgr_sigtag> spans(m->sigtags, m->sigtags + m->no_sigtags);
    std::vector<float> factors(m->point_factor, m->point_factor + m->no_points);
    std::vector<KLMR_abuf_dspreq> before = u.requests();
    std::vector<int> states;
    for (int c = 0; c <= u.last_column(); c++) states.push_back(u.column_state(c));

    // Called directly instead of through step, so that no audio is rendered between the two calls.
    EXPECT_EQ(KLMR_pmdmgr_set_requests(u.spurt, t, u.abuf), 1) << t;
    EXPECT_EQ(memcmp(phones.data(), u.spurt->phones, sizeof(KLMR_spurt_phone) * u.n), 0);
    EXPECT_EQ(memcmp(spans.data(), m->sigtags, sizeof(KLMR_pmdmgr_sigtag) * spans.size()), 0);
    EXPECT_EQ(memcmp(factors.data(), m->point_factor, sizeof(float) * factors.size()), 0);
    std::vector<KLMR_abuf_dspreq> after = u.requests();
    EXPECT_EQ(memcmp(before.data(), after.data(), sizeof(KLMR_abuf_dspreq) * before.size()), 0);
    for (int c = 0; c <= u.last_column(); c++) EXPECT_EQ(u.column_state(c), states[c]) << c;
  }
}

TEST(RequestColumns, NothingAskedMovesColumnsAndTouchesNoRecord) {
  // A lone "-" switches forcing off, so the tag is present but asks for nothing.
  PmdUtt u(0, utt("w0 w1 <usel f0_force=\"-\">w2</usel>"), {2, 1, 2});
  EXPECT_EQ(u.step(2), 1);
  EXPECT_EQ(u.step(5), 1);
  for (int c = 0; c < 5; c++) EXPECT_EQ(u.column_state(c), KLMR_LTC_STATUS_PMOD) << c;
  for (const KLMR_abuf_dspreq &r : u.requests()) {
    EXPECT_EQ(r.status, 0);
    // The unit's measurements are filled in only along with a request, so 0 shows that the record
    // was not written.
    EXPECT_EQ(r.unit_dur, 0.0f);
  }
}

// ---------------------------------------------------------------- the buffer

TEST(RequestBuffer, EarlierUtteranceIsLeftAlone) {
  const std::vector<KLMR_abuf_dspreq> alone = in_one_call(0);
  KLMR_abuf *abuf = KLMR_abuf_new(16000);
  {
    // The earlier utterance, its requests done but one (still pending).
    PmdUtt a(0, utt(kBody), kPhones, abuf);
    setup(a);
    ASSERT_EQ(a.step(a.last_column()), 1);
    for (int e : a.entry) abuf->trans[e].dspreq->status = KLMR_ABUF_DSPREQ_DONE;
    // Phone 3's record stays pending on purpose: the second utterance must skip it because of
    // where it lies in the buffer, not because it is done.
    abuf->trans[a.entry[3]].dspreq->status = KLMR_ABUF_DSPREQ_PENDING;
  }
  const int earlier = abuf->trans_sz;
  std::vector<KLMR_abuf_dspreq> before;
  for (int e = 0; e < earlier; e++)
    if (abuf->trans[e].dspreq) before.push_back(*abuf->trans[e].dspreq);
  {
    PmdUtt b(0, utt(kBody), kPhones, abuf);
    setup(b);
    // Two steps make the second utterance find its own first entry again when the buffer has
    // grown.
    ASSERT_EQ(b.step(6), 1);
    ASSERT_EQ(b.step(b.last_column()), 1);
    EXPECT_EQ(b.first_entry, earlier);
    expect_same(b.requests(), alone);
  }
  std::vector<KLMR_abuf_dspreq> after;
  for (int e = 0; e < earlier; e++)
    if (abuf->trans[e].dspreq) after.push_back(*abuf->trans[e].dspreq);
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(memcmp(before.data(), after.data(), sizeof(KLMR_abuf_dspreq) * before.size()), 0);
  // The test created this buffer and passed it to both utterances, so it deletes it itself, after
  // they have gone out of scope.
  KLMR_abuf_delete(abuf);
}

TEST(RequestBuffer, DoneEntryIsNeverRearmed) {
  PmdUtt u(0, utt("<sig rate=\"2\">w0 w1</sig>"), {1, 1});
  // Rendering without the request call leaves room to mark a record as done before the step sees
  // it.
  u.render(u.last_column());
  KLMR_abuf_dspreq *done = u.abuf->trans[u.entry[1]].dspreq;
  done->status = KLMR_ABUF_DSPREQ_DONE;
  // A value that a rate of 2 would not produce, so any overwriting shows.
  done->dur_mult = 0.5f;
  ASSERT_EQ(KLMR_pmdmgr_set_requests(u.spurt, u.last_column(), u.abuf), 1);
  EXPECT_EQ(done->status, KLMR_ABUF_DSPREQ_DONE);
  EXPECT_EQ(done->dur_mult, 0.5f);
  EXPECT_EQ(u.requests()[0].status, KLMR_ABUF_DSPREQ_PENDING);
}

// Leading "sil" entries of this utterance are not phones; without the
// record of where its audio began no request is written.
TEST(RequestBuffer, PhoneZeroIsTheFirstNonSilenceEntry) {
  PmdUtt u(0, utt("<sig amplitude=\"3\">w0 w1</sig>"), {1, 1});
  u.begin_audio();
  // begin_audio has already added one "sil", so two silences and a word entry now stand before
  // phone 0 and all have to be passed over.
  KLMR_abuf_trans_append(u.abuf, "sil", 3, KLMR_ABUF_PHONE, 0.1f, 0.2f, 0.0f);
  KLMR_abuf_trans_append(u.abuf, "w0", 2, KLMR_ABUF_WORD, 0.2f, -1.0f, 0.0f);
  ASSERT_EQ(u.step(u.last_column()), 1);
  for (const KLMR_abuf_dspreq &r : u.requests()) EXPECT_FLOAT_EQ(r.amp_mult, 3.0f);
  EXPECT_EQ(u.abuf->trans[u.first_entry].dspreq->status, 0);
  EXPECT_EQ(u.abuf->trans[u.first_entry + 1].dspreq->status, 0);

  PmdUtt v(0, utt("<sig amplitude=\"3\">w0 w1</sig>"), {1, 1});
  v.render(v.last_column());
  // Cleared only after rendering, so the phone entries exist and just the record of their start is
  // gone. The call still succeeds.
  v.spurt->audio_begin_set = 0;
  ASSERT_EQ(KLMR_pmdmgr_set_requests(v.spurt, v.last_column(), v.abuf), 1);
  for (const KLMR_abuf_dspreq &r : v.requests()) EXPECT_EQ(r.status, 0);
  EXPECT_FLOAT_EQ(v.spurt->phones[0].dsp_amp, 3.0f);  // the phones still have their multipliers
}

TEST(RequestBuffer, PhonesBeyondTheBufferGetNoRequest) {
  PmdUtt u(0, utt("<sig amplitude=\"3\">w0 w1 w2</sig>"), {1, 1, 1});
  u.render(2);  // entries for phones 0 and 1 only
  // Marks every column as having audio, so the call at the last column is accepted although phone
  // 2 has no entry in the buffer.
  for (int c = 0; c <= u.last_column(); c++) u.spurt->ltcmgr->ltc[c].status = KLMR_LTC_STATUS_AUDIO;
  const int entries = u.abuf->trans_sz;
  ASSERT_EQ(KLMR_pmdmgr_set_requests(u.spurt, u.last_column(), u.abuf), 1);
  EXPECT_EQ(u.abuf->trans_sz, entries);
  for (const KLMR_abuf_dspreq &r : u.requests()) EXPECT_FLOAT_EQ(r.amp_mult, 3.0f);
}

TEST(RequestBuffer, LibraryClipTouchesOnlyItsOwnEntries) {
  KLMR_abuf *abuf = KLMR_abuf_new(16000);
  // An earlier utterance: one entry done, one without request.
  KLMR_abuf_trans_append(abuf, "a 2", 3, KLMR_ABUF_PHONE, 0.0f, 0.1f, 0.05f);
  // These two entries sit at indices 0 and 1, ahead of the clip's own, and have to come through
  // both library calls as they are.
  KLMR_abuf_trans_append(abuf, "b 2", 3, KLMR_ABUF_PHONE, 0.1f, 0.2f, 0.15f);
  abuf->trans[0].dspreq->status = KLMR_ABUF_DSPREQ_DONE;
  abuf->trans[0].dspreq->dur_mult = 0.7f;
  {
    PmdUtt u(0, utt("<sig rate=\"5\" amplitude=\"20\">w0</sig> <sig amplitude=\"0.5\">w1</sig>"), {1, 1},
             abuf);
    // No record yet (columns before the clip): nothing happens.
    KLMR_pmod_set_library(u.spurt, abuf);
    EXPECT_EQ(abuf->trans[1].dspreq->status, 0);
    // The clip: a silence, two phones and a word, one of them already done.
    u.begin_audio();
    KLMR_abuf_trans_append(abuf, "x", 1, KLMR_ABUF_PHONE, 0.3f, 0.4f, 0.35f);
    KLMR_abuf_trans_append(abuf, "clip", 4, KLMR_ABUF_WORD, 0.3f, 0.5f, 0.4f);
    // The clip now holds "sil" at index 2, "x" at 3, the word at 4 and "y" at 5.
    KLMR_abuf_trans_append(abuf, "y", 1, KLMR_ABUF_PHONE, 0.4f, 0.5f, 0.45f);
    abuf->trans[5].dspreq->status = KLMR_ABUF_DSPREQ_DONE;
    // A clip has no selected units, so the spans' settings go to its phone entries as a whole,
    // silence included. Of the two amplitudes, 20 and 0.5, the later one wins; the rate comes from
    // the first span, the only one to give it.
    KLMR_pmod_set_library(u.spurt, abuf);
  }
  EXPECT_EQ(abuf->trans[0].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
  EXPECT_FLOAT_EQ(abuf->trans[0].dspreq->dur_mult, 0.7f);
  EXPECT_EQ(abuf->trans[1].dspreq->status, 0);
  EXPECT_EQ(abuf->trans[1].dspreq->amp_mult, 0.0f);
  for (int e : {2, 3}) {  // the clip's "sil" and "x"
    const KLMR_abuf_dspreq *r = abuf->trans[e].dspreq;
    EXPECT_EQ(r->status, KLMR_ABUF_DSPREQ_PENDING) << e;
    EXPECT_FLOAT_EQ(r->dur_mult, 3.0f) << e;   // rate 5, limited
    EXPECT_FLOAT_EQ(r->amp_mult, 0.5f) << e;   // the last span's amplitude
  }
  EXPECT_EQ(abuf->trans[5].dspreq->status, KLMR_ABUF_DSPREQ_DONE);
  EXPECT_EQ(abuf->trans[5].dspreq->dur_mult, 0.0f);
  KLMR_abuf_delete(abuf);
}

TEST(RequestBuffer, LibraryClipGainIsLimited) {
  KLMR_abuf *abuf = KLMR_abuf_new(16000);
  {
    PmdUtt u(0, utt("<sig amplitude=\"20\" rate=\"0.1\">w0</sig>"), {1}, abuf);
    u.begin_audio();
    KLMR_pmod_set_library(u.spurt, abuf);
  }
  // The buffer was empty, so entry 0 is the silence added by begin_audio. The gain of 20 stops at
  // 10 and the rate of 0.1 at 0.3.
  EXPECT_FLOAT_EQ(abuf->trans[0].dspreq->amp_mult, 10.0f);
  EXPECT_FLOAT_EQ(abuf->trans[0].dspreq->dur_mult, 0.3f);
  KLMR_abuf_delete(abuf);
}

// ---------------------------------------------------------------- half-phone voices

TEST(RequestHalfPhone, PhoneIsCompleteAtItsSecondHalf) {
  PmdUtt u(2, utt("w0 <usel dur_force=\"x\">w1</usel> w2"), {1, 1, 1});
  u.set_target(1, 0.05f, 0.0f, 0.0f);
  // With two units to a phone, phone j has columns 2j and 2j + 1 and is complete at column 2j + 2.
  // Three phones end at column 7.
  ASSERT_EQ(u.last_column(), 7);
  ASSERT_EQ(u.step(1), 1);  // phone 0's first half: nothing complete
  EXPECT_EQ(u.column_state(0), KLMR_LTC_STATUS_AUDIO);
  ASSERT_EQ(u.step(2), 1);  // phone 0 complete
  EXPECT_EQ(u.column_state(0), KLMR_LTC_STATUS_PMOD);
  // Both columns of a phone move together, once its second half has audio.
  EXPECT_EQ(u.column_state(1), KLMR_LTC_STATUS_PMOD);
  EXPECT_EQ(u.column_state(2), KLMR_LTC_STATUS_AUDIO);
  ASSERT_EQ(u.step(3), 1);
  EXPECT_EQ(u.column_state(2), KLMR_LTC_STATUS_AUDIO);
  ASSERT_EQ(u.step(4), 1);  // phone 1 complete
  ASSERT_EQ((int)u.entry.size(), 2);
  EXPECT_EQ(u.requests()[1].status, KLMR_ABUF_DSPREQ_PENDING);
  ASSERT_EQ(u.step(7), 1);  // the last column
  ASSERT_EQ((int)u.entry.size(), 3);
  for (int c = 0; c < 6; c++) EXPECT_EQ(u.column_state(c), KLMR_LTC_STATUS_PMOD) << c;
  // Cleared so that the error seen below is known to come from this call. Column 8 is one past the
  // last.
  u.spurt->error_type = 0;
  EXPECT_EQ(KLMR_pmdmgr_set_requests(u.spurt, 8, u.abuf), 0);
  EXPECT_EQ(u.spurt->error_type, 1);
}

TEST(RequestHalfPhone, SameRequestsAsADiphoneVoice) {
  const std::vector<KLMR_abuf_dspreq> diphone = in_one_call(0);
  expect_same(in_one_call(2), diphone);
  PmdUtt u(2, utt(kBody), kPhones);
  setup(u);
  // Steps 3, 9 and 15 stop halfway through a phone. Step 20 completes phone 9, where the range
  // span and its inner span both end.
  for (int t : {3, 8, 9, 15, 20, u.last_column()}) EXPECT_EQ(u.step(t), 1) << t;
  expect_same(u.requests(), diphone);
}

// ---------------------------------------------------------------- refusals

TEST(RequestRefusals, StatusStepAndColumn) {
  PmdUtt u(0, utt("<sig rate=\"2\">w0 w1</sig>"), {1, 1});
  // Only rendered, so all columns are at AUDIO and any that a refused call moved would show.
  u.render(2);
  struct Case {
    int status, t;
    const char *msg;  // nullptr: silent
    int result;
  };
  const Case cases[] = {
      {KLMR_SPURT_FEAT_END, 2, "PMOD: spurt status error, expects KLMR_SPURT_LTC_START or KLMR_SPURT_LTC_END\n", 0},
      {KLMR_SPURT_LTC_START, -1, "PMOD: lattice error, invalid timestep\n", 0},
      {KLMR_SPURT_LTC_START, 3, "PMOD: lattice error, invalid timestep\n", 0},
      {KLMR_SPURT_LTC_START, 0, nullptr, 0},
  };
  // Error text and type are reset for each case, since the text is compared as a whole. Column 0
  // is valid but completes no phone, so that call returns 0 without a message.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    KLMR_buf_clear(u.spurt->error);
    u.spurt->error_type = 0;
    u.spurt->status = c.status;
    EXPECT_EQ(KLMR_pmdmgr_set_requests(u.spurt, c.t, u.abuf), c.result);
    EXPECT_EQ(std::string(KLMR_buf_get(u.spurt->error)), c.msg ? c.msg : "");
    EXPECT_EQ(u.spurt->error_type, c.msg ? 1 : 0);
    for (int col = 0; col <= 2; col++) EXPECT_EQ(u.column_state(col), KLMR_LTC_STATUS_AUDIO);
  }
  u.spurt->status = KLMR_SPURT_LTC_END;
  // The status is acceptable now, but the requested column has no audio yet, which is refused as
  // well.
  u.spurt->ltcmgr->ltc[2].status = KLMR_LTC_STATUS_NOMINEE;
  EXPECT_EQ(KLMR_pmdmgr_set_requests(u.spurt, 2, u.abuf), 0);
  EXPECT_EQ(u.column_state(0), KLMR_LTC_STATUS_AUDIO);
  EXPECT_EQ(KLMR_pmdmgr_set_requests(nullptr, 2, u.abuf), 0);
  u.spurt->ltcmgr->ltc[2].status = KLMR_LTC_STATUS_AUDIO;
  // With the column restored the same call succeeds, so the refusals before it left nothing behind
  // that blocks a later request.
  EXPECT_EQ(KLMR_pmdmgr_set_requests(u.spurt, 2, u.abuf), 1);
  EXPECT_FLOAT_EQ(u.requests()[1].dur_mult, 2.0f);
}

// ---------------------------------------------------------------- all phones at once

TEST(RequestAllPhones, SameAsTheLatticeStepsAndRepeatable) {
  const std::vector<KLMR_abuf_dspreq> steps = in_one_call(0);
  PmdUtt u(0, utt(kBody), kPhones);
  setup(u);
  u.leading_sil = false;  // the buffer of an outside engine: its first phone entry is phone 0
  u.render(u.last_column());
  // This form takes no column and handles all phones at once, so the audio must already be
  // complete.
  ASSERT_EQ(KLMR_pmdmgr_set_requests_hts(u.spurt, u.abuf), 1);
  expect_same(u.requests(), steps);
  ASSERT_EQ(KLMR_pmdmgr_set_requests_hts(u.spurt, u.abuf), 1);
  expect_same(u.requests(), steps);
  // The all-phones form leaves the lattice alone: the columns stay at AUDIO where the stepwise
  // form would have moved them to PMOD.
  for (int c = 0; c <= u.last_column(); c++) EXPECT_EQ(u.column_state(c), KLMR_LTC_STATUS_AUDIO);
  EXPECT_EQ(KLMR_pmdmgr_set_requests_hts(nullptr, u.abuf), 0);
}

TEST(RequestDebug, PhoneListing) {
  PmdUtt u(0, utt("<sig amplitude=\"2\">w0</sig>"), {1});
  u.set_unit(0, {0.1f, 100.0f, 110.0f, 0.5f});
  u.step(1);
  // Capturing starts after the step, so only the listing itself is compared.
  testing::internal::CaptureStdout();
  TEMP_print_pmod(u.spurt);
  std::string out = testing::internal::GetCapturedStdout();
  // The gain of 2 is the last number of the dsp group; the three before it are 0 because the span
  // asks for neither tempo nor F0.
  EXPECT_EQ(out,
            "phone, start-end, targets, search, dsp\n"
            "a 0.000 0.000 | 0.000 0.000 0.000 0.000 | 0.100 100.000 110.000 0.500 | 0.000 0.000 0.000 2.000 "
            "| 0.000 0.000\n");
}

}  // namespace
