// Prosody prediction: durations and times, line and contour F0 with
// accents, explicit targets, energy, refusals, the merge and model-edit
// operations, and agreement with a float32 numeric model in Python.
#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "src/voice/voice.h"
#include "src/utt/error.h"
#include "src/front/prosody.h"
#include "src/front/syl.h"
#include "support/locale_fixture.h"
#include "support/py_oracle.h"
#include "support/syl_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

struct Word {
  std::string pron, dur, f0, nrg;
  Word(std::string p, std::string d = "", std::string f = "", std::string n = "")
      : pron(std::move(p)), dur(std::move(d)), f0(std::move(f)), nrg(std::move(n)) {}
};

// Phones: # (1, 0.1 s), t (2, 0.08 s), a (3, 0.12 s), @ (4, 0.05 s), ax (5,
// 0.06 s); a, @ and ax are syllabic.  Model: start F0 200 (long) / 180
// (short), end F0 80 (L-L) / 120, rise 20, fall 40, pause duration 0.05,
// factors 1.5 (last syllable) / 1.0.  Energy statistics: nrgp2 centre of
// type (p, q) = 10p + q, nrgp1 centre of (q, r) = 100 + 10q + r.
KLMR_voice *pros_voice() {
  KLMR_voice *v = syl_fixture_voice({{"#", false, false, 1000},
                                     {"t", false, false, 800},
                                     {"a", true, false, 1200},
                                     {"@", true, false, 500},
                                     {"ax", true, false, 600}},
                                    {});
  float *m = v->raw_pros;
  m[25] = 200;
  m[26] = 180;
  m[27] = 80;
  m[28] = 120;
  m[30] = 20;
  m[31] = 40;
  m[32] = 0.05f;
  m[33] = 1.5f;
  m[34] = 1.0f;
  for (int p = 0; p <= v->no_rphones; p++)
    for (int q = 0; q <= v->no_rphones; q++) {
      KLMR_voice_type_stats_nrgp2(v, p, q)[6] = (float)(10 * p + q);
      KLMR_voice_type_stats_nrgp1(v, p, q)[6] = (float)(100 + 10 * p + q);
    }
  return v;
}

void set_points(float *m, int n) { memcpy(&m[45], &n, 4); }

std::string xml_for(const std::vector<Word> &words) {
  std::string xml = "<spurt id=\"1\">";
  for (size_t w = 0; w < words.size(); w++) {
    const Word &d = words[w];
    std::string text = "w" + std::to_string(w);
    if (d.dur.empty() && d.f0.empty() && d.nrg.empty()) {
      xml += text + " ";
      continue;
    }
    xml += "<usel";
    if (!d.dur.empty()) xml += " dur_tgt=\"" + d.dur + "\"";
    if (!d.f0.empty()) xml += " f0_tgt=\"" + d.f0 + "\"";
    if (!d.nrg.empty()) xml += " nrg_tgt=\"" + d.nrg + "\"";
    xml += ">" + text + "</usel> ";
  }
  return xml + "</spurt>";
}

// Parses the words, gives them their pronunciations and syllables.
void load(SylUtt &u, const std::vector<Word> &words, float pre = 0.5f, int brk = 0) {
  KLMR_spurt_clear(u.s);
  std::string xml = xml_for(words);
  KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.size());
  ASSERT_EQ(u.s->no_words, (int)words.size()) << xml << KLMR_error_get(u.s->error);
  std::vector<std::string> prons;
  for (const Word &w : words) prons.push_back(w.pron);
  syl_fixture_set_prons(u.s, prons);
  u.s->pre_pau = pre;
  u.s->pst_break = brk;
  ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
}

std::vector<float> f0s(const KLMR_spurt *s) {
  std::vector<float> out;
  for (int i = 0; i < s->no_phones; i++) {
    out.push_back(s->phones[i].f0h1);
    out.push_back(s->phones[i].f0h2);
  }
  return out;
}

void expect_f0(const KLMR_spurt *s, const std::vector<double> &want, double tol = 2e-3) {
  std::vector<float> got = f0s(s);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(got[k], want[k], tol) << "half " << k;
}

TEST(Prosody, LineModeDurationsTimesAndEnergy) {
  SylUtt u(pros_voice());
  load(u, {{"t a . t a"}});
  KLMR_pros_raw(u.s);
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_PROS_END);
  EXPECT_EQ(KLMR_spurt_error_type(u.s), 0);
  // Durations: the last syllable's phones are stretched by 1.5.
  const double dur[] = {0.08, 0.12, 0.12, 0.18};
  const double start[] = {0.5, 0.58, 0.70, 0.82};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(u.s->phones[i].dur, dur[i], 1e-6) << i;
    EXPECT_NEAR(u.s->phones[i].start, start[i], 1e-6) << i;
    EXPECT_NEAR(u.s->phones[i].end, start[i] + dur[i], 1e-6) << i;
  }
  // Four phones: start 180, end 120 over 0.5 s to the last full vowel's end.
  expect_f0(u.s, {177.6, 172.8, 166.8, 159.6, 152.4, 145.2, 136.2, 125.4});
  // Energy: (nrgp2(prev, self) + nrgp1(self, next)) / 2 with ids t 2, a 3.
  const int ids[] = {0, 2, 3, 2, 3, 0};
  for (int i = 0; i < 4; i++) {
    int p = ids[i], q = ids[i + 1], r = ids[i + 2];
    EXPECT_FLOAT_EQ(u.s->phones[i].lognrg, ((10 * p + q) + (100 + 10 * q + r)) / 2.0f) << i;
  }
}

TEST(Prosody, ReferenceEndSkipsReducedVowelsAndClampsAtTheEnd) {
  SylUtt u(pros_voice());
  // @ is no full vowel: the line ends with the first syllable's a (0.70 s),
  // slope 300 Hz/s, and values below the end F0 become 120.
  load(u, {{"t a . t @"}});
  KLMR_pros_raw(u.s);
  expect_f0(u.s, {174, 162, 147, 129, 120, 120, 120, 120});
  // In line mode ax is a full vowel: the line runs to its end (0.91 s).
  load(u, {{"t a . t ax"}});
  KLMR_pros_raw(u.s);
  EXPECT_NEAR(u.s->phones[3].end, 0.91, 1e-6);
  double slope = 60 / 0.41;
  std::vector<double> want;
  for (double th : {0.52, 0.56, 0.61, 0.67, 0.73, 0.79, 0.8425, 0.8875})
    want.push_back(180 - (th - 0.5) * slope);
  expect_f0(u.s, want);
  // Only reduced vowels: the first syllable's nucleus ends the line.
  load(u, {{"t @ . t @"}});
  KLMR_pros_raw(u.s);
  EXPECT_NEAR(u.s->phones[2].f0h1, 120, 1e-3);
  EXPECT_GT(u.s->phones[0].f0h1, 120);
}

TEST(Prosody, AccentRisesToTheNucleusAndFallsToTheSyllableEnd) {
  SylUtt u(pros_voice());
  load(u, {{"t a1 . t a"}});
  KLMR_pros_raw(u.s);
  // Line values plus accent terms 5, 15 (rise 20 over 0.08 s), 10, -10
  // (fall 40 over 0.12 s); the unstressed syllable has none.
  expect_f0(u.s, {182.6, 187.8, 176.8, 149.6, 152.4, 145.2, 136.2, 125.4});

  // A stressed final syllable is accented unless the end tone is L-L.
  load(u, {{"t a . t a1"}}, 0.5f, 1);
  KLMR_pros_raw(u.s);
  // The last value (115.4) lies below the end F0 and is raised to it.
  expect_f0(u.s, {177.6, 172.8, 166.8, 159.6, 157.4, 160.2, 146.2, 120});
  load(u, {{"t a . t a1"}}, 0.5f, 4);
  KLMR_pros_raw(u.s);
  // End F0 80 over 0.5 s: slope 200 Hz/s, no accent.
  expect_f0(u.s, {176, 168, 158, 146, 134, 122, 107, 89});
}

TEST(Prosody, AccentOnANucleusThatStartsItsSyllable) {
  SylUtt u(pros_voice());
  // a t | t a: the accent starts at the full rise at a's start and falls by
  // 40 over the syllable (0.2 s): terms 14, 2, -8, -16.
  load(u, {{"a1 t . t a"}}, 0.5f);
  KLMR_pros_raw(u.s);
  expect_f0(u.s, {180 - 0.03 * 120 + 14, 180 - 0.09 * 120 + 2, 180 - 0.14 * 120 - 8,
                  180 - 0.18 * 120 - 16, 180 - 0.23 * 120, 180 - 0.29 * 120,
                  180 - 0.365 * 120, 180 - 0.455 * 120});
  std::vector<float> after_pause = f0s(u.s);
  // The same utterance at time 0: the peak time is 0, and the accent is
  // kept over the whole syllable all the same.
  load(u, {{"a1 t . t a"}}, 0.0f);
  KLMR_pros_raw(u.s);
  std::vector<float> at_zero = f0s(u.s);
  for (size_t k = 0; k < at_zero.size(); k++) EXPECT_NEAR(at_zero[k], after_pause[k], 1e-3) << k;
  EXPECT_NEAR(at_zero[3], 180 - 0.18 * 120 - 16, 1e-3);
}

TEST(Prosody, ContourModeFollowsModelPointsAndExplicitAnchors) {
  SylUtt u(pros_voice());
  float *m = u.v->raw_pros;
  set_points(m, 3);
  const float pts[3][2] = {{0, 200}, {0.5f, 150}, {1, 100}};
  for (int k = 0; k < 3; k++) {
    m[46 + 2 * k] = pts[k][0];
    m[47 + 2 * k] = pts[k][1];
  }
  load(u, {{"t a . t a"}});
  KLMR_pros_raw(u.s);
  expect_f0(u.s, {196, 188, 178, 166, 154, 142, 127, 109});

  // Explicit F0 on the third phone: its first half (0.73 s, 170 Hz) is the
  // next anchor before the model point at 0.75 s; after it the segment runs
  // to the end point (1.0 s, 100 Hz).  Its second half is no anchor, as the
  // search from a second half whose first half is set starts at the next phone.
  load(u, {{"t a . t a", "", "x x x x 170 160"}});
  KLMR_pros_raw(u.s);
  double s1 = -30 / 0.23, s2 = -70 / 0.27;
  expect_f0(u.s, {200 + 0.02 * s1, 200 + 0.06 * s1, 200 + 0.11 * s1, 200 + 0.17 * s1, 170, 160,
                  170 + 0.135 * s2, 170 + 0.225 * s2});

  // Halves after the reference end time get exactly the end F0 (@ and ax
  // are both reduced here).
  for (const char *v : {"@", "ax"}) {
    load(u, {{std::string("t a . t ") + v}});
    KLMR_pros_raw(u.s);
    EXPECT_EQ(u.s->phones[2].f0h1, 100.0f) << v;
    EXPECT_EQ(u.s->phones[3].f0h2, 100.0f) << v;
  }
}

TEST(Prosody, ContourStartAndEndFallBackToTheSlots) {
  SylUtt u(pros_voice());
  float *m = u.v->raw_pros;
  set_points(m, 2);
  // Point 0 after the start and the last point before the end: start 180
  // (slot 26), the search begins at point 0, end 120 (slot 28).
  m[46] = 0.5f;
  m[47] = 160;
  m[48] = 0.8f;
  m[49] = 140;
  load(u, {{"t a . t a"}});
  KLMR_pros_raw(u.s);
  // Segments: (0.5, 180) -> (0.75, 160) -> (0.9, 140) -> (1.0, 120).
  expect_f0(u.s, {180 - 0.02 * 80, 180 - 0.06 * 80, 180 - 0.11 * 80, 180 - 0.17 * 80,
                  180 - 0.23 * 80, 160 - 0.04 * 20 / 0.15, 160 - 0.115 * 20 / 0.15,
                  140 - 0.055 * 200});
  // A start or end at or below 0 gives 150 Hz to 100 Hz, in both modes.
  m[26] = 0;
  load(u, {{"t a . t a"}});
  KLMR_pros_raw(u.s);
  EXPECT_NEAR(u.s->phones[0].f0h1, 150 + 0.02 * 10 / 0.25, 1e-3);
  EXPECT_NEAR(u.s->phones[3].f0h2, 140 - 0.055 * 400, 1e-3);
  set_points(m, 0);
  load(u, {{"t a . t a"}});
  KLMR_pros_raw(u.s);
  expect_f0(u.s, {148, 144, 139, 133, 127, 121, 113.5, 104.5});
}

TEST(Prosody, UtteranceLengthAndEndToneChooseSlotsAndClasses) {
  SylUtt u(pros_voice());
  float *m = u.v->raw_pros;
  // Line mode: 11 phones start at slot 26 (180), 12 at slot 25 (200).
  std::string eleven = "t a . t a . t a . t a . t a . t";
  load(u, {{eleven}});
  KLMR_pros_raw(u.s);
  EXPECT_NEAR(u.s->phones[0].f0h1, 180, 2.5);
  load(u, {{eleven + " a"}});
  KLMR_pros_raw(u.s);
  EXPECT_NEAR(u.s->phones[0].f0h1, 200, 2.5);
  // Contour mode: class (12 phones or more) + 2 (L-L) picks the points.
  set_points(m, 1);
  for (int c = 0; c < 4; c++) {
    m[46 + 22 * c] = 0;
    m[47 + 22 * c] = 100 + 25 * c;
  }
  struct Case {
    std::string pron;
    int brk;
    float start;
  } cases[] = {{eleven, 0, 100}, {eleven + " a", 0, 125}, {eleven, 4, 150}, {eleven + " a", 4, 175}};
  for (const Case &c : cases) {
    load(u, {{c.pron}}, 0.5f, c.brk);
    KLMR_pros_raw(u.s);
    // The single point is both the start and (position 0 < 1) not the end.
    EXPECT_NEAR(u.s->phones[0].f0h1, c.start, 2.0) << c.brk;
  }
}

TEST(Prosody, ExplicitTargets) {
  SylUtt u(pros_voice());
  load(u, {{"t a", "0.120 0.080", "200 210 190", "0.5 x"}, {"t a . t", "120 x 0.1239", "", "0 2"}});
  KLMR_pros_raw(u.s);
  const KLMR_spurt_phone *p = u.s->phones;
  EXPECT_FLOAT_EQ(p[0].dur, 0.12f);
  EXPECT_FLOAT_EQ(p[1].dur, 0.08f);
  EXPECT_FLOAT_EQ(p[2].dur, 120.0f);   // the number as written, in seconds
  EXPECT_FLOAT_EQ(p[3].dur, 0.12f);    // no digit: from the model (0.12 * 1.0)
  EXPECT_FLOAT_EQ(p[4].dur, 0.123f);   // three decimals, truncated
  EXPECT_FLOAT_EQ(p[1].start, 0.62f);
  EXPECT_FLOAT_EQ(p[4].end, 0.5f + 0.12f + 0.08f + 120.0f + 0.12f + 0.123f);
  EXPECT_EQ(p[0].f0h1, 200.0f);
  EXPECT_EQ(p[0].f0h2, 210.0f);
  EXPECT_EQ(p[1].f0h1, 190.0f);
  EXPECT_NE(p[1].f0h2, 0.0f);          // from the model
  EXPECT_NE(p[1].f0h2, 190.0f);
  EXPECT_FLOAT_EQ(p[0].lognrg, logf(0.5f));
  EXPECT_FLOAT_EQ(p[1].lognrg, ((10 * 2 + 3) + (100 + 10 * 3 + 2)) / 2.0f);  // "x"
  EXPECT_FLOAT_EQ(p[2].lognrg, ((10 * 3 + 2) + (100 + 10 * 2 + 3)) / 2.0f);  // "0"
  EXPECT_FLOAT_EQ(p[3].lognrg, logf(2.0f));

  // Targets set before the step (here by a merge) are kept; times follow them.
  load(u, {{"t a"}});
  const float dur[] = {9, 0.25f, 0, 9};
  const float fa[] = {0, 111, 0, 0}, fb[] = {0, 0, 222, 0};
  EXPECT_EQ(KLMR_merge_prosody_dur(u.s, dur, 4), 1);
  EXPECT_EQ(KLMR_merge_prosody_f0(u.s, fa, fb, 4), 1);
  u.s->phones[1].start = 42;
  KLMR_pros_raw(u.s);
  EXPECT_FLOAT_EQ(u.s->phones[0].dur, 0.25f);
  EXPECT_FLOAT_EQ(u.s->phones[1].dur, 0.18f);  // last syllable: 0.12 * 1.5
  EXPECT_FLOAT_EQ(u.s->phones[1].start, 0.75f);
  EXPECT_EQ(u.s->phones[0].f0h1, 111.0f);
  EXPECT_EQ(u.s->phones[1].f0h2, 222.0f);
}

TEST(Prosody, DecimalTextsIgnoreTheProcessLocale) {
  CommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale can be made here";
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the locale is in force
  SylUtt u(pros_voice());
  load(u, {{"t a", "0.120 0.080", "", "0.5 1.5"}});
  KLMR_pros_raw(u.s);
  EXPECT_FLOAT_EQ(u.s->phones[0].dur, 0.12f);
  EXPECT_FLOAT_EQ(u.s->phones[1].dur, 0.08f);
  EXPECT_FLOAT_EQ(u.s->phones[1].lognrg, logf(1.5f));
}

TEST(Prosody, DegenerateSpansGiveNumbersNotNaN) {
  // All durations zero: the line has no length and the contour no span.
  SylUtt u(syl_fixture_voice({{"t", false, false, 0}, {"a", true, false, 0}}, {}));
  float *m = u.v->raw_pros;
  m[26] = 180;
  m[28] = 120;
  m[30] = 20;
  m[31] = 40;
  m[33] = m[34] = 1;
  for (int points : {0, 2}) {
    set_points(m, points);
    m[46] = 0.3f;
    m[47] = 170;
    m[48] = 0.9f;
    m[49] = 110;
    load(u, {{"t a1 . t a"}}, 0.25f);
    KLMR_pros_raw(u.s);
    for (float f : f0s(u.s)) EXPECT_EQ(f, 180.0f) << points;
  }
  // A syllable that ends where its nucleus starts (a negative explicit
  // duration cancels the nucleus): the fall has no length.
  set_points(m, 0);
  load(u, {{"t a1 t", "0.125 0.250 -0.250"}}, 0.5f);
  KLMR_pros_raw(u.s);
  EXPECT_EQ(u.s->phones[2].end, u.s->phones[1].start);
  for (float f : f0s(u.s)) EXPECT_FALSE(std::isnan(f));
  // After the peak the accent stays at the full rise: line 150 + 20.
  EXPECT_NEAR(u.s->phones[1].f0h1, 170.0f, 1e-3);
}

TEST(Prosody, MissingEnergyStatisticsLeaveEnergyUnset) {
  SylUtt u(pros_voice());
  KLUX_free(u.v->type_stats);
  u.v->type_stats = nullptr;
  load(u, {{"t a", "", "", "x 2"}});
  KLMR_pros_raw(u.s);
  EXPECT_EQ(u.s->phones[0].lognrg, 0.0f);
  EXPECT_FLOAT_EQ(u.s->phones[1].lognrg, logf(2.0f));
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_PROS_END);
  // Unit types outside the grid have no statistics either (phone id 0 is a
  // row of the grid, an id past the table is not).
  SylUtt w(pros_voice());
  load(w, {{"t a"}});
  w.s->phones[1].pidx = 77;
  KLMR_pros_raw(w.s);
  EXPECT_EQ(w.s->phones[1].lognrg, 0.0f);
  EXPECT_EQ(w.s->phones[0].lognrg, 0.0f);  // its next phone is off the grid
}

TEST(Prosody, ContourPointCountIsLimitedToTheModel) {
  SylUtt u(pros_voice());
  float *m = u.v->raw_pros;
  std::string twelve = "t a . t a . t a . t a . t a . t a";
  std::vector<float> with11;
  for (int points : {11, 40, 1 << 30}) {
    set_points(m, points);
    for (int k = 0; k < 11; k++) {
      m[46 + 66 + 2 * k] = k / 10.0f;  // class 3: 12 phones, L-L
      m[47 + 66 + 2 * k] = 200 - 10 * k;
    }
    load(u, {{twelve}}, 0.5f, 4);
    KLMR_pros_raw(u.s);
    if (points == 11)
      with11 = f0s(u.s);
    else
      EXPECT_EQ(f0s(u.s), with11) << points;
  }
  // A negative count is no contour: line mode.
  set_points(m, -3);
  load(u, {{twelve}}, 0.5f, 4);
  KLMR_pros_raw(u.s);
  EXPECT_NEAR(u.s->phones[0].f0h1, 200 - 0.02 * 120 / 1.3, 1e-3);
  // Editing the model never writes past it either.
  set_points(m, 40);
  KLMR_modify_prosody_f0curve(m, 3, 1.0f, 55);
  EXPECT_EQ(m[46 + 66 + 20], 1.0f);
  EXPECT_EQ(m[47 + 66 + 20], 55.0f);
}

TEST(Prosody, ModifyF0Curve) {
  float m[KLMR_VOICE_RAW_PROS_SZ] = {0};
  KLMR_modify_prosody_f0curve(m, 0, 0.5f, 99);  // line mode: nothing
  for (float x : m) EXPECT_EQ(x, 0.0f);
  set_points(m, 11);
  struct Case {
    int u;
    float pos;
    int k;
  } cases[] = {{0, 0.5f, 5}, {1, -1, 0}, {2, 2, 10}, {3, 0.2f, 2}, {3, 0.18f, 1}, {1, NAN, 0}};
  for (const Case &c : cases) {
    KLMR_modify_prosody_f0curve(m, c.u, c.pos, 123.5f);
    int slot = 46 + 22 * c.u + 2 * c.k;
    if (std::isnan(c.pos))
      EXPECT_TRUE(std::isnan(m[slot]));
    else
      EXPECT_EQ(m[slot], c.pos) << c.pos;  // the position is stored unclamped
    EXPECT_EQ(m[slot + 1], 123.5f) << c.pos;
    m[slot] = m[slot + 1] = 0;
  }
  KLMR_modify_prosody_f0curve(m, 4, 0.5f, 1);
  KLMR_modify_prosody_f0curve(m, -1, 0.5f, 1);
  KLMR_modify_prosody_f0curve(nullptr, 0, 0.5f, 1);
  for (int k = 0; k < KLMR_VOICE_RAW_PROS_SZ; k++)
    if (k != 45) { EXPECT_EQ(m[k], 0.0f) << k; }
}

TEST(Prosody, MergeNeedsPhonesPlusTwoValues) {
  SylUtt u(pros_voice());
  load(u, {{"t a"}});
  const float v[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(KLMR_merge_prosody_dur(u.s, v, 3), 0);
  EXPECT_EQ(KLMR_merge_prosody_dur(u.s, v, 5), 0);
  EXPECT_EQ(KLMR_merge_prosody_f0(u.s, v, v, 3), 0);
  EXPECT_EQ(u.s->phones[0].dur, 0.0f);
  EXPECT_EQ(u.s->phones[0].f0h1, 0.0f);
  EXPECT_EQ(KLMR_merge_prosody_dur(u.s, v, 4), 1);
  EXPECT_EQ(KLMR_merge_prosody_f0(u.s, v, v + 1, 4), 1);
  EXPECT_EQ(u.s->phones[1].dur, 3.0f);
  EXPECT_EQ(u.s->phones[0].f0h1, 2.0f);
  EXPECT_EQ(u.s->phones[0].f0h2, 3.0f);
  EXPECT_EQ(KLMR_merge_prosody_dur(nullptr, v, 2), 0);
  EXPECT_EQ(KLMR_merge_prosody_f0(u.s, nullptr, v, 4), 0);
}

TEST(Prosody, RefusalsLeaveTargetsAlone) {
  SylUtt u(pros_voice());
  load(u, {{"t a"}});
  u.s->phones[0].dur = 7;
  u.s->phones[1].f0h1 = 8;
  for (int status : {KLMR_SPURT_PRON_END, KLMR_SPURT_PROS_END, KLMR_SPURT_FEAT_END}) {
    u.s->status = status;
    u.s->error_type = 0;
    KLMR_error_clear(u.s->error);
    KLMR_pros_raw(u.s);
    EXPECT_STREQ(KLMR_error_get(u.s->error), "PROS: spurt status error, expects KLMR_SPURT_SYL_END\n");
    EXPECT_EQ(KLMR_spurt_error_type(u.s), 1);
    EXPECT_EQ(KLMR_spurt_status(u.s), status);
    EXPECT_EQ(u.s->phones[0].dur, 7.0f);
    EXPECT_EQ(u.s->phones[1].dur, 0.0f);
    EXPECT_EQ(u.s->phones[0].start, 0.0f);
    EXPECT_EQ(u.s->phones[1].f0h1, 8.0f);
    EXPECT_EQ(u.s->phones[0].lognrg, 0.0f);
  }
  u.s->status = KLMR_SPURT_SYL_END;
  KLMR_error_clear(u.s->error);
  KLMR_voice *keep = u.s->voice;
  u.s->voice = nullptr;
  KLMR_pros_raw(u.s);
  u.s->voice = keep;
  EXPECT_STREQ(KLMR_error_get(u.s->error), "PROS: Cannot add prosody model without valid voice\n");
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_SYL_END);
  KLMR_pros_raw(nullptr);

  // No phones: nothing to do, status 8.
  load(u, {});
  KLMR_pros_raw(u.s);
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_PROS_END);
}

// ------------------------------------------------------------------ numeric model

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

float hexf(const std::string &s) { return strtof(s.c_str(), nullptr); }

bool same_float(float a, float b, int ulps) {
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b)) return false;
  int32_t ia, ib;
  memcpy(&ia, &a, 4);
  memcpy(&ib, &b, 4);
  if ((ia < 0) != (ib < 0)) return false;
  return abs(ia - ib) <= ulps;
}

TEST(Prosody, AgreesWithFloat32ModelInPython) {
  std::string text;
  ASSERT_TRUE(run_py_oracle("prosody_fixture.py 300 99", &text));
  std::istringstream in(text);

  std::vector<SylPhone> phones;
  std::vector<std::pair<int, float>> model;
  std::vector<std::vector<float>> nrg;  // row, col, nrgp1, nrgp2
  std::vector<Word> words;
  std::vector<std::vector<float>> expect;
  int points = 0, brk = 0, cases = 0, contour = 0, accented = 0;
  float pre = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::string tag = line.substr(0, line.find(' '));
    std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
    std::istringstream r(rest);
    if (tag == "CASE") {
      phones.clear();
      model.clear();
      nrg.clear();
      words.clear();
      expect.clear();
    } else if (tag == "PHONES") {
      std::string t;
      while (r >> t) {
        std::vector<std::string> p = split(t, ':');
        phones.push_back({p[0], p[1] == "1", false, atoi(p[2].c_str())});
      }
    } else if (tag == "MODEL") {
      std::string t;
      while (r >> t) {
        std::vector<std::string> p = split(t, ':');
        model.push_back({atoi(p[0].c_str()), hexf(p[1])});
      }
    } else if (tag == "POINTS") {
      points = atoi(rest.c_str());
    } else if (tag == "NRG") {
      std::string a, b, c, d;
      r >> a >> b >> c >> d;
      nrg.push_back({(float)atoi(a.c_str()), (float)atoi(b.c_str()), hexf(c), hexf(d)});
    } else if (tag == "PRE") {
      pre = hexf(rest);
    } else if (tag == "BREAK") {
      brk = atoi(rest.c_str());
    } else if (tag == "WORD") {
      std::vector<std::string> p = split(rest, '|');
      words.push_back({p[0], p[1], p[2], p[3]});
    } else if (tag == "PHONE") {
      std::vector<float> e;
      std::string t;
      while (r >> t) e.push_back(hexf(t));
      expect.push_back(e);
    } else if (tag == "END") {
      SylUtt u(syl_fixture_voice(phones, {}));
      float *m = u.v->raw_pros;
      for (auto &kv : model) m[kv.first] = kv.second;
      set_points(m, points);
      if (nrg.empty()) {
        KLUX_free(u.v->type_stats);
        u.v->type_stats = nullptr;
      }
      for (auto &t : nrg) {
        KLMR_voice_type_stats_nrgp1(u.v, (int)t[0], (int)t[1])[6] = t[2];
        KLMR_voice_type_stats_nrgp2(u.v, (int)t[0], (int)t[1])[6] = t[3];
      }
      load(u, words, pre, brk);
      KLMR_pros_raw(u.s);
      ASSERT_EQ(u.s->no_phones, (int)expect.size()) << words[0].pron;
      std::string where = xml_for(words) + " " + words[0].pron;
      for (int i = 0; i < u.s->no_phones; i++) {
        const KLMR_spurt_phone &p = u.s->phones[i];
        const float got[6] = {p.dur, p.start, p.end, p.f0h1, p.f0h2, p.lognrg};
        static const char *names[6] = {"dur", "start", "end", "f0h1", "f0h2", "lognrg"};
        for (int k = 0; k < 6; k++) {
          // Everything but the logarithm is exact; logf and numpy's log
          // may round differently in the last place.
          ASSERT_TRUE(same_float(got[k], expect[i][k], k == 5 ? 2 : 0))
              << names[k] << " of phone " << i << ": engine " << got[k] << " model " << expect[i][k]
              << " in case " << cases << ": " << where;
        }
      }
      contour += points > 0;
      for (int y = 0; y < u.s->no_syls; y++) accented += u.s->syls[y].stress != 0;
      cases++;
    }
  }
  EXPECT_EQ(cases, 300);
  EXPECT_GT(contour, 80);
  EXPECT_GT(accented, 300);
}

}  // namespace
