// The sample arithmetic of the audio step's joins: the join decision
// table, the correlation lag, the pitch-synchronous warps and the fades.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "src/audio/audmgr.h"
#include "src/audio/concat_private.h"

namespace {

// Checks the join arithmetic directly on hand-built contexts, join records and short sample
// arrays, with no voice or synthesis behind it. The decision tests pass two neighbouring units to
// the join decision and compare the record it fills in. The warp tests write such a record
// themselves, so they don't depend on the decision being right. Each test builds its own data, and
// the random signals use fixed seeds, so a failure repeats.
KLMR_dspctrl defaults() {
  KLMR_dspctrl c;
  memset(&c, 0, sizeof c);
  c.max_stretch = 1.1f;
  c.min_stretch = 0.9f;
  return c;
}

// Derives both lengths from the three positions, so they can't disagree. The gaps are passed
// through unchecked, and every field not set here is zero.
KLMR_audmgr_tkctx ctx(int start, int mid, int end, int pre_gap, int post_gap) {
  KLMR_audmgr_tkctx c;
  memset(&c, 0, sizeof c);
  c.recording = "r";
  c.start = start;
  c.mid = mid;
  c.end = end;
  c.len = end - start;
  c.len1 = mid - start;
  c.pre_gap = pre_gap;
  c.post_gap = post_gap;
  return c;
}

struct DecisionCase {
  const char *what;
  int join_mode;
  // Seconds, turned into samples by the rate: at 16 kHz 0.004 gives an overlap of 64 and 0.002 a
  // range of 32.
  float overlap_time, range;
  int j, contiguous;
  int b, a;      // previous post gap, current pre gap
  // Limits how far a join can reach back. With start 80 an overlap of 64 leaves 16 for the range;
  // with start 40 the overlap itself shrinks to 40 and the range to 0.
  int start;     // current unit's start in its recording
  // Expected results. For type 1 the overlap is the mean of the two gaps, as in (100 + 120) / 2 =
  // 110.
  int type, overlap, srange;
};

// 16 kHz: rate / 50 = 320, rate / 2000 = 8.
const DecisionCase kDecisions[] = {
    {"first unit", 0, 0, 0, 0, 0, 100, 100, 5000, 0, 0, 0},
    {"contiguous", 0, 0, 0, 3, 1, 100, 100, 5000, 0, 0, 0},
    {"joins off", 1, 0, 0, 3, 0, 100, 100, 5000, 0, 0, 0},
    {"joins off (5)", 5, 0, 0, 3, 0, 100, 100, 5000, 0, 0, 0},
    {"both voiced", 0, 0, 0, 3, 0, 100, 120, 5000, 1, 110, 0},
    {"post gap 0", 0, 0, 0, 3, 0, 0, 120, 5000, 3, 8, 0},
    {"pre gap 0", 0, 0, 0, 3, 0, 100, 0, 5000, 3, 8, 0},
    {"gap of 20 ms", 0, 0, 0, 3, 0, 320, 100, 5000, 3, 8, 0},
    {"gaps just below 20 ms", 0, 0, 0, 3, 0, 319, 319, 5000, 1, 319, 0},
    {"always overlap-add", 2, 0, 0, 3, 0, 100, 120, 5000, 3, 8, 0},
    {"overlap time set", 2, 0.004f, 0.002f, 3, 0, 0, 0, 5000, 4, 64, 32},
    {"mode 0, unvoiced, overlap time", 0, 0.004f, 0.002f, 3, 0, 0, 0, 5000, 4, 64, 32},
    {"start inside the range", 2, 0.004f, 0.002f, 3, 0, 0, 0, 80, 4, 64, 16},
    {"start inside the overlap", 2, 0.004f, 0.002f, 3, 0, 0, 0, 40, 4, 40, 0},
    {"start inside the fixed overlap", 2, 0, 0, 3, 0, 0, 0, 5, 3, 5, 0},
};

TEST(JoinDecision, Table) {
  for (const DecisionCase &c : kDecisions) {
    KLMR_dspctrl ctrl = defaults();
    ctrl.join_mode = c.join_mode;
    ctrl.overlap_time = c.overlap_time;
    ctrl.cc_range = c.range;
    KLMR_audmgr_tkctx prev = ctx(1000, 1500, 2000, 0, c.b);
    KLMR_audmgr_tkctx cur = ctx(c.start, c.start + 400, c.start + 900, c.a, 0);
    KLMR_audmgr_join jn;
    // Garbage fill, so a field the decision leaves unwritten shows up in the checks below.
    memset(&jn, 0x5a, sizeof jn);
    _audmgr_join_decide(&ctrl, 16000, c.j, c.contiguous, &prev, &cur, &jn);
    EXPECT_EQ(jn.type, c.type) << c.what;
    EXPECT_EQ(jn.overlap, c.overlap) << c.what;
    EXPECT_EQ(jn.range, c.srange) << c.what;
    if (c.type == 3 || c.type == 4) {
      EXPECT_EQ(jn.fade_in, c.overlap) << c.what;
      EXPECT_EQ(jn.fade_out, c.overlap) << c.what;
      EXPECT_EQ(jn.prev_z, 0.0f) << c.what;  // zeroed record
    }
    // A join of type 0 must clear the whole record; memcmp also sees fields that have no check of
    // their own.
    if (c.type == 0) {
      KLMR_audmgr_join zero;
      memset(&zero, 0, sizeof zero);
      EXPECT_EQ(memcmp(&jn, &zero, sizeof jn), 0) << c.what;
    }
  }
}

TEST(JoinDecision, PitchSynchronousRecord) {
  KLMR_dspctrl ctrl = defaults();
  // b = 80, a = 120: D = 100, E = D/b = 1.25 -> 1.1, K = D/a = 0.833 -> 0.9.
  KLMR_audmgr_tkctx prev = ctx(1000, 1400, 2000, 0, 80);
  KLMR_audmgr_tkctx cur = ctx(3000, 3300, 3800, 120, 0);
  KLMR_audmgr_join jn;
  _audmgr_join_decide(&ctrl, 16000, 2, 0, &prev, &cur, &jn);
  ASSERT_EQ(jn.type, 1);
  EXPECT_EQ(jn.overlap, 100);
  EXPECT_FLOAT_EQ(jn.prev_e, 1.1f);
  EXPECT_FLOAT_EQ(jn.cur_k, 0.9f);
  EXPECT_FLOAT_EQ(jn.prev_s, 1.0f);
  EXPECT_FLOAT_EQ(jn.cur_e, 1.0f);
  // The stretch rises linearly from 1 to 1.1 over the unit, so a source offset x lands at its
  // integral, W/2 * x * x + x.
  double w = 1000, W = (1.1f - 1.0) / w;
  EXPECT_FLOAT_EQ(jn.prev_w, 1000.0f);
  EXPECT_NEAR(jn.prev_slope, W, 1e-9);
  EXPECT_NEAR(jn.prev_z, W / 2 * w * w + w, 1e-3);  // 1050
  EXPECT_EQ(jn.prev_wmid, (int)(W / 2 * 400 * 400 + 400));
  // The fade covers the warped length of the last 80 source samples: about 1050 - 962.3, cut to
  // 87.
  double d = w - 80;
  EXPECT_EQ(jn.fade_out, (int)((W / 2 * w * w + w) - (W / 2 * d * d + d)));
  // The current side mirrors this: the stretch starts at K and reaches 1 after J samples, the pre
  // gap plus the unit's length.
  double J = 120 + 800, K = 0.9f, v = (1 - K) / J;
  EXPECT_FLOAT_EQ(jn.cur_j, 920.0f);
  EXPECT_NEAR(jn.cur_slope, v, 1e-9);
  EXPECT_NEAR(jn.cur_z, v / 2 * J * J + K * J, 1e-3);
  int f = (int)(v / 2 * 120 * 120 + K * 120);
  EXPECT_EQ(jn.fade_in, f);
  double g = 120 + 300;
  // The fade length is subtracted after its own truncation: 387.6 - 108 gives 279, while
  // subtracting the exact 108.8 would give 278.
  EXPECT_EQ(jn.cur_wmid, (int)((v / 2 * g * g + K * g) - f));
  EXPECT_FLOAT_EQ(jn.b_d, 0.8f);
  EXPECT_FLOAT_EQ(jn.a_d, 1.2f);
}

TEST(Correlation, FindsAKnownLag) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> u(-8000, 8000);
  const int n = 64, r = 40;
  for (int d : {0, 1, 7, 13, 20}) {
    // The source's n samples before its start reappear in the buffer
    // ending d samples before its end.
    std::vector<int16_t> src(200), out(300);
    for (auto &x : src) x = (int16_t)u(rng);
    for (auto &x : out) x = (int16_t)u(rng);
    const int s0 = 150, W = 280;  // source start, buffer end
    for (int i = 0; i < n; i++) out[W - d - n + i] = src[s0 - n + i];
    // The lag is negative because the match lies before the buffer's end.
    EXPECT_EQ(_audmgr_best_lag(src.data() + s0, out.data() + W, n, r), -d) << d;
  }
  // No window, no search.
  std::vector<int16_t> a(10, 100), b(10, 100);
  EXPECT_EQ(_audmgr_best_lag(a.data() + 5, b.data() + 5, 1, 8), 0);
  EXPECT_EQ(_audmgr_best_lag(a.data() + 5, b.data() + 5, 4, 0), 0);
}

TEST(Warp, StretchOneIsTheIdentity) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> u(-20000, 20000);
  std::vector<int16_t> buf(600);
  for (auto &x : buf) x = (int16_t)u(rng);
  std::vector<int16_t> orig = buf;
  KLMR_audmgr_join jn;
  memset(&jn, 0, sizeof jn);
  jn.type = 1;
  // Equal source and warped lengths with slope 0 make every output position its own source
  // position.
  jn.prev_w = 400;
  jn.prev_z = 400;
  jn.prev_slope = 0;
  EXPECT_EQ(_audmgr_warp_prev(buf.data(), 500, &jn), 500);
  EXPECT_EQ(buf, orig);
  // The current side: K = 1, v = 0 reads the source as it is.
  std::vector<int16_t> src(300), out(400, 0);
  for (auto &x : src) x = (int16_t)u(rng);
  jn.cur_k = 1;
  jn.cur_slope = 0;
  jn.cur_j = 250;
  jn.fade_in = 0;
  // The output starts as zeros and there is no fade-in, so the samples must arrive unaltered;
  // their count is cur_j.
  int64_t outputs = _audmgr_add_psync(out.data(), 10, src.data(), 300, 20, &jn, 390);
  EXPECT_EQ(outputs, 250);
  for (int i = 0; i < 250; i++) ASSERT_EQ(out[10 + i], src[20 + i]) << i;
}

TEST(Warp, StretchLengthensAndShortensByTheWarpedLength) {
  // Previous side: 100 samples rising to 1.1 become 105.
  std::vector<int16_t> buf(300);
  for (int i = 0; i < 300; i++) buf[i] = (int16_t)(100 * i);
  KLMR_audmgr_join jn;
  memset(&jn, 0, sizeof jn);
  jn.type = 1;
  jn.prev_w = 100;
  jn.prev_slope = (float)((1.1f - 1.0) / 100);
  // 0.001 / 2 * 100 * 100 + 100 = 105, so the 200 samples grow to 205 in place and the buffer
  // needs spare room.
  jn.prev_z = (float)(jn.prev_slope / 2.0 * 100 * 100 + 100);
  EXPECT_EQ(_audmgr_warp_prev(buf.data(), 200, &jn), 205);
  // A ramp stays a ramp, slower towards the end, and keeps its start.
  EXPECT_EQ(buf[100], 10000);
  for (int i = 101; i < 205; i++) ASSERT_GE(buf[i], buf[i - 1]) << i;
  // The stretched end must not go beyond the last source sample, 19900.
  EXPECT_LE(buf[204], 100 * 199);
  // Shortening (0.9): 100 samples become 95.
  for (int i = 0; i < 300; i++) buf[i] = (int16_t)(100 * i);
  jn.prev_slope = (float)((0.9f - 1.0) / 100);
  jn.prev_z = (float)(jn.prev_slope / 2.0 * 100 * 100 + 100);
  EXPECT_EQ(_audmgr_warp_prev(buf.data(), 200, &jn), 195);
  // Strict here, since shortening makes the ramp's steps larger than 100.
  for (int i = 101; i < 195; i++) ASSERT_GT(buf[i], buf[i - 1]) << i;
}

TEST(Fades, LengthOneIsNoFadeAndSamplesSaturate) {
  std::vector<int16_t> b = {1000, 2000, 3000};
  _audmgr_fade_out(b.data(), 3, 1);
  EXPECT_EQ(b, (std::vector<int16_t>{1000, 2000, 3000}));
  _audmgr_fade_out(b.data(), 3, 0);
  EXPECT_EQ(b, (std::vector<int16_t>{1000, 2000, 3000}));
  // Two samples: the window of 2 is 1 then 0.
  _audmgr_fade_out(b.data(), 3, 2);
  EXPECT_EQ(b, (std::vector<int16_t>{1000, 2000, 0}));
  // Lengths beyond the buffer fade what exists.
  std::vector<int16_t> c = {1000, 1000};
  // The window is shortened to the two samples present, so it still runs from 1 to 0.
  _audmgr_fade_out(c.data(), 2, 10);
  EXPECT_EQ(c[0], 1000);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(_audmgr_sat16(40000.0), 32767);
  EXPECT_EQ(_audmgr_sat16(-40000.0), -32768);
  // Fractions are cut towards zero, not rounded.
  EXPECT_EQ(_audmgr_sat16(-1.9), -1);
  EXPECT_EQ(_audmgr_sat16(1.9), 1);
  // Converting NaN to an integer is undefined in C++, so it needs a defined result of its own.
  EXPECT_EQ(_audmgr_sat16(NAN), 0);
}

}  // namespace
