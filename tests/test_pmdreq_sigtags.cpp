// Reading "sig" elements into spans, and the F0 contours they ask for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/locale_fixture.h"
#include "tests/support/pmdreq_fixture.h"

namespace {

// The body is wrapped in a single utterance element, so word and phone indices in the tests count
// from the start of the body.
std::string utt(const std::string &body) { return "<spurt id=\"u\">" + body + "</spurt>"; }

// Spans are indexed in the order of their start tags, so a nested span comes after the one around
// it. There is no bounds check here: a test that can't be sure of the count should assert
// no_sigtags first.
const KLMR_pmdmgr_sigtag &span(const PmdUtt &u, int i) { return u.spurt->pmdmgr->sigtags[i]; }

// ---------------------------------------------------------------- reading

struct KindCase {
  const char *attr;
  int kind;
  float raw;
};

// The first character of the text picks the kind: a bare number is a multiplier, a sign makes it
// Relative, a leading "a" makes it Absolute. The sign stays part of the value, so "-20" gives -20
// and "a-5.5" gives -5.5.
TEST(SigReading, KindsAndRawValues) {
  const KindCase f0[] = {{"1.2", KLMR_PMD_MULTIPLIER, 1.2f}, {"+20", KLMR_PMD_RELATIVE, 20.0f},
                         {"-20", KLMR_PMD_RELATIVE, -20.0f}, {"a150", KLMR_PMD_ABSOLUTE, 150.0f},
                         {"a-5.5", KLMR_PMD_ABSOLUTE, -5.5f}};
  for (const KindCase &c : f0) {
    // The last argument of PmdUtt lists the phones per word; here it is one word with one phone.
    PmdUtt u(0, utt(std::string("<sig f0=\"") + c.attr + "\">w0</sig>"), {1});
    ASSERT_EQ(u.spurt->pmdmgr->no_sigtags, 1) << c.attr;
    EXPECT_EQ(span(u, 0).f0_kind, c.kind) << c.attr;
    EXPECT_FLOAT_EQ(span(u, 0).raw_f0, c.raw) << c.attr;
  }
  const KindCase range[] = {{"1.5", KLMR_PMD_MULTIPLIER, 1.5f}, {"+40", KLMR_PMD_RELATIVE, 40.0f},
                            {"-10", KLMR_PMD_RELATIVE, -10.0f}, {"a80", KLMR_PMD_ABSOLUTE, 80.0f}};
  for (const KindCase &c : range) {
    PmdUtt u(0, utt(std::string("<sig f0range=\"") + c.attr + "\">w0</sig>"), {1});
    EXPECT_EQ(span(u, 0).f0range_kind, c.kind) << c.attr;
    EXPECT_FLOAT_EQ(span(u, 0).raw_f0range, c.raw) << c.attr;
  }
}

TEST(SigReading, DecimalTextsAndLaterSlotsWin) {
  // Leading blanks are skipped, reading stops at the first character that can't belong to a number
  // (the "x"), and an exponent is accepted, so "2e-1" is 0.2.
  PmdUtt u(0, utt("<sig rate=\" 1.25x\" duration=\"2e-1\" amplitude=\"0x10\">w0</sig> "
                  "<sig rate=\"inf\" amplitude=\"nan\" duration=\"\">w1</sig>"),
           {1, 1});
  EXPECT_FLOAT_EQ(span(u, 0).rate, 1.25f);
  EXPECT_FLOAT_EQ(span(u, 0).raw_duration, 0.2f);
  EXPECT_FLOAT_EQ(span(u, 0).amplitude, 0.0f);  // decimal only: "0x10" reads as 0
  // Words such as "inf" and "nan" are not numbers here, and like the empty text they leave 0, so
  // no non-finite factor gets into a span.
  EXPECT_FLOAT_EQ(span(u, 1).rate, 0.0f);
  EXPECT_FLOAT_EQ(span(u, 1).amplitude, 0.0f);
  EXPECT_FLOAT_EQ(span(u, 1).raw_duration, 0.0f);
}

TEST(SigReading, ValuesIgnoreTheProcessLocale) {
  // Must be declared before the utterance, because the attributes are read while that is built. A
  // reader that followed the locale would stop at the point and turn "1.5" into 1.
  CommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale";
  PmdUtt u(0, utt("<sig rate=\"1.5\" duration=\"0.75\" amplitude=\"2.5\" f0=\"1.25\" "
                  "f0range=\"a62.5\" f0contour=\"0 1.5 50 0.5\">w0 w1</sig>"),
           {1, 1});
  const KLMR_pmdmgr_sigtag &s = span(u, 0);
  EXPECT_FLOAT_EQ(s.rate, 1.5f);
  EXPECT_FLOAT_EQ(s.raw_duration, 0.75f);
  EXPECT_FLOAT_EQ(s.amplitude, 2.5f);
  EXPECT_FLOAT_EQ(s.raw_f0, 1.25f);
  EXPECT_FLOAT_EQ(s.raw_f0range, 62.5f);
  ASSERT_EQ(s.no_points, 2);
  // Contour points of the spans share one array in the manager; first_point is where this span's
  // own points begin.
  EXPECT_FLOAT_EQ(u.spurt->pmdmgr->point_val[s.first_point], 1.5f);
}

// With 2, 3, 1, 2 and 2 phones, the words start at phones 0, 2, 5, 6 and 8. The outer span runs
// from w1 to the end of w3, phones 2 to 7, and includes the nested span on phone 5. Both ends are
// inclusive.
TEST(SigReading, SpansFollowTheWordsPhones) {
  PmdUtt u(0, utt("w0 <sig rate=\"2\">w1 <sig rate=\"3\">w2</sig> w3</sig> <sig rate=\"4\">w4</sig>"),
           {2, 3, 1, 2, 2});
  ASSERT_EQ(u.spurt->pmdmgr->no_sigtags, 3);
  EXPECT_EQ(span(u, 0).first, 2);
  EXPECT_EQ(span(u, 0).last, 7);
  EXPECT_EQ(span(u, 1).first, 5);
  EXPECT_EQ(span(u, 1).last, 5);
  EXPECT_EQ(span(u, 2).first, 8);
  EXPECT_EQ(span(u, 2).last, 9);
  EXPECT_FLOAT_EQ(span(u, 1).rate, 3.0f);
}

// Ten nested spans open; an eleventh is ignored, and its end tag closes
// nothing: the tenth still ends at its own end tag.
TEST(SigReading, EleventhSpanIsIgnoredAndClosesNothing) {
  std::string body;
  for (int i = 0; i < 10; i++) body += "<sig rate=\"" + std::to_string(i + 2) + "\">w" + std::to_string(i) + " ";
  body += "<sig amplitude=\"5\">w10</sig> w11";
  for (int i = 0; i < 10; i++) body += "</sig> w" + std::to_string(12 + i) + " ";
  // One phone per word makes phone and word indices equal. Words 0 to 9 open the spans, 10 sits in
  // the ignored one, 11 is inside the ten, and 12 to 21 follow one end tag apiece.
  PmdUtt u(0, utt(body), std::vector<int>(22, 1));
  ASSERT_EQ(u.spurt->pmdmgr->no_sigtags, 10);
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(span(u, i).first, i);
    // Span i closes after word 11 + (9 - i).
    EXPECT_EQ(span(u, i).last, 11 + (9 - i));
    EXPECT_FLOAT_EQ(span(u, i).rate, (float)(i + 2));
    // The ignored tag's amplitude of 5 must not end up in a span that is already open.
    EXPECT_FLOAT_EQ(span(u, i).amplitude, 0.0f);
  }
}

TEST(SigReading, UnclosedSpanKeepsLastZero) {
  PmdUtt u(0, utt("w0 <sig rate=\"2\">w1 w2"), {1, 1, 1});
  ASSERT_EQ(u.spurt->pmdmgr->no_sigtags, 1);
  EXPECT_EQ(span(u, 0).last, 0);
  // A last of 0 could also mean a span that ends on phone 0, so closed is what tells the two
  // apart.
  EXPECT_EQ(span(u, 0).closed, 0);
  EXPECT_EQ(u.step(u.last_column()), 1);
  for (const KLMR_abuf_dspreq &r : u.requests()) EXPECT_EQ(r.status, 0);
}

TEST(SigReading, WithoutVoiceIsRefused) {
  PmdUtt u(0, utt("<sig rate=\"2\">w0</sig>"), {1});
  KLMR_voice *v = u.spurt->voice;
  u.spurt->voice = nullptr;
  // Cleared so that the 1 checked below can come from this call alone. The voice is put back
  // before the checks, so the utterance is whole again when it is destroyed.
  u.spurt->error_type = 0;
  EXPECT_EQ(KLMR_pmdmgr_set_sigtags(u.spurt), 0);
  u.spurt->voice = v;
  EXPECT_EQ(u.spurt->error_type, 1);
  EXPECT_NE(std::string(KLMR_buf_get(u.spurt->error)).find("PMOD: Cannot extract sig tags without valid voice\n"),
            std::string::npos);
  EXPECT_EQ(u.spurt->pmdmgr->no_sigtags, 1);  // untouched
}

// Twelve spans with two points apiece grow the arrays to 12 and 24. After the clear and a new
// reading the capacities are down to 2 and 4, while the manager itself stays in place, which is
// why m can still be used.
TEST(SigReading, ClearGivesBackGrownArrays) {
  std::string body;
  for (int i = 0; i < 12; i++)
    body += "<sig f0contour=\"0 1.1 50 1.2\">w" + std::to_string(i) + "</sig> ";
  PmdUtt u(0, utt(body), std::vector<int>(12, 1));
  KLMR_pmdmgr *m = u.spurt->pmdmgr;
  EXPECT_EQ(m->no_sigtags, 12);
  EXPECT_EQ(m->sigtag_cap, 12);
  EXPECT_EQ(m->no_points, 24);
  EXPECT_EQ(m->point_cap, 24);
  KLMR_spurt_clear(u.spurt);
  std::string one = utt("<sig rate=\"2\">w0</sig>");
  KLMR_spurt_parse(u.spurt, one.c_str(), (int)one.size());
  ASSERT_EQ(KLMR_pmdmgr_set_sigtags(u.spurt), 1);
  EXPECT_EQ(m->no_sigtags, 1);
  EXPECT_EQ(m->sigtag_cap, 2);
  EXPECT_EQ(m->no_points, 0);
  EXPECT_EQ(m->point_cap, 4);
  EXPECT_FLOAT_EQ(m->sigtags[0].rate, 2.0f);
  EXPECT_EQ(m->sigtags[1].first, 0);  // zeroed
}

TEST(SigReading, DebugListing) {
  // There is no f0range here, and the listing shows that as the kind Multiplier with value 0.
  PmdUtt u(0, utt("<sig amplitude=\"2\" f0=\"+20\" f0contour=\"0 a120\">w0</sig>"), {1});
  testing::internal::CaptureStdout();
  TEMP_print_pmdmgr(u.spurt);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "S:0 E:0 Amp:2.000 F0:20.000 F0Rng:0.000 Dur:0.000 Rate:0.000\n"
            "FO_type: Relative F0_range_type: Multiplier\n\tContour:0 120.000 Absolute, \n"
            "avf0:0.000 maxf0:0.000 minf0:0.000 duration:0.000\n");
}

// ---------------------------------------------------------------- contours

struct ContourCase {
  const char *text;
  int phones;                   // phones of the one-word span
  std::vector<float> halves;    // expected F0 multiplier per half-phone (0 untouched)
  int points;                   // contour points read
};

// Positions are percentages of the span, mapped to half-phones and held within it: 150 lands on
// the last one, -50 on the first. Between points the multiplier runs linearly, from 1.0 at the
// first half-phone if no point is there and back to 1.0 at the last. With "0 1.2 25 0.8" on six
// half-phones the points fall on 0 and 1, then 0.8 climbs by 0.05 a step to 1.0. If just one
// half-phone is left after the last point, it stays at 0. Where stretches overlap, as with
// positions that go back, their values multiply.
const ContourCase kContours[] = {
    {"0 1.2 50 0.8", 2, {1.2f, 1.0f, 0.8f, 0.0f}, 2},
    {"0 1.2 25 0.8", 3, {1.2f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f}, 2},
    {"150 1.5", 2, {1.0f, 1.5f / 1.5f + 1.0f / 6.0f, 1.0f + 1.0f / 3.0f, 1.5f}, 1},
    {"-50 0.5 100 1.5", 2, {0.5f, 0.5f + 1.0f / 3.0f, 0.5f + 2.0f / 3.0f, 1.5f}, 2},
    // An odd token count drops the last position.
    {"0 1.2 50", 2, {1.2f, 1.2f - 0.2f / 3.0f, 1.2f - 0.4f / 3.0f, 1.0f}, 1},
    // A token without digits counts for the alternation only.
    {"0 x 50 0.8", 2, {1.0f, 0.9f, 0.8f, 0.0f}, 1},
    // Relative and Absolute values against the span's mean F0 (100 Hz).
    {"0 +20 50 -20", 2, {1.2f, 1.0f, 0.8f, 0.0f}, 2},
    {"0 a120 50 a80", 2, {1.2f, 1.0f, 0.8f, 0.0f}, 2},
    // Positions that go back: stored order, no interpolation backwards.
    {"50 0.8 0 1.2", 2, {1.2f, 0.9f * (1.2f - 0.2f / 3.0f), 0.8f * (1.2f - 0.4f / 3.0f), 1.0f}, 2},
    {"", 2, {0.0f, 0.0f, 0.0f, 0.0f}, 0},
    {"   ", 2, {0.0f, 0.0f, 0.0f, 0.0f}, 0},
};

class ContourTable : public ::testing::TestWithParam<ContourCase> {};

TEST_P(ContourTable, HalfPhoneMultipliers) {
  const ContourCase &c = GetParam();
  SCOPED_TRACE(std::string("contour \"") + c.text + "\"");
  // f0 beside a contour is not used.
  PmdUtt u(0, utt(std::string("w0 <sig f0=\"2\" f0contour=\"") + c.text + "\">w1</sig> w2"),
           {1, c.phones, 1});
  // Both F0 values are 100 Hz, so the mean is 100 and "+20" or "a120" comes out as the factor 1.2.
  for (int j = 0; j < u.n; j++) u.set_unit(j, {0.1f, 100.0f, 100.0f, 1.0f});
  const KLMR_pmdmgr_sigtag &s = span(u, 0);
  EXPECT_EQ(s.no_points, c.points);
  ASSERT_EQ(u.step(u.last_column()), 1);
  std::vector<KLMR_abuf_dspreq> r = u.requests();
  if (c.points == 0) {
    // No contour: the f0 factor acts instead.
    for (int j = 1; j <= c.phones; j++) EXPECT_NEAR(r[j].f0_mult_1, 2.0, 1e-5);
    return;
  }
  // Request 0 belongs to w0, hence the offset of 1. Even half-phones are the first half of a phone
  // and odd ones the second, so h = 3 is f0_mult_2 of r[2].
  for (int h = 0; h < 2 * c.phones; h++) {
    const KLMR_abuf_dspreq &q = r[1 + h / 2];
    EXPECT_NEAR(h % 2 ? q.f0_mult_2 : q.f0_mult_1, c.halves[h], 1e-5) << "half-phone " << h;
  }
  EXPECT_EQ(r[0].status, 0);
  EXPECT_EQ(r[u.n - 1].status, 0);
}

INSTANTIATE_TEST_SUITE_P(F0contour, ContourTable, ::testing::ValuesIn(kContours));

// Contour positions are read as fixed point with three decimals.
TEST(Contour, PositionRounding) {
  PmdUtt u(0, utt("<sig f0contour=\"0 1 12.5 1 37.49 1 62.6 1 87.4 1 99.999 1\">w0</sig>"), {4});
  const KLMR_pmdmgr *m = u.spurt->pmdmgr;
  ASSERT_EQ(span(u, 0).no_points, 6);
  // The phone count of 4 gives 8 half-phones. For 62.6 the sum is 5.008 + 0.49 = 5.498, so 5;
  // 99.999 reaches 8.49 and is capped from 8 to 7.
  const int want[] = {0, 1, 3, 5, 7, 7};  // p / 100 x 8 + 0.49, truncated, at most 7
  for (int k = 0; k < 6; k++) EXPECT_EQ(m->point_pos[k], want[k]) << k;
}

// A Relative or Absolute value needs a mean F0: against a mean of 0 the
// contour and the f0 request change nothing.
TEST(Contour, MeanOfZeroChangesNothing) {
  PmdUtt u(0, utt("<sig f0contour=\"0 +20 100 a50\">w0</sig> <sig f0=\"+20\">w1</sig>"), {1, 1});
  // 50 and -50 average to 0, which leaves nothing to divide by when a Relative or Absolute value
  // is turned into a factor.
  u.set_unit(0, {0.1f, 50.0f, -50.0f, 1.0f});
  u.set_unit(1, {0.1f, 50.0f, -50.0f, 1.0f});
  ASSERT_EQ(u.step(u.last_column()), 1);
  for (const KLMR_abuf_dspreq &r : u.requests()) {
    EXPECT_EQ(r.status, 0) << pmd_describe(r);
    EXPECT_EQ(r.f0_mult_1, 0.0f);
    EXPECT_EQ(r.f0_mult_2, 0.0f);
  }
}

}  // namespace
