// The incremental Viterbi search against exhaustive enumeration and an
// independent re-implementation of its recursion.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "support/ltc_fixture.h"

namespace {

const float kInf = 1e9f;

/* An independent model of the lattice: candidate rows per column and the
 * path cost of the search's cost definition. */
struct Model {
  KLMR_spurt *s;
  KLMR_voice *v;
  const KLMR_cfmgr *cf;
  int srcs, srce, sptid;
  std::vector<std::vector<const int32_t *>> rows;  // [column][candidate]
  std::vector<float> tij;
  std::string excluded;
  bool forbid = false;

  Model(KLMR_spurt *sp, const std::string &ex, bool fb) : s(sp), v(sp->voice), cf(sp->voice->cfmgr), excluded(ex), forbid(fb) {
    srcs = KLMR_feat_featstr(v, "srcs", 4)->offset;
    srce = KLMR_feat_featstr(v, "srce", 4)->offset;
    sptid = KLMR_feat_featstr(v, "sptid", 5)->offset;
    KLMR_ltcmgr *m = s->ltcmgr;
    for (int t = 0; t < m->no_ltc; t++) {
      KLMR_ltc *c = &m->ltc[t];
      std::vector<const int32_t *> r;
      int n = KLMR_voice_no_tkns_nb(v, c->phone, c->state);
      for (int j = 0; j < n; j++) r.push_back(v->tk_rows + KLMR_voice_tknsidx_nb(v, c->phone, c->state, j, nullptr));
      rows.push_back(r);
      tij.push_back(c->phone >= 1 && c->phone <= cf->no_tij ? cf->tij[c->phone - 1] : 0.0f);
    }
  }
  int cols() const { return (int)rows.size(); }
  float tgt(int t, int j) const {
    return KLMR_cfmgr_calc_tgtcost(cf, KLMR_spurt_tgt(s, t), rows[t][j], cf->int_weights, cf->params);
  }
  bool natural(const int32_t *l, const int32_t *r) const { return l[srce] == r[srcs] && l[sptid] == r[sptid]; }
  bool is_excluded(const int32_t *r) const {
    if (excluded.empty()) return false;
    return excluded == KLMR_feat_int2ext_dict(KLMR_feat_featstr(v, "sptid", 5), r[sptid]);
  }
  /* Cost of entering candidate j of column t from row l (t >= 1). */
  float step(int t, const int32_t *l, int j) const {
    const int32_t *r = rows[t][j];
    if (is_excluded(r)) return kInf;
    if (natural(l, r)) return forbid ? kInf : tgt(t, j);
    return tij[t] + tgt(t, j) + KLMR_cfmgr_calc_joincost(cf, l, r, cf->int_weights, cf->params, 1e30f);
  }
  double path_cost(const std::vector<int> &p) const {
    double c = tgt(0, p[0]);
    for (int t = 1; t < cols(); t++) {
      float st = step(t, rows[t - 1][p[t - 1]], p[t]);
      if (st >= kInf) return kInf;
      c += st;
    }
    return c;
  }
  /* Cheapest path over all paths accepted by allow(t, j). */
  double brute(std::vector<int> *best_path,
               const std::function<bool(int, int)> &allow = [](int, int) { return true; }) const {
    std::vector<int> p(cols(), 0);
    double best = 2.0 * kInf;
    std::function<void(int)> rec = [&](int t) {
      if (t == cols()) {
        double c = path_cost(p);
        if (c < best) {
          best = c;
          if (best_path) *best_path = p;
        }
        return;
      }
      for (int j = 0; j < (int)rows[t].size(); j++) {
        if (!allow(t, j)) continue;
        p[t] = j;
        rec(t + 1);
      }
    };
    rec(0);
    return best;
  }
};

std::vector<int> nominee_path(KLMR_spurt *s) {
  std::vector<int> p;
  for (int t = 0; t < s->ltcmgr->no_ltc; t++) p.push_back(s->ltcmgr->ltc[t].nominee.tkid);
  return p;
}

double paths(const Model &m) {
  double n = 1;
  for (auto &r : m.rows) n *= (double)r.size();
  return n;
}

struct Trial {
  int unittype;
  bool coarse;
  bool exclude;
  bool forbid;
};

class SearchOracle : public ::testing::TestWithParam<Trial> {};

TEST_P(SearchOracle, FixedPathIsTheCheapestPath) {
  const Trial tr = GetParam();
  int checked = 0;
  for (unsigned seed = 1; seed <= 60; seed++) {
    LtcVoiceSpec spec;
    spec.unittype = tr.unittype;
    spec.coarse = tr.coarse;
    spec.min_tokens = 1;
    spec.max_tokens = tr.unittype ? 3 : 4;
    spec.seed = seed * 7919u + tr.unittype;
    KLMR_voice *v = ltc_test_voice(spec);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(1, v->cfs_finalised);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ASSERT_NE(nullptr, s->ltcmgr);
    std::mt19937 rng(seed);
    auto words = ltc_test_words(rng, tr.unittype ? 3 : 5);
    ltc_test_utt(s, words, seed);
    KLMR_prnmgr_set_symprn_pass(s, 100000);  // no pruning
    KLMR_vtbctrl *vc = KLMR_ltcmgr_vtbctrl(s);
    if (tr.exclude) strcpy(vc->excluded, "s2");
    vc->forbid_natural = tr.forbid;
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    ASSERT_EQ(0, s->error_type) << KLMR_buf_get(s->error);
    Model m(s, tr.exclude ? "s2" : "", tr.forbid);
    ASSERT_LE(paths(m), 20000.0);
    std::vector<int> best;
    double want = m.brute(&best);
    std::vector<int> got = nominee_path(s);
    for (int t = 0; t < m.cols(); t++) {
      ASSERT_EQ(KLMR_LTC_STATUS_NOMINEE, s->ltcmgr->ltc[t].status);
      ASSERT_GE(got[t], 0);
      ASSERT_LT(got[t], (int)m.rows[t].size());
      EXPECT_EQ(m.rows[t][got[t]], s->ltcmgr->ltc[t].nominee.row);
    }
    double have = m.path_cost(got);
    float last = s->ltcmgr->ltc[m.cols() - 1].nominee.cum_cost;
    if (want < kInf) {
      double tol = 1e-3 * std::max(1.0, want);
      EXPECT_NEAR(want, have, tol) << "seed " << seed;
      EXPECT_NEAR(want, last, tol) << "seed " << seed;
      checked++;
    } else {
      EXPECT_GE(last, kInf);
    }
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  EXPECT_GT(checked, 30);
}

INSTANTIATE_TEST_SUITE_P(Voices, SearchOracle,
                         ::testing::Values(Trial{0, false, false, false}, Trial{0, true, false, false},
                                           Trial{0, false, true, false}, Trial{0, true, false, true},
                                           Trial{2, false, false, false}, Trial{2, true, true, false},
                                           Trial{0, false, true, true}));

}  // namespace
