// The two synthesis drivers on the shared test voice (raw diphone and
// half-phone variants): whole sentences reach the end of the search with
// their whole audio, the engine driver's output is the stage chain's as the
// test voice's own driver runs it, the module driver without "sig" or
// forcing attributes gives the same samples and transcription, utterances
// without phones are silent exactly once, a text without a spurt element
// writes nothing, every spelling of the root reads the same, and a refused
// lattice reset after a longer utterance appends nothing.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pmod/KLMRPMOD_app.h"
#include "src/audio/abuf.h"
#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/search/lattice.h"
#include "src/synth/spurt_synth.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "tests/support/test_voice.h"

namespace {

using Driver = int (*)(const char *, KLMR_spurt *, KLMR_lexicon_search *, KLMR_lts_search *,
                       KLMR_abuf *);

struct Variant {
  const char *name;
  int codec;
  bool half;
};
// (Coded variants are the audio step's concern; the drivers do not depend on
// the codec.)
const Variant kVariants[] = {{"raw", 0, false}, {"half", 0, true}};

TestVoice *voice_for(const Variant &v)
{
  static std::map<std::string, std::unique_ptr<TestVoice>> voices;
  auto &slot = voices[v.name];
  if (!slot) {
    TvOptions opt;
    opt.codec = v.codec;
    opt.half_phone = v.half;
    slot.reset(tv_build(opt));
  }
  return slot.get();
}

// One synthesis into a fresh buffer, with everything a comparison needs.
struct Output {
  int result = -1;
  int status = -1;
  std::vector<int16_t> wav;
  int32_t done = 0, srate = 0;
  std::vector<std::string> trans;  // "type|full name|start|end"
  std::string error;
  float pre_pau = 0.0f, pst_pau = 0.0f;
};

void capture(KLMR_spurt *s, KLMR_abuf *ab, int result, Output *o)
{
  o->result = result;
  o->status = KLMR_spurt_status(s);
  o->wav.assign(ab->wav, ab->wav + ab->wav_sz);
  o->done = ab->wav_done;
  o->srate = ab->srate;
  for (int i = 0; i < ab->trans_sz; ++i) {
    const KLMR_abuf_trans *e = &ab->trans[i];
    char line[256];
    snprintf(line, sizeof line, "%d|%s|%.6f|%.6f", e->type, e->fullname ? e->fullname : e->name,
             e->start, e->end);
    o->trans.push_back(line);
  }
  o->error = KLMR_buf_get(KLMR_spurt_error(s));
  o->pre_pau = KLMR_spurt_pre_pau(s);
  o->pst_pau = KLMR_spurt_pst_pau(s);
}

Output synth_with(Driver driver, KLMR_voice *voice, const char *xml)
{
  KLMR_spurt *s = KLMR_spurt_new(voice);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  Output o;
  capture(s, ab, driver(xml, s, lx, lts, ab), &o);
  KLMR_abuf_delete(ab);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(s);
  return o;
}

Output synth_reference(KLMR_voice *voice, const char *xml)
{
  KLMR_spurt *s = KLMR_spurt_new(voice);
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  Output o;
  capture(s, ab, tv_synth(s, xml, ab), &o);
  KLMR_abuf_delete(ab);
  KLMR_spurt_delete(s);
  return o;
}

// The test voice's sentences are utterance XML as the reader takes it: each
// opens a "spurt" element and yields its words, with no error.
TEST(TestVoiceSentences, AreReadAsUtterancesWithTheirWords)
{
  TestVoice *tv = voice_for(kVariants[0]);
  ASSERT_NE(tv, nullptr);
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  for (const std::string &xml : tv_sentences()) {
    SCOPED_TRACE(xml);
    // The words between the element's tags, blank-separated.
    size_t open = xml.find('>'), close = xml.rfind("</spurt>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    std::vector<std::string> want;
    std::string word;
    for (char c : xml.substr(open + 1, close - open - 1) + " ") {
      if (c == ' ') {
        if (!word.empty()) want.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    KLMR_spurt_clear(s);
    KLMR_spurt_parse(s, xml.c_str(), (int)xml.size());
    EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_XML_END);
    EXPECT_EQ(KLMR_spurt_error_type(s), 0) << KLMR_buf_get(KLMR_spurt_error(s));
    ASSERT_EQ(KLMR_spurt_no_words(s), (int)want.size());
    for (int i = 0; i < KLMR_spurt_no_words(s); ++i) EXPECT_EQ(KLMR_spurt_word(s, i), want[i]);
  }
  KLMR_spurt_delete(s);
}

// The loaded test voice keeps its lexicon (a system lexicon is part of the
// image): every word of it is found there, not read by rule.
TEST(TestVoiceSentences, TheLoadedVoiceKnowsItsWords)
{
  TestVoice *tv = voice_for(kVariants[0]);
  ASSERT_NE(tv, nullptr);
  ASSERT_GE(KLMR_lexmgr_no_lex(tv->voice), 1);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  for (int i = 0; i < kTvNumWords; ++i) {
    const char *w = kTvWords[i].text;
    EXPECT_EQ(KLMR_lexmgr_lookup(tv->voice, lx, w, (int)strlen(w), "", 0), 1) << w;
  }
  KLMR_lexicon_search_delete(lx);
}

class Drivers : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override
  {
    tv_ = voice_for(GetParam());
    ASSERT_NE(tv_, nullptr);
  }
  TestVoice *tv_ = nullptr;
};

TEST_P(Drivers, NullArgumentsGiveZero)
{
  KLMR_spurt *s = KLMR_spurt_new(tv_->voice);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  const char *xml = "<spurt >mano</spurt>";
  for (Driver d : {&KLMR_spurt_synth, &KLMRPMOD_spurt_synth}) {
    EXPECT_EQ(d(nullptr, s, lx, lts, ab), 0);
    EXPECT_EQ(d(xml, nullptr, lx, lts, ab), 0);
    EXPECT_EQ(d(xml, s, nullptr, lts, ab), 0);
    EXPECT_EQ(d(xml, s, lx, nullptr, ab), 0);
    EXPECT_EQ(d(xml, s, lx, lts, nullptr), 0);
  }
  EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_EMPTY);
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_error(s)), "");
  EXPECT_EQ(ab->wav_sz, 0);
  EXPECT_EQ(ab->trans_sz, 0);
  KLMR_abuf_delete(ab);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(s);
}

// Every column is walked: the search ends (status 12), every column has
// its audio, and the output is the chain's as the test voice drives it.
TEST_P(Drivers, SentencesReachTheEndWithTheirWholeAudio)
{
  for (const std::string &xml : tv_sentences()) {
    SCOPED_TRACE(xml);
    Output ref = synth_reference(tv_->voice, xml.c_str());
    Output eng = synth_with(&KLMR_spurt_synth, tv_->voice, xml.c_str());
    EXPECT_EQ(eng.result, 0) << eng.error;
    EXPECT_EQ(eng.status, KLMR_SPURT_LTC_END);
    ASSERT_GT(eng.wav.size(), 0u);
    EXPECT_EQ(eng.done, static_cast<int32_t>(eng.wav.size()));
    EXPECT_EQ(eng.wav, ref.wav);
    EXPECT_EQ(eng.trans, ref.trans);
    // the phones follow each other without gaps, within the audio
    float end = 0.0f;
    int phones = 0;
    for (const std::string &line : eng.trans) {
      int type;
      char name[64];
      float s, e;
      ASSERT_EQ(sscanf(line.c_str(), "%d|%63[^|]|%f|%f", &type, name, &s, &e), 4) << line;
      if (type != KLMR_ABUF_PHONE) continue;
      EXPECT_NEAR(s, end, 1e-4) << line;
      end = e;
      ++phones;
    }
    EXPECT_GT(phones, 3);
    EXPECT_LE(end, eng.wav.size() / static_cast<float>(eng.srate) + 1e-4);
  }
}

TEST_P(Drivers, EveryColumnIsRendered)
{
  KLMR_spurt *s = KLMR_spurt_new(tv_->voice);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  for (Driver d : {&KLMR_spurt_synth, &KLMRPMOD_spurt_synth}) {
    ASSERT_EQ(d("<spurt >hola vera mano</spurt>", s, lx, lts, ab), 0);
    const int n = KLMR_spurt_no_phones(s);
    const int columns = GetParam().half ? 2 * n + 2 : n + 1;
    ASSERT_EQ(s->ltcmgr->no_ltc, columns);
    for (int t = 0; t < columns; ++t)
      EXPECT_GE(KLMR_ltcmgr_get_ltc(s, t)->status, KLMR_LTC_STATUS_AUDIO) << t;
  }
  KLMR_abuf_delete(ab);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(s);
}

TEST_P(Drivers, ModuleWithoutSigEqualsEngine)
{
  std::vector<std::string> texts = tv_sentences();
  texts.push_back("<spurt ><lex phonemes=\"m a n o\">xyzzy</lex> lina</spurt>");
  texts.push_back("<spurt >mano <mark name=\"m1\"/> lina <break time=\"300ms\"/> sole</spurt>");
  for (const std::string &xml : texts) {
    SCOPED_TRACE(xml);
    Output eng = synth_with(&KLMR_spurt_synth, tv_->voice, xml.c_str());
    Output mod = synth_with(&KLMRPMOD_spurt_synth, tv_->voice, xml.c_str());
    EXPECT_EQ(mod.result, eng.result);
    EXPECT_EQ(mod.status, eng.status);
    EXPECT_EQ(mod.wav, eng.wav);
    EXPECT_EQ(mod.trans, eng.trans);
    EXPECT_EQ(mod.done, eng.done);
    EXPECT_EQ(mod.error, eng.error);
  }
}

// No words: the pauses and marks, written once.
TEST_P(Drivers, UtterancesWithoutPhonesAreSilentOnce)
{
  struct Case {
    const char *xml;
    int sil;    // "sil" entries
    int marks;  // mark entries
  };
  const Case cases[] = {
      {"<spurt ><break time=\"500ms\"/></spurt>", 1, 0},
      {"<spurt ><mark name=\"a\"/><break time=\"250ms\"/></spurt>", 1, 1},
      {"<spurt ></spurt>", 0, 0},
  };
  for (const Case &c : cases) {
    for (Driver d : {&KLMR_spurt_synth, &KLMRPMOD_spurt_synth}) {
      SCOPED_TRACE(c.xml);
      Output o = synth_with(d, tv_->voice, c.xml);
      EXPECT_EQ(o.result, 1);
      int sil = 0, marks = 0;
      for (const std::string &e : o.trans) {
        sil += e.rfind("0|sil|", 0) == 0;
        marks += e.rfind("2|", 0) == 0;
      }
      EXPECT_EQ(sil, c.sil);
      EXPECT_EQ(marks, c.marks);
      const int once = static_cast<int>(16000 * (o.pre_pau + o.pst_pau));
      EXPECT_EQ(static_cast<int>(o.wav.size()), once);
      EXPECT_EQ(o.done, static_cast<int32_t>(o.wav.size()));
      for (int16_t x : o.wav) ASSERT_EQ(x, 0);
    }
  }
}

// Spellings of the root's start tag: "<spurt" followed by a blank, tab, CR,
// LF or ">" is an utterance with the same words and samples as "<spurt >";
// any other text gives result 1, one line in the error log (no stage's
// status error) and leaves the buffer exactly as it was, also its rate.
TEST_P(Drivers, RootSpellings)
{
  const char *kWords = "mano lina sole";
  const char *kNoRoot = "XML_Parse: no spurt element in the text\n";
  struct Spelling {
    std::string xml;
    bool utterance;
  };
  const std::string w = kWords;
  const Spelling cases[] = {
      {"<spurt>" + w + "</spurt>", true},
      {"<spurt\n  a=\"1\">" + w + "</spurt>", true},
      {"<spurt\ta=\"1\">" + w + "</spurt>", true},
      {"<spurt\r\na=\"1\">" + w + "</spurt>", true},
      {"<spurt a=\"1\">" + w + "</spurt>", true},
      {"text before <spurt>" + w + "</spurt>", true},
      {"<spurtx>" + w + "</spurtx>", false},
      {w, false},
      {"", false},
  };
  for (Driver d : {&KLMR_spurt_synth, &KLMRPMOD_spurt_synth}) {
    const Output ref = synth_with(d, tv_->voice, ("<spurt >" + w + "</spurt>").c_str());
    ASSERT_EQ(ref.result, 0) << ref.error;
    ASSERT_FALSE(ref.wav.empty());
    for (const Spelling &c : cases) {
      SCOPED_TRACE(c.xml);
      if (c.utterance) {
        Output o = synth_with(d, tv_->voice, c.xml.c_str());
        EXPECT_EQ(o.result, 0) << o.error;
        EXPECT_EQ(o.status, KLMR_SPURT_LTC_END);
        EXPECT_EQ(o.trans, ref.trans);
        EXPECT_EQ(o.wav, ref.wav);
        continue;
      }
      // A buffer that already holds audio at another rate.
      KLMR_spurt *s = KLMR_spurt_new(tv_->voice);
      KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
      KLMR_lts_search *lts = KLMR_lts_search_new(0);
      KLMR_abuf *ab = KLMR_abuf_new(8000);
      ASSERT_EQ(KLMR_abuf_wav_extend(ab, 100), 1);
      for (int i = 0; i < 100; i++) ab->wav[i] = static_cast<int16_t>(7 * i);
      ab->wav_sz = ab->wav_done = 100;
      KLMR_abuf_trans_append(ab, "a11", 3, KLMR_ABUF_PHONE, 0.0f, 0.0125f, 0.00625f);
      Output before, after;
      capture(s, ab, 0, &before);
      capture(s, ab, d(c.xml.c_str(), s, lx, lts, ab), &after);
      EXPECT_EQ(after.result, 1);
      EXPECT_EQ(after.error, kNoRoot);
      EXPECT_EQ(after.status, KLMR_SPURT_EMPTY);
      EXPECT_EQ(after.wav, before.wav);
      EXPECT_EQ(after.done, before.done);
      EXPECT_EQ(after.srate, 8000);
      EXPECT_EQ(after.trans, before.trans);
      KLMR_abuf_delete(ab);
      KLMR_lts_search_delete(lts);
      KLMR_lexicon_search_delete(lx);
      KLMR_spurt_delete(s);
    }
  }
}

// A longer utterance leaves its column count in the lattice; when the next
// reset is refused nothing may walk that stale count.
TEST_P(Drivers, RefusedResetAppendsNothing)
{
  KLMR_spurt *s = KLMR_spurt_new(tv_->voice);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  for (Driver d : {&KLMR_spurt_synth, &KLMRPMOD_spurt_synth}) {
    KLMR_abuf_clear(ab);
    ASSERT_EQ(d("<spurt >jaki muse rano tela mira fuji.</spurt>", s, lx, lts, ab), 0);
    const int32_t wav = ab->wav_sz, trans = ab->trans_sz;
    tv_->voice->build = 1;  // the reset now refuses
    EXPECT_EQ(d("<spurt >mano</spurt>", s, lx, lts, ab), 1);
    tv_->voice->build = 0;
    EXPECT_NE(std::string(KLMR_buf_get(KLMR_spurt_error(s))).find("Ltc: Cannot build lattice"),
              std::string::npos);
    EXPECT_EQ(ab->wav_sz, wav);
    EXPECT_EQ(ab->trans_sz, trans);
  }
  KLMR_abuf_delete(ab);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(s);
}

INSTANTIATE_TEST_SUITE_P(TestVoice, Drivers, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
