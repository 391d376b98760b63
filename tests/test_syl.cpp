// Syllabification: boundary placement, pre-marked input, syllable records,
// and agreement with a Python reference of the maximal-onset rule.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "src/voice/voice.h"
#include "src/utt/error.h"
#include "src/front/syl.h"
#include "support/py_oracle.h"
#include "support/syl_fixture.h"

namespace {

KLMR_voice *voice_with(const std::vector<std::string> &onsets, bool finish = true) {
  std::vector<SylPhone> phones;
  for (const char *c : {"h", "l", "s", "t", "r", "k", "p", "n"}) phones.push_back({c, false, false, 0});
  for (const char *v : {"e", "ou", "a", "i"}) phones.push_back({v, true, false, 0});
  return syl_fixture_voice(phones, onsets, finish);
}

std::string syllabify(const std::vector<std::string> &onsets, const std::vector<std::string> &prons) {
  SylUtt u(voice_with(onsets));
  u.load(prons);
  EXPECT_EQ(KLMR_syl_max_onset(u.s), 1);
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_SYL_END);
  EXPECT_EQ(KLMR_spurt_error_type(u.s), 0);
  return syl_fixture_names(u.s);
}

TEST(Syl, BoundaryPlacementExamples) {
  struct Case {
    std::vector<std::string> onsets;
    std::vector<std::string> prons;
    const char *syllables;
  } cases[] = {
      {{"l"}, {"h e l ou"}, "h_e l_ou"},
      {{}, {"h e l ou"}, "h_e_l ou"},
      {{"s_t_r", "t_r", "r"}, {"a s t r i"}, "a s_t_r_i"},
      {{"t_r", "r"}, {"a s t r i"}, "a_s t_r_i"},
      {{"s_t", "t"}, {"a s t r i"}, "a_s_t_r i"},  // only whole tails count
      {{}, {"a s t r i"}, "a_s_t_r i"},
      // Four consonants: at most three move, the first always stays.
      {{"s_t_r", "k_s_t_r"}, {"a k s t r i"}, "a_k s_t_r_i"},
      {{"t_r"}, {"a k s t r i"}, "a_k_s t_r_i"},
      // Adjacent nuclei.
      {{}, {"a i ou"}, "a i ou"},
      // Consonants before the first nucleus and after the last one.
      {{"s"}, {"s t a s"}, "s_t_a_s"},
      // Across a word end the key gets "_WB".
      {{"t"}, {"h a t", "ou"}, "h_a_t ou"},
      {{"t_WB"}, {"h a t", "ou"}, "h_a t_ou"},
      {{"s_t_WB"}, {"h a s t", "ou"}, "h_a s_t_ou"},
      // A one-phone word is no word end for the key.
      {{"t"}, {"h a", "t", "ou"}, "h_a t_ou"},
      // The last word is syllabified like the others.
      {{"l"}, {"h a", "e l ou"}, "h_a e l_ou"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(syllabify(c.onsets, c.prons), c.syllables) << c.prons[0];
}

TEST(Syl, MarksSwitchOffPlacementForTheWholeUtterance) {
  // The mark in the second word decides; the first word is not split.
  EXPECT_EQ(syllabify({"l"}, {"h e l ou", "a . t i"}), "h_e_l_ou_a t_i");
  EXPECT_EQ(syllabify({"l"}, {"h e . l ou . k"}), "h_e l_ou k");
  // Marks that move onsets against the dictionary are kept as they are.
  EXPECT_EQ(syllabify({}, {"h e l . ou"}), "h_e_l ou");
}

TEST(Syl, RecordsPositionsAndWords) {
  SylUtt u(voice_with({"l", "t_WB"}));
  u.load({"h e1 l ou2 t", "a", "k"});
  ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
  // h_e (word 0, stress 1), l_ou (stress 2), t_a_k: its nucleus a makes it
  // word 1's, whose only syllable it is; word 2 gets none.
  EXPECT_EQ(syl_fixture_records(u.s), "h_e:0:0:2:1 l_ou:0:2:2:2 t_a_k:1:4:3:0");
  EXPECT_EQ(syl_fixture_positions(u.s), "0/2 0/1 1/2 1/1 2/2 2/1 2/3");
  EXPECT_EQ(syl_fixture_word_syls(u.s), "0/2 2/1 0/0");
  EXPECT_EQ(KLMR_spurt_syl_nuc(u.s, 2), 5);

  // A syllable without nucleus takes the word of its last phone.
  u.load({"a1 .", "k"});
  ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
  EXPECT_EQ(syl_fixture_records(u.s), "a:0:0:1:1 k:1:1:1:0");
  EXPECT_EQ(syl_fixture_word_syls(u.s), "0/1 1/1");
  EXPECT_EQ(KLMR_spurt_syl_nuc(u.s, 1), -1);

  // Codas.
  u.load({"a s t r i n k"});
  ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
  EXPECT_EQ(syl_fixture_positions(u.s), "0/1 0/3 0/3 0/3 1/1 1/3 1/3");
}

TEST(Syl, SyllableIds) {
  // A finished voice: names in SDICT get positive ids, the others negative
  // ids of the utterance's dictionary, reused for equal names.
  SylUtt u(voice_with({"l"}));
  int known = KLUX_dict_add_entry(u.v->sdict, "h_e", 3);
  ASSERT_GT(known, 0);
  u.load({"h e l ou", "l ou"});
  ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
  ASSERT_EQ(u.s->no_syls, 3);
  EXPECT_EQ(u.s->syls[0].sid, known);
  EXPECT_LT(u.s->syls[1].sid, 0);
  EXPECT_EQ(u.s->syls[2].sid, u.s->syls[1].sid);
  EXPECT_EQ(KLUX_dict_size(u.v->sdict), 1);
  EXPECT_EQ(syl_fixture_names(u.s), "h_e l_ou l_ou");

  // A voice being built collects the names in its SDICT.
  SylUtt b(voice_with({"l"}, false));
  b.load({"h e l ou", "l ou"});
  ASSERT_EQ(KLMR_syl_max_onset(b.s), 1);
  EXPECT_EQ(KLUX_dict_size(b.v->sdict), 2);
  EXPECT_GT(b.s->syls[1].sid, 0);
  EXPECT_EQ(b.s->syls[2].sid, b.s->syls[1].sid);
  EXPECT_EQ(syl_fixture_names(b.s), "h_e l_ou l_ou");
}

TEST(Syl, LongUtterancesGrowTheSyllableArray) {
  SylUtt u(voice_with({"t"}));
  std::vector<std::string> words(45, "t a t i");
  u.load(words);
  ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
  EXPECT_EQ(u.s->no_syls, 90);
  EXPECT_GE(u.s->syl_cap, 100);
  EXPECT_EQ(u.s->syl_cap % 20, 0);
  EXPECT_EQ(syl_fixture_records(u.s).substr(0, 24), "t_a:0:0:2:0 t_i:0:2:2:0 ");
  EXPECT_EQ(u.s->syls[89].phone_first, 178);
}

TEST(Syl, LongNamesAreCut) {
  std::vector<SylPhone> phones = {{"a", true, false, 0}};
  std::string longname(60, 'k');
  phones.push_back({longname, false, false, 0});
  SylUtt u(syl_fixture_voice(phones, {}));
  u.load({"a " + longname + " " + longname});
  ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
  std::string name = syl_fixture_names(u.s);
  EXPECT_EQ(name.size(), 99u);
  EXPECT_EQ(name, ("a_" + longname + "_" + longname).substr(0, 99));
}

TEST(Syl, EmptyUtteranceAndRefusals) {
  SylUtt u(voice_with({}));
  u.load({});
  EXPECT_EQ(KLMR_syl_max_onset(u.s), 1);
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_SYL_END);
  EXPECT_EQ(u.s->no_syls, 0);

  // Called again (status 6).
  EXPECT_EQ(KLMR_syl_max_onset(u.s), 0);
  EXPECT_STREQ(KLMR_error_get(u.s->error), "SYL: spurt status error, expects KLMR_SPURT_PRON_END\n");
  EXPECT_EQ(KLMR_spurt_error_type(u.s), 1);

  u.load({"h a"});
  u.s->no_syls = 1;
  EXPECT_EQ(KLMR_syl_max_onset(u.s), 0);
  EXPECT_STREQ(KLMR_error_get(u.s->error), "SYL: Syllables already present in spurt\n");
  EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_PRON_END);
  u.s->no_syls = 0;

  u.load({"h a"});
  KLMR_voice *keep = u.s->voice;
  u.s->voice = nullptr;
  EXPECT_EQ(KLMR_syl_max_onset(u.s), 0);
  u.s->voice = keep;
  EXPECT_STREQ(KLMR_error_get(u.s->error), "Syl: Cannot syllabify without valid voice\n");
  EXPECT_EQ(u.s->phones[0].sylpos, 0);
  EXPECT_EQ(KLMR_syl_max_onset(nullptr), 0);
}

// ------------------------------------------------------------------ reference

std::vector<std::string> split(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string t;
  while (in >> t) out.push_back(t);
  return out;
}

TEST(Syl, AgreesWithPythonReferenceOnRandomStrings) {
  std::string text;
  ASSERT_TRUE(run_py_oracle("syl_fixture.py 400 2024", &text));
  std::istringstream in(text);

  int cases = 0, placed = 0;
  std::string line;
  std::vector<SylPhone> phones;
  std::vector<std::string> onsets, words;
  std::string syls, pos, wsyl;
  auto rest = [&](const std::string &l, const char *tag) {
    size_t n = strlen(tag);
    return l.size() > n ? l.substr(n + 1) : std::string();
  };
  while (std::getline(in, line)) {
    if (line == "CASE") {
      phones.clear();
      onsets.clear();
      words.clear();
    } else if (line.rfind("PHONES", 0) == 0) {
      for (const std::string &t : split(rest(line, "PHONES"))) {
        size_t c = t.find(':');
        phones.push_back({t.substr(0, c), t.substr(c + 1) == "1", false, 0});
      }
    } else if (line.rfind("ONSETS", 0) == 0) {
      onsets = split(rest(line, "ONSETS"));
    } else if (line.rfind("WORD", 0) == 0) {
      words.push_back(rest(line, "WORD"));
    } else if (line.rfind("SYLS", 0) == 0) {
      syls = rest(line, "SYLS");
    } else if (line.rfind("POS", 0) == 0) {
      pos = rest(line, "POS");
    } else if (line.rfind("WSYL", 0) == 0) {
      wsyl = rest(line, "WSYL");
    } else if (line == "END") {
      SylUtt u(syl_fixture_voice(phones, onsets));
      u.load(words);
      bool marked = false;
      for (const std::string &w : words) marked = marked || w.find('.') != std::string::npos;
      placed += !marked;
      ASSERT_EQ(KLMR_syl_max_onset(u.s), 1);
      std::string where = words[0] + (words.size() > 1 ? " | " + words[1] : "");
      ASSERT_EQ(syl_fixture_records(u.s), syls) << where;
      ASSERT_EQ(syl_fixture_positions(u.s), pos) << where;
      ASSERT_EQ(syl_fixture_word_syls(u.s), wsyl) << where;
      cases++;
    }
  }
  EXPECT_EQ(cases, 400);
  EXPECT_GT(placed, 250);
}

}  // namespace
