// The stage chain shared by both synthesis drivers, driven with recording
// stand-ins for the lattice, audio, request and modification steps: which
// columns are walked (every column of the lattice, diphone and half-phone),
// in which order the steps run, the NULL-argument refusal, the single
// silence of an utterance without phones, no step at all for a text
// without a spurt element, and the walk skipped after a refused lattice
// reset.  The chain's own source is compiled into this
// test (see cmake/tests.cmake); the front-end stages are the library's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/synth/synth_chain.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "tests/support/spurt_fixture.h"

namespace {

std::vector<std::string> g_calls;
bool g_refuse_reset = false;
bool g_drop_phones = false;
int g_lattice_columns = 0;  // the stand-in lattice's column count, kept by a refused reset

void note(const char *step, int t = -1)
{
  g_calls.push_back(t < 0 ? std::string(step) : std::string(step) + " " + std::to_string(t));
}

int fake_sigtags(KLMR_spurt *s)
{
  note("sigtags");
  if (g_drop_phones) s->no_phones = 0;  // as if the archiphone rules had removed them all
  return 1;
}
// A reset that starts the lattice whatever the front end reached.
int fake_reset(KLMR_spurt *s)
{
  note("reset");
  if (g_refuse_reset) return 0;
  KLMR_spurt_overide_status(s, KLMR_SPURT_LTC_START);
  g_lattice_columns = KLMR_spurt_no_units(s);
  return 1;
}
int fake_columns(KLMR_spurt *) { return g_lattice_columns; }
int fake_tkid(KLMR_spurt *) { note("tkid"); return 1; }
int fake_silent(KLMR_spurt *, KLMR_abuf *) { note("silent"); return 1; }
int fake_rules(KLMR_spurt *, int t) { note("rules", t); return 1; }
int fake_prune(KLMR_spurt *, int t) { note("prune", t); return 1; }
int fake_tgt(KLMR_spurt *, int t) { note("tgt", t); return 1; }
int fake_join(KLMR_spurt *, int t) { note("join", t); return 1; }
int fake_nominees(KLMR_spurt *, int t) { note("nominees", t); return 1; }
int32_t fake_audio(KLMR_spurt *, int t, KLMR_abuf *) { note("audio", t); return 1; }
int fake_requests(KLMR_spurt *, int t, KLMR_abuf *) { note("requests", t); return 1; }
int fake_pmod(KLMR_abuf *) { note("pmod"); return 1; }

synth::Steps engine_fakes()
{
  synth::Steps s = synth::engine_steps();
  s.reset = fake_reset;
  s.columns = fake_columns;
  s.set_tkid = fake_tkid;
  s.silent = fake_silent;
  s.rules = fake_rules;
  s.prune = fake_prune;
  s.tgt = fake_tgt;
  s.join = fake_join;
  s.nominees = fake_nominees;
  s.audio = fake_audio;
  return s;
}

synth::Steps pmod_fakes()
{
  synth::Steps s = engine_fakes();
  s.sigtags = fake_sigtags;
  s.requests = fake_requests;
  s.pmod = fake_pmod;
  return s;
}

// The calls a correct walk over `columns` columns makes.
std::vector<std::string> expected_walk(int columns, bool pmod)
{
  std::vector<std::string> e;
  auto add = [&](const char *step, int t) { e.push_back(std::string(step) + " " + std::to_string(t)); };
  add("rules", 0);
  add("prune", 0);
  add("tgt", 0);
  for (int t = 0; t < columns; ++t) {
    if (t > 0) {
      add("rules", t);
      add("prune", t);
      add("tgt", t);
      add("join", t);
      add("nominees", t);
    }
    add("audio", t);
    if (pmod) {
      add("requests", t);
      e.push_back("pmod");
    }
  }
  return e;
}

class SynthChain : public ::testing::TestWithParam<bool> {  // param: pmod steps
 protected:
  void SetUp() override
  {
    g_calls.clear();
    g_refuse_reset = false;
    g_drop_phones = false;
    g_lattice_columns = 0;
  }
  void TearDown() override
  {
    KLMR_abuf_delete(abuf_);
    KLMR_lts_search_delete(lts_);
    KLMR_lexicon_search_delete(lx_);
    KLMR_spurt_delete(spurt_);
    KLMR_voice_delete(voice_);
  }
  void make(int unittype)
  {
    voice_ = spurt_test_voice(unittype);
    ASSERT_NE(voice_, nullptr);
    spurt_ = KLMR_spurt_new(voice_);
    ASSERT_NE(spurt_, nullptr);
    lx_ = KLMR_lexicon_search_new();
    lts_ = KLMR_lts_search_new(0);
    abuf_ = KLMR_abuf_new(16000);
  }
  int run(const char *xml)
  {
    g_calls.clear();
    return synth::run(xml, spurt_, lx_, lts_, abuf_, GetParam() ? pmod_fakes() : engine_fakes());
  }
  // The calls from the lattice reset on, without the front end's.
  std::vector<std::string> prefix() const
  {
    std::vector<std::string> p;
    if (GetParam()) p.push_back("sigtags");
    p.push_back("reset");
    p.push_back("tkid");
    return p;
  }
  KLMR_voice *voice_ = nullptr;
  KLMR_spurt *spurt_ = nullptr;
  KLMR_lexicon_search *lx_ = nullptr;
  KLMR_lts_search *lts_ = nullptr;
  KLMR_abuf *abuf_ = nullptr;
};

const char kThreePhones[] = "<spurt ><lex phonemes=\"a b c\">abc</lex></spurt>";

TEST_P(SynthChain, NullArgumentsTouchNothing)
{
  make(0);
  for (int which = 0; which < 5; ++which) {
    g_calls.clear();
    const char *xml = which == 0 ? nullptr : kThreePhones;
    int r = synth::run(xml, which == 1 ? nullptr : spurt_, which == 2 ? nullptr : lx_,
                       which == 3 ? nullptr : lts_, which == 4 ? nullptr : abuf_,
                       GetParam() ? pmod_fakes() : engine_fakes());
    EXPECT_EQ(r, 0) << which;
    EXPECT_TRUE(g_calls.empty()) << which;
    EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_error(spurt_)), "") << which;
    EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_info(spurt_)), "") << which;
    EXPECT_EQ(KLMR_spurt_status(spurt_), KLMR_SPURT_EMPTY) << which;
  }
}

// Diphone voices have n + 1 columns, half-phone voices 2n + 2: all walked.
TEST_P(SynthChain, WalksEveryColumnOfTheLattice)
{
  for (int unittype : {0, 2}) {
    SCOPED_TRACE(unittype);
    TearDown();
    voice_ = nullptr; spurt_ = nullptr; lx_ = nullptr; lts_ = nullptr; abuf_ = nullptr;
    make(unittype);
    run(kThreePhones);
    ASSERT_EQ(KLMR_spurt_no_phones(spurt_), 3);
    const int columns = unittype == 0 ? 4 : 8;
    ASSERT_EQ(KLMR_spurt_no_units(spurt_), columns);
    std::vector<std::string> want = prefix();
    for (const std::string &c : expected_walk(columns, GetParam())) want.push_back(c);
    EXPECT_EQ(g_calls, want);
  }
}

TEST_P(SynthChain, UtteranceWithoutWordsIsSilentOnce)
{
  make(0);
  for (const char *xml : {"<spurt ></spurt>", "<spurt ><break time=\"500ms\"/></spurt>"}) {
    run(xml);
    std::vector<std::string> want = prefix();
    want.push_back("silent");
    EXPECT_EQ(g_calls, want) << xml;
  }
}

// Nothing was read: one line in the error log, result 1, and no step runs
// (so nothing reaches the buffer, not even a silence).
TEST_P(SynthChain, TextWithoutSpurtElementRunsNoStep)
{
  make(0);
  for (const char *xml : {"hello", "<spurtx>hello</spurtx>", ""}) {
    EXPECT_EQ(run(xml), 1) << xml;
    EXPECT_TRUE(g_calls.empty()) << xml;
    EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_error(spurt_)), synth::kNoRootMessage) << xml;
    EXPECT_EQ(KLMR_spurt_status(spurt_), KLMR_SPURT_EMPTY) << xml;
  }
}

TEST_P(SynthChain, PhonesRemovedBeforeTheLatticeGiveSilenceOnce)
{
  if (!GetParam()) GTEST_SKIP() << "the stand-in removes phones in the signal-tag step";
  make(0);
  g_drop_phones = true;
  run(kThreePhones);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"sigtags", "reset", "tkid", "silent"}));
}

// A refused reset after a longer utterance: the lattice still holds the old
// column count, and nothing may walk it.
TEST_P(SynthChain, RefusedResetWalksNoColumn)
{
  make(2);
  run("<spurt ><lex phonemes=\"a b c d e\">abcde</lex></spurt>");
  ASSERT_EQ(KLMR_spurt_no_units(spurt_), 12);
  g_refuse_reset = true;
  run(kThreePhones);
  EXPECT_EQ(g_calls, prefix());
}

// With the real front end the result is the utterance's error type.
TEST_P(SynthChain, ReturnsTheErrorType)
{
  make(0);
  int r = run(kThreePhones);
  EXPECT_EQ(r, KLMR_spurt_error_type(spurt_));
  KLMR_spurt_overide_status(spurt_, KLMR_SPURT_EMPTY);
  r = run("no element");
  EXPECT_EQ(r, KLMR_spurt_error_type(spurt_));
}

// The engine's walk is the module's with the request and modification
// steps taken out.
TEST(SynthChainDrivers, EngineWalkIsTheModuleWalkWithoutItsSteps)
{
  KLMR_voice *v = spurt_test_voice(2);
  KLMR_spurt *s = KLMR_spurt_new(v);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  g_refuse_reset = g_drop_phones = false;
  g_calls.clear();
  synth::run(kThreePhones, s, lx, lts, ab, engine_fakes());
  std::vector<std::string> engine = g_calls;
  g_calls.clear();
  synth::run(kThreePhones, s, lx, lts, ab, pmod_fakes());
  std::vector<std::string> module;
  for (const std::string &c : g_calls)
    if (c != "sigtags" && c != "pmod" && c.rfind("requests", 0) != 0) module.push_back(c);
  EXPECT_EQ(engine, module);
  EXPECT_FALSE(engine.empty());
  KLMR_abuf_delete(ab);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SynthChain, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return i.param ? std::string("Module") : std::string("Engine");
                         });

}  // namespace
