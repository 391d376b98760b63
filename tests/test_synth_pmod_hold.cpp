// The module's synthesis driver modifies only audio the audio step will not
// rewrite: after every column it runs the modification step held at the
// buffer's done count, not the direct call that takes every pending phone.
// Its output (samples, transcription, request records) is that of the test
// voice's own synthesis loop with the signal tags read before the lattice
// reset and, after each column's audio, the request step and the held
// modification step.  Spans that end inside the utterance, with pipe
// breaks fixing the path early, are where the two calls differ.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "pmod/KLMRPMOD_app.h"
#include "pmod/pmod.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/search/lattice.h"
#include "support/pmod_fixture.h"
#include "support/test_voice.h"

using pmod_test::AbufPtr;

namespace {

const char *kTexts[] = {
    ("<spurt id=\"p\">hola <sig f0=\"+15\" duration=\"0.9\">vera lon</sig> mano "
     "<sig rate=\"1.3\" f0range=\"1.4\"><sig amplitude=\"1.5\" f0contour=\"0 1.1 50 0.9 100 1\">"
     "zeno wiru</sig> jaki</sig> <usel f0_force=\"s\">muse</usel> rano.</spurt>"),
    ("<spurt >kafe <sig rate=\"0.6\" f0=\"1.3\">tumi</sig> san <sig amplitude=\"0.5\">pari</sig> "
     "mano.</spurt>"),
    "<spurt >jaki <sig rate=\"1.8\">muse rano</sig> tela <sig f0=\"0.8\">mira</sig> fuji.</spurt>",
};

struct Output {
  std::vector<int16_t> wav;
  int32_t done = 0;
  std::vector<std::string> names;
  std::vector<int32_t> types;
  std::vector<float> times;
  std::vector<KLMR_abuf_dspreq> requests;
  int result = -1;
};

Output output_of(const KLMR_abuf *ab, int result) {
  Output o;
  o.wav.assign(ab->wav, ab->wav + ab->wav_sz);
  o.done = ab->wav_done;
  for (int32_t i = 0; i < ab->trans_sz; i++) {
    const KLMR_abuf_trans *e = &ab->trans[i];
    o.names.push_back(e->fullname ? e->fullname : e->name);
    o.types.push_back(e->type);
    o.times.push_back(e->start);
    o.times.push_back(e->end);
    if (e->dspreq) o.requests.push_back(*e->dspreq);
  }
  o.result = result;
  return o;
}

void pipe_breaks(KLMR_spurt *spurt) {
  KLMR_vtbctrl *vtb = KLMR_ltcmgr_vtbctrl(spurt);
  vtb->pipe = 1;
  vtb->pipe_window = 5;
  vtb->pipe_offset = 2;
}

Output driver(TestVoice *tv, const char *xml, bool pipe) {
  KLMR_spurt *spurt = KLMR_spurt_new(tv->voice);
  if (pipe) pipe_breaks(spurt);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  AbufPtr ab(KLMR_abuf_new(16000));
  int r = KLMRPMOD_spurt_synth(xml, spurt, lx, lts, ab.get());
  Output o = output_of(ab.get(), r);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(spurt);
  return o;
}

// The loop with the modification step given.
Output loop(TestVoice *tv, const char *xml, bool pipe, int (*pmod)(KLMR_abuf *)) {
  KLMR_spurt *spurt = KLMR_spurt_new(tv->voice);
  if (pipe) pipe_breaks(spurt);
  AbufPtr ab(KLMR_abuf_new(16000));
  KLMR_abuf *abuf = ab.get();
  int r = tv_synth(
      spurt, xml, abuf,
      [&](int t) {
        KLMR_pmdmgr_set_requests(spurt, t, abuf);
        pmod(abuf);
      },
      [&]() { KLMR_pmdmgr_set_sigtags(spurt); });
  Output o = output_of(abuf, r);
  KLMR_spurt_delete(spurt);
  return o;
}

bool same(const Output &a, const Output &b) {
  return a.wav == b.wav && a.done == b.done && a.names == b.names && a.types == b.types &&
         a.times == b.times && a.result == b.result && a.requests.size() == b.requests.size() &&
         (a.requests.empty() ||
          memcmp(a.requests.data(), b.requests.data(), a.requests.size() * sizeof(KLMR_abuf_dspreq)) == 0);
}

TEST(SynthPmodHold, DriverHoldsTheModificationAtTheDoneCount) {
  int differ = 0;
  for (bool half : {false, true}) {
    TvOptions opt;
    opt.half_phone = half;
    std::unique_ptr<TestVoice> owner(tv_build(opt));
    TestVoice *tv = owner.get();
    ASSERT_NE(tv, nullptr);
    for (bool pipe : {false, true}) {
      for (const char *xml : kTexts) {
        SCOPED_TRACE(std::string(half ? "half-phone" : "diphone") + (pipe ? ", pipe breaks: " : ": ") + xml);
        Output d = driver(tv, xml, pipe);
        ASSERT_EQ(d.result, 0);
        ASSERT_FALSE(d.wav.empty());
        EXPECT_TRUE(same(d, loop(tv, xml, pipe, _pmod_within_done)));
        differ += !same(d, loop(tv, xml, pipe, KLMRPMOD_pmod));
      }
    }
  }
  // The cases include one where the held step matters.
  EXPECT_GT(differ, 0);
}

}  // namespace
