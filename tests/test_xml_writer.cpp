// Annotated utterance XML: golden outputs by status, and the writer's own
// guarantees (quoting, one attribute of each name, nested sig spans, marks
// between words, input targets kept until computed ones replace them).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "tests/support/xml_writer_fixture.h"

namespace {

// A sentence with marks and breaks in the leading pause, nested usel
// elements, nested sig spans, a mark after a word and a mark after a break
// at the end.
const char *const kSentence =
    "<spurt spurt_id=\"s7\" genre=\"news\"><break time=\"0.2\" type=\"2\"/><mark name=\"m0\"/>"
    "<break time=\"0.3\" type=\"1\"/>"
    "<usel f0_force=\"1\" pitch=\"say 'hi'\"><usel f0_force=\"2\" pitch=\"9\" speed=\"x\">"
    "<lex phonemes=\"s t a k i\">stacky</lex></usel></usel> "
    "<sig f0=\"1.2\"><lex phonemes=\"t a1\">ta</lex><mark name=\"mid\"/> "
    "<sig rate=\"0.5\">ki <break time=\"0.4\" type=\"3\"/><mark name=\"late\"/></sig></sig></spurt>";

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string golden_path(const std::string &name) {
  const char *src = getenv("TESSALINE_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/golden/xml_writer/" + name;
}

struct Utt {
  KLMR_voice *v;
  KLMR_spurt *s;
  explicit Utt(int k = 0) : v(xmlw_voice(k)), s(KLMR_spurt_new(v)) {}
  ~Utt() {
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  std::string at(const std::string &xml, int status) {
    EXPECT_TRUE(xmlw_run(s, xml, status)) << xml << KLMR_buf_get(s->error);
    return xmlw_write(s);
  }
};

// Value of attr on word w's element tag ("" when none).
std::string attr(KLMR_spurt *s, int w, const char *tag, const char *name) {
  int absent;
  return KLMR_spurt_search_tag_attrib(s, w, tag, (int)strlen(tag), name, (int)strlen(name), &absent);
}

}  // namespace

// The leading pause holds one break of type 0; the trailing pause none, as
// the post break type is unset.
TEST(XmlWriter, OneWordWithoutElementsAtStatusTwo) {
  Utt u;
  std::string got = u.at("<spurt id=\"1\">hello</spurt>", 2);
  EXPECT_EQ(got,
            "<spurt spurt_id=\"unknown\" speaker_id=\"unknown\" paragraph_no=\"0000\" sentence_no=\"000\" "
            "genre=\"-\">\n"
            "\t<pause>\n\t\t<break type=\"0\" time=\"0.000\"/>\n\t</pause>\n"
            "\t<speech>\n\t\t<usel>\n\t\t\t<lex>hello</lex>\n\t\t</usel>\n\t</speech>\n"
            "\n\t<pause>\n\t</pause>\n</spurt>\n");
  // No break after the word: the post break type stays unset on rereading,
  // with no break refused.
  Utt back;
  ASSERT_TRUE(xmlw_run(back.s, got, 2));
  EXPECT_EQ(KLMR_spurt_pst_break(back.s), -1);
  EXPECT_EQ(std::string(KLMR_buf_get(back.s->error)).find("break"), std::string::npos)
      << KLMR_buf_get(back.s->error);
}

// The sentence at every status the writer distinguishes; status 10 writes
// what status 8 writes, status 12 (filled without a lattice) the token ids
// -1.
TEST(XmlWriter, GoldenOutputsByStatus) {
  const int statuses[] = {2, 4, 6, 8, 10, 12};
  for (int st : statuses) {
    Utt u;
    int run = st == 10 ? 8 : st;
    ASSERT_TRUE(xmlw_run(u.s, kSentence, run));
    if (st == 10) KLMR_spurt_overide_status(u.s, 10);
    std::string got = xmlw_write(u.s);
    std::string name = "status_" + std::to_string(st == 10 ? 8 : st) + ".xml";
    if (getenv("TESSALINE_WRITE_GOLDEN")) std::ofstream(golden_path(name), std::ios::binary) << got;
    std::string want = read_file(golden_path(name));
    ASSERT_FALSE(want.empty()) << "missing golden " << name;
    EXPECT_EQ(got, want) << "status " << st;
  }
}

TEST(XmlWriter, AppendsWithoutClearingAndClearEmpties) {
  Utt u;
  std::string one = u.at("<spurt id=\"1\">a b</spurt>", 4);
  KLMR_spurt_set_spurtxml(u.s);
  EXPECT_EQ(std::string(KLMR_buf_get(KLMR_spurt_spurtxml(u.s))), one + one);
  KLMR_spurt_clear(u.s);
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_spurtxml(u.s)), "");
  KLMR_spurt_set_spurtxml(u.s);  // nothing before parsing
  EXPECT_STREQ(KLMR_buf_get(KLMR_spurt_spurtxml(u.s)), "");
}

// A value that holds a double quote is quoted with single quotes, so a rerun
// reads the same value and no forced token id can be smuggled in.
TEST(XmlWriter, QuotedValuesReadBackUnchanged) {
  struct Case {
    const char *in;
    const char *want_value;
  } cases[] = {
      {"<spurt id=\"1\"><usel pitch='1\" tkid=\"5'>ta</usel></spurt>", "1\" tkid=\"5"},
      {"<spurt id=\"1\"><usel pitch=\"it's\">ta</usel></spurt>", "it's"},
      {"<spurt id=\"1\"><usel pitch='\"'>ta</usel></spurt>", "\""},
  };
  for (const Case &c : cases) {
    Utt u;
    std::string out = u.at(c.in, 4);
    ASSERT_EQ(attr(u.s, 0, "usel", "pitch"), c.want_value);
    Utt back;
    ASSERT_TRUE(xmlw_run(back.s, out, 2)) << out;
    EXPECT_EQ(attr(back.s, 0, "usel", "pitch"), c.want_value) << out;
    EXPECT_EQ(attr(back.s, 0, "usel", "tkid"), "") << out;
  }
  Utt u;
  std::string out = u.at("<spurt id=\"1\" spurt_id='a\"b'>ta<mark name='x\"y'/></spurt>", 2);
  EXPECT_NE(out.find("spurt_id='a\"b'"), std::string::npos) << out;
  EXPECT_NE(out.find("<mark name='x\"y'/>"), std::string::npos) << out;
}

// Nested usel elements: one attribute of each name, the first, except the
// forcing attributes, of which the last counts.
TEST(XmlWriter, NestedUselAttributesWrittenOnce) {
  Utt u;
  std::string out = u.at(
      "<spurt id=\"1\"><usel pitch=\"1\" f0_force=\"a\" dur_force=\"d1\"><usel pitch=\"2\" speed=\"s\" "
      "f0_force=\"b\"><usel dur_force=\"d3\" f0_force=\"c\">ta</usel></usel></usel>"
      "<lex entry=\"e1\"><lex entry=\"e2\" lexname=\"L\">ki</lex></lex></spurt>",
      4);
  EXPECT_NE(out.find("\t\t<usel pitch=\"1\" f0_force=\"c\" dur_force=\"d3\" speed=\"s\">\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("<lex entry=\"e1\" lexname=\"L\" phonemes=\"t0 a0\">ki</lex>"), std::string::npos) << out;
}

// Every sig start gets its end, nested spans stay nested, and a span the
// input leaves open is closed before the speech ends.
TEST(XmlWriter, NestedAndOpenSigSpansStayWellFormed) {
  Utt u;
  std::string out = u.at(
      "<spurt id=\"1\"><sig f0=\"1\">a <sig rate=\"2\"><sig amplitude=\"3\">b</sig> c</sig></sig> "
      "<sig duration=\"4\">d</spurt>",
      2);
  const char *want =
      "\t<speech>\n"
      "\t\t<sig f0=\"1\">\n\t\t\t<usel>\n\t\t\t\t<lex>a</lex>\n\t\t\t</usel>\n"
      "\t\t<sig rate=\"2\">\n\t\t<sig amplitude=\"3\">\n\t\t\t<usel>\n\t\t\t\t<lex>b</lex>\n\t\t\t</usel>\n"
      "\t\t</sig>\n"
      "\t\t\t<usel>\n\t\t\t\t<lex>c</lex>\n\t\t\t</usel>\n\t\t</sig>\n\t\t</sig>\n"
      "\t\t<sig duration=\"4\">\n\t\t\t<usel>\n\t\t\t\t<lex>d</lex>\n\t\t\t</usel>\n\t\t</sig>\n"
      "\t</speech>\n";
  EXPECT_NE(out.find(want), std::string::npos) << out;
}

// Targets and token ids given in the input survive until the status at which
// computed lists take their place; selected values are never carried over.
TEST(XmlWriter, InputTargetsKeptUntilComputed) {
  const char *in =
      "<spurt id=\"1\"><usel dur_tgt=\"0.3 0.2\" f0_tgt=\"1 2 3 4\" nrg_tgt=\"5 6\" tkid=\"4 5 6\" "
      "f0_usel=\"9\" dur_dsp=\"9\">ta</usel></spurt>";
  for (int st : {2, 4, 6}) {
    Utt u;
    std::string out = u.at(in, st);
    EXPECT_NE(out.find("<usel dur_tgt=\"0.3 0.2\" f0_tgt=\"1 2 3 4\" nrg_tgt=\"5 6\" tkid=\"4 5 6\">"),
              std::string::npos)
        << out;
  }
  Utt u8;
  std::string out8 = u8.at(in, 8);
  EXPECT_NE(out8.find("<usel tkid=\"4 5 6\" dur_tgt=\"0.300 0.200\" f0_tgt=\"1.000 2.000 3.000 4.000\" "
                      "nrg_tgt=\"1.609 1.792\">"),
            std::string::npos)
      << out8;
  Utt u12;
  std::string out12 = u12.at(in, 12);
  EXPECT_EQ(out12.find("tkid=\"4 5 6\""), std::string::npos) << out12;
  EXPECT_NE(out12.find(" tkid=\"-1 -1 -1\">"), std::string::npos) << out12;
  EXPECT_EQ(out12.find("=\"9\""), std::string::npos) << out12;
}

// A mark after a break between two words stays at the earlier word, where
// the transcription places it.  Breaks after the first word all add to the
// trailing pause, so a mark right after the last word already stands at an
// offset (0.2 here) and goes to the trailing pause behind a break of that
// length, as does the mark after the last break.
TEST(XmlWriter, MarksBetweenWordsAndAtTheEnd) {
  Utt u;
  std::string out = u.at(
      "<spurt id=\"1\">ta<mark name=\"zero\"/> <break time=\"0.2\" type=\"1\"/><mark name=\"between\"/> "
      "ki<mark name=\"atend\"/><break time=\"0.1\"/><mark name=\"after\"/><mark/></spurt>",
      2);
  EXPECT_NE(out.find("\t\t\t<lex>ta</lex><mark name=\"zero\"/><mark name=\"between\"/>\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\t\t\t<lex>ki</lex>\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\t<pause>\n\t\t<break type=\"1\" time=\"0.200\"/>\n\t\t<mark name=\"atend\"/>\n"
                     "\t\t<break type=\"1\" time=\"0.100\"/>\n\t\t<mark name=\"after\"/>\n\t</pause>\n"
                     "</spurt>\n"),
            std::string::npos)
      << out;
}

TEST(XmlWriter, LeadingPauseWithMarkBetweenBreaks) {
  Utt u;
  std::string out =
      u.at("<spurt id=\"1\"><break time=\"0.2\"/><mark name=\"m\"/><break time=\"0.3\" type=\"2\"/>ta</spurt>", 2);
  EXPECT_NE(out.find("\t<pause>\n\t\t<break type=\"2\" time=\"0.200\"/>\n\t\t<mark name=\"m\"/>\n"
                     "\t\t<break type=\"2\" time=\"0.300\"/>\n\t</pause>\n"),
            std::string::npos)
      << out;
}

// Token ids: a diphone voice lists column n after the last phone, so the
// utterance carries columns 0 .. n once; a half-phone voice lists both
// half columns of every phone and column 2n + 1 after the last phone, so
// the utterance carries columns 1 .. 2n + 1 once.
TEST(XmlWriter, TokenIdListLengths) {
  const char *in = "<spurt id=\"1\"><lex phonemes=\"t a k\">tak</lex> <lex phonemes=\"i s\">is</lex></spurt>";
  Utt di(0);
  std::string d = di.at(in, 12);
  EXPECT_NE(d.find(" tkid=\"-1 -1 -1\">\n\t\t\t<lex phonemes=\"t0 a0 k0\">"), std::string::npos) << d;
  EXPECT_NE(d.find(" tkid=\"-1 -1 -1\">\n\t\t\t<lex phonemes=\"i0 s0\">"), std::string::npos) << d;
  Utt hp(2);
  std::string h = hp.at(in, 12);
  EXPECT_NE(h.find(" tkid=\"-1 -1 -1 -1 -1 -1\">\n\t\t\t<lex phonemes=\"t0 a0 k0\">"), std::string::npos) << h;
  EXPECT_NE(h.find(" tkid=\"-1 -1 -1 -1 -1\">\n\t\t\t<lex phonemes=\"i0 s0\">"), std::string::npos) << h;
}

// Syllable marks: a syllable start inside a word is " . "; once any word
// holds one, the reader takes syllables from the marks alone, so the other
// syllable ends at word ends are written as a final " ." (not after the
// utterance's last phone).  Before syllabification the pronunciation's own
// marks are written as they are.
TEST(XmlWriter, SyllableMarksInPhonemes) {
  struct Case {
    const char *in;
    int status;
    const char *want;
  } cases[] = {
      {"<spurt id=\"1\">ta ki</spurt>", 6, "\"t0 a0\">ta</lex>\n|\"t0 a0\">ki</lex>\n"},
      {"<spurt id=\"1\"><lex phonemes=\"t a k i\">taki</lex> ta</spurt>", 6,
       "\"t0 a0 . k0 i0 .\">taki</lex>\n|\"t0 a0\">ta</lex>\n"},
      {"<spurt id=\"1\"><lex phonemes=\"t a k i\">taki</lex> ta</spurt>", 4,
       "\"t0 a0 k0 i0\">taki</lex>\n|\"t0 a0\">ta</lex>\n"},
      {"<spurt id=\"1\"><lex phonemes=\"t a . k i .\">taki</lex> ta</spurt>", 4,
       "\"t0 a0 . k0 i0 .\">taki</lex>\n|\"t0 a0\">ta</lex>\n"},
      // "s t" is a legal onset: the s of "as" moves to the next syllable.
      {"<spurt id=\"1\"><lex phonemes=\"a s\">as</lex> <lex phonemes=\"t a k i\">taki</lex></spurt>", 6,
       "\"a0 . s0\">as</lex>\n|\"t0 a0 . k0 i0\">taki</lex>\n"},
  };
  for (const Case &c : cases) {
    Utt u;
    std::string out = u.at(c.in, c.status);
    std::string want = c.want;
    size_t bar = want.find('|');
    EXPECT_NE(out.find(want.substr(0, bar)), std::string::npos) << c.in << "\n" << out;
    EXPECT_NE(out.find(want.substr(bar + 1)), std::string::npos) << c.in << "\n" << out;
  }
}
