// The shared test voice: built through the build-mode operations, every
// unit type reachable, recordings traceable.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "src/audio/audmgr.h"
#include "src/features/features.h"
#include "src/voice/voice.h"
#include "support/test_voice.h"

namespace {

// The name becomes the suffix of the generated test name, so it must be unique and made of
// characters gtest accepts there, such as letters and digits.
struct Variant {
  const char *name;
  TvOptions opt;
};

TvOptions make(int codec, bool half, bool tiny = false) {
  TvOptions o;
  o.codec = codec;
  o.half_phone = half;
  o.tiny = tiny;
  return o;
}

class TestVoiceBuild : public ::testing::TestWithParam<Variant> {};

TEST_P(TestVoiceBuild, EveryUnitTypeHasTokensOrANextBestLink) {
  std::unique_ptr<TestVoice> tv(tv_build(GetParam().opt));
  ASSERT_NE(tv, nullptr);
  KLMR_voice *v = tv->voice;
  EXPECT_EQ(KLMR_voice_no_rphones(v), 19);
  int cols = KLMR_voice_no_sunits(v);
  // no_types counts the cells of a full grid, so dividing by the columns gives the rows.
  int rows = v->no_types / cols;
  int own = 0;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) {
      // This count must be positive even where a type has no tokens of its own; own counts the
      // types that do.
      EXPECT_GT(KLMR_voice_no_tkns_nb(v, r, c), 0) << r << "," << c;
      if (KLMR_voice_no_tkns(v, r, c) > 0) own++;
    }
  // The bound is chosen in this order: tiny 5, half phones 30, a codec 50, otherwise 100.
  EXPECT_GT(own, GetParam().opt.tiny ? 5 : (GetParam().opt.half_phone ? 30 : (GetParam().opt.codec ? 50 : 100)));
  // Every recording is in the store under its name.
  ASSERT_NE(v->audmgr, nullptr);
  EXPECT_EQ(v->audmgr->spt_sz, (int)tv->recs.size());
  EXPECT_EQ(v->audmgr->codec, GetParam().opt.codec);
}

TEST_P(TestVoiceBuild, TokenRowsPointIntoTheirRecordings) {
  std::unique_ptr<TestVoice> tv(tv_build(GetParam().opt));
  ASSERT_NE(tv, nullptr);
  KLMR_voice *v = tv->voice;
  KLMR_feat *sptid = KLMR_feat_featstr(v, "sptid", 5);
  KLMR_feat *srcs = KLMR_feat_featstr(v, "srcs", 4);
  KLMR_feat *srce = KLMR_feat_featstr(v, "srce", 4);
  ASSERT_TRUE(sptid && srcs && srce);
  int cols = KLMR_voice_no_sunits(v), rows = v->no_types / cols, seen = 0;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++)
      for (int k = 0; k < KLMR_voice_no_tkns(v, r, c); k++) {
        const int32_t *row = KLMR_voice_tk(v, r, c, k);
        ASSERT_NE(row, nullptr);
        // A token row is indexed by the feature's offset, and the dictionary feature turns the
        // stored integer back into the recording's name.
        const TvRecording *rec = tv_recording(tv.get(), KLMR_feat_int2ext_dict(sptid, row[sptid->offset]));
        ASSERT_NE(rec, nullptr);
        // Seconds become sample positions at 16 kHz, truncated: 0.25 gives 4000. The end is
        // exclusive, so it may equal the number of samples.
        int s = (int)(KLMR_feat_int2ext_float(srcs, row[srcs->offset]) * 16000);
        int e = (int)(KLMR_feat_int2ext_float(srce, row[srce->offset]) * 16000);
        EXPECT_LE(0, s);
        EXPECT_LT(s, e);
        EXPECT_LE(e, (int)rec->wav.size());
        seen++;
      }
  // Without this the loops would also pass on a voice with no tokens at all.
  EXPECT_GT(seen, 0);
}

TEST(TestVoice, RecordingsAreTraceable) {
  std::unique_ptr<TestVoice> tv(tv_build(make(0, false)));
  ASSERT_NE(tv, nullptr);
  ASSERT_EQ(tv->recs.size(), 30u);
  for (size_t r = 0; r < tv->recs.size(); r++) {
    const TvRecording &rec = tv->recs[r];
    EXPECT_FLOAT_EQ(rec.f0, tv_f0((int)r));
    // A stretch from the middle of its second phone is found in it.
    const TvSegment &sg = rec.segs[2];
    // Both results start at -1, which is neither a recording nor a position, so a search that
    // leaves them unset can't pass.
    int at = (sg.start + sg.end) / 2, found = -1, pos = -1;
    ASSERT_TRUE(tv_locate(tv.get(), &rec.wav[at], 64, &found, &pos));
    EXPECT_EQ(found, (int)r);
    EXPECT_EQ(pos, at);
  }
}

const Variant kVariants[] = {
    {"raw", make(0, false)},       {"speex", make(1, false)}, {"celt", make(8, false)},
    {"halfphone", make(0, true)},  {"tiny", make(0, false, true)},
};

INSTANTIATE_TEST_SUITE_P(Variants, TestVoiceBuild, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant> &i) { return std::string(i.param.name); });

}  // namespace
