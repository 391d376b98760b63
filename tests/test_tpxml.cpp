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
