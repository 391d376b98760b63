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

// Cost that marks a barred step or path. Tests compare with >= kInf, and a barred path costs
// exactly kInf, never a sum on top of it.
const float kInf = 1e9f;

/* An independent model of the lattice: candidate rows per column and the
 * path cost of the search's cost definition. */
struct Model {
  KLMR_spurt *s;
  KLMR_voice *v;
  const KLMR_cfmgr *cf;
  int srcs, srce, sptid;
  // Pointers into the voice's tk_rows, not copies, so a Model must not be used after its voice is
  // deleted.
  std::vector<std::vector<const int32_t *>> rows;  // [column][candidate]
  std::vector<float> tij;
  std::string excluded;
  bool forbid = false;

  // Reads the columns from the spurt's ltcmgr, so the tests build a Model only after the search
  // has run on the utterance it is to describe.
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
      // c->phone counts from 1. Phone 0, or one past no_tij, has no entry in the table and gets
      // weight 0.
      tij.push_back(c->phone >= 1 && c->phone <= cf->no_tij ? cf->tij[c->phone - 1] : 0.0f);
    }
  }
  int cols() const { return (int)rows.size(); }
  float tgt(int t, int j) const {
    return KLMR_cfmgr_calc_tgtcost(cf, KLMR_spurt_tgt(s, t), rows[t][j], cf->int_weights, cf->params);
  }
  // Two rows join naturally when r starts where l ends in the same recording. With srce 120 on the
  // left, srcs must be 120 on the right and sptid must match; equal positions in different
  // recordings do not count.
  bool natural(const int32_t *l, const int32_t *r) const { return l[srce] == r[srcs] && l[sptid] == r[sptid]; }
  std::string source(const int32_t *r) const {
    return KLMR_feat_int2ext_dict(KLMR_feat_featstr(v, "sptid", 5), r[sptid]);
  }
  // An empty name excludes nothing, so the exclusion is off by default in models built with "".
  bool is_excluded(const int32_t *r) const { return !excluded.empty() && excluded == source(r); }
  /* Candidates (over all columns) of the excluded source. */
  int excluded_candidates() const {
    int n = 0;
    for (auto &col : rows)
      for (const int32_t *r : col) n += is_excluded(r);
    return n;
  }
  /* Cost of entering candidate j of column t from row l (t >= 1). */
  float step(int t, const int32_t *l, int j) const {
    const int32_t *r = rows[t][j];
    // Exclusion comes before the natural test, so even a natural join into the excluded source is
    // barred. A natural join then pays the target cost alone; any other join adds the column's tij
    // weight and the join cost.
    if (is_excluded(r)) return kInf;
    if (natural(l, r)) return forbid ? kInf : tgt(t, j);
    return tij[t] + tgt(t, j) + KLMR_cfmgr_calc_joincost(cf, l, r, cf->int_weights, cf->params, 1e30f);
  }
  double path_cost(const std::vector<int> &p) const {
    // Column 0 has no step into it, so its exclusion must be tested here; step() covers the later
    // columns.
    if (is_excluded(rows[0][p[0]])) return kInf;  // no token of the excluded source, column 0 included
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
    // Starts above kInf so that a barred path, costing exactly kInf, is still recorded and
    // best_path gets full length. Only if allow() refuses a whole column does the result stay at 2
    // * kInf with best_path untouched.
    double best = 2.0 * kInf;
    // Depth-first walk with one choice per column. p is shared by all depths and is complete only
    // at t == cols(). The strict comparison keeps the first of equally cheap paths, the one with
    // the lowest candidate numbers from column 0 on.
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

// Product of the column sizes, which is the number of leaves brute() visits without a filter. A
// double keeps a long lattice from overflowing before the limit is checked.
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
  int checked = 0, avoided = 0, mattered = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    LtcVoiceOptions opts;
    opts.unittype = tr.unittype;
    opts.coarse = tr.coarse;
    /* Two tokens at least when a source is excluded, so that most columns
     * keep a token of another source. */
    opts.min_tokens = tr.exclude ? 2 : 1;
    opts.max_tokens = tr.unittype ? 3 : 4;
    opts.seed = seed * 7919u + tr.unittype;
    KLMR_voice *v = ltc_test_voice(opts);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(1, v->cfs_finalised);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ASSERT_NE(nullptr, s->ltcmgr);
    std::mt19937 rng(seed);
    auto words = ltc_test_words(rng, tr.unittype ? 3 : 5);
    ltc_test_utt(s, words, seed);
    // The comparison with enumeration holds only if the search keeps every candidate; pruning
    // could drop one that lies on the cheapest path.
    KLMR_prnmgr_set_symprn_pass(s, 100000);  // no pruning
    KLMR_vtbctrl *vc = KLMR_ltcmgr_vtbctrl(s);
    // The name and the forbid flag must match those given to the Model below, or the two sides
    // would minimise different costs.
    if (tr.exclude) strcpy(vc->excluded, "s2");
    vc->forbid_natural = tr.forbid;
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    ASSERT_EQ(0, s->error_type) << KLMR_buf_get(s->error);
    Model m(s, tr.exclude ? "s2" : "", tr.forbid);
    // Keeps enumeration affordable: nine columns of 3 candidates give 19683 paths and pass, eight
    // columns of 4 give 65536 and stop the test.
    ASSERT_LE(paths(m), 20000.0);
    /* The fixture's sources are named s1 .. s3. */
    for (auto &col : m.rows)
      for (const int32_t *r : col) {
        ASSERT_EQ('s', m.source(r)[0]) << m.source(r);
        ASSERT_EQ(2u, m.source(r).size()) << m.source(r);
      }
    std::vector<int> best;
    double want = m.brute(&best);
    std::vector<int> got = nominee_path(s);
    for (int t = 0; t < m.cols(); t++) {
      ASSERT_EQ(KLMR_LTC_STATUS_NOMINEE, s->ltcmgr->ltc[t].status);
      ASSERT_GE(got[t], 0);
      ASSERT_LT(got[t], (int)m.rows[t].size());
      // Compares addresses, not contents: here the nominee must point at the voice's own row.
      EXPECT_EQ(m.rows[t][got[t]], s->ltcmgr->ltc[t].nominee.row);
    }
    double have = m.path_cost(got);
    float last = s->ltcmgr->ltc[m.cols() - 1].nominee.cum_cost;
    if (want < kInf) {
      // Costs are compared instead of paths, because two paths may tie. The tolerance is relative
      // with a floor: a cost of 5000 allows 5, a cost of 0.2 allows 0.001. Both the recomputed
      // cost of the chosen path and the search's own running total must agree with the minimum.
      double tol = 1e-3 * std::max(1.0, want);
      EXPECT_NEAR(want, have, tol) << "seed " << seed;
      EXPECT_NEAR(want, last, tol) << "seed " << seed;
      checked++;
      /* The fixed path leaves out every token of the excluded source,
       * though the lattice offered some. */
      for (int t = 0; t < m.cols(); t++) EXPECT_FALSE(m.is_excluded(m.rows[t][got[t]])) << "seed " << seed << " column " << t;
      if (m.excluded_candidates() > 0) avoided++;
      if (tr.exclude) {
        /* Without the exclusion the cheapest path would take the source. */
        Model free_model(s, "", tr.forbid);
        std::vector<int> free_path;
        free_model.brute(&free_path);
        // Both models come from the same spurt, so candidate numbers of the free path are valid in
        // m.rows. The break counts each seed at most once.
        for (int t = 0; t < (int)free_path.size(); t++)
          if (m.is_excluded(m.rows[t][free_path[t]])) {
            mattered++;
            break;
          }
      }
    } else {
      // With every path barred there is no cheapest one to compare; the search must still report a
      // barred total.
      EXPECT_GE(last, kInf);
    }
    // The spurt holds a pointer to the voice, so it is deleted first.
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  // Guards against a test that passes by checking nothing: more than half of the 40 seeds must
  // have offered an allowed path.
  EXPECT_GT(checked, 20);
  if (tr.exclude) {
    EXPECT_GT(avoided, 10);
    EXPECT_GT(mattered, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Voices, SearchOracle,
                         ::testing::Values(Trial{0, false, false, false}, Trial{0, true, false, false},
                                           Trial{0, false, true, false}, Trial{0, true, false, true},
                                           Trial{2, false, false, false}, Trial{2, true, true, false},
                                           Trial{0, false, true, true}));


/* ---- "variant": the re-searched path against enumeration ---- */

struct VariantCase {
  int unittype;
  const char *xml;
  std::vector<std::vector<int>> words;
};

class VariantOracle : public ::testing::TestWithParam<int> {};

TEST_P(VariantOracle, ReSearchFindsTheCheapestOtherPath) {
  const int unittype = GetParam();
  int served = 0;
  for (unsigned seed = 1; seed <= 40; seed++) {
    LtcVoiceOptions opts;
    opts.unittype = unittype;
    opts.min_tokens = 2;
    opts.max_tokens = 3;
    opts.seed = seed * 104729u + unittype;
    KLMR_voice *v = ltc_test_voice(opts);
    KLMR_spurt *s = KLMR_spurt_new(v);
    std::mt19937 rng(seed);
    std::vector<std::vector<int>> words;
    for (int w = 0; w < 3; w++) words.push_back(ltc_test_words(rng, unittype ? 1 : 2)[0]);
    const char *plain = "<spurt >x y z</spurt>";
    const char *asked = "<spurt >x <usel variant=\"1\">y</usel> z</spurt>";
    /* The earlier choice: the same lattice without the request. */
    ltc_test_utt(s, words, seed, plain);
    KLMR_prnmgr_set_symprn_pass(s, 100000);
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    // Taken before the utterance is set again, since the nominees are read out of the lattice that
    // the next run refills.
    std::vector<int> earlier = nominee_path(s);
    /* Which columns request a variant. */
    ltc_test_utt(s, words, seed, asked);
    ASSERT_EQ(3, s->no_words);
    // Sets up the columns without searching, so that their variant flags can be read. The
    // utterance is then set afresh before the real run.
    KLMR_ltcmgr_reset(s);
    std::vector<int> asks;
    for (int t = 0; t < s->ltcmgr->no_ltc; t++) asks.push_back(s->ltcmgr->ltc[t].variant);
    ASSERT_TRUE(std::count(asks.begin(), asks.end(), 1) > 0);
    ltc_test_utt(s, words, seed, asked);
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    std::vector<int> got = nominee_path(s);
    Model m(s, "", false);
    // Columns without a request stay pinned to the earlier choice; requested ones must change
    // unless they hold a single candidate. With earlier {2, 0, 1}, a request on column 1 only and
    // 3 candidates there, just {2, 1, 1} and {2, 2, 1} are allowed.
    auto allow = [&](int t, int j) {
      if (asks[t] == 0) return j == earlier[t];
      return m.rows[t].size() < 2 || j != earlier[t];
    };
    std::vector<int> best;
    double want = m.brute(&best, allow);
    for (int t = 0; t < m.cols(); t++) EXPECT_TRUE(allow(t, got[t])) << "seed " << seed << " column " << t;
    if (want < kInf) {
      EXPECT_NEAR(want, m.path_cost(got), 1e-3 * std::max(1.0, want)) << "seed " << seed;
      served++;
    }
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  EXPECT_GT(served, 20);
}

INSTANTIATE_TEST_SUITE_P(UnitTypes, VariantOracle, ::testing::Values(0, 2));

/* ---- penalty and pipe breaks: an independent re-implementation ---- */

/* The search's recursion written out plainly: cumulative costs with the
 * non-natural penalty, planned pipe breaks that fix the best candidate and
 * restrict the next join to it, convergence re-planning the breaks. */
std::vector<int> recursion(const Model &m, float penalty, int pipe, int o, int w) {
  const int L = m.cols() - 1;
  std::vector<std::vector<double>> cum(m.cols());
  std::vector<std::vector<int>> back(m.cols());
  std::vector<int> plan(m.cols(), 0), fixed(m.cols(), -1);
  // y is a column number used directly as a phone index. Past the last phone, or without a table
  // entry, the weight is 0.
  auto tij_of_phone = [&](int y) {
    int pidx = y < m.s->no_phones ? m.s->phones[y].pidx : 0;
    return pidx >= 1 && pidx <= m.cf->no_tij ? m.cf->tij[pidx - 1] : 0.0f;
  };
  // Clears w columns from p and plans one break in [p + o, p + w), which needs o < w. The lowest
  // tij wins, and ties move towards the middle. With p = 4, o = 1, w = 4 the middle is 6, so equal
  // weights at 5, 6 and 7 give 6.
  auto replan = [&](int p) {
    if (p < 0 || p >= m.cols()) return;
    for (int y = p; y < std::min(p + w, m.cols()); y++) plan[y] = -1;
    // Too near the end no break is planned, so none can land on the last column. With 10 columns
    // and w = 4, p = 5 reaches column 8 at most and p = 6 plans nothing.
    if (p >= m.cols() - w) return;
    int mid = p + o + (w - o) / 2, best = -1;
    for (int y = p + o; y < p + w; y++)
      if (best < 0 || tij_of_phone(y) < tij_of_phone(best) ||
          (tij_of_phone(y) == tij_of_phone(best) && best < mid && y <= mid))
        best = y;
    plan[best] = 1;
  };
  auto argmin = [&](int t) {
    int b = 0;
    for (int j = 1; j < (int)cum[t].size(); j++)
      if (cum[t][j] < cum[t][b]) b = j;
    return b;
  };
  for (int j = 0; j < (int)m.rows[0].size(); j++) {
    cum[0].push_back(m.tgt(0, j));
    back[0].push_back(0);
  }
  if (pipe) replan(0);
  for (int t = 1; t <= L; t++) {
    std::vector<int> preds;
    if (fixed[t - 1] >= 0)
      preds.push_back(fixed[t - 1]);
    else
      for (int q = 0; q < (int)m.rows[t - 1].size(); q++) preds.push_back(q);
    // Trying cheap predecessors first decides ties, as only a strictly lower total replaces the
    // best. Predecessors at 5 and 3 with steps of 1 and 3 both total 6, and the one at 3 wins. The
    // stable sort leaves equal costs in candidate order.
    std::stable_sort(preds.begin(), preds.end(), [&](int a, int b) { return cum[t - 1][a] < cum[t - 1][b]; });
    for (int j = 0; j < (int)m.rows[t].size(); j++) {
      double best = kInf;
      int bq = 0;
      for (int q : preds) {
        const int32_t *l = m.rows[t - 1][q];
        double pen = 0;
        // The penalty falls on the second of two non-natural joins in a row. This line looks at
        // the join that led into l; it is charged below only if the join from l is non-natural
        // too. Column 1 is exempt, as nothing joins into column 0.
        if (t >= 2 && penalty != 0 && !m.natural(m.rows[t - 2][back[t - 1][q]], l)) pen = penalty;
        double c = m.step(t, l, j);
        if (c < kInf && !m.natural(l, m.rows[t][j])) c += pen;
        c = c >= kInf ? kInf : c + cum[t - 1][q];
        if (c < best) {
          best = c;
          bq = q;
        }
      }
      cum[t].push_back(best);
      // After a break the predecessor is the pinned candidate even if every step from it is
      // barred; bq would then still be 0 and could name another one.
      back[t].push_back(fixed[t - 1] >= 0 ? fixed[t - 1] : bq);
    }
    // When all candidates share one predecessor, the path up to it is already settled. This takes
    // precedence over a planned break: the breaks are planned anew from t and nothing is pinned
    // here. It also holds in the column right after a break.
    bool conv = std::all_of(back[t].begin(), back[t].end(), [&](int b) { return b == back[t][0]; });
    if (t < L && conv) {
      if (pipe) replan(t);
    } else if (t < L && plan[t] == 1) {
      fixed[t] = argmin(t);
      if (pipe) replan(t + 1);
    }
  }
  std::vector<int> path(m.cols());
  path[L] = argmin(L);
  for (int t = L; t > 0; t--) path[t - 1] = fixed[t - 1] >= 0 ? fixed[t - 1] : back[t][path[t]];
  return path;
}

struct Control {
  int penalty, pipe, offset, window;
  int save = 0;   // slot saving on
  int file = 0;   // token rows read from the voice file
};

class Recursion : public ::testing::TestWithParam<Control> {};

TEST_P(Recursion, SearchFollowsTheRecursion) {
  const Control ctl = GetParam();
  int breaks = 0;
  for (unsigned seed = 1; seed <= 30; seed++) {
    LtcVoiceOptions opts;
    opts.min_tokens = 1;
    opts.max_tokens = 4;
    opts.seed = seed * 31u;
    KLMR_voice *v = ltc_test_voice(opts);
    LtcDiskRows disk;
    // The rows go to disk before the spurt is created, because rows_owned is checked as soon as it
    // exists.
    if (ctl.file) disk = ltc_test_rows_to_disk(v);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ASSERT_EQ(ctl.file, s->ltcmgr->rows_owned);
    std::mt19937 rng(seed);
    // Nine words can be used because the recursion compares neighbouring columns only and needs no
    // limit on the number of paths.
    ltc_test_utt(s, ltc_test_words(rng, 9), seed);
    KLMR_prnmgr_set_symprn_pass(s, 100000);
    KLMR_vtbctrl *vc = KLMR_ltcmgr_vtbctrl(s);
    vc->penalty = ctl.penalty;
    vc->pipe = ctl.pipe;
    vc->pipe_offset = ctl.offset;
    vc->pipe_window = ctl.window;
    vc->save_slots = ctl.save;
    ltc_test_run(s);
    ASSERT_EQ(KLMR_SPURT_LTC_END, s->status) << KLMR_buf_get(s->error);
    ASSERT_EQ(0, s->error_type) << KLMR_buf_get(s->error);
    // The Model reads tk_rows from the voice directly, so the voice is restored before it is
    // built.
    ltc_test_restore(v, disk);
    Model m(s, "", false);
    std::vector<int> want = recursion(m, (float)ctl.penalty, ctl.pipe, ctl.offset, ctl.window);
    EXPECT_EQ(want, nominee_path(s)) << "seed " << seed;
    /* Every nominee's row is readable and holds its token's values. */
    const int width = KLMR_featmgr_width(v);
    for (int t = 0; t < m.cols(); t++) {
      const KLMR_ltc_slot *x = &s->ltcmgr->ltc[t].nominee;
      ASSERT_NE(nullptr, x->row);
      // Contents are compared here, not addresses, since with rows read from the file the nominee
      // need not point into the voice's table.
      EXPECT_EQ(0, memcmp(x->row, m.rows[t][x->tkid], sizeof(int32_t) * width)) << "column " << t;
    }
    for (int t = 0; t < m.cols(); t++) breaks += s->ltcmgr->ltc[t].pipe == 1;
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  // Without a single break over all seeds, the pipe controls would not have exercised the pinning
  // at all.
  if (ctl.pipe) {
    EXPECT_GT(breaks, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Controls, Recursion,
                         ::testing::Values(Control{0, 0, 0, 0}, Control{3, 0, 0, 0}, Control{0, 1, 1, 3},
                                           Control{0, 1, 0, 2}, Control{2, 1, 1, 4}, Control{0, 0, 0, 0, 1, 0},
                                           Control{2, 1, 1, 3, 1, 0}, Control{0, 0, 0, 0, 0, 1},
                                           Control{2, 1, 1, 3, 1, 1}, Control{3, 1, 0, 2, 1, 1}));

}  // namespace
