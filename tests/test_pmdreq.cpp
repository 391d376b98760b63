// Request tables: one "sig" span or "usel" forcing handled in one request
// step, checked against the multipliers worked out here from the span's
// selected units.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/pmdreq_fixture.h"

namespace {

// Four words of two phones; the tested span covers words 1 and 2
// (phones 2 .. 5).
const int kFirst = 2, kLast = 5;

// With two phones to each word, the tag around w1 and w2 covers phones 2 to 5. kFirst and kLast
// rely on this, so a change to the words here needs a change there too.
std::string span_xml(const std::string &attrs) {
  return "<spurt id=\"u\">w0 <sig " + attrs + ">w1 w2</sig> w3</spurt>";
}

// Each phone gets its own duration and F0, so a request built from a neighbour's unit would give
// different numbers. Phone 2, for example, lasts 0.12 s with F0 120 and 125.
PmdUnit unit_of(int j) { return {0.1f + 0.01f * j, 100.0f + 10.0f * j, 105.0f + 10.0f * j, 0.5f}; }

// Mean and range run over both F0 values of each phone in the span; dur is the summed length in
// seconds.
struct Stats {
  double mean, range, dur;
};

Stats span_stats() {
  double sum = 0, lo = 1e9, hi = -1e9, dur = 0;
  for (int j = kFirst; j <= kLast; j++) {
    PmdUnit u = unit_of(j);
    for (double f : {u.f0a, u.f0b}) {
      sum += f;
      lo = std::min(lo, f);
      hi = std::max(hi, f);
    }
    dur += u.dur;
  }
  return {sum / (2 * (kLast - kFirst + 1)), hi - lo, dur};
}

// A field of 0 means that nothing is asked for that quantity. This is not the same as 1, which is
// a request that happens to change nothing.
struct Mult {
  double dur, f0a, f0b, amp;
};

double limit(double k, double lo, double hi) { return k == 0 ? 0 : std::min(hi, std::max(lo, k)); }

// Tempo and F0 share the bounds 0.3 to 3, while the gain may run from 1e-6 to 10. A mean factor of
// 5 adds 550 Hz to phone 2's 120, a ratio of about 5.58, so 3 is expected.
Mult limited(Mult m) {
  return {limit(m.dur, 0.3, 3), limit(m.f0a, 0.3, 3), limit(m.f0b, 0.3, 3), limit(m.amp, 1e-6, 10)};
}

using Expect = std::function<Mult(const Stats &, const PmdUnit &)>;

// The F0 multipliers that move a phone's F0 s to s + delta.
Mult shift(const PmdUnit &u, double delta) { return {0, (u.f0a + delta) / u.f0a, (u.f0b + delta) / u.f0b, 0}; }
// ... and that move it away from the mean m by the factor r.
Mult widen(const PmdUnit &u, double m, double r) {
  return {0, ((u.f0a - m) * r + m) / u.f0a, ((u.f0b - m) * r + m) / u.f0b, 0};
}
// The duration multiplier acts as a speed, selected length over wanted length: 0.54 s squeezed
// into 0.2 s gives 2.7, and 0.54 s stretched to 1.0 s gives 0.54.
Mult tempo(double d) { return {d, 0, 0, 0}; }
Mult gain(double a) { return {0, 0, 0, a}; }

// The function returns the multipliers before limiting. The test applies limited() to its result,
// so a row can state the plain arithmetic.
struct SpanCase {
  const char *attrs;
  Expect expect;
};

// For F0 and its range, a bare number scales the span's value, a sign adds to it and a leading "a"
// sets it outright. The F0 forms all end as one offset in Hz for the whole span, 27.5 for a factor
// of 1.2 and 12.5 for a150, so phones at different F0 get different multipliers.
const SpanCase kSpanCases[] = {
    {"f0=\"1.2\"", [](const Stats &s, const PmdUnit &u) { return shift(u, 0.2 * s.mean); }},
    {"f0=\"+20\"", [](const Stats &, const PmdUnit &u) { return shift(u, 20); }},
    {"f0=\"-20\"", [](const Stats &, const PmdUnit &u) { return shift(u, -20); }},
    {"f0=\"a150\"", [](const Stats &s, const PmdUnit &u) { return shift(u, 150 - s.mean); }},
    {"f0=\"5\"", [](const Stats &s, const PmdUnit &u) { return shift(u, 4 * s.mean); }},
    {"f0=\"0.1\"", [](const Stats &s, const PmdUnit &u) { return shift(u, -0.9 * s.mean); }},
    {"f0range=\"1.5\"", [](const Stats &s, const PmdUnit &u) { return widen(u, s.mean, 1.5); }},
    {"f0range=\"+40\"",
     [](const Stats &s, const PmdUnit &u) { return widen(u, s.mean, (40 + s.range) / s.range); }},
    {"f0range=\"-10\"",
     [](const Stats &s, const PmdUnit &u) { return widen(u, s.mean, (s.range - 10) / s.range); }},
    // Narrowing by more than the whole range is no change.
    {"f0range=\"-40\"", [](const Stats &, const PmdUnit &) { return Mult{0, 0, 0, 0}; }},
    {"f0range=\"a80\"", [](const Stats &s, const PmdUnit &u) { return widen(u, s.mean, 80 / s.range); }},
    {"duration=\"1.0\"", [](const Stats &s, const PmdUnit &) { return tempo(s.dur / 1.0); }},
    {"duration=\"0.2\"", [](const Stats &s, const PmdUnit &) { return tempo(s.dur / 0.2); }},
    // A duration that is no change (factor 1) leaves the rate to act.
    {"duration=\"0.54\" rate=\"1.5\"", [](const Stats &, const PmdUnit &) { return tempo(1.5); }},
    {"duration=\"1.08\" rate=\"1.5\"", [](const Stats &, const PmdUnit &) { return tempo(0.5); }},
    {"rate=\"1.5\"", [](const Stats &, const PmdUnit &) { return tempo(1.5); }},
    {"rate=\"0.2\"", [](const Stats &, const PmdUnit &) { return tempo(0.2); }},
    {"rate=\"4\"", [](const Stats &, const PmdUnit &) { return tempo(4); }},
    {"amplitude=\"2\"", [](const Stats &, const PmdUnit &) { return gain(2); }},
    {"amplitude=\"20\"", [](const Stats &, const PmdUnit &) { return gain(20); }},
    {"amplitude=\"0.0000001\"", [](const Stats &, const PmdUnit &) { return gain(1e-7); }},
    {"amplitude=\"0.5\" rate=\"1.25\"",
     [](const Stats &, const PmdUnit &) { return Mult{1.25, 0, 0, 0.5}; }},
    // No change: no request at all.
    {"amplitude=\"1.005\"", [](const Stats &, const PmdUnit &) { return Mult{0, 0, 0, 0}; }},
    {"rate=\"0.995\" f0=\"1.009\"", [](const Stats &, const PmdUnit &) { return Mult{0, 0, 0, 0}; }},
    {"f0=\"+0\"", [](const Stats &, const PmdUnit &) { return Mult{0, 0, 0, 0}; }},
    {"f0=\"junk\" rate=\"\"", [](const Stats &, const PmdUnit &) { return Mult{0, 0, 0, 0}; }},
};

class SpanTable : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanTable, OneCallGivesTheSpanRequests) {
  const SpanCase &c = GetParam();
  SCOPED_TRACE(c.attrs);
  PmdUtt u(0, span_xml(c.attrs), {2, 2, 2, 2});
  // The units must be in place before the step, because the span's mean, range and length are
  // formed from them.
  for (int j = 0; j < u.n; j++) u.set_unit(j, unit_of(j));
  // Going straight to the last column completes all eight phones, so the whole span is handled by
  // this one call.
  ASSERT_EQ(u.step(u.last_column()), 1);
  const Stats st = span_stats();
  std::vector<KLMR_abuf_dspreq> r = u.requests();
  ASSERT_EQ((int)r.size(), u.n);
  for (int j = 0; j < u.n; j++) {
    SCOPED_TRACE("phone " + std::to_string(j) + ": " + pmd_describe(r[j]));
    Mult want = j >= kFirst && j <= kLast ? limited(c.expect(st, unit_of(j))) : Mult{0, 0, 0, 0};
    // One non-zero multiplier is enough to make the record pending; with all four at 0 it must
    // stay without a request.
    bool any = want.dur != 0 || want.f0a != 0 || want.f0b != 0 || want.amp != 0;
    EXPECT_EQ(r[j].status, any ? KLMR_ABUF_DSPREQ_PENDING : KLMR_ABUF_DSPREQ_NONE);
    EXPECT_NEAR(r[j].dur_mult, want.dur, 1e-5);
    EXPECT_NEAR(r[j].f0_mult_1, want.f0a, 1e-5);
    EXPECT_NEAR(r[j].f0_mult_2, want.f0b, 1e-5);
    // The tolerance is relative because the smallest expected gain is 1e-6, which a fixed 1e-5
    // could not tell from 0. Where no gain is wanted it shrinks to 0 and the match must be exact.
    EXPECT_NEAR(r[j].amp_mult, want.amp, want.amp * 1e-5);
    // A pending record also carries the unit's own measurements, the values its multipliers are
    // relative to.
    if (any) {
      PmdUnit uu = unit_of(j);
      EXPECT_FLOAT_EQ(r[j].unit_dur, uu.dur);
      EXPECT_FLOAT_EQ(r[j].unit_f0_1, uu.f0a);
      EXPECT_FLOAT_EQ(r[j].unit_f0_2, uu.f0b);
      EXPECT_FLOAT_EQ(r[j].unit_energy, uu.nrg);
    }
  }
  // Every handled column moved on; the last one stays with the audio.
  for (int t = 0; t < u.last_column(); t++) EXPECT_EQ(u.column_state(t), KLMR_LTC_STATUS_PMOD) << t;
  EXPECT_EQ(u.column_state(u.last_column()), KLMR_LTC_STATUS_AUDIO);
}

INSTANTIATE_TEST_SUITE_P(Sig, SpanTable, ::testing::ValuesIn(kSpanCases));

// The F0 step and the range step on the same span: the range scales the
// already shifted F0 around the mean.
TEST(SpanRequests, RangeAfterShiftScalesTheShiftedF0) {
  PmdUtt u(0, span_xml("f0=\"+10\" f0range=\"2\""), {2, 2, 2, 2});
  for (int j = 0; j < u.n; j++) u.set_unit(j, unit_of(j));
  ASSERT_EQ(u.step(u.last_column()), 1);
  const Stats st = span_stats();
  std::vector<KLMR_abuf_dspreq> r = u.requests();
  for (int j = kFirst; j <= kLast; j++) {
    PmdUnit x = unit_of(j);
    // The mean stays that of the unshifted units. For phone 2 this gives (130 - 137.5) * 2 + 137.5
    // = 122.5, or 1.021 times 120; a mean shifted along to 147.5 would give 112.5 instead.
    double a = limit(((x.f0a + 10 - st.mean) * 2 + st.mean) / x.f0a, 0.3, 3);
    double b = limit(((x.f0b + 10 - st.mean) * 2 + st.mean) / x.f0b, 0.3, 3);
    EXPECT_NEAR(r[j].f0_mult_1, a, 1e-5) << j;
    EXPECT_NEAR(r[j].f0_mult_2, b, 1e-5) << j;
  }
}

// An unvoiced unit (F0 0) takes part as 99.99 Hz, in the phone and in the
// span's mean.
TEST(SpanRequests, UnvoicedUnitCountsAs9999) {
  PmdUtt u(0, "<spurt id=\"u\"><sig f0=\"+20\">w0</sig></spurt>", {2});
  // The zeros sit on opposite sides of the two phones, so the substitution is checked for both F0
  // fields.
  u.set_unit(0, {0.1f, 0.0f, 120.0f, 1.0f});
  u.set_unit(1, {0.1f, 110.0f, 0.0f, 1.0f});
  ASSERT_EQ(u.step(u.last_column()), 1);
  EXPECT_FLOAT_EQ(u.spurt->phones[0].usel_f0a, 99.99f);
  EXPECT_FLOAT_EQ(u.spurt->phones[1].usel_f0b, 99.99f);
  std::vector<KLMR_abuf_dspreq> r = u.requests();
  // The substitute is also the base of the ratio, so the zero never becomes a divisor.
  EXPECT_NEAR(r[0].f0_mult_1, 119.99 / 99.99, 1e-5);
  EXPECT_NEAR(r[0].f0_mult_2, 140.0 / 120.0, 1e-5);
  EXPECT_NEAR(r[1].f0_mult_1, 130.0 / 110.0, 1e-5);
  EXPECT_NEAR(r[1].f0_mult_2, 119.99 / 99.99, 1e-5);
  // An offset of +20 does not depend on the mean, so the multipliers above cannot show it. The
  // stored mean is read directly instead: 429.98 / 4 = 107.495.
  EXPECT_NEAR(u.spurt->pmdmgr->sigtags[0].mean_f0, (99.99 + 120 + 110 + 99.99) / 4, 1e-3);
}

// ---------------------------------------------------------------- forcing

struct ForceCase {
  const char *attrs;
  // Phone 2: target dur 0.06 s against 0.12 (ratio 2), F0 150/100 against
  // 120/125 (ratios 1.25, 0.8).  Phone 3: targets equal to the unit's
  // duration and no target F0 (ratios 1 and 0).
  Mult phone2, phone3;
};

// "x" applies the full ratio and "s" holds it within 0.9 to 1.1. A trailing "-" lets through only
// ratios below 1 and a trailing "+" only those above, the others becoming 1.0. Phone 3 has F0
// ratio 0, which stays 0 except with "+", where it is raised to 1.0 and so counts as a request.
const ForceCase kForceCases[] = {
    {"f0_force=\"x\"", {0, 1.25, 0.8, 0}, {0, 0, 0, 0}},
    {"f0_force=\"\"", {0, 1.25, 0.8, 0}, {0, 0, 0, 0}},
    {"f0_force=\"-\"", {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"f0_force=\"s\"", {0, 1.1, 0.9, 0}, {0, 0, 0, 0}},
    {"f0_force=\"x-\"", {0, 1.0, 0.8, 0}, {0, 0, 0, 0}},
    {"f0_force=\"x+\"", {0, 1.25, 1.0, 0}, {0, 1.0, 1.0, 0}},
    {"f0_force=\"s+\"", {0, 1.1, 1.0, 0}, {0, 1.0, 1.0, 0}},
    {"dur_force=\"x\"", {2.0, 0, 0, 0}, {1.0, 0, 0, 0}},
    {"dur_force=\"s\"", {1.1, 0, 0, 0}, {1.0, 0, 0, 0}},
    {"dur_force=\"x-\"", {1.0, 0, 0, 0}, {1.0, 0, 0, 0}},
    {"dur_force=\"x+\"", {2.0, 0, 0, 0}, {1.0, 0, 0, 0}},
    {"dur_force=\"-x\"", {0, 0, 0, 0}, {0, 0, 0, 0}},
    // The last of repeated texts counts.
    {"dur_force=\"-\" f0_force=\"s\" dur_force=\"x\"", {2.0, 1.1, 0.9, 0}, {1.0, 0, 0, 0}},
};

class ForceTable : public ::testing::TestWithParam<ForceCase> {};

TEST_P(ForceTable, ForcingPullsTowardsTheTarget) {
  const ForceCase &c = GetParam();
  SCOPED_TRACE(c.attrs);
  PmdUtt u(0, std::string("<spurt id=\"u\">w0 <usel ") + c.attrs + ">w1</usel> w2</spurt>", {2, 2, 2});
  for (int j = 0; j < u.n; j++) u.set_unit(j, unit_of(j));
  // The duration ratio is unit over target, 0.12 / 0.06 = 2, because it is a speed; the F0 ratios
  // are target over unit, 150 / 120 and 100 / 125.
  u.set_target(2, 0.06f, 150.0f, 100.0f);
  u.set_target(3, 0.13f, 0.0f, 0.0f);
  ASSERT_EQ(u.step(u.last_column()), 1);
  std::vector<KLMR_abuf_dspreq> r = u.requests();
  const Mult want[2] = {c.phone2, c.phone3};
  for (int k = 0; k < 2; k++) {
    const KLMR_abuf_dspreq &q = r[2 + k];
    SCOPED_TRACE("phone " + std::to_string(2 + k) + ": " + pmd_describe(q));
    EXPECT_NEAR(q.dur_mult, want[k].dur, 1e-5);
    EXPECT_NEAR(q.f0_mult_1, want[k].f0a, 1e-5);
    EXPECT_NEAR(q.f0_mult_2, want[k].f0b, 1e-5);
    // A multiplier of 1.0 still makes a request, so phone 3 is pending under "x" duration forcing
    // although its length already fits.
    bool any = want[k].dur != 0 || want[k].f0a != 0 || want[k].f0b != 0;
    EXPECT_EQ(q.status, any ? 1 : 0);
  }
  // These phones belong to w0 and w2, outside the forcing tag.
  for (int j : {0, 1, 4, 5}) EXPECT_EQ(r[j].status, 0) << j;
}

INSTANTIATE_TEST_SUITE_P(Usel, ForceTable, ::testing::ValuesIn(kForceCases));

// Forcing first, then the span: a span's gain multiplies in, its tempo
// overwrites the forced tempo.
TEST(SpanRequests, SpanAfterForcing) {
  PmdUtt u(0, "<spurt id=\"u\"><sig amplitude=\"2\" duration=\"0.05\"><usel dur_force=\"x\">w0</usel></sig></spurt>",
           {1});
  // Forcing alone gives 0.1 / 0.2 = 0.5 and the span gives 0.1 / 0.05 = 2. The product would be 1,
  // so the 2.0 expected below can only come from overwriting.
  u.set_unit(0, {0.1f, 100.0f, 100.0f, 1.0f});
  u.set_target(0, 0.2f, 0.0f, 0.0f);
  ASSERT_EQ(u.step(u.last_column()), 1);
  std::vector<KLMR_abuf_dspreq> r = u.requests();
  EXPECT_NEAR(r[0].dur_mult, 2.0, 1e-6);
  EXPECT_NEAR(r[0].amp_mult, 2.0, 1e-6);
}

}  // namespace
