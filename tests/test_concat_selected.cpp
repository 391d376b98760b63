// The selected values the audio step writes into the phones, on the
// diphone and half-phone test voices with the real search: each phone's
// selected F0 and energy are those of the units chosen for it, as their
// recordings have them, so an F0 change asked of the module comes out as
// asked (Praat's median F0 of the result against the unchanged one).
#include <gtest/gtest.h>

#include <math.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pmod/KLMRPMOD_app.h"
#include "src/audio/abuf.h"
#include "src/audio/waveio.h"
#include "src/features/features.h"
#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/search/lattice.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "support/praat_f0.h"
#include "support/test_voice.h"

namespace {

struct AbufDel {
  void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using Abuf = std::unique_ptr<KLMR_abuf, AbufDel>;

TestVoice *voice(bool half) {
  TvOptions o;
  o.half_phone = half;
  return tv_build(o);
}

/* The recording segment holding sample p. */
const TvSegment &segment(const TvRecording &rec, int p) {
  for (const TvSegment &s : rec.segs)
    if (p >= s.start && p < s.end) return s;
  return rec.segs.back();
}

/* F0 and log energy of a recording's phone as the recording has them: its
 * constant F0 where voiced (else 0), log(1 + RMS) of the phone's samples;
 * both 0 in the silences around the phones, which are no phone. */
struct PhoneTruth {
  float f0, nrg;
};

PhoneTruth truth(const TvRecording &rec, int p) {
  const TvSegment &s = segment(rec, p);
  if (s.phone == 0) return {0.0f, 0.0f};
  double e = 0;
  for (int k = s.start; k < s.end; k++) e += (double)rec.wav[k] * rec.wav[k];
  return {s.voiced ? rec.f0 : 0.0f, (float)log(1.0 + sqrt(e / (s.end - s.start)))};
}

/* A column's nominee as a stretch of its recording. */
struct Chosen {
  const TvRecording *rec;
  int start, end;  // samples
};

Chosen chosen(const TestVoice *tv, KLMR_spurt *s, int column) {
  KLMR_voice *v = tv->voice;
  KLMR_feat *sptid = KLMR_feat_featstr(v, "sptid", 5), *srcs = KLMR_feat_featstr(v, "srcs", 4),
            *srce = KLMR_feat_featstr(v, "srce", 4);
  const int32_t *row = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, column))->row;
  int rate = tv->opt.rate;
  return {tv_recording(tv, KLMR_feat_int2ext_dict(sptid, row[sptid->offset])),
          (int)(KLMR_feat_int2ext_float(srcs, row[srcs->offset]) * rate),
          (int)(KLMR_feat_int2ext_float(srce, row[srce->offset]) * rate)};
}

class Selected : public ::testing::TestWithParam<bool> {};

/* Diphone voice: phone p runs from the end of column p's unit (its right
 * phone) into the start of column p + 1's, whose left phone it is, and
 * takes that unit's energy.  Half-phone voice: phone p is the units of
 * columns 2p + 1 and 2p + 2, F0 from each, energy between the two. */
TEST_P(Selected, F0AndEnergyAreThoseOfTheChosenUnits) {
  const bool half = GetParam();
  std::unique_ptr<TestVoice> tv(voice(half));
  ASSERT_NE(tv, nullptr);
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  int voiced = 0, phones = 0;
  for (const std::string &xml : tv_sentences()) {
    SCOPED_TRACE(xml);
    Abuf ab(KLMR_abuf_new(16000));
    ASSERT_EQ(tv_synth(s, xml.c_str(), ab.get()), 0) << KLMR_buf_get(KLMR_spurt_error(s));
    for (int p = 0; p < KLMR_spurt_no_phones(s); p++) {
      SCOPED_TRACE("phone " + std::to_string(p));
      const KLMR_spurt_phone &ph = s->phones[p];
      Chosen a = chosen(tv.get(), s, half ? 2 * p + 1 : p);
      Chosen b = chosen(tv.get(), s, half ? 2 * p + 2 : p + 1);
      ASSERT_TRUE(a.rec && b.rec);
      // The part of each unit that lies in phone p.
      PhoneTruth ta = truth(*a.rec, half ? (a.start + a.end) / 2 : a.end - 1);
      PhoneTruth tb = truth(*b.rec, half ? (b.start + b.end) / 2 : b.start);
      EXPECT_NEAR(ph.usel_f0a, ta.f0, 1e-3);
      EXPECT_NEAR(ph.usel_f0b, tb.f0, 1e-3);
      // Energies are stored to two decimals, truncated.
      if (half) {
        EXPECT_GE(ph.usel_nrg, std::min(ta.nrg, tb.nrg) - 0.011f);
        EXPECT_LE(ph.usel_nrg, std::max(ta.nrg, tb.nrg) + 1e-4f);
      } else {
        EXPECT_NEAR(ph.usel_nrg, tb.nrg - 0.005f, 0.0051f);
      }
      phones++;
      voiced += ta.f0 > 0 && tb.f0 > 0;
    }
  }
  EXPECT_GT(voiced, phones / 2);
  KLMR_spurt_delete(s);
}

/* The module's synthesis of xml into a WAVE file at path; its result. */
int synth_to_file(KLMR_voice *v, const std::string &xml, const std::string &path) {
  KLMR_spurt *s = KLMR_spurt_new(v);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  Abuf ab(KLMR_abuf_new(16000));
  int r = KLMRPMOD_spurt_synth(xml.c_str(), s, lx, lts, ab.get());
  if (r == 0 && !KLMR_riff_save(ab.get(), path.c_str())) r = -1;
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(s);
  return r;
}

/* f0="1.5" over the whole utterance raises its median F0 by 1.5 within
 * 5 %: the request step scales each phone by its selected F0, so these
 * must be the F0 of the audio in the buffer. */
TEST_P(Selected, AnF0ChangeOfTheWholeUtteranceComesOutAsAsked) {
  std::unique_ptr<TestVoice> tv(voice(GetParam()));
  ASSERT_NE(tv, nullptr);
  const char *texts[] = {"mano zeno wiru", "hola vera, lon mano zeno wiru."};
  std::string base = "selected_f0_" + std::to_string(getpid()) + (GetParam() ? "_half" : "_di");
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    std::string plain = base + "_plain.wav", raised = base + "_raised.wav";
    ASSERT_EQ(synth_to_file(tv->voice, std::string("<spurt >") + text + "</spurt>", plain), 0);
    ASSERT_EQ(synth_to_file(tv->voice, std::string("<spurt ><sig f0=\"1.5\">") + text + "</sig></spurt>", raised), 0);
    double f0 = praat_f0(plain, true), f1 = praat_f0(raised, true);
    unlink(plain.c_str());
    unlink(raised.c_str());
    ASSERT_GT(f0, 0);
    ASSERT_GT(f1, 0);
    EXPECT_NEAR(f1 / f0, 1.5, 0.075) << f0 << " Hz to " << f1 << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Voices, Selected, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "HalfPhone" : "Diphone");
                         });

}  // namespace
