// Spectral smoothing of pitch-synchronous joins on wave tracks: which
// samples change, the LSF limits, the refusals that keep a side untouched.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "src/audio/concat.h"
#include "src/signal/lsp_track.h"
#include "src/signal/track.h"
#include "toolkit/floatarray.h"

namespace {

struct Tracks {
  KLMR_track *l = KLMR_track_new(1, 1), *r = KLMR_track_new(1, 1);
  ~Tracks() {
    KLMR_track_delete(l);
    KLMR_track_delete(r);
  }
};

/* A voiced wave: harmonics of a period of T samples. */
std::vector<int16_t> voiced(int n, int T, double phase) {
  std::vector<int16_t> w(n);
  for (int i = 0; i < n; i++) {
    double x = 0;
    for (int k = 1; k <= 6; k++) x += 3000.0 / k * cos(2 * M_PI * k * (i + phase) / T);
    w[i] = (int16_t)x;
  }
  return w;
}

std::vector<float> wave(const KLMR_track *t) {
  std::vector<float> v;
  for (int i = 0; i < KLUX_floatarray_sz(t->wave); i++) v.push_back(KLUX_floatarray_idx(t->wave, i));
  return v;
}

void setup(Tracks &t, KLMR_audmgr_tkctx *a, KLMR_audmgr_tkctx *b, KLMR_audmgr_join *j, int P, int Q) {
  std::vector<int16_t> lw = voiced(400, Q, 0), rw = voiced(400, P, 3);
  KLMR_track_set_wav(t.l, 16000, lw.data(), (int)lw.size());
  KLMR_track_set_wav(t.r, 16000, rw.data(), (int)rw.size());
  memset(a, 0, sizeof *a);
  memset(b, 0, sizeof *b);
  memset(j, 0, sizeof *j);
  a->post_gap = Q;
  b->pre_gap = P;
  for (int k = 0; k < 12; k++) {
    a->lsf_end[k] = (float)(0.2 + 0.24 * k);
    b->lsf_start[k] = (float)(0.25 + 0.24 * k);
  }
  j->type = KLMR_JOIN_OLA;
}

/* Periods beyond a wave leave both tracks alone; unset context LSFs leave
 * the right side alone; a silent grain (infinite gain) leaves its side
 * alone instead of writing NaNs. */
TEST(SmoothPsync, RefusalsLeaveTheirSideUntouched) {
  struct Case {
    const char *what;
    int P, Q;
    bool unset, silent_right;
    bool right_changes, left_changes;
  } cases[] = {{"right period too long", 201, 90, false, false, false, false},
               {"left period too long", 80, 201, false, false, false, false},
               {"no period", 0, 90, false, false, false, false},
               {"unset right LSFs", 80, 90, true, false, false, true},
               {"silent right grain", 80, 90, false, true, false, true},
               {"ordinary join", 80, 90, false, false, true, true}};
  for (const Case &c : cases) {
    Tracks t;
    KLMR_audmgr_tkctx a, b;
    KLMR_audmgr_join j;
    setup(t, &a, &b, &j, c.P > 0 ? c.P : 80, c.Q);
    b.pre_gap = c.P;
    if (c.unset) memset(b.lsf_start, 0, sizeof b.lsf_start);
    if (c.silent_right) {
      std::vector<int16_t> z(400, 0);
      KLMR_track_set_wav(t.r, 16000, z.data(), 400);
    }
    std::vector<float> l0 = wave(t.l), r0 = wave(t.r);
    KLMR_track_smooth_psync(t.l, t.r, &a, &b, &j);
    std::vector<float> l1 = wave(t.l), r1 = wave(t.r);
    EXPECT_EQ(r1 != r0, c.right_changes) << c.what;
    EXPECT_EQ(l1 != l0, c.left_changes) << c.what;
    for (float v : l1) ASSERT_TRUE(std::isfinite(v)) << c.what;
    for (float v : r1) ASSERT_TRUE(std::isfinite(v)) << c.what;
  }
}

/* An ordinary join replaces only the outer period pairs: R's first 2P
 * samples and L's last 2Q, each re-synthesised grain keeping the mean
 * absolute amplitude of the windowed original. */
TEST(SmoothPsync, OnlyTheOuterGrainsChange) {
  const int P = 80, Q = 90;
  Tracks t;
  KLMR_audmgr_tkctx a, b;
  KLMR_audmgr_join j;
  setup(t, &a, &b, &j, P, Q);
  std::vector<float> l0 = wave(t.l), r0 = wave(t.r);
  KLMR_track_smooth_psync(t.l, t.r, &a, &b, &j);
  std::vector<float> l1 = wave(t.l), r1 = wave(t.r);
  ASSERT_EQ(l1.size(), l0.size());
  ASSERT_EQ(r1.size(), r0.size());
  int changed_r = 0, changed_l = 0;
  for (size_t i = 0; i < r0.size(); i++) {
    if (i >= 2u * P) EXPECT_EQ(r1[i], r0[i]) << i;
    changed_r += r1[i] != r0[i];
  }
  const size_t s = l0.size() - 2 * Q;
  for (size_t i = 0; i < l0.size(); i++) {
    if (i < s) EXPECT_EQ(l1[i], l0[i]) << i;
    changed_l += l1[i] != l0[i];
  }
  EXPECT_GT(changed_r, P);
  EXPECT_GT(changed_l, Q);
  // The first P samples of R are the grain alone (R itself was zeroed
  // there), so their level is the grain's: close to the original's.
  double g0 = 0, g1 = 0;
  for (int i = 0; i < P; i++) {
    g0 += fabs(r0[i]);
    g1 += fabs(r1[i]);
  }
  EXPECT_GT(g1, 0.2 * g0);
  EXPECT_LT(g1, 5.0 * g0);
}

}  // namespace
