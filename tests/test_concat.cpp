// The audio step on the raw test voice, over lattices whose nominees the
// tests fix by hand: bit-exact contiguous runs, pads, fades, joins, done
// counts, rendering order and refusals.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/abuf_library.h"
#include "src/audio/audmgr.h"
#include "src/audio/concat.h"
#include "src/features/features.h"
#include "src/front/aphone.h"
#include "src/front/spurt_pron.h"
#include "src/front/syl.h"
#include "src/search/lattice.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "support/test_voice.h"

namespace {

const int kRate = 16000;

double hann(double N, double i) { return 0.5 + 0.5 * cos(2.0 * M_PI * i / N); }

/* 16-bit value of a computed sample: truncated, saturated. */
int16_t sat(double x) {
  if (x >= 32767.0) return 32767;
  if (x <= -32768.0) return -32768;
  return (int16_t)(int32_t)x;
}

TestVoice *raw_voice() {
  static TestVoice *tv = tv_build(TvOptions());
  return tv;
}

/* A unit of a recording, in samples. */
struct Unit {
  std::string rec;
  int start, mid, end;
  int pre_pm = 0, post_pm = 0;
};

/* An utterance with its words' phones and a lattice whose columns the
 * test fixes by hand.  The utterance's own lattice manager is put back
 * before it is freed. */
class Lattice {
 public:
  Lattice(KLMR_voice *v, const char *words, const char *attrs = "") : v_(v) {
    s_ = KLMR_spurt_new(v);
    std::string xml = std::string("<spurt ") + attrs + ">" + words + "</spurt>";
    KLMR_spurt_parse(s_, xml.c_str(), (int)xml.size());
    for (int i = 0; i < KLMR_spurt_no_words(s_); i++) {
      const char *w = KLMR_spurt_word(s_, i);
      for (int k = 0; k < kTvNumWords; k++)
        if (!strcmp(kTvWords[k].text, w))
          KLMR_set_pronunciation(s_, i, kTvWords[k].pron, (int)strlen(kTvWords[k].pron), 3);
    }
    KLMR_voice_aphone_apply_all(s_);
    KLMR_syl_max_onset(s_);
    s_->pre_pau = 0.3f;
    s_->pst_pau = 0.25f;
    int n = KLMR_spurt_no_units(s_);
    if (n < 1) n = 1;
    cols_.assign(n, KLMR_ltc());
    rows_.assign(n, std::vector<int32_t>(KLMR_featmgr_width(v), 0));
    memset(&lm_, 0, sizeof lm_);
    lm_.ltc = cols_.data();
    lm_.no_ltc = n;
    lm_.ltc_cap = n;
    auto off = [&](const char *f) { return KLMR_feat_featstr(v, f, (int)strlen(f))->offset; };
    lm_.srcs = off("srcs");
    lm_.srcm = off("srcm");
    lm_.srce = off("srce");
    lm_.vce_p1 = off("vce_p1");
    lm_.vce_p2 = off("vce_p2");
    lm_.sptid = off("sptid");
    lm_.f0dh1 = off("f0dh1");
    lm_.f0dh2 = off("f0dh2");
    lm_.nrgp1 = off("nrgp1");
    lm_.src_prec = 5;
    lm_.src_pow = 100000;
    lm_.src_scale = 1e-5f;
    saved_ = s_->ltcmgr;
    s_->ltcmgr = &lm_;
    if (KLMR_spurt_no_phones(s_) > 0) KLMR_spurt_overide_status(s_, KLMR_SPURT_LTC_START);
  }
  ~Lattice() {
    s_->ltcmgr = saved_;
    KLMR_spurt_delete(s_);
  }
  KLMR_spurt *spurt() { return s_; }
  int columns() const { return (int)cols_.size(); }
  KLMR_ltc &col(int j) { return cols_[j]; }

  /* Fixes column j on the unit (its token row made here). */
  void fix(int j, const Unit &u, float f0 = 0.0f, float nrg = 4.5f) {
    std::vector<int32_t> &r = rows_[j];
    auto item = [&](const char *f) { return KLMR_feat_featstr(v_, f, (int)strlen(f)); };
    auto put = [&](const char *f, int sample) {
      r[item(f)->offset] = sample ? KLMR_feat_ext2int_float(item(f), (float)((sample + 0.5) / kRate)) : 0;
    };
    put("srcs", u.start);
    put("srcm", u.mid);
    put("srce", u.end);
    put("vce_p1", u.pre_pm);
    put("vce_p2", u.post_pm);
    KLMR_feat *sp = item("sptid");
    int id = KLMR_feat_ext2int_dict(sp, u.rec.c_str());
    if (id == 0) id = KLUX_dict_add_entry(sp->dict, u.rec.c_str(), (int)u.rec.size());
    r[sp->offset] = id;
    r[item("f0dh1")->offset] = KLMR_feat_ext2int_float(item("f0dh1"), f0);
    r[item("f0dh2")->offset] = KLMR_feat_ext2int_float(item("f0dh2"), f0 + 10.0f);
    r[item("nrgp1")->offset] = KLMR_feat_ext2int_float(item("nrgp1"), nrg);
    cols_[j].nominee.row = r.data();
    cols_[j].status = KLMR_LTC_STATUS_NOMINEE;
  }
  /* Sets a fixed-point feature of column j's row. */
  void set(int j, const char *feature, float value) {
    KLMR_feat *f = KLMR_feat_featstr(v_, feature, (int)strlen(feature));
    ASSERT_NE(f, nullptr) << feature;
    rows_[j][f->offset] = KLMR_feat_ext2int_float(f, value);
  }
  void fix_without_row(int j) {
    cols_[j].nominee.row = nullptr;
    cols_[j].status = KLMR_LTC_STATUS_NOMINEE;
  }

 private:
  KLMR_voice *v_;
  KLMR_spurt *s_;
  KLMR_ltcmgr lm_;
  KLMR_ltcmgr *saved_;
  std::vector<KLMR_ltc> cols_;
  std::vector<std::vector<int32_t>> rows_;
};

struct AbufDel {
  void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using Abuf = std::unique_ptr<KLMR_abuf, AbufDel>;

const std::vector<int16_t> &wav_of(const char *rec) { return tv_recording(raw_voice(), rec)->wav; }

/* The diphone units of a recording: middle of one phone to the middle of
 * the next, silences included. */
std::vector<Unit> units_of(const char *name) {
  const TvRecording *rec = tv_recording(raw_voice(), name);
  std::vector<Unit> out;
  auto mid = [&](size_t i) { return (rec->segs[i].start + rec->segs[i].end) / 2; };
  for (size_t i = 0; i + 1 < rec->segs.size(); i++)
    out.push_back({name, mid(i), rec->segs[i + 1].start, mid(i + 1)});
  return out;
}

std::vector<int16_t> samples(const KLMR_abuf *a) { return std::vector<int16_t>(a->wav, a->wav + a->wav_sz); }

/* ------------------------------------------------------------------ */

TEST(Concat, ContiguousUnitsReproduceTheirRecordingBitExactly) {
  TestVoice *tv = raw_voice();
  ASSERT_NE(tv, nullptr);
  const TvRecording &rec = tv->recs[3];
  Lattice lat(tv->voice, rec.text.c_str());
  std::vector<Unit> units = units_of(rec.name.c_str());
  ASSERT_EQ((int)units.size(), lat.columns());
  Abuf ab(KLMR_abuf_new(kRate));
  for (int j = 0; j < lat.columns(); j++) {
    lat.fix(j, units[j]);
    EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), j, ab.get()), 1) << j;
  }
  EXPECT_EQ(KLMR_spurt_error_type(lat.spurt()), 0);
  const Unit &first = units.front(), &last = units.back();
  int pad0 = (int)(0.3f * kRate) + first.start - first.mid;
  int pad1 = (int)(0.25f * kRate) + last.mid - last.end;
  ASSERT_GT(pad0, 0);
  ASSERT_GT(pad1, 0);
  std::vector<int16_t> want(pad0, 0);
  for (int i = first.start; i < last.end; i++) want.push_back(rec.wav[i]);
  // The first unit's first half fades in from 0, the last one's second half
  // out to 1/m.
  int m0 = first.mid - first.start;
  for (int i = 0; i < m0; i++) want[pad0 + i] = sat((double)want[pad0 + i] * i / m0);
  int m1 = last.end - last.mid, at = (int)want.size() - m1;
  for (int i = 0; i < m1; i++) want[at + i] = sat((double)want[at + i] * (m1 - i) / m1);
  want.insert(want.end(), pad1, 0);
  ASSERT_EQ(ab->wav_sz, (int)want.size());
  EXPECT_EQ(samples(ab.get()), want);
  // Between the fades every sample is the recording's own.
  for (int i = first.mid; i < last.mid; i++) ASSERT_EQ(ab->wav[pad0 + i - first.start], rec.wav[i]);
  EXPECT_EQ(ab->wav_done, ab->wav_sz);
  for (int j = 0; j < lat.columns(); j++) EXPECT_EQ(lat.col(j).status, KLMR_LTC_STATUS_AUDIO);
}

/* On a coded voice, where a decode's samples depend on the frame it
 * starts from, a run of contiguous units gives the same samples whether
 * its columns come one per call, after pipe breaks, or all in one call.
 * Units of the longer recordings lie past the decoder's preroll, so a
 * decode begun at one of them starts from another frame. */
TEST(Concat, ContiguousRunsOfACodedVoiceDoNotDependOnTheBatches) {
  for (int codec : {1, 8}) {
    SCOPED_TRACE(codec);
    TvOptions o;
    o.codec = codec;
    std::unique_ptr<TestVoice> tv(tv_build(o));
    ASSERT_NE(tv, nullptr);
    for (const TvRecording &r : tv->recs) {
    const TvRecording *rec = &r;
    SCOPED_TRACE(rec->name);
    std::vector<Unit> units;
    auto mid = [&](size_t i) { return (rec->segs[i].start + rec->segs[i].end) / 2; };
    for (size_t i = 0; i + 1 < rec->segs.size(); i++)
      units.push_back({rec->name, mid(i), rec->segs[i + 1].start, mid(i + 1)});
    enum { kAtOnce, kPerColumn, kPerColumnWithBreaks };
    std::vector<int16_t> out[3];
    for (int way : {kAtOnce, kPerColumn, kPerColumnWithBreaks}) {
      Lattice lat(tv->voice, rec->text.c_str());
      ASSERT_EQ((int)units.size(), lat.columns());
      Abuf ab(KLMR_abuf_new(kRate));
      for (int j = 0; j < lat.columns(); j++) {
        lat.fix(j, units[j]);
        if (way == kPerColumnWithBreaks && j % 2 == 1) lat.col(j).pipe = 1;
        if (way != kAtOnce) ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), j, ab.get()), 1) << j;
      }
      if (way == kAtOnce) ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), lat.columns() - 1, ab.get()), 1);
      EXPECT_EQ(KLMR_spurt_error_type(lat.spurt()), 0);
      out[way] = samples(ab.get());
    }
    ASSERT_GT(out[kAtOnce].size(), 0u);
    EXPECT_TRUE(out[kPerColumn] == out[kAtOnce]);
    EXPECT_TRUE(out[kPerColumnWithBreaks] == out[kAtOnce]);
    }
  }
}

/* The step's arithmetic, re-done here for a one-word utterance of three
 * units from three recordings, unvoiced joins: fixed overlap-add of
 * rate/2000 samples. */
TEST(Concat, OneWordGivesExactPadsFadesAndDoneCount) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "ut");
  ASSERT_EQ(lat.columns(), 3);
  const Unit u[3] = {{"rec01", 5000, 5600, 6400}, {"rec02", 4000, 4500, 5300}, {"rec05", 3000, 3900, 4400}};
  const std::vector<int16_t> *src[3] = {&wav_of("rec01"), &wav_of("rec02"), &wav_of("rec05")};
  Abuf ab(KLMR_abuf_new(kRate));
  std::vector<int16_t> want;
  const int n = kRate / 2000;
  int done = 0;
  for (int j = 0; j < 3; j++) {
    lat.fix(j, u[j]);
    ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), j, ab.get()), 1);
    const std::vector<int16_t> &w = *src[j];
    int len = u[j].end - u[j].start;
    if (j == 0) {
      int pad = (int)(0.3f * kRate) + u[0].start - u[0].mid;
      want.assign(pad, 0);
      int m = u[0].mid - u[0].start;
      for (int i = 0; i < len; i++)
        want.push_back(i < m ? sat((double)w[u[0].start + i] * i / m) : w[u[0].start + i]);
    } else {
      int W = (int)want.size();
      for (int i = 0; i < n; i++) want[W - n + i] = sat(want[W - n + i] * hann(2 * n - 2, i));
      for (int i = 0; i < n; i++)
        want[W - n + i] = sat(want[W - n + i] + w[u[j].start - n + i] * hann(2 * n - 2, i - n));
      for (int i = 0; i < len; i++) want.push_back(w[u[j].start + i]);
    }
    if (j == 2) {
      int pad = (int)(0.25f * kRate) + u[2].mid - u[2].end;
      int m = u[2].end - u[2].mid, at = (int)want.size() - m;
      for (int i = 0; i < m; i++) want[at + i] = sat((double)want[at + i] * (m - i) / m);
      want.insert(want.end(), pad, 0);
      done = (int)want.size();
    } else {
      // The open tail: 20 ms, the next overlap's reach, or the whole unit
      // (a pitch-synchronous join rewrites it), whichever is longest.
      int tail = std::max(kRate / 50, std::max(n + 1, len));
      done = std::max(done, (int)want.size() - tail);
    }
    ASSERT_EQ(samples(ab.get()), want) << "after column " << j;
    EXPECT_EQ(ab->wav_done, done) << "after column " << j;
  }
  // The phone write-back: duration of the halves around each phone.
  KLMR_spurt *s = lat.spurt();
  EXPECT_FLOAT_EQ(s->phones[0].usel_dur, (float)(u[0].end - u[0].mid) / kRate + (float)(u[1].mid - u[1].start) / kRate);
  EXPECT_FLOAT_EQ(s->phones[1].usel_dur, (float)(u[1].end - u[1].mid) / kRate + (float)(u[2].mid - u[2].start) / kRate);
  EXPECT_FLOAT_EQ(s->phones[0].usel_f0a, 10.0f);  // f0dh2 of the unit before
  EXPECT_FLOAT_EQ(s->phones[0].usel_nrg, 4.5f);
}

TEST(Concat, APrePauseShorterThanTheFirstHalfCutsTheUnit) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "ut");
  lat.spurt()->pre_pau = 0.01f;  // 160 samples, the first half is 600
  const Unit u0 = {"rec01", 5000, 5600, 6400};
  lat.fix(0, u0);
  Abuf ab(KLMR_abuf_new(kRate));
  ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 1);
  int cut = 600 - 160;
  ASSERT_EQ(ab->wav_sz, 1400 - cut);
  const std::vector<int16_t> &w = wav_of("rec01");
  int m = 160;
  for (int i = 0; i < ab->wav_sz; i++) {
    int16_t x = w[5000 + cut + i];
    ASSERT_EQ(ab->wav[i], i < m ? sat((double)x * i / m) : x) << i;
  }
}

TEST(Concat, RendersEveryFixedColumnOnceAndInOrder) {
  TestVoice *tv = raw_voice();
  const TvRecording &rec = tv->recs[4];
  Lattice lat(tv->voice, rec.text.c_str());
  std::vector<Unit> units = units_of(rec.name.c_str());
  ASSERT_GE(lat.columns(), 6);
  Abuf ab(KLMR_abuf_new(kRate));
  // Column 3 is not fixed yet when the step runs for it: the columns fixed
  // before it are rendered all the same.
  for (int j = 0; j < 3; j++) lat.fix(j, units[j]);
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 3, ab.get()), 1);
  for (int j = 0; j < 3; j++) EXPECT_EQ(lat.col(j).status, KLMR_LTC_STATUS_AUDIO) << j;
  int after3 = ab->wav_sz;
  EXPECT_GT(after3, 0);
  EXPECT_GT(ab->wav_done, 0);
  EXPECT_LT(ab->wav_done, after3);
  // A second call renders nothing twice.
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 3, ab.get()), 0);
  EXPECT_EQ(ab->wav_sz, after3);
  // Later states count as rendered too.
  lat.col(2).status = KLMR_LTC_STATUS_PMOD;
  for (int j = 3; j < lat.columns(); j++) lat.fix(j, units[j]);
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), lat.columns() - 1, ab.get()), 1);
  // The whole run is the recording, cut nowhere.
  int pad0 = (int)(0.3f * kRate) + units[0].start - units[0].mid;
  for (int i = units[0].mid; i < units.back().mid; i++)
    ASSERT_EQ(ab->wav[pad0 + i - units[0].start], rec.wav[i]) << i;
  EXPECT_EQ(ab->wav_done, ab->wav_sz);
}

TEST(Concat, AColumnFixedWithoutARowIsSkipped) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "ut");
  lat.fix(0, {"rec01", 5000, 5600, 6400});
  lat.fix_without_row(1);
  lat.fix(2, {"rec05", 3000, 3900, 4400});
  Abuf ab(KLMR_abuf_new(kRate));
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 2, ab.get()), 1);
  for (int j = 0; j < 3; j++) EXPECT_EQ(lat.col(j).status, KLMR_LTC_STATUS_AUDIO);
  int pad0 = (int)(0.3f * kRate) - 600;
  int pad2 = (int)(0.25f * kRate) + 900 - 1400;
  EXPECT_EQ(ab->wav_sz, pad0 + 1400 + 1400 + pad2);
  EXPECT_EQ(ab->wav_done, ab->wav_sz);
}

TEST(Concat, BufferTakesTheStoreRateAtTheFirstColumnAndRecordsTheBeginning) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "ut");
  // A buffer at another rate is cleared and takes the store's.
  Abuf ab(KLMR_abuf_new(8000));
  KLMR_abuf_wav_extend(ab.get(), 100);
  ab->wav_sz = 100;
  KLMR_abuf_trans_append(ab.get(), "x", 1, KLMR_ABUF_WORD, 0.0f, 0.1f, 0.05f);
  int32_t tr = 7, wv = 7;
  EXPECT_EQ(KLMR_audmgr_spurt_begin(lat.spurt(), &tr, &wv), 0);
  EXPECT_EQ(tr, -1);
  lat.fix(0, {"rec01", 5000, 5600, 6400});
  ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 1);
  EXPECT_EQ(ab->srate, kRate);
  EXPECT_EQ(ab->wav_sz, (int)(0.3f * kRate) - 600 + 1400);
  EXPECT_EQ(KLMR_audmgr_spurt_begin(lat.spurt(), &tr, &wv), 1);
  EXPECT_EQ(tr, 0);
  EXPECT_EQ(wv, 0);
  // A buffer at the store's rate keeps what it holds; the utterance begins
  // after it.
  Lattice lat2(tv->voice, "ut");
  Abuf ab2(KLMR_abuf_new(kRate));
  KLMR_abuf_wav_extend(ab2.get(), 300);
  ab2->wav_sz = 300;
  KLMR_abuf_trans_append(ab2.get(), "x", 1, KLMR_ABUF_WORD, 0.0f, 0.1f, 0.05f);
  lat2.fix(0, {"rec01", 5000, 5600, 6400});
  ASSERT_EQ(KLMR_audmgr_fill_abuf(lat2.spurt(), 0, ab2.get()), 1);
  EXPECT_EQ(KLMR_audmgr_spurt_begin(lat2.spurt(), &tr, &wv), 1);
  EXPECT_EQ(tr, 1);
  EXPECT_EQ(wv, 300);
}

TEST(Concat, SamplesSaturateInsteadOfWrapping) {
  // Two loud recordings added to the built voice's store: their
  // overlap-add goes beyond 16 bits.
  TvOptions built;
  built.load_image = false;
  TestVoice *tv = tv_build(built);
  ASSERT_NE(tv, nullptr);
  std::vector<int16_t> loud(4000, 32760);
  ASSERT_EQ(KLMR_audmgr_addspt(tv->voice, "loud1", 5, loud.data(), 8000, 0, 0), 1);
  ASSERT_EQ(KLMR_audmgr_addspt(tv->voice, "loud2", 5, loud.data(), 8000, 0, 0), 1);
  {
    Lattice lat(tv->voice, "ut");
    KLMR_audmgr_dspctrl(tv->voice)->overlap_time = 0.005f;  // 80 samples, fixed range 0
    lat.fix(0, {"loud1", 1000, 1500, 2000});
    lat.fix(1, {"loud2", 1000, 1500, 2000});
    Abuf ab(KLMR_abuf_new(kRate));
    ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 1, ab.get()), 1);
    int W = (int)(0.3f * kRate) - 500 + 1000;  // end of the first unit
    int n = 80;
    bool clipped = false;
    for (int i = 0; i < n; i++) {
      double x = sat(32760 * hann(2 * n - 2, i)) + 32760 * hann(2 * n - 2, i - n);
      int16_t got = ab->wav[W - n + i];
      ASSERT_GT(got, 0) << i;
      ASSERT_EQ(got, sat(x)) << i;
      clipped |= x > 32767;
    }
    EXPECT_TRUE(clipped);
  }
  delete tv;
}

/* A row whose source start lies past the end of its recording: the
 * decode holds fewer samples than the unit start, so a correlated
 * overlap-add has no decoded samples before the start to reach for.  The
 * join reads nothing outside the decode (the sanitizers check that); the
 * unit adds silence and leaves the unit before it as it was. */
TEST(Concat, ASourceStartPastItsRecordingReadsNothingOutsideTheDecode) {
  TvOptions built;
  built.load_image = false;
  std::unique_ptr<TestVoice> tv(tv_build(built));
  ASSERT_NE(tv, nullptr);
  std::vector<int16_t> brief(2000, 1234);
  ASSERT_EQ(KLMR_audmgr_addspt(tv->voice, "brief1", 6, brief.data(), 4000, 0, 0), 1);
  KLMR_dspctrl *ctrl = KLMR_audmgr_dspctrl(tv->voice);
  ctrl->overlap_time = 0.005f;  // 80 samples
  ctrl->cc_range = 0.01f;       // 160 lags
  {
    Lattice lat(tv->voice, "ut");
    Unit u0{"rec01", 5000, 5600, 6400};
    lat.fix(0, u0);
    lat.fix(1, {"brief1", 5000, 5500, 6000});
    Abuf ab(KLMR_abuf_new(kRate));
    ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 1, ab.get()), 1);
    const std::vector<int16_t> &rec = tv_recording(tv.get(), "rec01")->wav;
    int W = (int)(0.3f * kRate) + u0.start - u0.mid + (u0.end - u0.start);  // end of unit 0
    ASSERT_EQ(ab->wav_sz, W + 1000);
    for (int i = u0.mid; i < u0.end; i++) ASSERT_EQ(ab->wav[W - (u0.end - i)], rec[i]) << i;
    for (int i = W; i < ab->wav_sz; i++) ASSERT_EQ(ab->wav[i], 0) << i;
  }
}

TEST(Concat, EveryMethodAndThePrintPathRenderAColumn) {
  TestVoice *tv = tv_build(TvOptions());
  ASSERT_NE(tv, nullptr);
  KLMR_dspctrl *ctrl = KLMR_audmgr_dspctrl(tv->voice);
  for (int method = 1; method <= 5; method++) {
    Lattice lat(tv->voice, "ut");
    ctrl->concat_method = method <= 4 ? method : 0;
    ctrl->debug_print = method == 5;
    lat.fix(0, {"rec01", 5000, 5600, 6400});
    Abuf ab(KLMR_abuf_new(kRate));
    if (method == 5) testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 1) << method;
    if (method == 5) testing::internal::GetCapturedStdout();
    EXPECT_EQ(KLMR_spurt_error_type(lat.spurt()), 0) << method;
    EXPECT_EQ(lat.col(0).status, KLMR_LTC_STATUS_AUDIO) << method;
  }
  ctrl->concat_method = 0;
  ctrl->debug_print = 0;
  delete tv;
}

TEST(Concat, StatusAndColumnChecks) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "ut");
  Abuf ab(KLMR_abuf_new(kRate));
  EXPECT_EQ(KLMR_audmgr_fill_abuf(nullptr, 0, ab.get()), 0);
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 3, ab.get()), 0);
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_error(lat.spurt())), "AUDIO: lattice error, invalid timestep\n");
  EXPECT_EQ(KLMR_spurt_error_type(lat.spurt()), 1);
  // Not fixed: nothing, silently.
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 0);
  KLMR_spurt_overide_status(lat.spurt(), KLMR_SPURT_FEAT_END);
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 0);
  EXPECT_NE(strstr(KLMR_buf_get(KLMR_spurt_error(lat.spurt())),
                   "AUDIO: spurt status error, expects KLMR_SPURT_LTC_START or KLMR_SPURT_LTC_END\n"),
            nullptr);
  EXPECT_EQ(ab->wav_sz, 0);
}

TEST(Concat, BadPitchmarksAreLoggedAndTakenAsUnvoiced) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "ut");
  Unit u = {"rec01", 5000, 5600, 6400};
  u.pre_pm = 5100;   // after the start
  u.post_pm = 6500;  // after the end
  lat.fix(0, u);
  Abuf ab(KLMR_abuf_new(kRate));
  ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 1);
  const char *err = KLMR_buf_get(KLMR_spurt_error(lat.spurt()));
  EXPECT_NE(strstr(err, "Bad pre pitchmark value in: rec01, set to unvoiced\n"), nullptr);
  EXPECT_NE(strstr(err, "Bad pst pitchmark value in: rec01, set to unvoiced\n"), nullptr);
  EXPECT_EQ(KLMR_spurt_error_type(lat.spurt()), 0);
}

/* A voiced join with both gaps below 20 ms is pitch-synchronous; with the
 * stretch held at 1 the previous unit stays as it was up to its faded last
 * period and the current one follows from its pre pitchmark. */
TEST(Concat, PitchSynchronousJoinWithStretchOneKeepsBothUnits) {
  TestVoice *tv = tv_build(TvOptions());
  ASSERT_NE(tv, nullptr);
  KLMR_dspctrl *ctrl = KLMR_audmgr_dspctrl(tv->voice);
  ctrl->max_stretch = ctrl->min_stretch = 1.0f;
  {
    Lattice lat(tv->voice, "ut");
    Unit a = {"rec01", 5000, 5600, 6400};
    a.pre_pm = 4900;
    a.post_pm = 6300;  // b = 100
    Unit b = {"rec02", 4000, 4500, 5300};
    b.pre_pm = 3900;   // a = 100
    b.post_pm = 5250;
    lat.fix(0, a);
    lat.fix(1, b);
    Abuf ab(KLMR_abuf_new(kRate));
    ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 1, ab.get()), 1);
    const std::vector<int16_t> &wa = wav_of("rec01"), &wb = wav_of("rec02");
    int pad0 = (int)(0.3f * kRate) - 600;
    int W = pad0 + 1400;  // end of the first unit
    int D = 100, f = 100, L = 100;
    // Untouched part of the first unit (after its fade-in).
    for (int i = 600; i < 1400 - L; i++) ASSERT_EQ(ab->wav[pad0 + i], wa[5000 + i]) << i;
    // The overlap: faded last period plus the faded-in pre-pitchmark period.
    for (int o = 0; o < f; o++) {
      int16_t prev = sat(wa[5000 + 1400 - L + o] * hann(2 * L - 2, o));
      int16_t want = sat(prev + wb[3900 + o] * hann(2 * f - 2, o - f));
      ASSERT_EQ(ab->wav[W - D + o], want) << o;
    }
    // Then the current unit as recorded, up to its end.
    for (int i = 0; i < 800; i++) ASSERT_EQ(ab->wav[W - D + f + i], wb[4000 + i]) << i;
  }
  delete tv;
}

TEST(Concat, RawVoicesGetNoDecoder) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "ut");
  lat.fix(0, {"rec01", 5000, 5600, 6400});
  Abuf ab(KLMR_abuf_new(kRate));
  ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 1);
  EXPECT_EQ(lat.spurt()->speexdec, nullptr);
  EXPECT_EQ(lat.spurt()->celtdec, nullptr);
  EXPECT_NE(lat.spurt()->decbuf, nullptr);
}

TEST(Concat, HalfPhoneWriteBackStaysWithinThePhones) {
  TvOptions o;
  o.half_phone = true;
  std::unique_ptr<TestVoice> tv(tv_build(o));
  ASSERT_NE(tv, nullptr);
  Lattice lat(tv->voice, "ut");
  ASSERT_EQ(lat.columns(), 6);  // 2n + 2
  KLMR_spurt *s = lat.spurt();
  ASSERT_GT(s->phone_cap, 2);
  s->phones[2].usel_dur = -7.0f;  // past the last phone
  const Unit u[6] = {{"rec01", 1000, 1600, 2400}, {"rec01", 2400, 2800, 3200},
                     {"rec01", 3200, 3600, 4000}, {"rec02", 4000, 4400, 4800},
                     {"rec02", 4800, 5200, 5600}, {"rec02", 5600, 6000, 6400}};
  Abuf ab(KLMR_abuf_new(kRate));
  for (int j = 0; j < 6; j++) lat.fix(j, u[j]);
  ASSERT_EQ(KLMR_audmgr_fill_abuf(s, 5, ab.get()), 1);
  for (int j = 0; j < 6; j++) EXPECT_EQ(lat.col(j).status, KLMR_LTC_STATUS_AUDIO);
  EXPECT_FLOAT_EQ(s->phones[2].usel_dur, -7.0f);
  EXPECT_GT(s->phones[1].usel_dur, 0.0f);
  EXPECT_EQ(ab->wav_done, ab->wav_sz);
  // Half-phone pads: the first and last units are pause throughout; the
  // overlap-add between the two recordings keeps the length.
  int pad0 = (int)(0.3f * kRate) - 1400;
  int pad5 = (int)(0.25f * kRate) - 800;
  EXPECT_EQ(ab->wav_sz, pad0 + 1400 + 4 * 800 + 800 + pad5);
}

/* On a half-phone voice a phone is the units of its two halves: its
 * selected duration is both units' length, its F0 runs from the first
 * half's F0 to the second half's, its energy is the halves'
 * duration-weighted mean; column by column or all at once alike.  A half
 * unit's F0 and energy are its half's ("hp_f0", "hp_nrg"), not the diphone
 * features of its row, which name other phones on half-phone units. */
TEST(Concat, HalfPhoneWriteBackGivesEachPhoneBothItsHalves) {
  TvOptions o;
  o.half_phone = true;
  std::unique_ptr<TestVoice> tv(tv_build(o));
  ASSERT_NE(tv, nullptr);
  // Units of three recordings, no two contiguous, unvoiced joins: the
  // overlap-adds keep every unit's length.
  const Unit u[6] = {{"rec01", 1000, 1600, 2400}, {"rec02", 2400, 2700, 3200},
                     {"rec05", 3200, 3700, 4000}, {"rec01", 4000, 4300, 4900},
                     {"rec02", 4900, 5200, 5600}, {"rec05", 5600, 6000, 6400}};
  const float f0[6] = {0.0f, 120.0f, 130.0f, 140.0f, 150.0f, 0.0f};
  const float nrg[6] = {1.0f, 5.0f, 6.5f, 3.0f, 4.0f, 1.0f};
  // The diphone features of the same rows: values the write-back must not take.
  const float other_f0[6] = {0.0f, 0.0f, 210.0f, 0.0f, 90.0f, 0.0f};
  const float other_nrg[6] = {0.0f, 0.0f, 2.0f, 0.0f, 7.5f, 0.0f};
  for (bool at_once : {false, true}) {
    SCOPED_TRACE(at_once ? "all at once" : "column by column");
    Lattice lat(tv->voice, "ut");
    ASSERT_EQ(lat.columns(), 6);
    KLMR_spurt *s = lat.spurt();
    Abuf ab(KLMR_abuf_new(kRate));
    for (int j = 0; j < 6; j++) {
      lat.fix(j, u[j], other_f0[j], other_nrg[j]);
      lat.set(j, "hp_f0", f0[j]);
      lat.set(j, "hp_nrg", nrg[j]);
      if (!at_once) ASSERT_EQ(KLMR_audmgr_fill_abuf(s, j, ab.get()), 1) << j;
    }
    if (at_once) ASSERT_EQ(KLMR_audmgr_fill_abuf(s, 5, ab.get()), 1);
    for (int p = 0; p < 2; p++) {
      const Unit &a = u[2 * p + 1], &b = u[2 * p + 2];
      double da = (double)(a.end - a.start) / kRate, db = (double)(b.end - b.start) / kRate;
      EXPECT_NEAR(s->phones[p].usel_dur, da + db, 1e-6) << p;
      EXPECT_FLOAT_EQ(s->phones[p].usel_f0a, f0[2 * p + 1]) << p;  // the first half's
      EXPECT_FLOAT_EQ(s->phones[p].usel_f0b, f0[2 * p + 2]) << p;  // the second half's
      EXPECT_NEAR(s->phones[p].usel_nrg, (nrg[2 * p + 1] * da + nrg[2 * p + 2] * db) / (da + db), 1e-4) << p;
    }
  }
}

TEST(Concat, ALibraryClipReplacesTheUnits) {
  TvOptions built;
  built.load_image = false;
  std::unique_ptr<TestVoice> tv(tv_build(built));
  ASSERT_NE(tv, nullptr);
  Abuf clip(KLMR_abuf_new(kRate));
  KLMR_abuf_wav_extend(clip.get(), 800);
  for (int i = 0; i < 800; i++) clip->wav[i] = (int16_t)(i * 3);
  clip->wav_sz = 800;
  KLMR_abuf_trans_append(clip.get(), "hello", 5, KLMR_ABUF_WORD, 0.0f, 0.05f, 0.025f);
  KLMR_abuf_trans_append(clip.get(), "ax", 2, KLMR_ABUF_PHONE, 0.0f, 0.05f, 0.025f);
  ASSERT_EQ(KLMR_abuf_library_add(tv->voice, clip.get(), "clip1", 5, "", 0), 1);
  Lattice lat(tv->voice, "ut", "audio=\"clip1\"");
  Abuf ab(KLMR_abuf_new(kRate));
  KLMR_abuf_wav_extend(ab.get(), 160);
  ab->wav_sz = 160;  // 10 ms already there
  lat.fix(0, {"rec01", 5000, 5600, 6400});
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 1);
  EXPECT_EQ(ab->wav_sz, 160);  // nothing before the last column
  lat.fix(1, {"rec02", 4000, 4500, 5300});
  lat.fix(2, {"rec05", 3000, 3900, 4400});
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 2, ab.get()), 1);
  ASSERT_EQ(ab->wav_sz, 960);
  for (int i = 0; i < 800; i++) ASSERT_EQ(ab->wav[160 + i], i * 3);
  EXPECT_EQ(ab->wav_done, 960);
  ASSERT_EQ(KLMR_abuf_trans_sz(ab.get()), 2);
  EXPECT_NEAR(KLMR_abuf_trans_start(KLMR_abuf_get_trans(ab.get(), 0)), 0.01, 1e-6);
  EXPECT_NEAR(KLMR_abuf_trans_end(KLMR_abuf_get_trans(ab.get(), 1)), 0.06, 1e-6);
  for (int j = 0; j < 3; j++) EXPECT_EQ(lat.col(j).status, KLMR_LTC_STATUS_NOMINEE);
}

/* The path fixed up to t - 1 with column t still open: the columns before
 * t are never rendered as units; the clip alone is the audio. */
TEST(Concat, ALibraryClipLeavesNoUnitAudioWhileColumnsAreStillOpen) {
  TvOptions built;
  built.load_image = false;
  std::unique_ptr<TestVoice> tv(tv_build(built));
  ASSERT_NE(tv, nullptr);
  Abuf clip(KLMR_abuf_new(kRate));
  KLMR_abuf_wav_extend(clip.get(), 400);
  for (int i = 0; i < 400; i++) clip->wav[i] = (int16_t)(7 - i);
  clip->wav_sz = 400;
  KLMR_abuf_trans_append(clip.get(), "ax", 2, KLMR_ABUF_PHONE, 0.0f, 0.025f, 0.0125f);
  ASSERT_EQ(KLMR_abuf_library_add(tv->voice, clip.get(), "clip2", 5, "", 0), 1);
  Lattice lat(tv->voice, "ut", "audio=\"clip2\"");
  ASSERT_EQ(lat.columns(), 3);
  Abuf ab(KLMR_abuf_new(kRate));
  lat.fix(0, {"rec01", 5000, 5600, 6400});
  lat.fix(1, {"rec02", 4000, 4500, 5300});
  lat.col(2).status = KLMR_LTC_STATUS_JOIN;
  for (int t = 1; t <= 2; t++) {
    KLMR_audmgr_fill_abuf(lat.spurt(), t, ab.get());
    EXPECT_EQ(ab->wav_sz, 0) << t;
    EXPECT_EQ(KLMR_abuf_trans_sz(ab.get()), 0) << t;
  }
  lat.fix(2, {"rec05", 3000, 3900, 4400});
  EXPECT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 2, ab.get()), 1);
  ASSERT_EQ(ab->wav_sz, 400);
  for (int i = 0; i < 400; i++) ASSERT_EQ(ab->wav[i], 7 - i);
  EXPECT_EQ(KLMR_abuf_trans_sz(ab.get()), 1);
  for (int j = 0; j < 3; j++) EXPECT_EQ(lat.col(j).status, KLMR_LTC_STATUS_NOMINEE) << j;
}

TEST(Concat, AnUtteranceWithoutPhonesIsRenderedAsSilence) {
  TestVoice *tv = raw_voice();
  Lattice lat(tv->voice, "");
  ASSERT_EQ(KLMR_spurt_status(lat.spurt()), KLMR_SPURT_XML_END);
  lat.spurt()->pre_pau = 0.5f;
  lat.spurt()->pst_pau = 0.25f;
  Abuf ab(KLMR_abuf_new(kRate));
  ASSERT_EQ(KLMR_audmgr_fill_abuf(lat.spurt(), 0, ab.get()), 1);
  EXPECT_EQ(ab->wav_sz, 12000);
  EXPECT_EQ(ab->wav_done, 12000);
  int32_t tr, wv;
  EXPECT_EQ(KLMR_audmgr_spurt_begin(lat.spurt(), &tr, &wv), 1);
  EXPECT_EQ(tr, 0);
  EXPECT_EQ(wv, 0);
}

}  // namespace
