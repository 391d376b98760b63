// Label lines for the outside parametric engine.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/features/features.h"
#include "src/features/hts.h"
#include "tests/support/feat_fixture.h"

namespace {

struct Field {
  const char *name;
  const char *prefix;
};

// Diphone fields: the quinphone context, word class, stress, accent, a dummy
// and a build-time feature that synthesis rows do not hold.
const std::vector<Field> kDiphoneFields = {{"p0", ""},       {"p1", "^"},    {"p2", "-"},
                                           {"p3", "+"},      {"p4", "="},    {"pos_wp2", "@"},
                                           {"str_sp2", "/A:"}, {"acc_sp2", "/B:"}, {"Xnone", "/C:"},
                                           {"sptid", "/D:"}};
const std::vector<Field> kHalfFields = {{"hp_p0", ""},     {"hp_p1", "-"},     {"hp_p2", "+"},
                                        {"hp_w1", "@"},    {"hp_str", "/A:"},  {"hp_nsyl", "/B:"},
                                        {"Xnone", "/C:"},  {"sptid", "/D:"}};

// "sat" (s a1 t) and "ki" (k i): pre pause 0.2 s, post pause 0.3 s, phone k
// lasting 0.0625 (k + 1) s.
struct Labelled {
  KLMR_voice *v;
  KLMR_spurt *s;
  Labelled(int k, const std::vector<Field> &fields, const std::vector<FeatWord> &words) {
    v = feat_test_voice(k);
    std::vector<std::string> labels;
    for (const Field &f : fields)
      if (f.name[0] != 'X' && strcmp(f.name, "sptid")) feat_test_declare(v, f.name);
    feat_test_declare(v, "sptid");
    /* Word-class texts the voice knows, so that they are written. */
    KLUX_dict_add_entry(v->mdict, "CONTENT", 7);
    KLUX_dict_add_entry(v->mdict, "AUX", 3);
    feat_test_finish(v, false);
    KLMR_htsmgr_add_htsmgr(v, (int)fields.size());
    for (const Field &f : fields)
      EXPECT_EQ(KLMR_htsmgr_set_feat(v, f.name, -1, f.prefix, -1, 0, 0), 1) << f.name;
    s = KLMR_spurt_new(v);
    feat_test_fill(s, words);
    s->pre_pau = 0.2f;
    s->pst_pau = 0.3f;
    KLMR_featmgr_fx(s);
    EXPECT_EQ(s->status, KLMR_SPURT_FEAT_END) << KLMR_buf_get(s->error);
  }
  ~Labelled() {
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  std::string labels(int mode) {
    int r = KLMR_spurt_set_hts(s, mode);
    EXPECT_EQ(r, 1);
    return KLMR_buf_get(KLMR_spurt_hts(s));
  }
};

const std::vector<FeatWord> kWords = {{"sat", 0, {{1, {{"s", 2}, {"a", 1}, {"t", 3}}}}},
                                      {"ki", 3, {{0, {{"k", 2}, {"i", 1}}}}}};

std::string golden(const std::string &name, const std::string &got) {
  const char *src = getenv("TESSALINE_SOURCE_DIR");
  std::string path = std::string(src ? src : ".") + "/tests/golden/labels/" + name;
  if (getenv("TESSALINE_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

}  // namespace

TEST(Labels, GoldenTextsByModeAndUnitType) {
  for (int k : {0, 2}) {
    Labelled l(k, k ? kHalfFields : kDiphoneFields, kWords);
    for (int mode : {0, 1, 2}) {
      std::string name = std::string(k ? "halfphone" : "diphone") + "_mode" + std::to_string(mode) + ".lab";
      std::string got = l.labels(mode);
      std::string want = golden(name, got);
      ASSERT_FALSE(want.empty()) << name;
      EXPECT_EQ(got, want) << name;
    }
    // Any other mode writes what mode 1 writes.
    EXPECT_EQ(l.labels(7), l.labels(1));
  }
}

// Two phones, pre pause 0.2 s, durations 0.1 and 0.15 s, post pause 0.3 s.
TEST(Labels, TimesInHundredNanoseconds) {
  Labelled l(0, {{"p2", ""}}, {{"sa", 0, {{1, {{"s", 2}, {"a", 1}}}}}});
  l.s->phones[0].dur = 0.1f;
  l.s->phones[1].dur = 0.15f;
  EXPECT_EQ(l.labels(0), "0 2000000 sil\n2000000 3000000 s\n3000000 4500000 a\n4500000 7500000 sil\n");
}

// Fields 0 and 1 are out of context at the leading pause, field 0 at the
// first phone, field 4 at the last phone and fields 3 and 4 at the trailing
// pause: those are "xx" whatever the dummy value, while values outside the
// utterance that the features give as "-" are the dummy value.  Zero
// numbers at the two pauses are "xx", elsewhere "0".
TEST(Labels, QuinphoneContextAndZeroNumbersAtThePauses) {
  Labelled l(0, kDiphoneFields, kWords);
  const char *keep = KLMR_HTS_DUMMYVAL;
  KLMR_HTS_DUMMYVAL = "##";
  std::vector<std::string> got = lines(l.labels(2));
  KLMR_HTS_DUMMYVAL = keep;
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].substr(0, 16), "xx^xx-##+s=a@##/") << got[0];
  EXPECT_EQ(got[1].substr(0, 20), "xx^##-s+a=t@CONTENT/") << got[1];
  EXPECT_EQ(got[5].substr(0, 16), "t^k-i+##=xx@AUX/") << got[5];
  EXPECT_EQ(got[6].substr(0, 16), "k^i-##+xx=xx@##/") << got[6];
  EXPECT_NE(got[4].find("/A:0/B:0/"), std::string::npos) << got[4];
  EXPECT_NE(got[0].find("/A:xx/B:xx/"), std::string::npos) << got[0];
  EXPECT_NE(got[6].find("/A:xx/B:xx/"), std::string::npos) << got[6];
}

// The dummy value fills dummy fields and fields on features that the
// synthesis-time rows do not hold (build features); callers may change it.
TEST(Labels, DummyValue) {
  Labelled l(0, kDiphoneFields, kWords);
  const char *keep = KLMR_HTS_DUMMYVAL;
  KLMR_HTS_DUMMYVAL = "##";
  std::vector<std::string> got = lines(l.labels(2));
  KLMR_HTS_DUMMYVAL = keep;
  ASSERT_EQ(got.size(), 7u);
  for (const std::string &line : got) EXPECT_NE(line.find("/C:##/D:##"), std::string::npos) << line;
}

TEST(Labels, FieldsAcceptedAndRefused) {
  KLMR_voice *v = feat_test_voice(0);
  for (const char *f : {"p2", "durp2", "str_sp2", "acc_sp2"}) feat_test_declare(v, f);
  feat_test_finish(v, false);
  EXPECT_EQ(KLMR_htsmgr_set_feat(v, "p2", 2, "", 0, 0, 0), 0);  // no manager yet
  ASSERT_NE(KLMR_htsmgr_add_htsmgr(v, 4), nullptr);
  struct Case {
    const char *name;
    int want;
    int kind;
  } cases[] = {
      {"durp2", 0, -1},           {"nosuch", 0, -1}, {"p2", 1, KLMR_HTS_DICT}, {"str_sp2", 1, KLMR_HTS_NUMBER},
      {"acc_sp2", 1, KLMR_HTS_BOOL}, {"Xanything", 1, KLMR_HTS_DUMMY}, {"p2", 0, -1},  // full
  };
  for (const Case &c : cases) {
    int before = v->htsmgr->no_fields;
    EXPECT_EQ(KLMR_htsmgr_set_feat(v, c.name, -1, "pre", 3, 5, 6), c.want) << c.name;
    if (c.want) {
      EXPECT_EQ(v->htsmgr->fields[before].kind, c.kind) << c.name;
      EXPECT_STREQ(v->htsmgr->fields[before].name, c.name);
      EXPECT_STREQ(v->htsmgr->fields[before].prefix, "pre");
    } else {
      EXPECT_EQ(v->htsmgr->no_fields, before) << c.name;
    }
  }
  EXPECT_EQ(v->htsmgr->fields[1].a, 5);
  EXPECT_EQ(v->htsmgr->fields[1].b, 6);
  // A name is read up to its length.
  KLMR_htsmgr *m = KLMR_htsmgr_add_htsmgr(v, 1);  // frees the previous manager
  ASSERT_EQ(v->htsmgr, m);
  EXPECT_EQ(KLMR_htsmgr_set_feat(v, "p2xyz", 2, "ab", 1, 0, 0), 1);
  EXPECT_STREQ(m->fields[0].name, "p2");
  EXPECT_STREQ(m->fields[0].prefix, "a");
  KLMR_voice_delete_htsmgr(v);
  EXPECT_EQ(v->htsmgr, nullptr);
  KLMR_voice_delete(v);
}

TEST(Labels, MappingReplacesTheValueText) {
  Labelled l(0, kDiphoneFields, kWords);
  EXPECT_EQ(KLMR_htsmgr_set_mapping(l.v, 5, "CONTENT", -1, "cont", -1), 1);
  EXPECT_EQ(KLMR_htsmgr_set_mapping(l.v, 5, "CONTENT", -1, "content", -1), 1);  // replaces
  EXPECT_EQ(KLMR_htsmgr_set_mapping(l.v, 5, "AUX", 3, "auxiliary", 3), 1);
  EXPECT_EQ(KLMR_htsmgr_set_mapping(l.v, 5, "", 0, "x", 1), 0);
  EXPECT_EQ(KLMR_htsmgr_set_mapping(l.v, 10, "AUX", 3, "x", 1), 0);
  EXPECT_EQ(KLMR_htsmgr_set_mapping(l.v, -1, "AUX", 3, "x", 1), 0);
  // More mappings than the first array holds.
  for (int i = 0; i < 25; i++) {
    std::string from = "v" + std::to_string(i);
    EXPECT_EQ(KLMR_htsmgr_set_mapping(l.v, 5, from.c_str(), -1, "y", 1), 1);
  }
  std::vector<std::string> got = lines(l.labels(2));
  ASSERT_EQ(got.size(), 7u);
  for (int r = 1; r <= 3; r++) EXPECT_NE(got[r].find("@content/"), std::string::npos) << got[r];
  for (int r = 4; r <= 5; r++) EXPECT_NE(got[r].find("@aux/"), std::string::npos) << got[r];
}

TEST(Labels, NothingWrittenWithoutManagerFieldsOrRows) {
  Labelled l(0, kDiphoneFields, kWords);
  KLMR_buf_add(KLMR_spurt_hts(l.s), "old");
  KLMR_htsmgr *m = l.v->htsmgr;
  l.v->htsmgr = nullptr;
  EXPECT_EQ(KLMR_spurt_set_hts(l.s, 1), 0);
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_hts(l.s)), "");
  l.v->htsmgr = m;
  int n = m->no_fields;
  m->no_fields = 0;
  EXPECT_EQ(KLMR_spurt_set_hts(l.s, 1), 0);
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_hts(l.s)), "");
  m->no_fields = n;
  // Without feature rows only the leading pause's line (made on the spot)
  // is written.
  int32_t *fx = l.s->fx;
  l.s->fx = nullptr;
  EXPECT_EQ(KLMR_spurt_set_hts(l.s, 0), 0);
  EXPECT_EQ(std::string(KLMR_buf_get(KLMR_spurt_hts(l.s))), "0 2000000 sil\n");
  l.s->fx = fx;
}

// An utterance longer than 2^31 hundred nanoseconds (214.7 s).
TEST(Labels, LongUtteranceKeepsItsTimes) {
  std::vector<FeatWord> words;
  for (int w = 0; w < 21; w++) words.push_back({"ta", 0, {{1, {{"t", 2}, {"a", 1}}}}});
  Labelled l(0, {{"p2", ""}}, words);
  const int n = 42;
  ASSERT_EQ(l.s->no_phones, n);
  for (int i = 0; i < n; i++) l.s->phones[i].dur = 6.0f + 0.001f * (float)i;
  std::vector<std::string> got = lines(l.labels(1));
  ASSERT_EQ(got.size(), (size_t)n + 2);
  double t = 0.0;
  long long prev_end = 0;
  for (int r = -1; r <= n; r++) {
    t += r < 0 ? (double)0.2f : r < n ? (double)l.s->phones[r].dur : (double)0.3f;
    long long start, end;
    char name[16];
    ASSERT_EQ(sscanf(got[r + 1].c_str(), "%lld %lld %15s", &start, &end, name), 3) << got[r + 1];
    EXPECT_EQ(start, prev_end);
    EXPECT_EQ(end, (long long)(t * 1e7)) << r;
    prev_end = end;
  }
  EXPECT_GT(prev_end, 2147483647LL);
  EXPECT_GT(t, 250.0);
}

TEST(Labels, OpaqueEnginePointers) {
  KLMR_voice *v = feat_test_voice(0);
  KLMR_spurt *s = KLMR_spurt_new(v);
  int a, b;
  EXPECT_EQ(KLMR_voice_get_htsvoice(v), nullptr);
  EXPECT_EQ(KLMR_spurt_get_htsspurt(s), nullptr);
  EXPECT_EQ(KLMR_voice_set_htsvoice(v, &a), 1);
  EXPECT_EQ(KLMR_spurt_set_htsspurt(s, &b), 1);
  EXPECT_EQ(KLMR_voice_get_htsvoice(v), &a);
  EXPECT_EQ(KLMR_spurt_get_htsspurt(s), &b);
  EXPECT_EQ(KLMR_voice_set_htsvoice(nullptr, &a), 0);
  EXPECT_EQ(KLMR_spurt_set_htsspurt(nullptr, &b), 0);
  EXPECT_EQ(KLMR_voice_get_htsvoice(nullptr), nullptr);
  EXPECT_EQ(KLMR_spurt_get_htsspurt(nullptr), nullptr);
  KLMR_spurt_delete(s);
  KLMR_voice_delete(v);
}

// Only a manager the label stage made is freed by it.
TEST(Labels, DeleteFreesOnlyOwnedManagers) {
  KLMR_htsmgr foreign;
  memset(&foreign, 0, sizeof foreign);
  KLMR_htsmgr_delete(&foreign);  // not owned: untouched
  KLMR_htsmgr_delete(nullptr);
  KLMR_htsmgr *m = KLMR_htsmgr_new_empty(nullptr, 3);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->owned, 1);
  EXPECT_EQ(m->capacity, 3);
  EXPECT_EQ(m->no_fields, 0);
  KLMR_htsmgr_delete(m);
}

