// Annotated XML after a complete synthesis on the shared test voice: the
// token ids are the lattice nominees', and rerunning the written XML forces
// the same units and gives the same samples, on diphone and half-phone
// voices.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/search/lattice.h"
#include "src/synth/spurt_synth.h"
#include "src/utt/spurt.h"
#include "tests/support/test_voice.h"

namespace {

struct SynthRun {
  std::vector<int> tkids, gidx;
  std::vector<int16_t> wav;
  std::string xml;
};

class XmlWriterSynth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TvOptions opt;
    tv_ = tv_build(opt);
    opt.codec = 1;
    speex_ = tv_build(opt);
    opt.codec = 0;
    opt.half_phone = true;
    half_ = tv_build(opt);
  }
  static void TearDownTestSuite() {
    delete tv_;
    delete speex_;
    delete half_;
    tv_ = speex_ = half_ = nullptr;
  }
  // The voices the written ids are checked on.
  static std::vector<TestVoice *> voices() { return {tv_, half_}; }
  // First column a "tkid" list names: a half-phone lattice's leading pause
  // half (column 0) lies before every word.
  static size_t first_named(const KLMR_voice *v) { return v->unittype == 0 ? 0 : 1; }
  void SetUp() override {
    ASSERT_NE(tv_, nullptr);
    s_ = KLMR_spurt_new(tv_->voice);
    lx_ = KLMR_lexicon_search_new();
    lts_ = KLMR_lts_search_new(0);
    ab_ = KLMR_abuf_new(16000);
  }
  void TearDown() override {
    KLMR_abuf_delete(ab_);
    KLMR_lts_search_delete(lts_);
    KLMR_lexicon_search_delete(lx_);
    KLMR_spurt_delete(s_);
  }
  // Synthesizes xml into an empty buffer and writes the annotated XML, on
  // the raw test voice or the given one.
  SynthRun synth(const std::string &xml, KLMR_voice *voice = nullptr) {
    KLMR_spurt *own = voice ? KLMR_spurt_new(voice) : nullptr;
    SynthRun r = synth_with(own ? own : s_, xml);
    KLMR_spurt_delete(own);
    return r;
  }
  SynthRun synth_with(KLMR_spurt *s_, const std::string &xml) {
    SynthRun r;
    KLMR_abuf_clear(ab_);
    EXPECT_EQ(KLMR_spurt_synth(xml.c_str(), s_, lx_, lts_, ab_), 0) << xml << KLMR_buf_get(s_->error);
    EXPECT_EQ(KLMR_spurt_status(s_), KLMR_SPURT_LTC_END) << KLMR_buf_get(s_->error);
    for (int t = 0;; t++) {
      KLMR_ltc_slot *n = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s_, t));
      if (!n) break;
      r.tkids.push_back(n->tkid);
      r.gidx.push_back(n->gidx);
    }
    r.wav.assign(ab_->wav, ab_->wav + ab_->wav_sz);
    KLMR_buf_clear(KLMR_spurt_spurtxml(s_));
    KLMR_spurt_set_spurtxml(s_);
    r.xml = KLMR_buf_get(KLMR_spurt_spurtxml(s_));
    return r;
  }
  // The "tkid" lists of the words of a parsed text, joined.
  std::vector<int> written_ids(const std::string &xml) {
    KLMR_spurt *p = KLMR_spurt_new(tv_->voice);
    KLMR_spurt_parse(p, xml.c_str(), (int)xml.size());
    std::vector<int> ids;
    for (int w = 0; w < KLMR_spurt_no_words(p); w++) {
      int absent;
      std::istringstream in(KLMR_spurt_search_tag_attrib(p, w, "usel", 4, "tkid", 4, &absent));
      int v;
      while (in >> v) ids.push_back(v);
    }
    KLMR_spurt_delete(p);
    return ids;
  }

  static TestVoice *tv_, *speex_, *half_;
  KLMR_spurt *s_ = nullptr;
  KLMR_lexicon_search *lx_ = nullptr;
  KLMR_lts_search *lts_ = nullptr;
  KLMR_abuf *ab_ = nullptr;
};

TestVoice *XmlWriterSynth::tv_ = nullptr;
TestVoice *XmlWriterSynth::speex_ = nullptr;
TestVoice *XmlWriterSynth::half_ = nullptr;

}  // namespace

TEST_F(XmlWriterSynth, TokenIdsAreTheNomineesOfEveryColumn) {
  for (TestVoice *tv : voices()) {
    ASSERT_NE(tv, nullptr);
    const int k = tv->voice->unittype;
    for (const std::string &xml : tv_sentences()) {
      KLMR_spurt *s = KLMR_spurt_new(tv->voice);
      SynthRun r = synth_with(s, xml);
      const int n = KLMR_spurt_no_phones(s);
      KLMR_spurt_delete(s);
      ASSERT_EQ((int)r.tkids.size(), k == 0 ? n + 1 : k * n + 2) << xml;
      std::vector<int> named(r.tkids.begin() + first_named(tv->voice), r.tkids.end());
      EXPECT_EQ(written_ids(r.xml), named) << r.xml;
    }
  }
}

TEST_F(XmlWriterSynth, RerunWithTheWrittenTokenIdsForcesTheSameUnits) {
  for (TestVoice *tv : voices()) {
    ASSERT_NE(tv, nullptr);
    for (const std::string &xml : tv_sentences()) {
      SynthRun first = synth(xml, tv->voice);
      KLMR_spurt *s = KLMR_spurt_new(tv->voice);
      SynthRun again = synth_with(s, first.xml);
      SCOPED_TRACE(first.xml);
      EXPECT_EQ(again.tkids, first.tkids);
      EXPECT_EQ(again.gidx, first.gidx);
      // Every named column was forced to one candidate.
      for (size_t t = first_named(tv->voice); t < again.tkids.size(); t++)
        EXPECT_EQ(KLMR_ltcmgr_no_slots(KLMR_ltcmgr_get_ltc(s, (int)t)), 1) << t;
      KLMR_spurt_delete(s);
      // The rerun's own annotation names the same units again.
      EXPECT_EQ(written_ids(again.xml), written_ids(first.xml));
    }
  }
}

// Same units, same samples, although the forced lattice fixes its columns
// one at a time where the free search fixed them in batches: on the raw
// voice, on a coded one, whose decodes depend on where they begin, and on
// the half-phone voice.
TEST_F(XmlWriterSynth, RerunWithTheWrittenTokenIdsReproducesTheSamples) {
  for (TestVoice *tv : {tv_, speex_, half_}) {
    ASSERT_NE(tv, nullptr);
    for (const std::string &xml : tv_sentences()) {
      SynthRun first = synth(xml, tv->voice);
      SynthRun again = synth(first.xml, tv->voice);
      SCOPED_TRACE(first.xml);
      ASSERT_EQ(again.tkids, first.tkids);
      ASSERT_EQ(again.wav.size(), first.wav.size());
      EXPECT_TRUE(again.wav == first.wav);
    }
  }
}

// The first sentence's annotation at status 12, as a golden text.
TEST_F(XmlWriterSynth, GoldenAtStatusTwelve) {
  SynthRun r = synth(tv_sentences()[0]);
  const char *src = getenv("TESSALINE_SOURCE_DIR");
  std::string path = std::string(src ? src : ".") + "/tests/golden/xml_writer/test_voice_status_12.xml";
  if (getenv("TESSALINE_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << r.xml;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  ASSERT_FALSE(ss.str().empty()) << path;
  EXPECT_EQ(r.xml, ss.str());
}
