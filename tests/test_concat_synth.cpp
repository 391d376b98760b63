// Whole synthesis through the lattice steps and the audio step on every
// variant of the test voice, and the search's choice against brute force.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/audmgr.h"
#include "src/audio/concat.h"
#include "src/audio/waveio.h"
#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "support/test_voice.h"

namespace {

struct AbufDel {
  void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using Abuf = std::unique_ptr<KLMR_abuf, AbufDel>;

/* The phone entries of the buffer from entry `first` on tile [t0, end):
 * each starts where the one before it ended. */
void expect_tiles(const KLMR_abuf *ab, int first, double t0, double end) {
  double at = t0;
  int phones = 0;
  for (int i = first; i < KLMR_abuf_trans_sz(ab); i++) {
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab, i);
    if (KLMR_abuf_trans_type(e) != KLMR_ABUF_PHONE) continue;
    EXPECT_NEAR(KLMR_abuf_trans_start(e), at, 1e-4) << "entry " << i << " " << KLMR_abuf_trans_name(e);
    EXPECT_GE(KLMR_abuf_trans_end(e), KLMR_abuf_trans_start(e) - 1e-6) << "entry " << i;
    at = KLMR_abuf_trans_end(e);
    phones++;
  }
  EXPECT_GT(phones, 0);
  EXPECT_NEAR(at, end, 1e-4);
}

std::string run(const char *cmd) {
  std::string out;
  FILE *p = popen(cmd, "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

struct Variant {
  const char *name;
  int codec;
  bool half;
};

/* The test voice of a variant (codec and unit type). */
TestVoice *build_voice(const Variant &v) {
  TvOptions o;
  o.codec = v.codec;
  o.half_phone = v.half;
  return tv_build(o);
}

class Synth : public ::testing::TestWithParam<Variant> {};

TEST_P(Synth, SentencesReachTheEndWithATiledTranscriptionAndAReadableWave) {
  std::unique_ptr<TestVoice> tv(build_voice(GetParam()));
  ASSERT_NE(tv, nullptr);
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  ASSERT_NE(s, nullptr);
  Abuf ab(KLMR_abuf_new(16000));
  for (const std::string &xml : tv_sentences()) {
    int32_t before = ab->wav_sz;
    EXPECT_EQ(tv_synth(s, xml.c_str(), ab.get()), 0) << xml << ": " << KLMR_buf_get(KLMR_spurt_error(s));
    EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_LTC_END) << xml;
    for (int t = 0; t < KLMR_spurt_no_units(s); t++)
      EXPECT_EQ(KLMR_ltcmgr_get_ltc(s, t)->status, KLMR_LTC_STATUS_AUDIO) << xml << " column " << t;
    EXPECT_GT(ab->wav_sz, before);
    EXPECT_EQ(ab->wav_done, ab->wav_sz);
    int32_t tr = -1, wv = -1;
    ASSERT_EQ(KLMR_audmgr_spurt_begin(s, &tr, &wv), 1);
    EXPECT_EQ(wv, before);
    expect_tiles(ab.get(), tr, (double)before / 16000, (double)ab->wav_sz / 16000);
    // Every phone got its selected duration.
    for (int i = 0; i < KLMR_spurt_no_phones(s); i++) EXPECT_GT(s->phones[i].usel_dur, 0.0f) << xml << " " << i;
  }
  char path[64];
  snprintf(path, sizeof path, "concat_synth_%s_%d.wav", GetParam().name, (int)getpid());
  ASSERT_EQ(KLMR_riff_save(ab.get(), path), 1);
  std::string info = run((std::string("sox --i -s ") + path + " 2>&1").c_str());
  EXPECT_EQ(atol(info.c_str()), ab->wav_sz) << info;
  std::string rate = run((std::string("sox --i -r ") + path + " 2>&1").c_str());
  EXPECT_EQ(atol(rate.c_str()), 16000) << rate;
  unlink(path);
  KLMR_spurt_delete(s);
}

const Variant kVariants[] = {
    {"raw", 0, false}, {"speex", 1, false}, {"celt", 8, false}, {"halfphone", 0, true}};

INSTANTIATE_TEST_SUITE_P(Variants, Synth, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant> &i) { return std::string(i.param.name); });

/* A "variant" word sets the no-break flag of its columns and of the one
 * after it: those columns wait for a later call, which renders them with
 * the rest, so every column gets its audio and the transcription tiles it. */
class NoBreak : public ::testing::TestWithParam<Variant> {};

TEST_P(NoBreak, AVariantWordGivesAudioForEveryColumn) {
  std::unique_ptr<TestVoice> tv(build_voice(GetParam()));
  ASSERT_NE(tv, nullptr);
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  ASSERT_NE(s, nullptr);
  Abuf ab(KLMR_abuf_new(16000));
  for (const char *xml : {"<spurt >mano <usel variant=\"1\">lina</usel> sole</spurt>",
                          "<spurt >vera <usel variant=\"1 0 2\">mano</usel> lina sole</spurt>"}) {
    SCOPED_TRACE(xml);
    int32_t before = ab->wav_sz;
    EXPECT_EQ(tv_synth(s, xml, ab.get()), 0) << KLMR_buf_get(KLMR_spurt_error(s));
    EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_LTC_END);
    int flagged = 0;
    for (int t = 0; t < KLMR_spurt_no_units(s); t++) {
      flagged += KLMR_ltcmgr_get_ltc(s, t)->no_break != 0;
      EXPECT_EQ(KLMR_ltcmgr_get_ltc(s, t)->status, KLMR_LTC_STATUS_AUDIO) << "column " << t;
    }
    EXPECT_GT(flagged, 0);
    EXPECT_GT(ab->wav_sz, before);
    EXPECT_EQ(ab->wav_done, ab->wav_sz);
    int32_t tr = -1, wv = -1;
    ASSERT_EQ(KLMR_audmgr_spurt_begin(s, &tr, &wv), 1);
    EXPECT_EQ(wv, before);
    expect_tiles(ab.get(), tr, (double)before / 16000, (double)ab->wav_sz / 16000);
    for (int i = 0; i < KLMR_spurt_no_phones(s); i++) EXPECT_GT(s->phones[i].usel_dur, 0.0f) << i;
  }
  KLMR_spurt_delete(s);
}

INSTANTIATE_TEST_SUITE_P(Variants, NoBreak,
                         ::testing::Values(Variant{"raw", 0, false}, Variant{"halfphone", 0, true}),
                         [](const ::testing::TestParamInfo<Variant> &i) { return std::string(i.param.name); });

/* One synthesis of a sentence: the path, the samples, the transcription
 * and the columns each audio step rendered. */
struct Rendered {
  std::vector<int> tkids;
  std::vector<int16_t> wav;
  std::string trans;
  std::vector<int> batches;
};

Rendered render(KLMR_spurt *s, const std::string &xml) {
  Rendered r;
  Abuf ab(KLMR_abuf_new(16000));
  int done = 0;
  EXPECT_EQ(tv_synth(s, xml.c_str(), ab.get(),
                     [&](int) {
                       int n = 0;
                       while (n < KLMR_spurt_no_units(s) &&
                              KLMR_ltcmgr_get_ltc(s, n)->status >= KLMR_LTC_STATUS_AUDIO)
                         n++;
                       if (n > done) r.batches.push_back(n - done);
                       done = n;
                     }),
            0)
      << xml << ": " << KLMR_buf_get(KLMR_spurt_error(s));
  for (int t = 0; t < KLMR_spurt_no_units(s); t++) {
    KLMR_ltc_slot *n = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, t));
    r.tkids.push_back(n ? n->gidx : -1);
  }
  r.wav.assign(ab->wav, ab->wav + ab->wav_sz);
  for (int i = 0; i < KLMR_abuf_trans_sz(ab.get()); i++) {
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab.get(), i);
    char line[128];
    snprintf(line, sizeof line, "%s %d %.6f %.6f\n", KLMR_abuf_trans_name(e), KLMR_abuf_trans_type(e),
             KLMR_abuf_trans_start(e), KLMR_abuf_trans_end(e));
    r.trans += line;
  }
  return r;
}

/* Where the search fixes its path (by convergence, at pipe breaks, at the
 * end) changes how the fixed columns come to the audio step, never the
 * audio: the same path with pipe breaks on and off gives the same samples
 * and transcription. */
class PipeBreaks : public ::testing::TestWithParam<Variant> {};

TEST_P(PipeBreaks, OnAndOffGiveTheSameSamplesForTheSamePath) {
  std::unique_ptr<TestVoice> tv(build_voice(GetParam()));
  ASSERT_NE(tv, nullptr);
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  ASSERT_NE(s, nullptr);
  KLMR_vtbctrl *vc = KLMR_ltcmgr_vtbctrl(s);
  ASSERT_NE(vc, nullptr);
  int compared = 0, rebatched = 0;
  for (int window : {3, 5}) {
    for (const std::string &xml : tv_sentences()) {
      SCOPED_TRACE(xml + " window " + std::to_string(window));
      vc->pipe = 0;
      Rendered off = render(s, xml);
      vc->pipe = 1;
      vc->pipe_offset = 1;
      vc->pipe_window = window;
      Rendered on = render(s, xml);
      vc->pipe = 0;
      if (on.tkids != off.tkids) continue;  // the breaks chose another path
      compared++;
      if (on.batches != off.batches) rebatched++;
      ASSERT_EQ(on.wav.size(), off.wav.size());
      EXPECT_TRUE(on.wav == off.wav);
      EXPECT_EQ(on.trans, off.trans);
    }
  }
  // The comparison ran, and on paths the breaks rendered in other batches.
  EXPECT_GT(compared, 0);
  EXPECT_GT(rebatched, 0);
  KLMR_spurt_delete(s);
}

INSTANTIATE_TEST_SUITE_P(Variants, PipeBreaks,
                         ::testing::Values(Variant{"raw", 0, false}),
                         [](const ::testing::TestParamInfo<Variant> &i) { return std::string(i.param.name); });

/* On the raw voice with overlap-add joins (no warps) the output between
 * joins is its nominees' recordings, sample for sample. */
TEST(Synth, OutputBetweenJoinsIsTheChosenRecordings) {
  std::unique_ptr<TestVoice> tv(tv_build(TvOptions()));
  ASSERT_NE(tv, nullptr);
  KLMR_audmgr_dspctrl(tv->voice)->join_mode = 2;
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  Abuf ab(KLMR_abuf_new(16000));
  ASSERT_EQ(tv_synth(s, tv_sentences()[2].c_str(), ab.get()), 0);
  KLMR_feat *sptid = KLMR_feat_featstr(tv->voice, "sptid", 5);
  // Probe 32 samples in the middle of the buffer and find them.
  int found = 0, probes = 0;
  for (int at = 6000; at + 32 < ab->wav_sz - 6000; at += 700) {
    probes++;
    int rec = -1, pos = -1;
    if (!tv_locate(tv.get(), ab->wav + at, 32, &rec, &pos)) continue;
    found++;
    // The recording found is one of the nominees'.
    bool nominee = false;
    for (int t = 0; t < KLMR_spurt_no_units(s); t++) {
      KLMR_ltc_slot *n = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, t));
      nominee |= tv->recs[rec].name == KLMR_feat_int2ext_dict(sptid, n->row[sptid->offset]);
    }
    EXPECT_TRUE(nominee) << at;
  }
  EXPECT_GT(probes, 20);
  EXPECT_GE(found * 10, probes * 8) << found << " of " << probes;
  KLMR_spurt_delete(s);
}

/* The done count only covers samples that no later join rewrites: every
 * sample before it, after any column, is in the final buffer unchanged. */
TEST(Synth, NothingBeforeTheDoneCountIsRewritten) {
  for (int mode : {0, 2}) {
    std::unique_ptr<TestVoice> tv(tv_build(TvOptions()));
    ASSERT_NE(tv, nullptr);
    KLMR_dspctrl *ctrl = KLMR_audmgr_dspctrl(tv->voice);
    ctrl->join_mode = mode;
    ctrl->overlap_time = mode == 2 ? 0.004f : 0.0f;
    ctrl->cc_range = mode == 2 ? 0.004f : 0.0f;
    KLMR_spurt *s = KLMR_spurt_new(tv->voice);
    Abuf ab(KLMR_abuf_new(16000));
    std::vector<std::vector<int16_t>> snaps;
    int moved = 0;
    for (const std::string &xml : tv_sentences()) {
      int32_t last_done = ab->wav_done;
      ASSERT_EQ(tv_synth(s, xml.c_str(), ab.get(),
                         [&](int) {
                           EXPECT_GE(ab->wav_done, last_done);
                           EXPECT_LE(ab->wav_done, ab->wav_sz);
                           if (ab->wav_done != last_done) moved++;
                           last_done = ab->wav_done;
                           snaps.emplace_back(ab->wav, ab->wav + ab->wav_done);
                         }),
                0);
    }
    EXPECT_GT(moved, 8);  // the done count advanced column by column
    for (const std::vector<int16_t> &done : snaps)
      ASSERT_TRUE(std::equal(done.begin(), done.end(), ab->wav)) << "mode " << mode;
    KLMR_spurt_delete(s);
  }
}

/* Loading with the token rows and/or the audio left in the voice file
 * gives the same synthesis, sample for sample and entry for entry. */
TEST(Synth, SplitLoadingSynthesizesTheSame) {
  for (int codec : {0, 1}) {
    TvOptions o;
    o.codec = codec;
    std::unique_ptr<TestVoice> tv(tv_build(o));
    ASSERT_NE(tv, nullptr);
    auto synth = [&](KLMR_voice *v, std::vector<int16_t> *wav, std::string *trans) {
      KLMR_spurt *s = KLMR_spurt_new(v);
      Abuf ab(KLMR_abuf_new(16000));
      for (const std::string &xml : tv_sentences()) EXPECT_EQ(tv_synth(s, xml.c_str(), ab.get()), 0);
      wav->assign(ab->wav, ab->wav + ab->wav_sz);
      for (int i = 0; i < KLMR_abuf_trans_sz(ab.get()); i++) {
        KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab.get(), i);
        char line[128];
        snprintf(line, sizeof line, "%s %d %.6f %.6f\n", KLMR_abuf_trans_name(e), KLMR_abuf_trans_type(e),
                 KLMR_abuf_trans_start(e), KLMR_abuf_trans_end(e));
        *trans += line;
      }
      KLMR_spurt_delete(s);
    };
    std::vector<int16_t> whole;
    std::string whole_trans;
    synth(tv->voice, &whole, &whole_trans);
    ASSERT_FALSE(whole.empty());
    // Every split on the raw voice; rows and audio both on disk on the
    // Speex voice (decoding is slow under the sanitizers).
    for (int split = codec == 0 ? 1 : 3; split <= 3; split++) {
      char path[64];
      snprintf(path, sizeof path, "concat_split_%d_%d.voice", split, (int)getpid());
      KLMR_voice *v = tv_load_split(tv.get(), path, split & 1, split & 2);
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(v->error_flag, 0) << KLMR_buf_get(KLMR_voice_error(v));
      std::vector<int16_t> wav;
      std::string trans;
      synth(v, &wav, &trans);
      EXPECT_EQ(wav, whole) << "codec " << codec << " split " << split;
      EXPECT_EQ(trans, whole_trans) << "codec " << codec << " split " << split;
      KLMR_voice_delete(v);
      unlink(path);
    }
  }
}

/* With every candidate kept, the search's path is the cheapest one by
 * enumeration of all paths with the voice's own cost functions. */
TEST(Synth, ChosenTokensAreTheBruteForceCheapestPath) {
  TvOptions o;
  o.tiny = true;
  std::unique_ptr<TestVoice> tv(tv_build(o));
  ASSERT_NE(tv, nullptr);
  KLMR_voice *v = tv->voice;
  KLMR_spurt *s = KLMR_spurt_new(v);
  Abuf ab(KLMR_abuf_new(16000));
  const char *sentences[] = {"<spurt >mano</spurt>", "<spurt >lina mano</spurt>", "<spurt >mano lina</spurt>"};
  for (const char *xml : sentences) {
    ASSERT_EQ(tv_synth(s, xml, ab.get()), 0) << xml;
    int n = KLMR_spurt_no_units(s);
    KLMR_ltcmgr *lm = s->ltcmgr;
    std::vector<std::vector<KLMR_ltc_slot>> cand(n);
    for (int t = 0; t < n; t++) {
      KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
      for (int j = 0; j < c->no_slots; j++) {
        ASSERT_EQ(c->slots[j].pruned, 0) << "pruning must be off";
        cand[t].push_back(c->slots[j]);
      }
      ASSERT_FALSE(cand[t].empty());
    }
    // Viterbi is exact: enumerate every path (the tiny voice keeps the
    // product small).
    double paths = 1;
    for (auto &c : cand) paths *= (double)c.size();
    ASSERT_LT(paths, 2e6) << xml;
    EXPECT_GT(paths, 1) << xml;
    auto natural = [&](const KLMR_ltc_slot &q, const KLMR_ltc_slot &x) {
      return q.row[lm->srce] == x.row[lm->srcs] && q.row[lm->sptid] == x.row[lm->sptid];
    };
    std::vector<int> idx(n, 0), best_path;
    double best = 1e30;
    while (true) {
      double cost = 0;
      for (int t = 0; t < n; t++) {
        KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
        const KLMR_ltc_slot &x = cand[t][idx[t]];
        cost += KLMR_cfmgr_calc_tgtcost(v->cfmgr, KLMR_spurt_tgt(s, t), x.row, c->weights, c->params);
        if (t > 0) {
          const KLMR_ltc_slot &q = cand[t - 1][idx[t - 1]];
          if (!natural(q, x)) {
            float tij = c->phone ? KLMR_cfmgr_get_tij(v, KLMR_voice_pidx2phone(v, c->phone), -1) : 0.0f;
            cost += tij + KLMR_cfmgr_calc_joincost(v->cfmgr, q.row, x.row, c->weights, c->params, 1e9f);
          }
        }
      }
      if (cost < best - 1e-4) {
        best = cost;
        best_path = idx;
      }
      int t = n - 1;
      while (t >= 0 && ++idx[t] == (int)cand[t].size()) idx[t--] = 0;
      if (t < 0) break;
    }
    for (int t = 0; t < n; t++) {
      KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
      EXPECT_EQ(c->nominee.tkid, cand[t][best_path[t]].tkid) << xml << " column " << t;
    }
  }
  KLMR_spurt_delete(s);
}

}  // namespace
