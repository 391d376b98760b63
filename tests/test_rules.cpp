// The lattice rules step: final breaks, join flags and "usel" prosody
// requests turned into target values and tolerated ranges.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/search/rules.h"
#include "support/locale_fixture.h"
#include "support/ltc_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

/* Internal boundaries B0..B8 of every type's statistics blocks: the block
 * holds them as external values 10, 9, ..., 2 (ascending B). */
const int kBounds[9] = {1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800};

struct RulesVoice {
  KLMR_voice *v;
  KLMR_spurt *s;
  bool owned = true;
  /* Shares a voice made earlier (the caller keeps it). */
  explicit RulesVoice(KLMR_voice *shared) : v(shared), s(KLMR_spurt_new(shared)), owned(false) {}
  explicit RulesVoice(int tokens) {
    LtcVoiceOptions opts;
    opts.rules = true;
    opts.tokens_of_type = tokens;
    v = ltc_test_voice(opts);
    if (!v->type_stats)  // the voice owns its statistics block
      v->type_stats = static_cast<float *>(
          KLUX_calloc(sizeof(float), (size_t)v->no_types * KLMR_VOICE_TYPE_STATS_SZ));
    KLMR_voice_type_stats_set(v);
    /* f0 in external Hz (precision 1), durations in seconds (precision 3). */
    for (int t = 0; t < v->no_types; t++)
      for (int blk = 0; blk < 6; blk++)
        for (int k = 0; k <= 8; k++) {
          float scale = blk == 2 || blk == 5 ? 0.001f : blk == 1 || blk == 4 ? 0.01f : 0.1f;
          v->type_stats[t * KLMR_VOICE_TYPE_STATS_SZ + 11 * blk + 10 - k] = (float)kBounds[k] * scale;
        }
    s = KLMR_spurt_new(v);
  }
  ~RulesVoice() {
    KLMR_spurt_delete(s);
    if (owned) KLMR_voice_delete(v);
  }
  /* Boundary k of column t's f0p1 statistics, as the rules compute it:
   * the float quotient of the stored value and the scale, truncated. */
  int32_t bound(int t, int k) {
    KLMR_ltc *c = KLMR_ltcmgr_get_ltc(s, t);
    const float *st = KLMR_voice_type_stats_f0p1(v, c->phone, c->state);
    return (int32_t)(st[10 - k] / s->ltcmgr->scale_tgtf0p1);
  }
  int cf(const char *name) { return KLMR_cfmgr_cfstr(v, name, (int)strlen(name))->cidx; }
  int offset(const char *feat) { return KLMR_feat_featstr(v, feat, (int)strlen(feat))->offset; }
  /* min and max parameters of a range function in column t. */
  std::pair<int, int> range(int t, const char *name) {
    KLMR_cf *c = KLMR_cfmgr_cfstr(v, name, (int)strlen(name));
    KLMR_ltc *col = KLMR_ltcmgr_get_ltc(s, t);
    return {col->params[c->param_idx], col->params[c->param_idx + 1]};
  }
};

/* Prepares a one-word utterance with xml and target value x of feature
 * feat in column 1, then runs the rules of columns 0 and 1. */
void prepare(RulesVoice &r, const std::string &xml, const char *feat, int32_t x) {
  ltc_test_utt(r.s, {{1, 2}}, 3, xml.c_str());
  KLMR_spurt_tgt(r.s, 1)[r.offset(feat)] = x;
  ASSERT_EQ(1, KLMR_ltcmgr_reset(r.s)) << KLMR_buf_get(r.s->error);
  ASSERT_EQ(1, KLMR_ltcmgr_rules(r.s, 0));
  ASSERT_EQ(1, KLMR_ltcmgr_rules(r.s, 1));
  EXPECT_EQ(KLMR_LTC_STATUS_RULES, KLMR_ltcmgr_get_ltc(r.s, 1)->status);
}

struct WindowCase {
  const char *attrs;  // on the usel element
  int32_t target;     // internal f0dh1 of column 1
  int tokens, pass;
  int32_t value;      // expected target after the factor
  int lo, hi;         // expected window of bins
};

/* One voice of 1000 tokens per type serves every case. */
class PitchWindow : public ::testing::TestWithParam<WindowCase> {
 protected:
  static void SetUpTestSuite() { big = new RulesVoice(1000); }
  static void TearDownTestSuite() {
    delete big;
    big = nullptr;
  }
  static RulesVoice *big;
};
RulesVoice *PitchWindow::big = nullptr;

TEST_P(PitchWindow, TargetAndRange) {
  const WindowCase w = GetParam();
  ASSERT_EQ(1000, w.tokens);
  RulesVoice r(big->v);
  KLMR_prnmgr_set_symprn_pass(r.s, w.pass);
  prepare(r, std::string("<spurt ><usel ") + w.attrs + ">y</usel></spurt>", "f0dh1", w.target);
  EXPECT_EQ(w.value, KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")]);
  auto mm = r.range(1, "tgtf0p1x");
  EXPECT_EQ(r.bound(1, w.lo) - w.value - 1, mm.first);
  EXPECT_EQ(r.bound(1, w.hi + 1) - w.value + 1, mm.second);
  /* The stored statistics give the intended boundaries to within a unit. */
  EXPECT_NEAR(kBounds[w.lo], r.bound(1, w.lo), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PitchWindow,
    ::testing::Values(
        /* 1000 tokens, pass 100: a middle bin holds 150 > 100, level 1 stops at once. */
        WindowCase{"pitch=\"1\" pitchvar=\"1\"", 1350, 1000, 100, 1350, 3, 3},
        /* An edge bin holds 50: widened once. */
        WindowCase{"pitch=\"1\" pitchvar=\"1\"", 900, 1000, 100, 900, 0, 1},
        /* No pitchvar: level 2 widens at least once. */
        WindowCase{"pitch=\"1.2\"", 1125, 1000, 100, 1350, 2, 4},
        /* Level 0 behaves as level 1; negative levels become 1; above 3, 3. */
        WindowCase{"pitch=\"1\" pitchvar=\"0\"", 1350, 1000, 100, 1350, 3, 3},
        WindowCase{"pitch=\"1\" pitchvar=\"-4\"", 1350, 1000, 100, 1350, 3, 3},
        WindowCase{"pitch=\"1\" pitchvar=\"9\"", 1350, 1000, 100, 1350, 1, 5},
        /* A factor of 50 is clamped to 10; text that is no number reads 0, then 0.1. */
        WindowCase{"pitch=\"50\"", 130, 1000, 100, 1300, 1, 3},
        WindowCase{"pitch=\"loud\"", 13000, 1000, 100, 1300, 1, 3},
        /* A pass above every share widens to all bins. */
        WindowCase{"pitch=\"1\"", 1350, 1000, 5000, 1350, 0, 7}));

TEST(Rules, SpeedHalvesDurations) {
  RulesVoice r(100);
  prepare(r, "<spurt ><usel speed=\"2\">y</usel></spurt>", "durp1", 2600);
  EXPECT_EQ(1300, KLMR_spurt_tgt(r.s, 1)[r.offset("durp1")]);
  prepare(r, "<spurt ><usel speed=\"0\">y</usel></spurt>", "durp1", 2600);
  EXPECT_EQ(260, KLMR_spurt_tgt(r.s, 1)[r.offset("durp1")]);  // 0 stays 0, then clamps to 0.1
}

/* Factor and product are single precision: 33 at speed 1.1 is
 * trunc(33 * (1 / 1.1f)) = 29 and 90 at pitch 1.3 is trunc(90 * 1.3f) = 116
 * (double arithmetic gives 30 and 117). */
TEST(Rules, FactorsAreSinglePrecision) {
  RulesVoice r(100);
  prepare(r, "<spurt ><usel speed=\"1.1\">y</usel></spurt>", "durp1", 33);
  EXPECT_EQ(29, KLMR_spurt_tgt(r.s, 1)[r.offset("durp1")]);
  prepare(r, "<spurt ><usel pitch=\"1.3\">y</usel></spurt>", "f0dh1", 90);
  EXPECT_EQ(116, KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")]);
}

TEST(Rules, EmptyRequestSwitchesTheFunctionOff) {
  RulesVoice r(100);
  prepare(r, "<spurt ><usel pitch=\"\">y</usel></spurt>", "f0dh1", 1350);
  KLMR_ltc *c = KLMR_ltcmgr_get_ltc(r.s, 1);
  EXPECT_EQ(0.0f, c->weights[r.cf("tgtf0p1x")]);
  /* No request at all: also off; other functions keep their weights. */
  EXPECT_EQ(0.0f, c->weights[r.cf("tgtdurp1x")]);
  EXPECT_EQ(r.v->cfmgr->int_weights[r.cf("tgtdurp1")], c->weights[r.cf("tgtdurp1")]);
  EXPECT_EQ(1350, KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")]);
}

TEST(Rules, ZeroScaleSkipsTheRule) {
  RulesVoice r(100);
  r.s->ltcmgr->scale_tgtf0p1 = 0.0f;
  ltc_test_utt(r.s, {{1, 2}}, 3, "<spurt ><usel pitch=\"2\">y</usel></spurt>");
  KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")] = 1350;
  ASSERT_EQ(1, KLMR_ltcmgr_reset(r.s));
  auto before = r.range(1, "tgtf0p1x");
  KLMR_ltcmgr_rules(r.s, 0);
  KLMR_ltcmgr_rules(r.s, 1);
  EXPECT_EQ(1350, KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")]);
  EXPECT_EQ(before, r.range(1, "tgtf0p1x"));
}

TEST(Rules, HugeTargetsSaturate) {
  RulesVoice r(100);
  prepare(r, "<spurt ><usel pitch=\"10\">y</usel></spurt>", "f0dh1", 2000000000);
  EXPECT_EQ(INT32_MAX, KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")]);
  prepare(r, "<spurt ><usel pitch=\"10\">y</usel></spurt>", "f0dh1", -2000000000);
  EXPECT_EQ(INT32_MIN, KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")]);
  auto mm = r.range(1, "tgtf0p1x");
  EXPECT_EQ(INT32_MAX, mm.second);  // B_hi+1 - v + 1 saturates instead of wrapping
  EXPECT_EQ(INT32_MAX, mm.first);
}

TEST(Rules, FactorsIgnoreTheLocale) {
  CommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale";
  RulesVoice r(100);
  prepare(r, "<spurt ><usel pitch=\"1.5\">y</usel></spurt>", "f0dh1", 1000);
  EXPECT_EQ(1500, KLMR_spurt_tgt(r.s, 1)[r.offset("f0dh1")]);
}

struct BreakCase {
  int pst_break;
  const char *lang;
  bool scaled;
};

class FinalBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(FinalBreak, FactorOnTheLastWordOnly) {
  const BreakCase b = GetParam();
  RulesVoice r(10);
  r.v->raw_pros[29] = 0.25f;
  ltc_test_utt(r.s, {{1, 2}, {3, 4}}, 3);
  r.s->pst_break = b.pst_break;
  memset(r.s->lang, 0, sizeof r.s->lang);
  memcpy(r.s->lang, b.lang, strlen(b.lang));
  ASSERT_EQ(1, KLMR_ltcmgr_reset(r.s));
  int g = r.cf("tgtf0p1");
  float w = r.v->cfmgr->int_weights[g];
  for (int t = 0; t < r.s->ltcmgr->no_ltc; t++) {
    KLMR_ltcmgr_rules(r.s, t);
    /* Columns 3 and 4 have a phone of the last word on their left. */
    bool last = t >= 3;
    bool four = b.pst_break == 4 && t >= 3 && t <= 4;
    bool three = b.pst_break == 3 && b.scaled && last;
    float want = (three || four) ? w * 0.25f : w;
    EXPECT_FLOAT_EQ(want, KLMR_ltcmgr_get_ltc(r.s, t)->weights[g]) << "column " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Breaks, FinalBreak,
                         ::testing::Values(BreakCase{3, "fr", true}, BreakCase{3, "es", true},
                                           BreakCase{3, "it", true}, BreakCase{3, "en", false},
                                           BreakCase{3, "fra", false}, BreakCase{4, "en", true},
                                           BreakCase{2, "fr", false}));

TEST(Rules, PhonesWithoutCostedJoinsDropTheJoinWeight) {
  for (int unittype : {0, 2}) {
    LtcVoiceOptions opts;
    opts.unittype = unittype;
    KLMR_voice *v = ltc_test_voice(opts);
    v->phones[2 - 1].value[0] = 0;  // phone "b": joins not costed
    KLMR_spurt *s = KLMR_spurt_new(v);
    ltc_test_utt(s, {{1, 2, 3}}, 3);
    ASSERT_EQ(1, KLMR_ltcmgr_reset(s));
    int g = KLMR_cfmgr_cfstr(v, "joinlsf", 7)->cidx;
    for (int t = 0; t < s->ltcmgr->no_ltc; t++) {
      KLMR_ltcmgr_rules(s, t);
      int p = KLMR_spurt_uidx_pidx(s, t);
      int sidx = KLMR_spurt_sunit_idx(s, t);
      bool off = p == 1 && sidx != 0;
      EXPECT_EQ(off ? 0.0f : v->cfmgr->int_weights[g], KLMR_ltcmgr_get_ltc(s, t)->weights[g])
          << unittype << " column " << t;
    }
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
}

}  // namespace
