// Prosody modification of buffers that no audio step filled: a copy of a
// synthesized buffer, the buffer read back from its wave and transcription
// files, and one made from raw sample bytes with the transcription appended
// entry by entry.  Each has a done count of 0.  The requests come from the
// utterance's "sig" span, set for all phones at once, and a direct call of
// the modification engine applies them: the length (sample count) and the
// F0 (measured by Praat) change as asked, and no request stays pending.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pmod/pmod.h"
#include "src/audio/waveio.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/synth/spurt_synth.h"
#include "support/pmod_fixture.h"
#include "support/praat_f0.h"
#include "support/test_voice.h"

using pmod_test::AbufPtr;

namespace {

// Every phone voiced, so that Praat tracks the whole utterance.
const char *kWords = "vera lon mano zeno wiru";

enum class Origin { Copy, Files, Bytes };

const char *origin_name(Origin o) {
  return o == Origin::Copy ? "copy" : o == Origin::Files ? "files" : "bytes";
}

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/tess_pmod_origins_XXXXXX";
    const char *p = mkdtemp(tmpl);
    path = p ? p : "";
  }
  ~TempDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

// The buffer as a script would make it from the synthesized one.
AbufPtr make_origin(Origin o, const KLMR_abuf *src, const std::string &dir) {
  switch (o) {
  case Origin::Copy:
    return AbufPtr(KLMR_abuf_copy(src));
  case Origin::Files: {
    std::string wav = dir + "/utt.wav";
    if (!KLMR_riff_save_trans(src, wav.c_str())) return nullptr;
    std::string lab = dir + "/utt.lab", wrd = dir + "/utt.wrd", mrk = dir + "/utt.mrk";
    return AbufPtr(KLMR_riff_load_trans(wav.c_str(), lab.c_str(), wrd.c_str(), mrk.c_str()));
  }
  case Origin::Bytes: {
    AbufPtr ab(KLMR_abuf_new_pythonstr(reinterpret_cast<const char *>(src->wav),
                                       2 * src->wav_sz, src->srate));
    for (int32_t i = 0; ab && i < src->trans_sz; i++) {
      const KLMR_abuf_trans *e = &src->trans[i];
      const char *name = e->fullname ? e->fullname : e->name;
      KLMR_abuf_trans_append(ab.get(), name, (int32_t)strlen(name), e->type, e->start, e->end,
                             0.5f * (e->start + e->end));
    }
    return ab;
  }
  }
  return nullptr;
}

int count_status(const KLMR_abuf *ab, int32_t status) {
  int n = 0;
  for (int32_t i = 0; i < ab->trans_sz; i++)
    n += ab->trans[i].dspreq && ab->trans[i].dspreq->status == status;
  return n;
}

int count_phones(const KLMR_abuf *ab) {
  int n = 0;
  for (int32_t i = 0; i < ab->trans_sz; i++) n += ab->trans[i].type == KLMR_ABUF_PHONE;
  return n;
}

struct Request {
  const char *sig;      // attributes of the "sig" element around every word
  double length_ratio;  // wanted sample count after / before
  double length_tol;    // relative
  double f0_ratio;      // wanted Praat mean F0 after / before (0: not measured)
  double f0_tol;        // relative
};

class PmodOrigins : public ::testing::TestWithParam<std::tuple<Request, Origin>> {
protected:
  static void SetUpTestSuite() { tv_ = tv_build(TvOptions()); }
  static void TearDownTestSuite() {
    delete tv_;
    tv_ = nullptr;
  }
  static TestVoice *tv_;
};
TestVoice *PmodOrigins::tv_ = nullptr;

TEST_P(PmodOrigins, DirectCallAppliesEveryRequest) {
  ASSERT_NE(tv_, nullptr);
  const Request &rq = std::get<0>(GetParam());
  const Origin origin = std::get<1>(GetParam());
  const std::string xml = std::string("<spurt ><sig ") + rq.sig + ">" + kWords + "</sig></spurt>";

  // The engine's own driver: no requests, the utterance keeps its phones.
  KLMR_spurt *spurt = KLMR_spurt_new(tv_->voice);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  AbufPtr synth(KLMR_abuf_new(16000));
  ASSERT_EQ(KLMR_spurt_synth(xml.c_str(), spurt, lx, lts, synth.get()), 0);
  const int phones = KLMR_spurt_no_phones(spurt);
  ASSERT_GT(phones, 0);

  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  AbufPtr ab = make_origin(origin, synth.get(), dir.path);
  ASSERT_NE(ab, nullptr);
  ASSERT_EQ(ab->wav_sz, synth->wav_sz);
  ASSERT_EQ(count_phones(ab.get()), phones);
  EXPECT_EQ(ab->wav_done, 0);

  ASSERT_EQ(KLMR_pmdmgr_set_sigtags(spurt), 1);
  ASSERT_EQ(KLMR_pmdmgr_set_requests_hts(spurt, ab.get()), 1);
  ASSERT_EQ(count_status(ab.get(), KLMR_ABUF_DSPREQ_PENDING), phones);
  const std::string before = dir.path + "/before.wav", after = dir.path + "/after.wav";
  ASSERT_EQ(KLMR_riff_save(ab.get(), before.c_str()), 1);
  const int32_t size_before = ab->wav_sz;

  EXPECT_EQ(KLMRPMOD_pmod(ab.get()), 1);

  EXPECT_EQ(count_status(ab.get(), KLMR_ABUF_DSPREQ_PENDING), 0);
  EXPECT_EQ(count_status(ab.get(), KLMR_ABUF_DSPREQ_DONE), phones);
  EXPECT_NEAR((double)ab->wav_sz / size_before, rq.length_ratio, rq.length_tol * rq.length_ratio);
  // The re-timed transcription still spans the audio.
  const KLMR_abuf_trans *last = &ab->trans[ab->trans_sz - 1];
  EXPECT_NEAR(last->end * ab->srate, ab->wav_sz, 2.0);
  if (rq.f0_ratio > 0.0) {
    ASSERT_EQ(KLMR_riff_save(ab.get(), after.c_str()), 1);
    double f0_before = praat_f0(before, false), f0_after = praat_f0(after, false);
    ASSERT_GT(f0_before, 75.0);
    EXPECT_NEAR(f0_after / f0_before, rq.f0_ratio, rq.f0_tol * rq.f0_ratio)
        << f0_before << " Hz -> " << f0_after << " Hz";
  }

  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(spurt);
}

const Request kRequests[] = {
    {"rate=\"0.5\"", 2.0, 0.02, 0.0, 0.0},
    {"f0=\"1.5\"", 1.0, 0.02, 1.5, 0.05},
};

INSTANTIATE_TEST_SUITE_P(Cases, PmodOrigins,
                         ::testing::Combine(::testing::ValuesIn(kRequests),
                                            ::testing::Values(Origin::Copy, Origin::Files,
                                                              Origin::Bytes)),
                         [](const ::testing::TestParamInfo<PmodOrigins::ParamType> &info) {
                           const Request &r = std::get<0>(info.param);
                           return std::string(strncmp(r.sig, "rate", 4) == 0 ? "rate" : "f0") +
                                  "_" + origin_name(std::get<1>(info.param));
                         });

}  // namespace
