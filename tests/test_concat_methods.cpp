// The track methods and the print path of the audio step on the test
// voice: whole sentences into a buffer that already holds audio, the
// transcription against each method's own audio, the buffer's counts
// column by column, untouched stretches against their recordings.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/audmgr.h"
#include "src/audio/concat.h"
#include "src/audio/concat_private.h"
#include "src/features/features.h"
#include "src/search/lattice.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt.h"
#include "support/test_voice.h"

namespace {

struct AbufDel {
  void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using Abuf = std::unique_ptr<KLMR_abuf, AbufDel>;

/* Phone entries from `first` on tile [t0, end). */
void expect_tiles(const KLMR_abuf *ab, int first, double t0, double end) {
  double at = t0;
  int phones = 0;
  for (int i = first; i < KLMR_abuf_trans_sz(ab); i++) {
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab, i);
    if (KLMR_abuf_trans_type(e) != KLMR_ABUF_PHONE) continue;
    EXPECT_NEAR(KLMR_abuf_trans_start(e), at, 1e-4) << "entry " << i;
    EXPECT_GE(KLMR_abuf_trans_end(e), KLMR_abuf_trans_start(e) - 1e-6) << "entry " << i;
    at = KLMR_abuf_trans_end(e);
    phones++;
  }
  EXPECT_GT(phones, 0);
  EXPECT_NEAR(at, end, 1e-4);
}

struct Method {
  const char *name;
  int method;  // concat_method; -1: the print path
  int codec;
  int rate;
};

TvOptions voice_of(const Method &m) {
  TvOptions o;
  o.codec = m.codec;
  o.rate = m.rate;
  return o;
}

void select(KLMR_dspctrl *c, const Method &m) {
  c->concat_method = m.method < 0 ? 0 : m.method;
  c->debug_print = m.method < 0 ? 1 : 0;
}

class Methods : public ::testing::TestWithParam<Method> {};

/* Every sentence reaches the end with error 0; its audio starts where the
 * buffer ended and keeps what was there; the done count stays at the
 * utterance's start until the last column (the track methods hold
 * placeholders until then) and then covers it all; the transcription tiles
 * the utterance's own audio. */
TEST_P(Methods, SentencesIntoABufferHoldingAudio) {
  const Method m = GetParam();
  std::unique_ptr<TestVoice> tv(tv_build(voice_of(m)));
  ASSERT_NE(tv, nullptr);
  select(KLMR_audmgr_dspctrl(tv->voice), m);
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  ASSERT_NE(s, nullptr);
  Abuf ab(KLMR_abuf_new(m.rate));
  ASSERT_EQ(KLMR_abuf_wav_extend(ab.get(), 300), 1);
  for (int i = 0; i < 300; i++) ab->wav[i] = (int16_t)(i * 37 - 5000);
  ab->wav_sz = ab->wav_done = 300;
  std::vector<int16_t> kept(ab->wav, ab->wav + 300);
  if (m.method < 0 && !getenv("NOCAP")) testing::internal::CaptureStdout();
  for (const std::string &xml : tv_sentences()) {
    int32_t before = ab->wav_sz;
    bool held = true;
    int cols = 0;
    ASSERT_EQ(tv_synth(s, xml.c_str(), ab.get(),
                       [&](int) {
                         cols++;
                         EXPECT_GE(ab->wav_sz, before);
                         if (m.method > 0 && KLMR_spurt_status(s) == KLMR_SPURT_LTC_START)
                           held &= ab->wav_done == before;
                       }),
              0)
        << xml << ": " << KLMR_buf_get(KLMR_spurt_error(s));
    EXPECT_TRUE(held) << xml;
    EXPECT_EQ(KLMR_spurt_status(s), KLMR_SPURT_LTC_END) << xml;
    for (int t = 0; t < KLMR_spurt_no_units(s); t++)
      EXPECT_EQ(KLMR_ltcmgr_get_ltc(s, t)->status, KLMR_LTC_STATUS_AUDIO) << xml << " column " << t;
    EXPECT_GT(ab->wav_sz, before) << xml;
    EXPECT_EQ(ab->wav_done, ab->wav_sz);
    int32_t tr = -1, wv = -1;
    ASSERT_EQ(KLMR_audmgr_spurt_begin(s, &tr, &wv), 1);
    EXPECT_EQ(wv, before);
    expect_tiles(ab.get(), tr, (double)before / m.rate, (double)ab->wav_sz / m.rate);
    // The earlier audio survives, sample for sample.
    ASSERT_TRUE(std::equal(kept.begin(), kept.end(), ab->wav)) << xml;
    // The utterance has audible samples.
    int nonzero = 0;
    for (int32_t i = before; i < ab->wav_sz; i++) nonzero += ab->wav[i] != 0;
    EXPECT_GT(nonzero, (ab->wav_sz - before) / 4) << xml;
    kept.assign(ab->wav, ab->wav + ab->wav_sz);
  }
  if (m.method < 0 && !getenv("NOCAP")) {
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\tINTS rec"), std::string::npos);
  }
  KLMR_spurt_delete(s);
}

const Method kMethods[] = {{"lsp_end", 1, 2, 8000},
                           {"lsp_units", 2, 2, 8000},
                           {"celt", 3, 8, 16000},
                           {"wave", 4, 0, 16000},
                           {"print", -1, 0, 16000}};

INSTANTIATE_TEST_SUITE_P(All, Methods, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<Method> &i) { return std::string(i.param.name); });

/* With overlap-add joins the wave-track method and the print path copy
 * each unit's samples unchanged between joins: stretches of the output are
 * found, exactly, in the recordings. */
TEST(Methods, UntouchedStretchesAreTheRecordings) {
  for (int method : {4, -1}) {
    std::unique_ptr<TestVoice> tv(tv_build(TvOptions()));
    ASSERT_NE(tv, nullptr);
    KLMR_dspctrl *c = KLMR_audmgr_dspctrl(tv->voice);
    select(c, Method{"", method, 0, 16000});
    c->join_mode = 2;
    KLMR_spurt *s = KLMR_spurt_new(tv->voice);
    Abuf ab(KLMR_abuf_new(16000));
    if (method < 0) testing::internal::CaptureStdout();
    ASSERT_EQ(tv_synth(s, tv_sentences()[2].c_str(), ab.get()), 0);
    if (method < 0) testing::internal::GetCapturedStdout();
    int found = 0, probes = 0;
    for (int at = 6000; at + 32 < ab->wav_sz - 6000; at += 700) {
      probes++;
      int rec = -1, pos = -1;
      found += tv_locate(tv.get(), ab->wav + at, 32, &rec, &pos);
    }
    EXPECT_GT(probes, 20);
    EXPECT_GE(found * 10, probes * 8) << "method " << method << ": " << found << " of " << probes;
    KLMR_spurt_delete(s);
  }
}

/* Sample position of a row's source-time feature, as the audio step reads
 * it. */
int32_t row_sample(const KLMR_spurt *s, const int32_t *row, int32_t off, int32_t rate) {
  float pow10 = (float)(s->ltcmgr->src_pow > 0 ? s->ltcmgr->src_pow : 1);
  return (int32_t)((float)row[off] / pow10 * (float)rate);
}

/* A nominee's stretch of its recording, in samples, as the audio step
 * reads it, the first and last units cut to the pauses as the step cuts
 * them. */
struct Stretch {
  std::string rec;
  int32_t start, mid, end, pad;
};

std::vector<Stretch> stretches(KLMR_spurt *s, KLMR_voice *v, int32_t rate) {
  const KLMR_ltcmgr *lm = s->ltcmgr;
  KLMR_feat *sptid = KLMR_feat_featstr(v, "sptid", 5);
  std::vector<Stretch> out;
  for (int t = 0; t < KLMR_spurt_no_units(s); t++) {
    const int32_t *r = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, t))->row;
    Stretch u{KLMR_feat_int2ext_dict(sptid, r[sptid->offset]), row_sample(s, r, lm->srcs, rate),
              row_sample(s, r, lm->srcm, rate), row_sample(s, r, lm->srce, rate), 0};
    if (t == 0) {
      u.pad = (int32_t)(s->pre_pau * (float)rate) + u.start - u.mid;
      if (u.pad < 0) {
        u.start -= u.pad;
        u.pad = 0;
      }
    } else if (t == KLMR_spurt_no_units(s) - 1) {
      int32_t pad = (int32_t)(s->pst_pau * (float)rate) + u.mid - u.end;
      if (pad < 0) u.end += pad;
    }
    out.push_back(u);
  }
  return out;
}

/* Normalised correlation of x[0, n) with y[0, n). */
double ncc(const int16_t *x, const int16_t *y, int n) {
  double xy = 0, xx = 0, yy = 0;
  for (int i = 0; i < n; i++) {
    xy += (double)x[i] * y[i];
    xx += (double)x[i] * x[i];
    yy += (double)y[i] * y[i];
  }
  return xx > 0 && yy > 0 ? xy / sqrt(xx * yy) : 0.0;
}

/* Correlation ("type 4") joins of methods 3 and 4 lead by the crossfade,
 * as fixed overlap-add joins do: the utterance is no longer than with
 * fixed joins plus one overlap per join, and each unit's audio follows the
 * previous unit's within one overlap.  Where a unit lies in the output is
 * found by the best correlation of its recording around its phone
 * boundary (the middle sample), searched on either side of where the
 * previous unit's end puts it, by more than the correlation range. */
TEST(Methods, CorrelationJoinsOfTheTrackMethodsAddNoContext) {
  const Method kTrack[] = {kMethods[2], kMethods[3]};
  for (const Method &m : kTrack) {
    SCOPED_TRACE(m.name);
    std::unique_ptr<TestVoice> tv(tv_build(voice_of(m)));
    ASSERT_NE(tv, nullptr);
    KLMR_dspctrl *c = KLMR_audmgr_dspctrl(tv->voice);
    select(c, m);
    c->join_mode = 2;
    KLMR_spurt *s = KLMR_spurt_new(tv->voice);
    const int32_t n = 16, r = 160, half = 192;  // overlap, range, correlation half window
    int located = 0;
    for (const std::string &xml : tv_sentences()) {
      SCOPED_TRACE(xml);
      c->overlap_time = 0.0f;  // fixed overlap-add joins
      c->cc_range = 0.0f;
      Abuf fixed(KLMR_abuf_new(m.rate)), corr(KLMR_abuf_new(m.rate));
      ASSERT_EQ(tv_synth(s, xml.c_str(), fixed.get()), 0);
      std::vector<int> path;
      for (int t = 0; t < KLMR_spurt_no_units(s); t++)
        path.push_back(KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, t))->tkid);
      c->overlap_time = (float)n / (float)m.rate;
      c->cc_range = (float)r / (float)m.rate;
      ASSERT_EQ(tv_synth(s, xml.c_str(), corr.get()), 0);
      std::vector<Stretch> u = stretches(s, tv->voice, m.rate);
      ASSERT_EQ(u.size(), path.size());
      int joins = 0;
      for (size_t t = 0; t < u.size(); t++) {
        EXPECT_EQ(KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, (int)t))->tkid, path[t]);
        joins += t > 0 && !(u[t].rec == u[t - 1].rec && u[t].start == u[t - 1].end);
      }
      ASSERT_GT(joins, 0);
      EXPECT_LE(corr->wav_sz, fixed->wav_sz + joins * n);

      // Output index of each unit's middle sample, unit by unit.
      int64_t at = u[0].pad + u[0].mid - u[0].start;
      for (size_t t = 1; t < u.size(); t++) {
        int64_t want = at + (u[t - 1].end - u[t - 1].mid) + (u[t].mid - u[t].start);
        const std::vector<int16_t> &src = tv_recording(tv.get(), u[t].rec.c_str())->wav;
        int w0 = std::max(u[t].start, u[t].mid - half), w1 = std::min(u[t].end, u[t].mid + half);
        ASSERT_GT(w1 - w0, 64);
        double best = -2;
        int64_t found = want;
        for (int64_t k = -(r + 4 * n); k <= r + 4 * n; k++) {
          int64_t o = want + k - (u[t].mid - w0);
          if (o < 0 || o + (w1 - w0) > corr->wav_sz) continue;
          double q = ncc(&src[w0], corr->wav + o, w1 - w0);
          if (q > best) {
            best = q;
            found = want + k;
          }
        }
        EXPECT_GT(best, 0.8) << "unit " << t;  // the unit's own audio, through the codec
        EXPECT_LE(std::abs(found - want), n) << "unit " << t << " of " << u[t].rec;
        located++;
        at = found;
      }
    }
    EXPECT_GT(located, 40);
    KLMR_spurt_delete(s);
  }
}

/* Method 2 advances the count by each unit's length, the leading pause
 * included: after column 0 by pre pause + the first unit's second half,
 * after column 1 by the second unit's length as well (overlap-add joins
 * keep lengths); the last column leaves exactly the rendered wave. */
TEST(Methods, LspUnitsCountAdvancesByEachUnit) {
  std::unique_ptr<TestVoice> tv(tv_build(voice_of(kMethods[1])));
  ASSERT_NE(tv, nullptr);
  KLMR_dspctrl *c = KLMR_audmgr_dspctrl(tv->voice);
  c->concat_method = 2;
  c->join_mode = 2;
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  Abuf ab(KLMR_abuf_new(8000));
  std::vector<int32_t> counts;  // count when k columns have audio, k = 1 ..
  ASSERT_EQ(tv_synth(s, tv_sentences()[0].c_str(), ab.get(),
                     [&](int) {
                       size_t k = 0;
                       while ((int)k < KLMR_spurt_no_units(s) &&
                              KLMR_ltcmgr_get_ltc(s, (int)k)->status == KLMR_LTC_STATUS_AUDIO)
                         k++;
                       if (k > counts.size()) counts.resize(k, -1);
                       if (k > 0) counts[k - 1] = ab->wav_sz;
                     }),
            0);
  ASSERT_GE(KLMR_spurt_no_units(s), 3);
  const KLMR_ltcmgr *lm = s->ltcmgr;
  const int32_t *r0 = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, 0))->row;
  int32_t first = (int32_t)(s->pre_pau * 8000.0f) + row_sample(s, r0, lm->srce, 8000) -
                  row_sample(s, r0, lm->srcm, 8000);
  const int32_t *r1 = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(s, 1))->row;
  int32_t second = row_sample(s, r1, lm->srce, 8000) - row_sample(s, r1, lm->srcs, 8000);
  ASSERT_GE(counts.size(), 3u);
  // Columns 0 and 1 are rendered by separate calls on this sentence.
  EXPECT_EQ(counts[0], first);
  EXPECT_EQ(counts[1], first + second);
  EXPECT_EQ(counts.back(), ab->wav_sz);
  EXPECT_EQ(ab->wav_done, ab->wav_sz);
  KLMR_spurt_delete(s);
}

/* The print path's fixed overlap at 16 kHz crossfades the 8 samples before
 * the unit start and leaves the ones before them alone. */
TEST(Methods, PrintPathFixedOverlapSpansEightSamples) {
  std::unique_ptr<TestVoice> tv(tv_build(TvOptions()));
  ASSERT_NE(tv, nullptr);
  KLMR_dspctrl *c = KLMR_audmgr_dspctrl(tv->voice);
  c->join_mode = 2;
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  // Reference: the same sentence with butt joins (join mode 1).
  c->debug_print = 1;
  c->join_mode = 1;
  Abuf butt(KLMR_abuf_new(16000)), ola(KLMR_abuf_new(16000));
  testing::internal::CaptureStdout();
  ASSERT_EQ(tv_synth(s, tv_sentences()[0].c_str(), butt.get()), 0);
  c->join_mode = 2;
  ASSERT_EQ(tv_synth(s, tv_sentences()[0].c_str(), ola.get()), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(butt->wav_sz, ola->wav_sz);
  // Differences come in runs of at most 8 samples, each ending at a join.
  int run = 0, longest = 0, runs = 0;
  for (int32_t i = 0; i < ola->wav_sz; i++) {
    if (butt->wav[i] != ola->wav[i]) {
      run++;
    } else {
      if (run) runs++;
      if (run > longest) longest = run;
      run = 0;
    }
  }
  EXPECT_GT(runs, 0);
  EXPECT_LE(longest, 8);
  KLMR_spurt_delete(s);
}

TEST(Methods, RenderedWavesSaturateAndRound) {
  EXPECT_EQ(_audmgr_wave16_celt(1.5f), 32767);
  EXPECT_EQ(_audmgr_wave16_celt(1.0f), 32767);  // 32768 does not wrap
  EXPECT_EQ(_audmgr_wave16_celt(-0.25f), -8192);
  EXPECT_EQ(_audmgr_wave16_celt(-1.0f), -32768);
  EXPECT_EQ(_audmgr_wave16_nearest(100.5f), 100);
  EXPECT_EQ(_audmgr_wave16_nearest(101.5f), 102);
  EXPECT_EQ(_audmgr_wave16_nearest(40000.0f), 32767);
  EXPECT_EQ(_audmgr_wave16_nearest(-40000.0f), -32768);
  EXPECT_EQ(_audmgr_wave16_half_up(32767.4f), 32767);
  EXPECT_EQ(_audmgr_wave16_half_up(1e9f), 32767);
  EXPECT_EQ(_audmgr_wave16_half_up(-1e9f), -32768);
  EXPECT_EQ(_audmgr_wave16_half_up(2.5f), 3);
}

}  // namespace
