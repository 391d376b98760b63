// Archiphone rule tables: setup, rewriting, the image part and the dump.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src/front/aphone.h"
#include "src/utt/error.h"
#include "support/syl_fixture.h"

namespace {

// Real phones 1-40 (named ones first, then fillers f10 ... f39) and the
// archiphones N (41) and T (42).
std::vector<SylPhone> phone_set() {
  std::vector<SylPhone> p;
  const char *named[] = {"#", "a", "e", "i", "o", "n", "m", "t", "d", "s"};
  for (const char *n : named)
    p.push_back({n, strchr("aeio", n[0]) != nullptr, false, 800});
  for (int i = 10; i < 40; i++) p.push_back({"f" + std::to_string(i), false, false, 800});
  p.push_back({"N", false, true, 0});
  p.push_back({"T", false, true, 0});
  return p;
}

// Building voice (rules can be added), unfinished build.
KLMR_voice *rule_voice() { return syl_fixture_voice(phone_set(), {}, false); }

int id(KLMR_voice *v, const char *name) { return KLMR_voice_phone2pidx(v, name, -1); }

std::string errors(KLMR_voice *v) { return KLMR_error_get(v->error); }

// A voice whose N and T carry a rule set exercising every type.
//   N word-final: type 0 "a N | e" -> m; type 1 "a N |" -> n1, "t N |" -> o; type 2 "N | i" -> d
//   N word-initial: type 3 "e | N a" -> t; type 4 "i | N" -> s; type 5 "| N o" -> e
//   N anywhere: type 6 -> "a1 n t0"
//   T: type 1 "x T |" (x not a phone: matches the utterance start) -> d; type 6 empty result
KLMR_voice *ruled_voice() {
  KLMR_voice *v = rule_voice();
  EXPECT_EQ(KLMR_voice_add_aphone(v, "N", 1, 1, 2, 1, 1, 1, 1, 2), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 0, "a N | e", -1, "m", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 1, "a N |", -1, "n1", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 1, "t N |", -1, "o", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 2, "N | i", -1, "d", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 3, "e | N a", -1, "t", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 4, "i | N", -1, "s", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 5, "| N o", -1, "e", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 6, "N", -1, "a1 n t0", -1), 1);
  EXPECT_EQ(KLMR_voice_add_aphone(v, "T", 1, 0, 1, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "T", 1, 1, "x T |", -1, "d", -1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "T", 1, 6, "T", -1, "", 0), 1);
  return v;
}

std::string rewrite(SylUtt &u, const std::vector<std::string> &prons) {
  u.load(prons);
  KLMR_voice_aphone_apply_all(u.s);
  return syl_fixture_phones(u.s);
}

TEST(AphoneSetup, ArchiphoneNamesAndMessages) {
  KLMR_voice *v = rule_voice();
  ASSERT_EQ(id(v, "f39"), 40);
  ASSERT_EQ(id(v, "N"), 41);
  ASSERT_EQ(v->no_rphones, 40);
  ASSERT_EQ(v->no_aphones, 2);
  EXPECT_EQ(KLMR_voice_add_aphone(v, "N", -1, 1, 0, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", -1, 6, "N", -1, "n", -1), 1);

  struct Case {
    const char *name;
    int type;
    const char *msg;
  } cases[] = {
      {"f39", 6, "Aphones add rule: not an archiphone: f39\n"},
      {"zz", 6, "Aphones add rule: not an archiphone: zz\n"},
      {"N", 7, "Aphones add rule: rule id invalid\n"},
      {"N", -1, "Aphones add rule: rule id invalid\n"},
      {"N", 1, "Aphones add rule: rule type is full\n"},  // capacity 0
      {"N", 6, "Aphones add rule: rule type is full\n"},  // capacity 1, used
  };
  for (const Case &c : cases) {
    KLMR_error_clear(v->error);
    EXPECT_EQ(KLMR_voice_add_rule(v, c.name, -1, c.type, "N", -1, "n", -1), 0) << c.name;
    EXPECT_EQ(errors(v), c.msg);
  }
  KLMR_error_clear(v->error);
  EXPECT_EQ(KLMR_voice_add_aphone(v, "f39", -1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(KLMR_voice_add_aphone(v, "zz", 2, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(errors(v), "Aphones: not an archiphone: f39\nAphones: not an archiphone: zz\n");
  // A name with an explicit length: only its first byte counts.
  EXPECT_EQ(KLMR_voice_add_aphone(v, "TX", 1, 0, 0, 0, 0, 0, 0, 1), 1);
  // Negative capacities would give a broken slot layout.
  EXPECT_EQ(KLMR_voice_add_aphone(v, "T", 1, 0, -1, 0, 0, 0, 0, 1), 0);

  EXPECT_EQ(KLMR_voice_aphone_no_rules(), 7);
  EXPECT_STREQ(KLMR_voice_aphone_regex(0), "\\S+ [A-Z]+ \\| \\S+");
  EXPECT_STREQ(KLMR_voice_aphone_regex(6), "[A-Z]+");
  EXPECT_EQ(KLMR_voice_aphone_regex(7), nullptr);
  KLMR_voice_delete(v);
}

TEST(AphoneSetup, RecordLayoutAndTokens) {
  KLMR_voice *v = rule_voice();
  ASSERT_EQ(KLMR_voice_add_aphone(v, "N", 1, 2, 0, 3, 1, 0, 0, 4), 1);
  const KLMR_voice_aphone &r = v->aphones[0];
  EXPECT_EQ(r.id, 41);
  EXPECT_EQ(r.total, 10);
  const int first[7] = {0, 2, 2, 5, 6, 6, 6};
  for (int t = 0; t < 7; t++) EXPECT_EQ(r.first[t], first[t]) << t;
  ASSERT_EQ(KLMR_voice_add_rule(v, "N", 1, 2, "  N\t|  s ", -1, "a1 zz2 t0 m e", -1), 1);
  ASSERT_EQ(KLMR_voice_add_rule(v, "N", 1, 2, "qq N | T extra", -1, "5", -1), 1);
  const int32_t *rule = r.rules + 12 * 2;
  // Context: N, "|", s, absent; result: a/1, unknown zz/2, t/0, m/0 (the fifth token dropped).
  const int32_t want[12] = {41, -1, id(v, "s"), 0, id(v, "a"), 1, 0, 2, id(v, "t"), 0, id(v, "m"), 0};
  for (int k = 0; k < 12; k++) EXPECT_EQ(rule[k], want[k]) << k;
  const int32_t want2[12] = {0, 41, -1, 42, 0, 5, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 12; k++) EXPECT_EQ(rule[12 + k], want2[k]) << k;
  EXPECT_EQ(r.used[2], 2);
  // Re-defining the archiphone starts with a fresh, empty rule array.
  ASSERT_EQ(KLMR_voice_add_aphone(v, "N", 1, 0, 0, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(v->aphones[0].total, 1);
  EXPECT_EQ(v->aphones[0].used[2], 0);
  EXPECT_EQ(v->aphones[0].rules[4], 0);
  KLMR_voice_delete(v);
}

TEST(AphoneSetup, TokensSplitOnlyAtTheToolkitWhiteSpace) {
  KLMR_voice *v = rule_voice();
  ASSERT_EQ(KLMR_voice_add_aphone(v, "N", 1, 0, 2, 0, 0, 0, 0, 0), 1);
  // Space, TAB, CR and LF separate tokens ...
  ASSERT_EQ(KLMR_voice_add_rule(v, "N", 1, 1, "a\tN\r|\n", -1, "n1\tm", -1), 1);
  // ... form feed and vertical tab are ordinary bytes of a token.
  ASSERT_EQ(KLMR_voice_add_rule(v, "N", 1, 1, "a\vN |", -1, "n1\fm", -1), 1);
  const int32_t *rule = v->aphones[0].rules + 12 * v->aphones[0].first[1];
  const int32_t want[24] = {id(v, "a"), 41, -1, 0, id(v, "n"), 1, id(v, "m"), 0, 0, 0, 0, 0,
                            0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 24; k++) EXPECT_EQ(rule[k], want[k]) << k;
  KLMR_voice_delete(v);
}

TEST(AphoneApply, NeighbourZeroAtTheUtteranceEnd) {
  KLMR_voice *v = rule_voice();
  ASSERT_EQ(KLMR_voice_add_aphone(v, "N", 1, 1, 0, 1, 0, 0, 0, 1), 1);
  // "x" is no phone: its token 0 matches the missing neighbour at either end.
  ASSERT_EQ(KLMR_voice_add_rule(v, "N", 1, 0, "x N | x", -1, "m", -1), 1);
  ASSERT_EQ(KLMR_voice_add_rule(v, "N", 1, 2, "N | x", -1, "d", -1), 1);
  ASSERT_EQ(KLMR_voice_add_rule(v, "N", 1, 6, "N", -1, "s", -1), 1);
  SylUtt u(v);
  EXPECT_EQ(rewrite(u, {"N"}), "m0");          // both neighbours 0: type 0
  EXPECT_EQ(rewrite(u, {"a N"}), "a0 d0");     // next 0 at the end: type 2
  EXPECT_EQ(rewrite(u, {"a N", "e"}), "a0 s0 e0");
  EXPECT_EQ(rewrite(u, {"N", "e"}), "s0 e0");
}

TEST(AphoneSetup, OnlyABuildingVoiceTakesArchiphones) {
  KLMR_voice *v = rule_voice();
  v->kind = KLMR_VOICE_MODIFIABLE;
  EXPECT_EQ(KLMR_voice_add_aphone(v, "N", 1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(errors(v), "Aphones: voice is not being built\n");
  EXPECT_EQ(v->aphones[0].total, 0);
  v->kind = KLMR_VOICE_BUILDING;
  // A voice without records takes nothing.
  KLMR_voice_aphone_delete(v);
  EXPECT_EQ(v->aphones, nullptr);
  EXPECT_EQ(KLMR_voice_add_aphone(v, "N", 1, 1, 1, 1, 1, 1, 1, 1), 0);
  EXPECT_EQ(KLMR_voice_add_rule(v, "N", 1, 6, "N", 1, "a", 1), 0);
  EXPECT_EQ(KLMR_voice_aphone_data_sz(v), 0);
  KLMR_voice_delete(v);
}

TEST(AphoneApply, PositionClassesAndRuleOrder) {
  SylUtt u(ruled_voice());
  struct Case {
    std::vector<std::string> in;
    const char *out;
  } cases[] = {
      // word-final: type 0 needs both neighbours, type 1 the previous one, type 2 the next.
      {{"a N", "e"}, "a0 m0 e0"},
      {{"a N", "o"}, "a0 n1 o0"},
      {{"o N", "i"}, "o0 d0 i0"},
      // word-final without a final-type match falls through to type 6 (one phone becomes three).
      {{"o N", "o"}, "o0 a1 n0 t0 o0"},
      // word-initial: types 3, 4, 5.
      {{"e", "N a"}, "e0 t0 a0"},
      {{"i", "N a"}, "i0 s0 a0"},
      {{"a", "N o"}, "a0 e0 o0"},
      // word-initial never uses the word-final types, middle only type 6.
      {{"a", "N a"}, "a0 a1 n0 t0 a0"},
      {{"a N e"}, "a0 a1 n0 t0 e0"},
      // a one-phone word is word-final: "a N |" applies, not "i | N".
      {{"a", "N", "e"}, "a0 m0 e0"},
      {{"i", "N", "e"}, "i0 a1 n0 t0 e0"},
      // neighbour id 0 at the utterance start matches a context token that is no phone.
      {{"T"}, "d0"},
      {{"a T"}, "a0"},
      // the walk sees the rewritten phones on its left: the first N (initial,
      // type 6) becomes "a n t", so the second, word-final one follows t
      // and takes "t N |".
      {{"N N"}, "a1 n0 t0 o0"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(rewrite(u, c.in), c.out) << c.in[0];
    EXPECT_EQ(KLMR_spurt_error_type(u.s), 0);
    EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_PRON_END);
  }
}

TEST(AphoneApply, DeletionsKeepWordsConsistent) {
  SylUtt u(ruled_voice());
  // T in a middle word of its own is deleted (empty type-6 result) and its word goes.
  u.load({"a", "T", "e o"});
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 3);
  EXPECT_EQ(syl_fixture_phones(u.s), "a0 e0 o0");
  ASSERT_EQ(u.s->no_words, 2);
  EXPECT_EQ(u.s->words[1].phone_first, 1);
  EXPECT_EQ(u.s->words[1].phone_no, 2);
  EXPECT_EQ(u.s->phones[2].word, 1);
  // Consecutive deletions: the walk goes on with the phone that moved in.
  u.load({"a T T T e"});
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 2);
  EXPECT_EQ(syl_fixture_phones(u.s), "a0 e0");
  // The first T (word-initial, no rule of types 3-5) is deleted; the one
  // that moves in is then a one-phone word at the utterance start and
  // takes the type-1 rule whose context expects neighbour 0.
  u.load({"T T"});
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 1);
  EXPECT_EQ(syl_fixture_phones(u.s), "d0");
  EXPECT_EQ(u.s->words[0].phone_no, 1);
}

TEST(AphoneApply, InsertedPhonesTakeOverTheSyllableMark) {
  SylUtt u(ruled_voice());
  u.load({"o N . e"});
  KLMR_voice_aphone_apply_all(u.s);
  EXPECT_EQ(syl_fixture_phones(u.s), "o0 a1 n0 t0. e0");
  EXPECT_EQ(u.s->words[0].phone_no, 5);
}

TEST(AphoneApply, PhoneIdsBeyondTheTableFindNoRecord) {
  SylUtt u(ruled_voice());
  u.load({"a e"});
  // Ids above the archiphones are no archiphones of this voice: no rule
  // record is read for them and they are removed like unmatched archiphones.
  u.s->phones[1].pidx = 43;
  u.s->phones[0].pidx = 5000;
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 0);
  EXPECT_EQ(u.s->no_phones, 0);
  // Real phones pass untouched.
  u.load({"a e"});
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 2);
  EXPECT_EQ(syl_fixture_phones(u.s), "a0 e0");
}

TEST(AphoneApply, RefusalsLogAndSetTheErrorType) {
  SylUtt u(ruled_voice());
  u.load({"a N"});
  u.s->status = KLMR_SPURT_SYL_END;
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 0);
  EXPECT_STREQ(KLMR_error_get(u.s->error), "SYL: spurt status error, expects KLMR_SPURT_PRON_END\n");
  EXPECT_EQ(KLMR_spurt_error_type(u.s), 1);
  EXPECT_EQ(u.s->phones[1].pidx, id(u.v, "N"));

  u.load({"a N"});
  u.s->no_syls = 1;
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 0);
  EXPECT_STREQ(KLMR_error_get(u.s->error), "SYL: Syllables already present in spurt\n");
  EXPECT_EQ(KLMR_spurt_error_type(u.s), 1);
  u.s->no_syls = 0;

  u.load({"a N"});
  KLMR_voice *keep = u.s->voice;
  u.s->voice = nullptr;
  EXPECT_EQ(KLMR_voice_aphone_apply_all(u.s), 0);
  u.s->voice = keep;
  EXPECT_STREQ(KLMR_error_get(u.s->error), "Syl: Cannot syllabify without valid voice\n");
  EXPECT_EQ(KLMR_spurt_error_type(u.s), 1);
  EXPECT_EQ(KLMR_voice_aphone_apply_all(nullptr), 0);
}

// ------------------------------------------------------------------ image

std::vector<int32_t> write_image(KLMR_voice *v) {
  int sz = KLMR_voice_aphone_data_sz(v);
  std::vector<int32_t> img(sz / 4 + 1, 0x5a5a5a5a);
  unsigned char *end = KLMR_voice_aphone_fill_data(v, img.data());
  EXPECT_EQ(end - reinterpret_cast<unsigned char *>(img.data()), sz);
  EXPECT_EQ(img.back(), 0x5a5a5a5a);  // nothing written past the part
  img.pop_back();
  return img;
}

// Replaces a building voice's records by const ones over img, runs f, then
// frees the const records without touching the image.
template <typename F>
void with_const_records(KLMR_voice *v, KLMR_voice_aphone *recs, F f) {
  KLMR_voice_aphone *own = v->aphones;
  v->aphones = recs;
  f();
  v->kind = KLMR_VOICE_LOADED;
  KLMR_voice_aphone_delete(v);
  v->kind = KLMR_VOICE_BUILDING;
  v->aphones = own;
}

TEST(AphoneImage, RoundTrip) {
  KLMR_voice *v = ruled_voice();
  // N: 16 + 12 * 9 ints; T: 16 + 12 * 2 ints.
  const int ints = 16 + 12 * 9 + 16 + 12 * 2;
  EXPECT_EQ(KLMR_voice_aphone_desc_sz(v), 1);
  int32_t desc[3] = {0, 0, 77};
  EXPECT_EQ(KLMR_voice_aphone_fill_desc(v, desc), desc + 2);
  EXPECT_EQ(desc[0], ints);
  EXPECT_EQ(desc[1], 1);
  EXPECT_EQ(desc[2], 77);
  ASSERT_EQ(KLMR_voice_aphone_data_sz(v), 4 * ints);
  std::vector<int32_t> img = write_image(v);
  EXPECT_EQ(img[0], 41);
  EXPECT_EQ(img[1], 9);
  EXPECT_EQ(img[16 + 12 * 9], 42);

  KLMR_voice_aphone *c = KLMR_voice_aphone_new_const_sz(v, img.data(), 4 * ints);
  ASSERT_NE(c, nullptr);
  for (int k = 0; k < 2; k++) {
    const KLMR_voice_aphone &a = v->aphones[k], &b = c[k];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.total, b.total);
    for (int t = 0; t < 7; t++) {
      EXPECT_EQ(a.first[t], b.first[t]);
      EXPECT_EQ(a.used[t], b.used[t]);
      EXPECT_EQ(b.cap[t], 0);
    }
    EXPECT_EQ(memcmp(a.rules, b.rules, sizeof(int32_t) * 12 * a.total), 0);
    EXPECT_GE(reinterpret_cast<const char *>(b.rules), reinterpret_cast<const char *>(img.data()));
  }
  SylUtt u(ruled_voice());
  std::vector<std::vector<std::string>> inputs = {{"a N", "e"}, {"o N", "o"}, {"a", "N o"},
                                                  {"T"},        {"a T"},      {"N N"}};
  std::vector<std::string> expected;
  for (auto &in : inputs) expected.push_back(rewrite(u, in));
  with_const_records(u.v, c, [&] {
    for (size_t i = 0; i < inputs.size(); i++) EXPECT_EQ(rewrite(u, inputs[i]), expected[i]);
    // Loaded rules take no new ones.
    KLMR_error_clear(u.v->error);
    EXPECT_EQ(KLMR_voice_add_rule(u.v, "N", 1, 6, "N", 1, "a", 1), 0);
    EXPECT_STREQ(KLMR_error_get(u.v->error), "Aphones add rule: rule type is full\n");
    // The image part reads back identically.
    EXPECT_EQ(write_image(u.v), img);
  });
  KLMR_voice_delete(v);
}

TEST(AphoneImage, TruncatedOrInconsistentPartsAreRefused) {
  KLMR_voice *v = ruled_voice();
  std::vector<int32_t> img = write_image(v);
  int sz = (int)img.size() * 4;
  for (int cut = 0; cut < sz; cut += 4)
    EXPECT_EQ(KLMR_voice_aphone_new_const_sz(v, img.data(), cut), nullptr) << cut;
  EXPECT_EQ(KLMR_voice_aphone_new_const_sz(v, img.data(), -4), nullptr);

  struct Poke {
    int index;
    int32_t value;
  } pokes[] = {
      {1, -1},          // negative slot count
      {1, 0x7fffffff},  // slot count far beyond any image
      {2, -1},          // negative first slot
      {2 + 6, 9},       // type 6 starting at the end of the slots with rules in use
      {9 + 6, 3},       // more type-6 rules in use than it has slots
      {9, -2},          // negative rules in use
  };
  std::mt19937 rng(7);
  for (const Poke &p : pokes) {
    std::vector<int32_t> bad = img;
    bad[p.index] = p.value;
    EXPECT_EQ(KLMR_voice_aphone_new_const_sz(v, bad.data(), sz), nullptr) << p.index;
    EXPECT_EQ(KLMR_voice_aphone_new_const(v, bad.data()), nullptr) << p.index;
  }
  // Random header damage either builds records that stay inside the part or is refused.
  for (int trial = 0; trial < 300; trial++) {
    std::vector<int32_t> bad = img;
    int at = (int)(rng() % 16) + (rng() % 2 ? 0 : 16 + 12 * 9);
    bad[at] = (int32_t)(rng() % 40) - 8;
    KLMR_voice_aphone *c = KLMR_voice_aphone_new_const_sz(v, bad.data(), sz);
    if (c == nullptr) continue;
    SylUtt u(ruled_voice());
    with_const_records(u.v, c, [&] {
      for (auto in : std::vector<std::vector<std::string>>{{"a N", "e"}, {"N"}, {"e", "N o T"}})
        rewrite(u, in);
      for (int k = 0; k < 2; k++)
        for (int t = 0; t < 7; t++) EXPECT_LE(c[k].first[t] + c[k].used[t], c[k].total);
    });
  }
  // Misaligned images cannot hold the rule arrays in place.
  std::vector<unsigned char> bytes(sz + 1);
  memcpy(bytes.data() + 1, img.data(), sz);
  EXPECT_EQ(KLMR_voice_aphone_new_const_sz(v, bytes.data() + 1, sz), nullptr);
  KLMR_voice_delete(v);
}

TEST(AphoneImage, NoArchiphonesGiveAnEmptyPart) {
  KLMR_voice *v = syl_fixture_voice({{"a", true, false, 0}, {"b", false, false, 0}}, {}, false);
  ASSERT_NE(v->aphones, nullptr);
  EXPECT_EQ(KLMR_voice_aphone_data_sz(v), 0);
  int32_t desc[2] = {9, 9};
  KLMR_voice_aphone_fill_desc(v, desc);
  EXPECT_EQ(desc[0], 0);
  EXPECT_EQ(desc[1], 1);
  unsigned char buf[4];
  EXPECT_EQ(KLMR_voice_aphone_fill_data(v, buf), buf);
  KLMR_voice_aphone *c = KLMR_voice_aphone_new_const_sz(v, buf, 0);
  ASSERT_NE(c, nullptr);
  with_const_records(v, c, [] {});
  KLMR_voice_delete(v);
}

TEST(AphoneDump, ListsRulesPerType) {
  KLMR_voice *v = rule_voice();
  KLMR_voice_add_aphone(v, "N", 1, 0, 1, 0, 0, 0, 0, 1);
  KLMR_voice_add_rule(v, "N", 1, 1, "a N |", -1, "n1 t", -1);
  KLMR_voice_add_rule(v, "N", 1, 6, "N", -1, "", 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(TEMP_aphone_print(v), 2);
  std::string out = testing::internal::GetCapturedStdout();
  std::string want = "Rules for: N\n"
                     "Rule: \\S+ [A-Z]+ \\| \\S+\n"
                     "Rule: \\S+ [A-Z]+ \\|\n"
                     "a N |  -> n1 t0 \n"
                     "Rule: [A-Z]+ \\| \\S+\n"
                     "Rule: \\S+ \\| [A-Z]+ \\S+\n"
                     "Rule: \\S+ \\| [A-Z]+\n"
                     "Rule: \\| [A-Z]+ \\S+\n"
                     "Rule: [A-Z]+\n"
                     "N    -> \n"
                     "Rules for: T\n";
  for (int t = 0; t < 7; t++) want += std::string("Rule: ") + KLMR_APHONE_REGX[t] + "\n";
  EXPECT_EQ(out, want);
  KLMR_voice_delete(v);
}

}  // namespace
