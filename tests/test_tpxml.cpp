// Streaming XML tokenizer: event table, chunked feeding, state across feeds,
// unterminated constructs in large inputs and the pattern export.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "toolkit/tpxml.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

// Records the events of one tokenizer.  Adjacent character data is merged
// (how text is cut into calls depends on how input is fed); "raw" keeps the
// individual calls, lengths included.
struct Log {
  std::vector<std::string> ev;
  std::string text;
  std::vector<int> raw_lengths;
  bool bad_attrs = false;

  void flush() {
    if (!text.empty()) ev.push_back("T:" + text);
    text.clear();
  }
  std::vector<std::string> done() {
    flush();
    return ev;
  }
};

void on_chars(void *u, const char *t, int len) {
  Log *l = (Log *)u;
  l->raw_lengths.push_back(len);
  if (len > 0) l->text.append(t, (size_t)len);
}
void on_entity(void *u, const char *t, int len) {
  Log *l = (Log *)u;
  l->flush();
  l->ev.push_back("&:" + std::string(t, (size_t)len));
}
void on_start(void *u, const char *name, const char **attrs) {
  Log *l = (Log *)u;
  l->flush();
  std::string s = "S:" + std::string(name);
  int i = 0;
  for (; attrs[i] != nullptr; i += 2) {
    if (attrs[i + 1] == nullptr) {
      l->bad_attrs = true;
      break;
    }
    s += " " + std::string(attrs[i]) + "=" + attrs[i + 1];
  }
  l->ev.push_back(s);
}
void on_end(void *u, const char *name) {
  Log *l = (Log *)u;
  l->flush();
  l->ev.push_back("E:" + std::string(name));
}
void on_cdata_start(void *u) {
  Log *l = (Log *)u;
  l->flush();
  l->ev.push_back("[");
}
void on_cdata_end(void *u) {
  Log *l = (Log *)u;
  l->flush();
  l->ev.push_back("]");
}

KLUX_tpxml *make(Log *log, bool entities = true) {
  KLUX_tpxml *x = KLUX_tpxml_new();
  if (x == nullptr) return nullptr;
  KLUX_tpxml_set_userdata(x, log);
  KLUX_tpxml_set_character_data_handler(x, on_chars);
  if (entities) KLUX_tpxml_set_entity_handler(x, on_entity);
  KLUX_tpxml_set_element_handler(x, on_start, on_end);
  KLUX_tpxml_set_cdata_section_handler(x, on_cdata_start, on_cdata_end);
  return x;
}

std::vector<std::string> parse_once(const std::string &doc, bool entities = true) {
  Log log;
  KLUX_tpxml *x = make(&log, entities);
  EXPECT_NE(x, nullptr);
  if (x == nullptr) return {};
  EXPECT_EQ(KLUX_tpxml_parse(x, doc.data(), (int)doc.size(), 1), 1);
  KLUX_tpxml_delete(x);
  EXPECT_FALSE(log.bad_attrs);
  return log.done();
}

std::vector<std::string> parse_chunked(KLUX_tpxml *x, Log *log, const std::string &doc,
                                       size_t chunk) {
  for (size_t p = 0; p < doc.size(); p += chunk) {
    size_t n = std::min(chunk, doc.size() - p);
    EXPECT_EQ(KLUX_tpxml_parse(x, doc.data() + p, (int)n, 0), 1);
  }
  EXPECT_EQ(KLUX_tpxml_parse(x, "", 0, 1), 1);
  return log->done();
}

using Events = std::vector<std::string>;

struct Case {
  const char *what;
  std::string doc;
  Events want;
};

TEST(Tpxml, EventTable) {
  const std::string name40(40, 'n');
  const std::string value600(600, 'v');
  const std::vector<Case> cases = {
      {"empty element", "<a/>", {"S:a", "E:a"}},
      {"empty element with blank", "<a />", {"S:a", "E:a"}},
      {"end tag with blank", "</a >", {"E:a"}},
      {"start tag, both quotes", "<w x='1' y=\"2\">", {"S:w x=1 y=2"}},
      {"blanks around equals", "<w x = '1'\n\ty\n=\"2\"/>", {"S:w x=1 y=2", "E:w"}},
      {"unquoted value dropped, end tag kept", "<w x='1' y=2>t</w>", {"T:t", "E:w"}},
      {"bare attribute dropped", "<w checked>t</w>", {"T:t", "E:w"}},
      {"40-byte name cut to 32", "<" + name40 + " k='v'/>",
       {"S:" + name40.substr(0, 32) + " k=v", "E:" + name40.substr(0, 32)}},
      {"600-byte value cut to 512", "<a k='" + value600 + "'/>",
       {"S:a k=" + value600.substr(0, 512), "E:a"}},
      {"other quote inside a value", "<a k=\"it's > ok\" j='say \"hi\"'/>",
       {"S:a k=it's > ok j=say \"hi\"", "E:a"}},
      {"entities are not decoded", "a&amp;b<a k='&lt;'/>",
       {"T:a", "&:&amp;", "T:b", "S:a k=&lt;", "E:a"}},
      {"character reference", "&#233;", {"&:&#233;"}},
      {"stray ampersand is text", "a & b", {"T:a & b"}},
      {"comment skipped", "<!-- a <b> -->x", {"T:x"}},
      {"comment close outside comment vanishes", "a-->b", {"T:ab"}},
      {"cdata", "<![CDATA[<b>&amp;]]>", {"[", "T:<b>&amp;", "]"}},
      {"stray cdata close", "x]]>y", {"T:x", "]", "T:y"}},
      {"xml declaration", "<?xml version='1.0'?>x", {"T:x"}},
      {"processing instruction with ? pairs", "<?a?" "?>?>x", {"T:x"}},
      {"PI needs a ? that is not paired", "<?" "?" "?>x", {"T:<?" "?" "?>x"}},
      {"PI of two question marks", "<?" "?>x", {"T:x"}},
      {"doctype with system id", "<!DOCTYPE spurt SYSTEM 'x.dtd'>x", {"T:x"}},
      {"doctype without blank before >", "<!DOCTYPE spurt>x", {"T:x"}},
      {"doctype with internal subset", "<!DOCTYPE s [<!ELEMENT s ANY><!ENTITY g \">\">]>x",
       {"T:x"}},
      {"doctype subset without blank", "<!DOCTYPE s[<!ELEMENT s ANY>]>x", {"T:x"}},
      {"unterminated tag is text", "<a x='1' ", {"T:<a x='1' "}},
      {"markup characters are text", "1 < 2 > 0 - ]", {"T:1 < 2 > 0 - ]"}},
      {"unicode names and values", "<日本 語='値 é'/>", {"S:日本 語=値 é", "E:日本"}},
      {"form feed separates name and attribute", "<a\fx='1'>", {"S:a x=1"}},
      {"invalid byte becomes U+FFFD", "a\xff" "b", {"T:a\xEF\xBF\xBD" "b"}},
      {"truncated sequence at the end", "a\xC3", {"T:a\xEF\xBF\xBD"}},
      {"surrogate encoding is invalid", "<a k='\xED\xA0\x80'/>",
       {"T:<a k='\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'/>"}},
      {"nested-looking document",
       "<spurt a='1'><w>one</w> <w x=\"2\"/>two</spurt>",
       {"S:spurt a=1", "S:w", "T:one", "E:w", "T: ", "S:w x=2", "E:w", "T:two", "E:spurt"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(parse_once(c.doc), c.want) << c.what;
  }
}

TEST(Tpxml, EntityWithoutHandlerVanishes) {
  EXPECT_EQ(parse_once("a&amp;b", false), (Events{"T:ab"}));
}

TEST(Tpxml, FinalFeedOfNothingGivesOneEmptyCharacterCall) {
  Log log;
  KLUX_tpxml *x = make(&log);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(KLUX_tpxml_parse(x, "", 0, 1), 1);
  EXPECT_EQ(log.raw_lengths, std::vector<int>{0});
  KLUX_tpxml_delete(x);
}

TEST(Tpxml, NonFinalFeedKeepsLookAhead) {
  Log log;
  KLUX_tpxml *x = make(&log);
  ASSERT_NE(x, nullptr);
  // 3000 bytes of 10-byte tokens: tokens are taken until at least 1976
  // bytes are consumed; the rest waits.
  std::string doc;
  while (doc.size() < 3000) doc += "<b>xxxxxx ";
  doc.resize(3000);
  ASSERT_EQ(KLUX_tpxml_parse(x, doc.data(), (int)doc.size(), 0), 1);
  EXPECT_GE(x->bytes_consumed, 1976);
  EXPECT_LT(x->bytes_consumed, 1976 + 10);
  EXPECT_EQ(KLUX_dystr_sz(x->pending), 3000 - x->bytes_consumed);
  ASSERT_EQ(KLUX_tpxml_parse(x, "", 0, 1), 1);
  EXPECT_EQ(x->bytes_consumed, 3000);
  EXPECT_EQ(KLUX_dystr_sz(x->pending), 0);
  KLUX_tpxml_delete(x);
}

TEST(Tpxml, OpenCommentAndCdataPersistAcrossFeedsButNotReset) {
  Log log;
  KLUX_tpxml *x = make(&log);
  ASSERT_NE(x, nullptr);
  KLUX_tpxml_parse(x, "<!-- open", -1, 1);
  KLUX_tpxml_parse(x, "<a/> -->x", -1, 1);  // still inside the comment
  EXPECT_EQ(log.done(), (Events{"T:x"}));

  log = Log();
  KLUX_tpxml_parse(x, "<!-- never closed", -1, 1);
  KLUX_tpxml_reset(x);
  KLUX_tpxml_parse(x, "<a/>", -1, 1);
  EXPECT_EQ(log.done(), (Events{"S:a", "E:a"}));

  log = Log();
  KLUX_tpxml_parse(x, "<![CDATA[never closed", -1, 1);
  KLUX_tpxml_reset(x);
  KLUX_tpxml_parse(x, "<a/>", -1, 1);
  EXPECT_EQ(log.done(), (Events{"[", "T:never closed", "S:a", "E:a"}));
  EXPECT_EQ(x->in_cdata, 0);
  EXPECT_EQ(x->bytes_consumed, 4);
  KLUX_tpxml_delete(x);
}

TEST(Tpxml, CloseMarkInTheLastThreeBytesIsFound) {
  // "<a x=-->" and "<a x=]]>" are loose tags (unquoted value) that end in
  // the close mark; the mark must still end the comment / CDATA section.
  Log log;
  KLUX_tpxml *x = make(&log);
  ASSERT_NE(x, nullptr);
  KLUX_tpxml_parse(x, "<!--<a x=-->", -1, 1);
  EXPECT_EQ(x->in_comment, 0);
  KLUX_tpxml_parse(x, "<b/>", -1, 1);
  EXPECT_EQ(log.done(), (Events{"S:b", "E:b"}));

  log = Log();
  KLUX_tpxml_parse(x, "<![CDATA[<a x=]]>", -1, 1);
  EXPECT_EQ(x->in_cdata, 0);
  EXPECT_EQ(log.done(), (Events{"[", "T:<a x=", "]"}));
  KLUX_tpxml_delete(x);
}

TEST(Tpxml, AttributeListSurvivesManyAttributes) {
  // Far more attributes than the stores reserve: every pointer handed to the
  // start handler must still be valid.
  std::string doc = "<t";
  Events want = {"S:t"};
  for (int i = 0; i < 400; i++) {
    std::string v = std::string(100 + i % 50, 'a' + i % 26);
    doc += " k" + std::to_string(i) + "='" + v + "'";
    want[0] += " k" + std::to_string(i) + "=" + v;
  }
  doc += "/>";
  want.push_back("E:t");
  EXPECT_EQ(parse_once(doc), want);
}

TEST(Tpxml, GetKeyval) {
  const char *name, *value;
  int nl, vl;
  const char *s = "  key = 'a\"b' rest";
  const char *end = KLUX_get_keyval(s, (int)strlen(s), &name, &nl, &value, &vl);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::string(name, nl), "key");
  EXPECT_EQ(std::string(value, vl), "a\"b");
  EXPECT_STREQ(end, " rest");
  // No equals sign, no quote, unterminated value, closing quote past len.
  for (const char *bad : {" key", "k=v", "k='abc", "k=\"abc'"})
    EXPECT_EQ(KLUX_get_keyval(bad, (int)strlen(bad), &name, &nl, &value, &vl), nullptr) << bad;
  EXPECT_EQ(KLUX_get_keyval("k='ab'", 5, &name, &nl, &value, &vl), nullptr);
}

TEST(Tpxml, PatternExport) {
  KLUX_tpxml *x = KLUX_tpxml_new();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(KLUX_tpxml_get_no_compiled_regexs(x), 17);
  void **table = KLUX_tpxml_get_regexs(x);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[17], nullptr);
  for (int i = 0; i < 17; i++) {
    int sz = KLUX_tpxml_get_compiled_regex_sz(x, i);
    ASSERT_GT(sz, 0) << i;
    std::vector<unsigned char> buf((size_t)sz + 16, 0xAB);
    KLUX_tpxml_get_compiled_regex(x, i, buf.data());
    for (size_t k = (size_t)sz; k < buf.size(); k++) ASSERT_EQ(buf[k], 0xAB) << "overrun " << i;
  }
  EXPECT_EQ(KLUX_tpxml_get_compiled_regex_sz(x, -1), 0);
  EXPECT_EQ(KLUX_tpxml_get_compiled_regex_sz(x, 17), 0);
  unsigned char untouched = 7;
  KLUX_tpxml_get_compiled_regex(x, 17, &untouched);
  EXPECT_EQ(untouched, 7);
  KLUX_tpxml_delete(x);
  EXPECT_EQ(KLUX_tpxml_get_no_compiled_regexs(nullptr), 0);
}

// ----------------------------------------------------------------- chunking

// A document with every kind of token, multi-byte characters, long comments,
// CDATA sections and text runs that cross chunk boundaries, and tags up to a
// few hundred bytes (below the 1024 bytes of look-ahead).
std::string generated_document(unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  const char *words[] = {"hello", "wörld", "日本語", "😀", "a-b", "x]y", "q>r", "tab\there",
                         "nl\nnl", "\xC2\xA0", "'\"", "=/", "?!", "--", "]]"};
  auto text = [&](int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += std::string(words[pick(15)]) + (pick(3) ? " " : "");
    return s;
  };
  const char *names[] = {"spurt", "w", "usel", "sig", "日本", "é-x", "a.b_c", "lex"};
  std::string doc = "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE spurt>\n<spurt>";
  std::vector<std::string> open;
  while (doc.size() < 4600) {
    switch (pick(9)) {
      case 0: {
        std::string n = names[pick(8)];
        doc += "<" + n;
        for (int k = pick(4); k > 0; k--) {
          std::string v = text(pick(6));
          for (char &c : v)
            if (c == '\'' || c == '"') c = '_';
          doc += (pick(2) ? " " : "\n\t") + std::string("k") + std::to_string(k) +
                 (pick(2) ? "=\"" + v + "\"" : " = '" + v + "'");
        }
        doc += pick(2) ? ">" : " >";
        open.push_back(n);
        break;
      }
      case 1:
        if (!open.empty()) {
          doc += "</" + open.back() + (pick(2) ? ">" : " \n>");
          open.pop_back();
        }
        break;
      case 2:
        doc += "<" + std::string(names[pick(8)]) + " k='" + text(2) + "'/>";
        break;
      case 3:
        doc += "<!--" + text(pick(60)) + "-->";
        break;
      case 4:
        doc += "<![CDATA[" + text(pick(60)) + "<b>&amp;]]>";
        break;
      case 5:
        doc += "<?pi " + text(pick(20)) + "?>";
        break;
      case 6:
        doc += "&amp;&#233;";
        break;
      default:
        doc += text(pick(40));
        break;
    }
  }
  while (!open.empty()) {
    doc += "</" + open.back() + ">";
    open.pop_back();
  }
  doc += "</spurt>\n";
  return doc;
}

TEST(Tpxml, EveryChunkSizeGivesTheEventsOfOneFinalFeed) {
  // One tokenizer serves every feed (reset in between), as in the engine.
  Log log;
  KLUX_tpxml *x = make(&log);
  ASSERT_NE(x, nullptr);
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::string doc = generated_document(seed);
    ASSERT_GT(doc.size(), 4096u);
    Events once = parse_once(doc);
    ASSERT_GT(once.size(), 50u);
    // Every size for the first document, a spread of sizes for the others.
    for (size_t chunk = 1; chunk <= 4096; chunk += seed == 1 ? 1 : 37 * seed) {
      log = Log();
      KLUX_tpxml_reset(x);
      Events got = parse_chunked(x, &log, doc, chunk);
      ASSERT_EQ(got, once) << "seed " << seed << " chunk " << chunk;
    }
  }
  KLUX_tpxml_delete(x);
}

// ------------------------------------------------ declarations against PCRE2

// The tokenizer matches document type declarations with its own tabled
// matcher.  Here PCRE2 runs the compiled patterns of the tokenizer's table
// (with generous limits, on short texts) in a plain token loop, and the
// events must agree on random texts dense in declaration syntax; declaration
// starts follow each other, so later starts reuse the tables of earlier ones.
// The table's declaration pattern, where the plain form of the pattern (which
// wants a blank after the name) matches, must give that very match.
#define T_NAME_CLASS                                                                 \
  "\\x{C0}-\\x{D6}\\x{D8}-\\x{F6}\\x{F8}-\\x{2FF}\\x{370}-\\x{37D}\\x{37F}-\\x{1FFF}"        \
  "\\x{200C}-\\x{200D}\\x{2070}-\\x{218F}\\x{2C00}-\\x{2FEF}\\x{3001}-\\x{D7FF}"           \
  "\\x{F900}-\\x{FDCF}\\x{FDF0}-\\x{FFFD}\\x{10000}-\\x{EFFFF}]"
#define T_NAME "[a-zA-Z_:" T_NAME_CLASS "[-a-zA-Z0-9._:" T_NAME_CLASS "*"
const char *const PLAIN_DOCTYPE =
    "^(<!DOCTYPE[\\n\\r\\s]+(" T_NAME ")[\\s\\n\\r]+(SYSTEM[\\s\\n\\r]+(\"[^\"]*\"|'[^']*')|"
    "PUBLIC[\\s\\n\\r]+(\"[-\\s\\r\\na-zA-Z0-9'()+,./:=?;!*#@$_%]*\"|"
    "'[-\\s\\r\\na-zA-Z0-9()+,./:=?;!*#@$_%]*'|)[\\s\\n\\r]+(\"[^\"]*\"|'[^']*'))?[\\s\\n\\r]*"
    "(\\[[\\s\\n\\r]*(<![^>]*(\"[^\"]*\"|'[^']*')?[\\s\\n\\r]*>[\\s\\n\\r]*|"
    "<\\?([^?]*(\\?[^>])?)*\\?>[\\s\\n\\r]*|%\\w+;[\\s\\n\\r]*)*\\])?[\\s\\n\\r]*>)";

struct Pcre {
  pcre2_match_data *md = pcre2_match_data_create(64, NULL);
  pcre2_match_context *mc = pcre2_match_context_create(NULL);
  Pcre() {
    pcre2_set_match_limit(mc, 50000000);
    pcre2_set_depth_limit(mc, 50000000);
  }
  ~Pcre() {
    pcre2_match_data_free(md);
    pcre2_match_context_free(mc);
  }
  // Match length at the start of s, -1 for none, -2 when the limits ran out.
  long at(const pcre2_code *code, const std::string &s, size_t pos) {
    int rc = pcre2_match(code, (PCRE2_SPTR)s.data() + pos, s.size() - pos, 0, 0, md, mc);
    if (rc == PCRE2_ERROR_NOMATCH) return -1;
    if (rc < 0) return -2;
    return (long)pcre2_get_ovector_pointer(md)[1];
  }
};

TEST(Tpxml, DeclarationsMatchAsThePatternDoes) {
  Pcre pcre;
  int err = 0;
  PCRE2_SIZE off = 0;
  pcre2_code *plain = pcre2_compile((PCRE2_SPTR)PLAIN_DOCTYPE, PCRE2_ZERO_TERMINATED,
                                    PCRE2_UTF | PCRE2_DOTALL, &err, &off, NULL);
  ASSERT_NE(plain, nullptr) << "offset " << off;
  Log log;
  KLUX_tpxml *x = make(&log);
  ASSERT_NE(x, nullptr);
  const pcre2_code *const *table = (const pcre2_code *const *)KLUX_tpxml_get_regexs(x);
  // Texts are built from declaration-shaped pieces, then cut and mutated.
  // No piece lets a comment, CDATA section, tag or entity start, so the
  // token loop below needs only the patterns' own order.
  std::mt19937 rng(20240611);
  auto pick = [&](const std::vector<const char *> &v) { return std::string(v[rng() % v.size()]); };
  const std::vector<const char *> ws = {"", " ", " ", "\n", "\t ", "  "};
  const std::vector<const char *> names = {"x", "spurt", "é", "a.b", ":n", "日本", "1x", ""};
  const std::vector<const char *> lits = {"\"s.dtd\"", "'s.dtd'", "\"a>b\"", "'it\"s'", "\"\"",
                                          "\"open", "'a ]> b'"};
  const std::vector<const char *> pubs = {"\"-//A//B\"", "'x y'", "\"it's\"", "\"a<b\"", ""};
  const std::vector<const char *> items = {
      "<!ELEMENT x ANY>", "<!a \"x>y\">", "<!a \"<!b\">", "<!a 'q>' >", "<!a \"]>\">",
      "<!>", "<?p ?>", "<?" "?>", "<?a?" "?>b?>", "<?>?>", "%e;", "%;", "<!a", "x", "\"", ">", "]"};
  const std::vector<const char *> junk = {"x", " ", ">", "]", "[", "\"", "'", "<!", "<?", "?",
                                          "%e;", "é", "SYSTEM", "PUBLIC", "<!DOCTYPE"};
  auto declaration = [&]() {
    std::string d = "<!DOCTYPE" + pick(ws) + pick(names);
    switch (rng() % 4) {
      case 0: d += pick(ws) + "SYSTEM" + pick(ws) + pick(lits); break;
      case 1: d += pick(ws) + "PUBLIC" + pick(ws) + pick(pubs) + pick(ws) + pick(lits); break;
      default: break;
    }
    d += pick(ws);
    if (rng() % 3) {
      d += "[" + pick(ws);
      for (int k = (int)(rng() % 6); k > 0; k--) d += pick(items) + pick(ws);
      if (rng() % 4) d += "]";
    }
    return d + pick(ws) + (rng() % 5 ? ">" : "");
  };
  int matched = 0, plain_matched = 0, skipped = 0;
  for (int iter = 0; iter < 8000; iter++) {
    std::string s;
    for (int k = 1 + (int)(rng() % 3); k > 0; k--) {
      s += declaration();
      for (int j = (int)(rng() % 3); j > 0; j--) s += pick(junk);
    }
    // A few mutations: drop, double or replace one byte (UTF-8 kept valid by
    // touching ASCII bytes only).
    for (int m = (int)(rng() % 3); m > 0 && !s.empty(); m--) {
      size_t at = rng() % s.size();
      if ((unsigned char)s[at] >= 0x80) continue;
      switch (rng() % 3) {
        case 0: s.erase(at, 1); break;
        case 1: s.insert(at, 1, s[at]); break;
        default: s[at] = " >]['\"?"[rng() % 7]; break;
      }
    }
    // Reference events.
    Events want;
    std::string text;
    bool limit = false, other = false;
    for (size_t pos = 0; pos < s.size();) {
      int kind = -1;
      long len = 0;
      for (int k = 0; k <= 13; k++) {
        long l = pcre.at(table[k], s, pos);
        if (l == -2) limit = true;
        if (l >= 0) {
          kind = k;
          len = l;
          break;
        }
      }
      if (!(kind == 3 || kind == 4 || kind == 5 || kind >= 11)) {
        other = true;  // a mutation made a tag: not modelled here
        break;
      }
      if (kind == 5) {
        matched++;
        long p = pcre.at(plain, s, pos);
        if (p >= 0) {
          plain_matched++;
          EXPECT_EQ(p, len) << s.substr(pos);
        }
      }
      if (kind == 3) {
        if (!text.empty()) want.push_back("T:" + text);
        text.clear();
        want.push_back("]");
      } else if (kind >= 11) {
        text.append(s, pos, (size_t)len);
      }
      pos += (size_t)len;
    }
    if (!text.empty()) want.push_back("T:" + text);
    if (limit || other) {
      skipped++;
      continue;
    }
    log = Log();
    KLUX_tpxml_reset(x);
    ASSERT_EQ(KLUX_tpxml_parse(x, s.data(), (int)s.size(), 1), 1);
    ASSERT_EQ(log.done(), want) << s;
  }
  // The samples must exercise matches, including ones with a subset.
  EXPECT_GT(matched, 2000);
  EXPECT_GT(plain_matched, 1500);
  EXPECT_LT(skipped, 200);
  KLUX_tpxml_delete(x);
  pcre2_code_free(plain);
}

// --------------------------------------------------- unterminated constructs

// The large-input cases below take well under a second each; a tokenizer
// that rescans the rest of the input per token would take hours.  The alarm
// turns such a hang into a failure.
class LargeInput : public ::testing::Test {
 protected:
  static void on_alarm(int) {
    const char msg[] = "tpxml: large input not handled in linear time\n";
    ssize_t w = write(2, msg, sizeof msg - 1);
    (void)w;
    _exit(1);
  }
  void SetUp() override {
    signal(SIGALRM, on_alarm);
    alarm(120);
  }
  void TearDown() override { alarm(0); }
};

std::string repeat(const std::string &s, size_t total) {
  std::string r;
  r.reserve(total + s.size());
  while (r.size() < total) r += s;
  return r;
}

const size_t MB = 1 << 20;

TEST_F(LargeInput, UnterminatedConstructsAreText) {
  struct Big {
    const char *what;
    std::string doc;
  };
  // Unterminated constructs in 1 MB; inputs with a construct start at
  // every few bytes in 256 KB (a rescan per token would still cost 10^10
  // steps there).
  const size_t Q = MB / 4;
  const std::vector<Big> docs = {
      {"PI", "<?" + std::string(MB, 'a')},
      {"tag with unterminated value", "<a x='" + repeat("<b c=\"1\" ", MB) + ">"},
      {"tag without >", "<a" + repeat(" x='1'", MB)},
      {"doctype subset", "<!DOCTYPE x [" + repeat("<!e ", MB)},
      {"doctype blanks", "<!DOCTYPE x" + std::string(MB, ' ') + "y>"},
      {"end tag blanks", "</a" + std::string(MB, ' ')},
      {"PI starts", repeat("<?", Q)},
      {"PI starts with a misaligned close", repeat("<?", Q) + "?>"},
      {"tag starts", repeat("<a x='1' ", Q) + ">"},
      {"loose tag blanks", "<a" + repeat(" b  c", Q) + " '>"},
      {"nested doctype starts", repeat("<!DOCTYPE x [", Q) + ">"},
      {"nested doctype starts, text after >", repeat("<!DOCTYPE x [", Q) + ">x"},
      {"doctype declarations with covering literals",
       repeat("<!DOCTYPE x [<!a \"<!b\">", Q) + "x>"},
      {"doctype public blanks", "<!DOCTYPE x PUBLIC" + std::string(MB, ' ') + "x>"},
      {"entity-like", repeat("&abc", Q)},
  };
  for (const Big &b : docs) {
    Events got = parse_once(b.doc);
    // None of them holds a complete token of markup except the very last
    // bytes, so almost all of the input must come back as character data.
    size_t text = 0;
    for (const std::string &e : got)
      if (e.compare(0, 2, "T:") == 0) text += e.size() - 2;
    EXPECT_GE(text + 16, b.doc.size()) << b.what;
  }
}

TEST_F(LargeInput, UnterminatedCommentAndCdata) {
  Log log;
  KLUX_tpxml *x = make(&log);
  ASSERT_NE(x, nullptr);
  std::string body = repeat("a <b> c-- d]] e ", MB);
  KLUX_tpxml_parse(x, ("<!--" + body).data(), -1, 1);
  EXPECT_EQ(log.done(), Events{});
  EXPECT_EQ(x->in_comment, 1);
  KLUX_tpxml_reset(x);

  log = Log();
  std::string doc = "<![CDATA[" + body;
  // Fed in 4 KB pieces, so every pass of the tokenizer sees a new chunk.
  Events got = parse_chunked(x, &log, doc, 4096);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "[");
  EXPECT_EQ(got[1], "T:" + body);
  KLUX_tpxml_delete(x);
}

}  // namespace
