// Annotated XML over a corpus with quotes, nested usel elements and sig
// spans: every output is well-formed for expat and what expat sees equals
// what the engine's own reader reads back; parse -> write -> parse keeps
// the words, their attributes, phones, syllable marks and pauses.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "tests/support/py_oracle.h"
#include "tests/support/syl_fixture.h"
#include "tests/support/xml_writer_fixture.h"

namespace {

// Takes a small corpus through parse, annotated write and reparse at several processing statuses
// and checks that what the engine acts on survives. The helpers read the spurt's flat tag,
// instance and attribute tables directly, so they see what the parser stored. One test hands every
// written file to a Python script and compares its dump with engine_view() of the same text. The
// other two compare a source spurt with one rebuilt from its own output, leaving out attributes
// that computed() says the writer replaces.
const std::vector<std::string> kCorpus = {
    "<spurt id=\"1\">hello</spurt>",
    "<spurt spurt_id=\"s7\" genre=\"news\"><break time=\"0.2\" type=\"2\"/><mark name=\"m0\"/>"
    "<break time=\"0.3\" type=\"1\"/><usel f0_force=\"1\" pitch=\"say 'hi'\"><usel f0_force=\"2\" pitch=\"9\" "
    "speed=\"x\"><lex phonemes=\"s t a k i\">stacky</lex></usel></usel> <sig f0=\"1.2\"><lex phonemes=\"t a1\">"
    "ta</lex><mark name=\"mid\"/> <sig rate=\"0.5\">ki <break time=\"0.4\" type=\"3\"/><mark name=\"late\"/>"
    "</sig></sig></spurt>",
    "<spurt spurt_id='q\"1' speaker_id=\"sp\"><usel pitch='1\" tkid=\"5'><lex phonemes=\"k i\">ki</lex></usel> "
    "<sig f0=\"1\" rate='x\"y'>ta sa</sig></spurt>",
    "<spurt id=\"1\"><sig f0=\"1\">a <sig rate=\"2\"><sig amplitude=\"3\">b</sig> c</sig></sig> "
    "<sig duration=\"4\">d e</spurt>",
    "<spurt id=\"1\"><usel pitch=\"1\" f0_force=\"a\" dur_force=\"d1\"><usel pitch=\"2\" speed=\"s\" "
    "f0_force=\"b\"><usel dur_force=\"d3\" f0_force=\"c\">ta</usel></usel></usel>"
    "<lex entry=\"e1\"><lex entry=\"e2\" lexname=\"L\" phonemes=\"s t i1\">sti</lex></lex></spurt>",
    "<spurt id=\"1\">ta<mark name=\"zero\"/> <break time=\"0.2\" type=\"1\"/><mark name='q\"m'/> "
    "ki<mark name=\"atend\"/><break time=\"0.1\"/><mark name=\"after\"/><mark/></spurt>",
    "<spurt id=\"1\"><sig amplitude=\"2\"><usel speed=\"1.5\" dur_tgt=\"0.2 0.1\">ta<mark name=\"in\"/>"
    "</usel></sig> <usel tkid=\"3 4 5\"><lex phonemes=\"k a . t i\">kati</lex></usel></spurt>",
    "<spurt id=\"1\"><lex phonemes=\"a s\">as</lex> <lex phonemes=\"t a k i\">taki</lex> ki ta</spurt>",
};

// Each of the 8 corpus entries is written at each of these 5 statuses, which gives 40 texts. Which
// attributes the writer fills in itself depends on the status; computed() holds that rule.
const int kStatuses[] = {2, 4, 6, 8, 12};

// Element and attribute names by the sign of their ids.
const char *elem_name(const KLMR_spurt *s, int id) {
  // Positive ids are looked up in the voice's dictionary, zero and negative ones in the spurt's
  // own. The id is passed on with its sign.
  return KLUX_dict_lookup_index(id > 0 ? s->voice->xdict : s->xdict, id);
}
const char *attr_name(const KLMR_spurt *s, int id) {
  return KLUX_dict_lookup_index(id > 0 ? s->voice->adict : s->adict, id);
}

// What the engine's reader holds, in the form of tests/support/xml_expat_view.py.
std::string engine_view(KLMR_spurt *s, const std::string &path) {
  // The result is compared as one string with the script's output, so tabs, separators and line
  // order are a contract with that script and must change on both sides together.
  std::string out = "FILE " + path + "\n";
  for (int w = 0; w < s->no_words; w++) {
    out += std::string("WORD ") + KLMR_spurt_word(s, w) + "\t";
    // A word's elements are tinst_no consecutive entries of tinst from tinst_first on; each entry
    // leads to its element through a tag index.
    const KLMR_spurt_words *wd = &s->words[w];
    bool first = true;
    for (int i = 0; i < wd->tinst_no; i++) {
      const KLMR_spurt_tag *t = &s->tags[s->tinst[wd->tinst_first + i].tag];
      std::string name = elem_name(s, t->name);
      // Other elements are skipped before first is cleared, so a skipped one leaves no stray "/"
      // in front of the next.
      if (name != "sig" && name != "usel" && name != "lex") continue;
      out += (first ? "" : "/") + name + "{";
      first = false;
      for (int a = 0; a < t->att_no; a++) {
        // Names and values alternate in atts: with att_first 10, attribute 1 has its name at slot
        // 12 and its value at 13.
        int slot = t->att_first + 2 * a;
        // A word inside a usel and a lex reads like usel{pitch=1}/lex{phonemes=k i}, with commas
        // between the attributes of one element.
        out += std::string(a ? "," : "") + attr_name(s, s->atts[slot]) + "=" +
               KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]);
      }
      out += "}";
    }
    out += "\n";
  }
  // Marks are taken from the whole tag table, not through the words, so position relative to a
  // word does not matter. A mark without a name attribute adds no line.
  for (int e = 0; e < s->no_tags; e++) {
    if (std::string(elem_name(s, s->tags[e].name)) != "mark") continue;
    const KLMR_spurt_tag *t = &s->tags[e];
    for (int a = 0; a < t->att_no; a++) {
      int slot = t->att_first + 2 * a;
      if (std::string(attr_name(s, s->atts[slot])) == "name")
        out += std::string("MARK ") + KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]) + "\n";
    }
  }
  char buf[64];
  snprintf(buf, sizeof buf, "PRE %.3f\nPOST %.3f\nEND\n", (double)s->pre_pau, (double)s->pst_pau);
  return out + buf;
}

// Owns one voice and one spurt built on it. The voice is declared first because members are
// initialised in declaration order and the spurt needs it; the destructor releases them in
// reverse.
struct Utt {
  KLMR_voice *v;
  KLMR_spurt *s;
  Utt() : v(xmlw_voice()), s(KLMR_spurt_new(v)) {}
  ~Utt() {
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
};

std::string attr(KLMR_spurt *s, int w, const char *tag, const std::string &name) {
  int absent;
  return KLMR_spurt_search_tag_attrib(s, w, tag, (int)strlen(tag), name.c_str(), (int)name.size(), &absent);
}

// Attribute names on word w's elements tag, in order, each once.
std::vector<std::string> attr_names(KLMR_spurt *s, int w, const char *tag) {
  std::vector<std::string> names;
  const KLMR_spurt_words *wd = &s->words[w];
  for (int i = 0; i < wd->tinst_no; i++) {
    const KLMR_spurt_tag *t = &s->tags[s->tinst[wd->tinst_first + i].tag];
    if (std::string(elem_name(s, t->name)) != tag) continue;
    for (int a = 0; a < t->att_no; a++) {
      std::string n = attr_name(s, s->atts[t->att_first + 2 * a]);
      // Elements of one kind can nest around a word and repeat an attribute, so a name already
      // listed is not added again and is compared only once.
      bool seen = false;
      for (const std::string &m : names) seen = seen || m == n;
      if (!seen) names.push_back(n);
    }
  }
  return names;
}

// The value the engine acts on: the first, or for the forcing attributes the last.
std::string acted_value(KLMR_spurt *s, int w, const char *tag, const std::string &name) {
  if (name != "f0_force" && name != "dur_force") return attr(s, w, tag, name);
  // Later matches overwrite v, so if the instances carry f0_force a, b and c in that order, the
  // result is c. Without a match it stays empty.
  std::string v;
  const KLMR_spurt_words *wd = &s->words[w];
  for (int i = 0; i < wd->tinst_no; i++) {
    const KLMR_spurt_tag *t = &s->tags[s->tinst[wd->tinst_first + i].tag];
    if (std::string(elem_name(s, t->name)) != tag) continue;
    for (int a = 0; a < t->att_no; a++) {
      int slot = t->att_first + 2 * a;
      if (name == attr_name(s, s->atts[slot])) v = KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]);
    }
  }
  return v;
}

// Attributes whose written value the writer computes at this status.
bool computed(const std::string &name, int status) {
  // These attributes are left out of the comparison, since the written value need not be the one
  // in the source. Phonemes and targets drop out once their stage has started, tkid at one status
  // only, and the suffixed names at every status.
  if (name == "phonemes") return status > KLMR_SPURT_PRON_START;
  if (name == "dur_tgt" || name == "f0_tgt" || name == "nrg_tgt") return status > KLMR_SPURT_PROS_START;
  if (name == "tkid") return status == KLMR_SPURT_LTC_END;
  return name.find("_usel") != std::string::npos || name.find("_dsp") != std::string::npos;
}

}  // namespace

TEST(XmlWriterCorpus, WellFormedForExpatAndReadBackAlike) {
  char dir[] = "/tmp/tess_xmlw_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<std::string> paths;
  std::string want;
  for (size_t c = 0; c < kCorpus.size(); c++) {
    for (int st : kStatuses) {
      Utt u;
      ASSERT_TRUE(xmlw_run(u.s, kCorpus[c], st)) << kCorpus[c];
      std::string text = xmlw_write(u.s);
      std::string path = std::string(dir) + "/c" + std::to_string(c) + "_s" + std::to_string(st) + ".xml";
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before the script reads it.
      std::ofstream(path, std::ios::binary) << text;
      paths.push_back(path);
      Utt back;
      ASSERT_TRUE(xmlw_run(back.s, text, 2)) << text;
      // Views are appended in the same order as paths, which is the order the script receives its
      // arguments in.
      want += engine_view(back.s, path);
    }
  }
  std::string args = "xml_expat_view.py";
  for (const std::string &p : paths) args += " " + p;
  std::string got;
  ASSERT_TRUE(run_py_oracle(args, &got)) << got;
  // Each view starts with its FILE line, so a difference can be traced to the corpus entry and
  // status in the path.
  EXPECT_EQ(got, want);
  for (const std::string &p : paths) unlink(p.c_str());
  rmdir(dir);
}

TEST(XmlWriterCorpus, ParseWriteParseKeepsWordsAttributesPhonesAndSyllables) {
  for (const std::string &xml : kCorpus) {
    for (int st : kStatuses) {
      Utt u, back;
      ASSERT_TRUE(xmlw_run(u.s, xml, st));
      std::string text = xmlw_write(u.s);
      // Nothing compared below needs more than KLMR_SPURT_SYL_END, so texts written at a later
      // status are reread only that far.
      int again = st > KLMR_SPURT_SYL_END ? KLMR_SPURT_SYL_END : st;
      ASSERT_TRUE(xmlw_run(back.s, text, again)) << text;
      SCOPED_TRACE(text);
      ASSERT_EQ(back.s->no_words, u.s->no_words);
      EXPECT_FLOAT_EQ(back.s->pre_pau, u.s->pre_pau);
      EXPECT_NEAR(back.s->pst_pau, u.s->pst_pau, 1e-6);
      EXPECT_EQ(back.s->pre_break, u.s->pre_break);
      EXPECT_EQ(back.s->pst_break, u.s->pst_break);
      for (int w = 0; w < u.s->no_words; w++) {
        EXPECT_STREQ(KLMR_spurt_word(back.s, w), KLMR_spurt_word(u.s, w));
        for (const char *tag : {"usel", "lex", "sig"}) {
          for (const std::string &name : attr_names(u.s, w, tag)) {
            if (computed(name, st)) continue;
            // The two sides use different lookups on purpose: the plain lookup on the reread text
            // must find the value the engine acted on in the source, even where nested elements
            // gave several.
            EXPECT_EQ(attr(back.s, w, tag, name), acted_value(u.s, w, tag, name)) << tag << " " << name;
          }
        }
      }
      if (st >= KLMR_SPURT_PRON_END) {
        EXPECT_EQ(syl_fixture_phones(back.s), syl_fixture_phones(u.s));
      }
      if (st >= KLMR_SPURT_SYL_END) {
        EXPECT_EQ(syl_fixture_records(back.s), syl_fixture_records(u.s));
      }
    }
  }
}

// Durations written at three decimals come back as the rerun's targets.
TEST(XmlWriterCorpus, WrittenDurationTargetsDriveTheRerun) {
  for (const std::string &xml : kCorpus) {
    Utt u, back;
    ASSERT_TRUE(xmlw_run(u.s, xml, KLMR_SPURT_PROS_END));
    std::string text = xmlw_write(u.s);
    ASSERT_TRUE(xmlw_run(back.s, text, KLMR_SPURT_PROS_END));
    // Equal counts are required before the loop, which indexes both phone arrays with one i.
    ASSERT_EQ(back.s->no_phones, u.s->no_phones);
    for (int i = 0; i < u.s->no_phones; i++) {
      // Rounding to three decimals moves a duration by at most 0.0005, so a tolerance of 0.001
      // leaves room for float error.
      EXPECT_NEAR(back.s->phones[i].dur, u.s->phones[i].dur, 1e-3) << text;
      EXPECT_NEAR(back.s->phones[i].f0h1, u.s->phones[i].f0h1, 1.0) << text;
      EXPECT_NEAR(back.s->phones[i].f0h2, u.s->phones[i].f0h2, 1.0) << text;
    }
  }
}
