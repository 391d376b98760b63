// The extractors against a brute-force Python 3 model
// (tests/support/feat_oracle.py) on random small utterances, for a
// diphone and a half-phone voice, every unit from -1 on.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "src/features/features.h"
#include "tests/support/feat_fixture.h"

namespace {

// Only quotes and backslashes are escaped, so a"b becomes "a\"b". Control characters would pass
// through raw and break the JSON, so callers must pass text without them.
std::string quote(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Builds one to five words of one to three syllables each. The words are made from the strings in
// texts, so the caller keeps texts alive and unchanged while it uses the result.
std::vector<FeatWord> random_words(std::mt19937 &rng, std::vector<std::string> &texts) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const int kFreq[] = {-1, 0, 1, 2, 3, 3, -3, 7};
  std::vector<FeatWord> words;
  int nw = pick(1, 5);
  texts.clear();
  // All texts are in place before the next loop takes a c_str(), because a later push_back could
  // move the strings and leave earlier pointers dangling. With only w0 to w3 to draw from, words
  // often repeat within an utterance.
  for (int w = 0; w < nw; w++) texts.push_back("w" + std::to_string(pick(0, 3)));
  for (int w = 0; w < nw; w++) {
    FeatWord word{texts[w].c_str(), kFreq[pick(0, 7)], {}};
    int ns = pick(1, 3);
    for (int s = 0; s < ns; s++) {
      FeatSyl syl{pick(0, 2), {}};
      // The start value is drawn once, so zero to two phones tagged 2 come first, then exactly one
      // tagged 1, then zero to two tagged 3. A syllable therefore has one to five phones.
      for (int k = pick(0, 2); k > 0; k--) syl.phones.push_back({kFeatPhones[pick(0, 12)], 2});
      syl.phones.push_back({kFeatPhones[pick(0, 12)], 1});
      for (int k = pick(0, 2); k > 0; k--) syl.phones.push_back({kFeatPhones[pick(0, 12)], 3});
      word.syls.push_back(syl);
    }
    words.push_back(word);
  }
  return words;
}

// Attribute texts for the numbers the utterance features read: absent,
// empty, plain, signed with blanks, trailing junk, no digits, too long.
const char *const kAttrTexts[] = {nullptr, "", "0", "7", "12", " -3", "+4x", "abc", "99999999999", "-99999999999"};
// random_xml writes these attributes and describe reads them back by the same list, so a name
// added here reaches both the parser and the model.
const char *const kAttrNames[] = {"utt_syls", "utt_words", "pre_syls", "pst_syls", "pre_words",
                                  "pst_words", "phrases", "phrase"};
// Two of the five entries are null, so about two words in five get no "usel" element. The empty
// entry gives an element whose genre is present but blank.
const char *const kGenres[] = {nullptr, nullptr, "", "news", "talk"};

// An utterance text for the words: "spurt" attributes and some words in
// "usel" elements with a "genre".
std::string random_xml(std::mt19937 &rng, const std::vector<std::string> &texts) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string xml = "<spurt";
  for (const char *a : kAttrNames) {
    // The bounds here and in the genre draw are the last indexes of their tables and must change
    // with the table sizes.
    const char *t = kAttrTexts[pick(0, 9)];
    if (t) xml += std::string(" ") + a + "=\"" + t + "\"";
  }
  xml += ">";
  for (const std::string &w : texts) {
    const char *g = kGenres[pick(0, 4)];
    if (g)
      xml += std::string("<usel genre=\"") + g + "\">" + w + "</usel> ";
    else
      xml += w + " ";
  }
  return xml + "</spurt>";
}

// Random targets and cluster blocks in place of the fixture's regular ones.
void random_targets(std::mt19937 &rng, KLMR_spurt *s) {
  std::uniform_real_distribution<float> dur(0.0f, 0.3f), f0(50.0f, 300.0f), nrg(-5.0f, 10.0f);
  std::uniform_int_distribution<int32_t> block(-1000, 100000);
  for (int i = 0; i < s->no_phones; i++) {
    KLMR_spurt_phone &p = s->phones[i];
    p.dur = dur(rng);
    p.f0h1 = f0(rng);
    p.f0h2 = f0(rng);
    p.lognrg = nrg(rng);
    for (int j = 0; j < KLMR_SPURT_HTSC_SIZE; j++) p.htsc[j] = block(rng);
  }
  for (int j = 0; j < KLMR_SPURT_HTSC_SIZE; j++) {
    s->pre_htsc[j] = block(rng);
    s->pst_htsc[j] = block(rng);
  }
}

// Nine significant digits are enough to restore any float exactly, so the model computes from the
// same inputs. For example, 0.1f is written as 0.100000001.
std::string real(float x) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.9g", (double)x);
  return buf;
}

std::string ints(const int32_t *v, int n) {
  std::string out = "[";
  for (int i = 0; i < n; i++) out += (i ? "," : "") + std::to_string(v[i]);
  return out + "]";
}

// The absent flag is dropped: a missing attribute and an empty one both come out as "", so the
// model cannot tell them apart.
std::string attrib(KLMR_spurt *s, int word, const char *tag, const char *name) {
  int absent = 0;
  const char *v = KLMR_spurt_search_tag_attrib(s, word, tag, (int)strlen(tag), name, (int)strlen(name), &absent);
  return v ? v : "";
}

// Writes one utterance as a JSON object: first the inputs the model needs, then under "values" the
// results it has to reproduce. Call it after KLMR_featmgr_fx, when both are filled in.
std::string describe(KLMR_spurt *s, int k) {
  KLMR_voice *v = s->voice;
  std::string j = "{\"k\":" + std::to_string(k) + ",\"pre\":" + std::to_string(s->pre_break) +
                  ",\"pst\":" + std::to_string(s->pst_break) + ",\"phones\":[";
  for (int i = 0; i < s->no_phones; i++) {
    const KLMR_spurt_phone &p = s->phones[i];
    j += (i ? "," : "") + std::string("[") + quote(KLMR_voice_pidx2phone(v, p.pidx)) + "," +
         std::to_string(p.pidx) + "," + std::to_string(p.word) + "," + std::to_string(p.syl) + "," +
         std::to_string(p.sylpos) + "," + real(p.dur) + "," + real(p.f0h1) + "," + real(p.f0h2) + "," +
         real(p.lognrg) + "," + ints(p.htsc, KLMR_SPURT_HTSC_SIZE) + "]";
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
         std::to_string(w.freq) + "," + std::to_string(w.syl_first) + "," + std::to_string(w.syl_no) + "," +
         std::to_string(w.wid) + "," + quote(attrib(s, i, "usel", "genre")) + "]";
  }
  j += "],\"pre_htsc\":" + ints(s->pre_htsc, KLMR_SPURT_HTSC_SIZE) +
       ",\"pst_htsc\":" + ints(s->pst_htsc, KLMR_SPURT_HTSC_SIZE) + ",\"attrs\":{";
  for (size_t a = 0; a < sizeof kAttrNames / sizeof *kAttrNames; a++)
    j += std::string(a ? "," : "") + quote(kAttrNames[a]) + ":" + quote(attrib(s, -1, "spurt", kAttrNames[a]));
  j += "}";
  j += ",\"values\":{\"__units\":[";
  int units = KLMR_spurt_no_units(s);
  // Unit -1 comes first, so list position is unit + 1. With three units the list is -1,0,1,2, and
  // each feature below has four values in that same order.
  for (int u = -1; u < units; u++) j += (u > -1 ? "," : "") + std::to_string(u);
  j += "]";
  for (int i = 0; i < KLMR_FX_NUM; i++) {
    // Features flagged in KLMR_FX_BUILD are left out of the comparison.
    if (KLMR_FX_BUILD[i]) continue;
    j += std::string(",") + quote(KLMR_FX_LBL[i]) + ":[";
    for (int u = -1; u < units; u++) j += (u > -1 ? "," : "") + quote(feat_test_value(s, KLMR_FX_LBL[i], u));
    j += "]";
  }
  return j + "}}";
}

}  // namespace

// All 120 utterances, 60 per voice, go into a single file so that Python starts only once.
TEST(FxOracle, RandomUtterancesAgainstPythonModel) {
  const char *python = getenv("TESSALINE_PYTHON");
  const char *source = getenv("TESSALINE_SOURCE_DIR");
  // An empty variable counts as unset. Without TESSALINE_SOURCE_DIR the script path is relative,
  // so the test must then run from the source root.
  if (!python || !*python) python = "/usr/bin/python3";
  std::string script = std::string(source ? source : ".") + "/tests/support/feat_oracle.py";
  // The fixed seed makes a failure repeatable with the same standard library; the distributions
  // may draw differently in another one.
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
      std::vector<FeatWord> words = random_words(rng, texts);
      KLMR_spurt_parse(s, random_xml(rng, texts).c_str(), -1);
      // The fixture data and the parsed words are paired by index, so a differing count would make
      // everything after it meaningless.
      ASSERT_EQ(KLMR_spurt_no_words(s), (int)texts.size());
      feat_test_fill(s, words);
      random_targets(rng, s);
      s->pre_break = std::uniform_int_distribution<int>(0, 4)(rng);
      s->pst_break = std::uniform_int_distribution<int>(-1, 5)(rng);
      // Breaks, targets and blocks must all be set by now, because describe reports them as the
      // inputs of these values.
      KLMR_featmgr_fx(s);
      ASSERT_EQ(KLMR_spurt_status(s), KLMR_SPURT_FEAT_END);
      // The count runs on across both voices, so only the very first object goes without a leading
      // comma.
      json += (count++ ? "," : "") + describe(s, k);
    }
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  json += "]";
  // mkstemp replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/tess_fx_oracle_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, json.data(), json.size()), (ssize_t)json.size());
  close(fd);
  // Standard error is merged in so that a Python traceback shows up in the failure messages below.
  std::string cmd = std::string(python) + " " + script + " " + path + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the script to end, so the input file can be removed only after it. The status
  // is zero only for a normal exit with code 0.
  int rc = pclose(p);
  unlink(path);
  EXPECT_EQ(rc, 0) << out;
  // The leading space matters: without it "10 mismatches" would also pass.
  EXPECT_NE(out.find(" 0 mismatches"), std::string::npos) << out;
  long checked = 0;
  EXPECT_EQ(sscanf(out.c_str(), "checked %ld", &checked), 1) << out;
  // A minimum count keeps a run that compared little or nothing from passing as a success.
  EXPECT_GT(checked, 300000) << out;
}
