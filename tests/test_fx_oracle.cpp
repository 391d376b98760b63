// The extractors against a brute-force Python 3 model
// (tests/support/feat_oracle.py) on random small utterances, for a
// diphone and a half-phone voice, every unit from -1 on.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "src/features.h"
#include "tests/support/feat_fixture.h"

namespace {

std::string quote(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::vector<FeatWord> random_words(std::mt19937 &rng, std::vector<std::string> &texts) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const int kFreq[] = {-1, 0, 1, 2, 3, 3, -3, 7};
  std::vector<FeatWord> words;
  int nw = pick(1, 5);
  texts.clear();
  for (int w = 0; w < nw; w++) texts.push_back("w" + std::to_string(pick(0, 3)));
  for (int w = 0; w < nw; w++) {
    FeatWord word{texts[w].c_str(), kFreq[pick(0, 7)], {}};
    int ns = pick(1, 3);
    for (int s = 0; s < ns; s++) {
      FeatSyl syl{pick(0, 2), {}};
      for (int k = pick(0, 2); k > 0; k--) syl.phones.push_back({kFeatPhones[pick(0, 12)], 2});
      syl.phones.push_back({kFeatPhones[pick(0, 12)], 1});
      for (int k = pick(0, 2); k > 0; k--) syl.phones.push_back({kFeatPhones[pick(0, 12)], 3});
      word.syls.push_back(syl);
    }
    words.push_back(word);
  }
  return words;
}

std::string describe(KLMR_spurt *s, int k) {
  KLMR_voice *v = s->voice;
  std::string j = "{\"k\":" + std::to_string(k) + ",\"pre\":" + std::to_string(s->pre_break) +
                  ",\"pst\":" + std::to_string(s->pst_break) + ",\"phones\":[";
  for (int i = 0; i < s->no_phones; i++) {
    const KLMR_spurt_phone &p = s->phones[i];
    j += (i ? "," : "") + std::string("[") + quote(KLMR_voice_pidx2phone(v, p.pidx)) + "," +
         std::to_string(p.pidx) + "," + std::to_string(p.word) + "," + std::to_string(p.syl) + "," +
         std::to_string(p.sylpos) + "]";
  }
  j += "],\"syls\":[";
  for (int i = 0; i < s->no_syls; i++) {
    const KLMR_spurt_syl &y = s->syls[i];
    j += (i ? "," : "") + std::string("[") + quote(KLUX_dict_lookup_index(v->sdict, y.sid)) + "," +
         std::to_string(y.phone_first) + "," + std::to_string(y.phone_no) + "," + std::to_string(y.stress) + "," +
         std::to_string(y.word) + "]";
  }
  j += "],\"words\":[";
  for (int i = 0; i < s->no_words; i++) {
    const KLMR_spurt_words &w = s->words[i];
    j += (i ? "," : "") + std::string("[") + quote(KLUX_dict_lookup_index(v->wdict, w.wid)) + "," +
         std::to_string(w.freq) + "," + std::to_string(w.syl_first) + "," + std::to_string(w.syl_no) + "]";
  }
  j += "],\"values\":{\"__units\":[";
  int units = KLMR_spurt_no_units(s);
  for (int u = -1; u < units; u++) j += (u > -1 ? "," : "") + std::to_string(u);
  j += "]";
  for (int i = 0; i < KLMR_FX_NUM; i++) {
    if (KLMR_FX_BUILD[i]) continue;
    j += std::string(",") + quote(KLMR_FX_LBL[i]) + ":[";
    for (int u = -1; u < units; u++) j += (u > -1 ? "," : "") + quote(feat_test_value(s, KLMR_FX_LBL[i], u));
    j += "]";
  }
  return j + "}}";
}

}  // namespace

TEST(FxOracle, RandomUtterancesAgainstPythonModel) {
  const char *python = getenv("TESSALINE_PYTHON");
  const char *source = getenv("TESSALINE_SOURCE_DIR");
  if (!python || !*python) python = "/usr/bin/python3";
  std::string script = std::string(source ? source : ".") + "/tests/support/feat_oracle.py";
  std::mt19937 rng(20240611);
  std::string json = "[";
  int count = 0;
  for (int k : {0, 2}) {
    KLMR_voice *v = feat_test_voice(k);
    feat_test_declare_all(v, false);
    feat_test_finish(v, true);
    KLMR_spurt *s = KLMR_spurt_new(v);
    for (int i = 0; i < 60; i++) {
      std::vector<std::string> texts;
      KLMR_spurt_clear(s);
      feat_test_fill(s, random_words(rng, texts));
      s->pre_break = std::uniform_int_distribution<int>(0, 4)(rng);
      s->pst_break = std::uniform_int_distribution<int>(-1, 5)(rng);
      KLMR_featmgr_fx(s);
      ASSERT_EQ(KLMR_spurt_status(s), KLMR_SPURT_FEAT_END);
      json += (count++ ? "," : "") + describe(s, k);
    }
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  json += "]";
  char path[] = "/tmp/tess_fx_oracle_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, json.data(), json.size()), (ssize_t)json.size());
  close(fd);
  std::string cmd = std::string(python) + " " + script + " " + path + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int rc = pclose(p);
  unlink(path);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find(" 0 mismatches"), std::string::npos) << out;
  long checked = 0;
  EXPECT_EQ(sscanf(out.c_str(), "checked %ld", &checked), 1) << out;
  EXPECT_GT(checked, 20000) << out;
}
