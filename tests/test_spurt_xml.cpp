/* Utterance XML reader: per-word tag instances, pauses, breaks and marks
 * for small documents, attribute search, the bounds of the input, and a
 * differential check against Python's xml.etree on generated documents. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "tests/support/locale_fixture.h"
#include "tests/support/py_oracle.h"
#include "tests/support/spurt_fixture.h"

namespace {

struct Utt {
  KLMR_voice *v;
  KLMR_spurt *s;
  explicit Utt(int unittype = 0) {
    v = spurt_test_voice(unittype);
    s = KLMR_spurt_new(v);
  }
  ~Utt() {
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
  /* Clears and parses; true when the root was found. */
  bool parse(const std::string &xml) {
    KLMR_spurt_clear(s);
    const char *p = KLMR_spurt_parse(s, xml.c_str(), (int)xml.size());
    return strncmp(p, "<spurt", 6) == 0;
  }
  std::string words() {
    std::string w;
    for (int i = 0; i < s->no_words; i++) w += (i ? " " : "") + std::string(KLMR_spurt_word(s, i));
    return w;
  }
  std::string err() { return KLMR_buf_get(KLMR_spurt_error(s)); }
};

struct Case {
  const char *xml;
  const char *tags; /* spurt_test_describe */
  float pre_pau, pst_pau;
  int pre_break, pst_break;
};

/* Element indices: 0 is the spurt element; then every element except
 * speech, pause and break in document order. */
const Case kCases[] = {
    {"<spurt a=\"1\"><speech>Hello  world</speech></spurt>", "pre: | Hello: | world: | pend:", 0, 0, 0, -1},
    {"<spurt a=\"1\"><break time=\"0.5\" type=\"2\"/>Hello<break time=\"0.25\"/> world</spurt>",
     "pre: | Hello: | world: | pend:", 0.5f, 0.25f, 2, 4},
    {"<spurt a=\"1\">Hi <break time=\"0.5\" type=\"1\"/> there <break time=\"0.25\" type=\"3\"/></spurt>",
     "pre: | Hi: | there: | pend:", 0, 0.75f, 0, 1},
    {"<spurt a=\"1\"><break time=\"0.5\" type=\"1\"/><break time=\"0.125\" type=\"3\"/>x</spurt>",
     "pre: | x: | pend:", 0.625f, 0, 3, -1},
    /* usel over three words, and over one */
    {"<spurt a=\"1\"><usel pitch=\"1\">one two three</usel> four <usel speed=\"2\">five</usel></spurt>",
     "pre: | one:1=0 | two:1=2 | three:1=1 | four: | five:2=3 | pend:", 0, 0, 0, -1},
    /* marks: in the opening pause, and right after a word */
    {"<spurt a=\"1\"><break time=\"0.5\"/><mark name=\"m1\"/>Hello<mark name=\"m2\"/> world</spurt>",
     "pre:1=4 | Hello:2=4 | world: | pend:", 0.5f, 0, 4, -1},
    /* a mark inside a usel opened after a word attaches to that word; the
     * usel waits for the next word */
    {"<spurt a=\"1\">a <usel pitch=\"1\"><mark name=\"m\"/> b</usel></spurt>",
     "pre: | a:2=4 | b:1=3 | pend:", 0, 0, 0, -1},
    /* an empty element before the first word while another is open is kept */
    {"<spurt a=\"1\"><usel pitch=\"1\"><mark name=\"m\"/>Hello</usel></spurt>",
     "pre:2=4 | Hello:1=3 | pend:", 0, 0, 0, -1},
    {"<spurt a=\"1\"><lex phonemes=\"x\"><usel pitch=\"1\"><mark name=\"m\"/></usel>w</lex></spurt>",
     "pre:3=4,2=4 | w:1=3 | pend:", 0, 0, 0, -1},
    /* nesting, carried instances keep document order */
    {"<spurt a=\"1\"><lex phonemes=\"p\">a <usel pitch=\"1\">b c</usel> d</lex> e</spurt>",
     "pre: | a:1=0 | b:1=2,2=0 | c:1=2,2=1 | d:1=1 | e: | pend:", 0, 0, 0, -1},
    /* same element name nested */
    {"<spurt a=\"1\"><usel pitch=\"1\">a <usel pitch=\"2\">b</usel> c</usel></spurt>",
     "pre: | a:1=0 | b:1=2,2=3 | c:1=1 | pend:", 0, 0, 0, -1},
    /* elements after the last word: closed ones attach to it, open ones stay pending */
    {"<spurt a=\"1\">a <sig f0=\"1\"></sig><usel pitch=\"1\">", "pre: | a:1=4 | pend:2=0", 0, 0, 0, -1},
    /* words join across markup characters and dropped entities */
    {"<spurt a=\"1\">a-b]c ab&amp;cd</spurt>", "pre: | a-b]c: | abcd: | pend:", 0, 0, 0, -1},
    /* tags end words; text after the last tag is not a word */
    {"<spurt a=\"1\">x<sig f0=\"2\">y</sig>z</spurt> tail", "pre: | x: | y:1=3 | z: | pend:", 0, 0, 0, -1},
};

TEST(SpurtXml, TableOfDocuments) {
  Utt u;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.xml);
    ASSERT_TRUE(u.parse(c.xml));
    EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_XML_END);
    EXPECT_EQ(spurt_test_describe(u.s), c.tags);
    EXPECT_FLOAT_EQ(KLMR_spurt_pre_pau(u.s), c.pre_pau);
    EXPECT_FLOAT_EQ(KLMR_spurt_pst_pau(u.s), c.pst_pau);
    EXPECT_EQ(u.s->pre_break, c.pre_break);
    EXPECT_EQ(KLMR_spurt_pst_break(u.s), c.pst_break);
  }
}

TEST(SpurtXml, ParseReturnsRootAndCountsRecords) {
  Utt u;
  std::string xml = "junk <spurt a=\"1\"><speech>Hello  world</speech></spurt>";
  const char *p = KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.size());
  EXPECT_EQ(p, xml.c_str() + 5);
  EXPECT_EQ(u.s->no_words, 2);
  EXPECT_EQ(u.s->no_tags, 1);
  EXPECT_EQ(u.s->no_tinst, 0);
  EXPECT_EQ(KLMR_spurt_search_tag_attrib_type(u.s, -1, "spurt", 5, "a", 1, nullptr), std::string("1"));
  /* a second parse without clear is refused */
  EXPECT_STREQ(KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.size()), "");
  EXPECT_NE(u.err().find("XML_Parse: Spurt not empty\n"), std::string::npos);
  EXPECT_EQ(u.s->no_words, 2);
}

/* The root's start tag is "<spurt" followed by a blank, tab, CR, LF or
 * ">": the same words whatever the spelling; any other text holds no
 * utterance (nothing read, nothing logged, status unchanged). */
TEST(SpurtXml, RootSpellings) {
  struct Spelling {
    const char *xml;
    int root;           /* offset of the root, -1: none */
    const char *a;      /* the root's "a" attribute */
  };
  const Spelling cases[] = {
      {"<spurt>hello world</spurt>", 0, ""},
      {"<spurt\n a=\"1\">hello world</spurt>", 0, "1"},
      {"<spurt\ta=\"1\">hello world</spurt>", 0, "1"},
      {"<spurt\r\n  a=\"1\"\r\n>hello world</spurt>", 0, "1"},
      {"<spurt a=\"1\">hello world</spurt>", 0, "1"},
      {"<spurt >hello world</spurt>", 0, ""},
      {"text before <spurt>hello world</spurt>", 12, ""},
      {"<spurtx>junk</spurtx> <spurt\ta=\"2\">hello world</spurt>", 22, "2"},
      {"<spurtx>hello world</spurtx>", -1, ""},
      {"<spurtx a=\"1\">hello world</spurtx>", -1, ""},
      {"<spurt/>hello world", -1, ""},
      {"hello world", -1, ""},
      {"", -1, ""},
  };
  Utt u;
  for (const Spelling &c : cases) {
    SCOPED_TRACE(c.xml);
    KLMR_spurt_clear(u.s);
    const char *p = KLMR_spurt_parse(u.s, c.xml, (int)strlen(c.xml));
    if (c.root < 0) {
      EXPECT_STREQ(p, "");
      EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_EMPTY);
      EXPECT_EQ(u.s->no_words, 0);
      EXPECT_EQ(u.s->no_tags, 0);
      EXPECT_EQ(u.err(), "");
      continue;
    }
    EXPECT_EQ(p, c.xml + c.root);
    EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_XML_END);
    EXPECT_EQ(u.words(), "hello world");
    EXPECT_EQ(u.s->no_tags, 1);  /* the spurt element itself */
    EXPECT_EQ(std::string(KLMR_spurt_search_tag_attrib_type(u.s, -1, "spurt", 5, "a", 1, nullptr)), c.a);
  }
}

TEST(SpurtXml, RootMustBeFoundWithinLength) {
  Utt u;
  struct {
    std::string xml;
    int len;
  } cases[] = {
      {"<spurt>x</spurt>", 6}, /* the ">" after the name cut off */
      {"<spurt\nb=\"1\">x</spurt>", 6},
      {"0123456789<spurt a=\"1\">x</spurt>", 10},
      {"0123456789<spurt a=\"1\">x</spurt>", 16}, /* "<spurt " cut short */
      {std::string("abc\0<spurt a=\"1\">x</spurt>", 27), 27}, /* behind a NUL */
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.xml);
    KLMR_spurt_clear(u.s);
    int len = c.len < 0 ? (int)c.xml.size() : c.len;
    EXPECT_STREQ(KLMR_spurt_parse(u.s, c.xml.data(), len), "");
    EXPECT_EQ(KLMR_spurt_status(u.s), KLMR_SPURT_EMPTY);
    EXPECT_EQ(u.s->no_words, 0);
    EXPECT_EQ(u.err(), "");
  }
  /* the length also bounds what is read after the root */
  KLMR_spurt_clear(u.s);
  std::string xml = "<spurt a=\"1\">one two three</spurt>";
  KLMR_spurt_parse(u.s, xml.c_str(), (int)xml.find("three"));
  EXPECT_EQ(u.s->no_words, 2);
  /* NULL inputs */
  EXPECT_STREQ(KLMR_spurt_parse(NULL, xml.c_str(), 10), "");
  EXPECT_STREQ(KLMR_spurt_parse(u.s, NULL, 10), "");
}

TEST(SpurtXml, MarkOffsetsFollowThePauseSoFar) {
  Utt u;
  u.parse("<spurt a=\"1\"><break time=\"0.5\"/><mark name=\"m1\"/>Hello<mark name=\"m2\"/>"
          "<break time=\"0.25\"/><mark name=\"m3\"/> world</spurt>");
  ASSERT_EQ(u.s->no_tags, 4);
  EXPECT_EQ(spurt_test_elem_attr(u.s, 1, "offset"), "0.500");
  EXPECT_EQ(spurt_test_elem_attr(u.s, 2, "offset"), "0.000");
  EXPECT_EQ(spurt_test_elem_attr(u.s, 3, "offset"), "0.250");
  int state = -1;
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 0, "mark", 4, "name", 4, &state), "m2");
  EXPECT_EQ(state, KLMR_TAG_EMPTY);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, -1, "mark", 4, "offset", 6, &state), "0.500");
}

TEST(SpurtXml, BreakTimesAreCheckedAndPausesCapped) {
  Utt u;
  struct {
    const char *time;
    float pause;
    bool logged;
  } cases[] = {
      {"0.5", 0.5f, false}, {"-1", 0, true}, {"nan", 0, true}, {"inf", 0, true},
      {"1e400", 0, true},   {"abc", 0, false}, {"75", 60, true}, {"60", 60, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.time);
    std::string xml = std::string("<spurt a=\"1\"><break time=\"") + c.time + "\"/>w<break time=\"" + c.time +
                      "\"/></spurt>";
    u.parse(xml);
    EXPECT_FLOAT_EQ(KLMR_spurt_pre_pau(u.s), c.pause);
    EXPECT_FLOAT_EQ(KLMR_spurt_pst_pau(u.s), c.pause);
    EXPECT_EQ(u.err().find("XML_Parse:") != std::string::npos, c.logged) << u.err();
  }
  /* many breaks add up to the cap, never beyond */
  std::string xml = "<spurt a=\"1\">";
  for (int i = 0; i < 100; i++) xml += "<break time=\"1.5\"/>";
  xml += "w</spurt>";
  u.parse(xml);
  EXPECT_FLOAT_EQ(KLMR_spurt_pre_pau(u.s), 60.0f);
  /* break types outside 0..4 keep the default */
  u.parse("<spurt a=\"1\"><break type=\"9\"/>w<break type=\"-2\"/></spurt>");
  EXPECT_EQ(u.s->pre_break, 4);
  EXPECT_EQ(KLMR_spurt_pst_break(u.s), 4);
  EXPECT_NE(u.err().find("break type refused"), std::string::npos);
}

/* Break times are read with "." as the decimal point whatever LC_NUMERIC
 * says, and mark offsets are written the same way. */
TEST(SpurtXml, BreakTimesIgnoreTheProcessLocale) {
  CommaDecimalLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale can be made here";
  Utt u;
  ASSERT_TRUE(u.parse("<spurt a=\"1\"><break time=\"0.5\" type=\"2\"/><mark name=\"m1\"/>Hello"
                      "<break time=\"0.25\"/><break time=\"1.5e-1\"/> world</spurt>"));
  EXPECT_FLOAT_EQ(KLMR_spurt_pre_pau(u.s), 0.5f);
  EXPECT_FLOAT_EQ(KLMR_spurt_pst_pau(u.s), 0.4f);
  EXPECT_EQ(u.s->pre_break, 2);
  EXPECT_EQ(spurt_test_elem_attr(u.s, 1, "offset"), "0.500");
  /* a decimal comma is not a decimal point here either: "0,5" reads as 0 */
  ASSERT_TRUE(u.parse("<spurt a=\"1\"><break time=\"0,5\"/>w</spurt>"));
  EXPECT_FLOAT_EQ(KLMR_spurt_pre_pau(u.s), 0.0f);
}

TEST(SpurtXml, AttributeSearch) {
  Utt u;
  u.parse("<spurt a=\"1\">x <lex phonemes=\"h @ l @U\">hello</lex> y</spurt>");
  int state = -1, absent = -1;
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "lex", 3, "phonemes", 8, &state), "h @ l @U");
  EXPECT_EQ(state, KLMR_TAG_STARTEND);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "lex", 3, "entry", 5, &state), "");
  EXPECT_EQ(state, KLMR_TAG_STARTEND);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib(u.s, 1, "sig", 3, "f0", 2, &absent), "");
  EXPECT_EQ(absent, 1);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib(u.s, 1, "lex", 3, "phonemes", 8, &absent), "h @ l @U");
  EXPECT_EQ(absent, 0);
  for (int w : {-2, 3, 1000}) {
    EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, w, "lex", 3, "phonemes", 8, &state), "");
    EXPECT_EQ(state, KLMR_TAG_EMPTY);
  }
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 0, "lex", 3, "phonemes", 8, &state), "");
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, -1, "lex", 3, "phonemes", 8, &state), "h @ l @U");
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "nosuch", 6, "phonemes", 8, &state), "");
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "lex", 3, "nosuch", 6, &state), "");
  /* an attribute name unknown to every dictionary still reports the
   * element's state on the word: the element is there */
  EXPECT_EQ(state, KLMR_TAG_STARTEND);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib(u.s, 1, "lex", 3, "nosuch", 6, &absent), "");
  EXPECT_EQ(absent, 0);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib(u.s, 0, "lex", 3, "nosuch", 6, &absent), "");
  EXPECT_EQ(absent, 1);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, -1, "lex", 3, "nosuch", 6, &state), "");
  EXPECT_EQ(state, KLMR_TAG_EMPTY);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "nosuch", 6, "phonemes", 8, &state), "");
  EXPECT_EQ(state, KLMR_TAG_EMPTY);
  /* names end at their NUL when the given length is longer; a shorter
   * length cuts the name */
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "lex", 40, "phonemes", 40, &state), "h @ l @U");
  EXPECT_EQ(state, KLMR_TAG_STARTEND);
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "lexx", 3, "phonemesXY", 8, &state), "h @ l @U");
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 1, "lex", 2, "phonemes", 8, &state), "");
}

TEST(SpurtXml, UnknownNamesAreLoggedAndKept) {
  Utt u;
  u.parse("<spurt a=\"1\"><foo bar=\"baz\">w</foo></spurt>");
  std::string e = u.err();
  EXPECT_NE(e.find("Unknown XML:foo\n"), std::string::npos) << e;
  EXPECT_NE(e.find("Unknown XML Attribute:bar\n"), std::string::npos) << e;
  EXPECT_LT(e.find("Unknown XML:foo\n"), e.find("Unknown XML Attribute:bar\n"));
  int state = -1;
  EXPECT_STREQ(KLMR_spurt_search_tag_attrib_type(u.s, 0, "foo", 3, "bar", 3, &state), "baz");
  EXPECT_EQ(state, KLMR_TAG_STARTEND);
  EXPECT_LT(u.s->tags[1].name, 0);
  /* own ids stay stable across clears */
  int id = u.s->tags[1].name;
  u.parse("<spurt a=\"1\"><foo bar=\"q\">w</foo></spurt>");
  EXPECT_EQ(u.s->tags[1].name, id);
}

TEST(SpurtXml, ManyElementsAndWordsGrowTheArrays) {
  Utt u;
  std::string xml = "<spurt a=\"1\">";
  for (int i = 0; i < 300; i++)
    xml += "<usel pitch=\"" + std::to_string(i) + "\" speed=\"1\">w" + std::to_string(i) + "</usel> ";
  xml += "</spurt>";
  u.parse(xml);
  ASSERT_EQ(u.s->no_words, 300);
  ASSERT_EQ(u.s->no_tags, 301);
  for (int i = 0; i < 300; i += 37) {
    int state = -1;
    EXPECT_EQ(KLMR_spurt_search_tag_attrib_type(u.s, i, "usel", 4, "pitch", 5, &state), std::to_string(i));
    EXPECT_EQ(state, KLMR_TAG_STARTEND);
    EXPECT_EQ(KLMR_spurt_word(u.s, i), "w" + std::to_string(i));
  }
  /* clear gives the memory back to the initial capacities */
  KLMR_spurt_clear(u.s);
  EXPECT_EQ(u.s->word_cap, KLMR_SPURT_WORD_INIT);
  EXPECT_EQ(u.s->tag_cap, KLMR_SPURT_TAG_INIT);
  EXPECT_EQ(u.s->tinst_cap, KLMR_SPURT_INST_INIT);
  EXPECT_EQ(u.s->att_cap, KLMR_SPURT_ATT_INIT);
}

/* ------------------------------------------------------------------ oracle */

std::string describe_for_oracle(KLMR_spurt *s) {
  auto range = [&](int first, int n) {
    std::string r;
    for (int i = 0; i < n; i++) {
      const KLMR_spurt_tinst &t = s->tinst[first + i];
      r += " " + std::to_string(t.tag) + ":" + std::to_string(t.state);
    }
    return r;
  };
  std::string out = "PRE" + range(s->pre_first, s->pre_no) + "\n";
  for (int w = 0; w < s->no_words; w++)
    out += std::string("W ") + KLMR_spurt_word(s, w) + range(s->words[w].tinst_first, s->words[w].tinst_no) + "\n";
  out += "PEND" + range(s->pending_first, s->pending_no) + "\n";
  char pau[64];
  snprintf(pau, sizeof pau, "PAU %.3f %.3f\n", KLMR_spurt_pre_pau(s), KLMR_spurt_pst_pau(s));
  out += pau;
  for (int e = 0; e < s->no_tags; e++) {
    std::string off = spurt_test_elem_attr(s, e, "offset");
    if (!off.empty()) out += "MARK " + std::to_string(e) + " " + off + "\n";
  }
  return out;
}

TEST(SpurtXml, AgreesWithPythonEtreeOnGeneratedDocuments) {
  std::string all;
  ASSERT_TRUE(run_py_oracle("spurt_xml_oracle.py 400 12345", &all));

  Utt u;
  size_t pos = 0;
  int docs = 0;
  while (pos < all.size()) {
    /* "DOC <n>\n" <n bytes of XML> "\n" expected-lines "END\n" */
    size_t nl = all.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    ASSERT_EQ(all.compare(pos, 4, "DOC "), 0);
    size_t n = strtoul(all.c_str() + pos + 4, NULL, 10);
    std::string xml = all.substr(nl + 1, n);
    size_t exp_start = nl + 1 + n + 1;
    size_t end = all.find("\nEND\n", exp_start);
    ASSERT_NE(end, std::string::npos);
    std::string expected = all.substr(exp_start, end + 1 - exp_start);
    pos = end + 5;

    u.parse(xml);
    ASSERT_EQ(describe_for_oracle(u.s), expected) << xml;
    docs++;
  }
  EXPECT_EQ(docs, 400);
}

}  // namespace
