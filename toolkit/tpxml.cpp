// Streaming XML tokenizer: an ordered list of anchored PCRE2 patterns is
// tried at the current position; the first that matches decides the token.
//
// Outside input is handled defensively:
//  - the pending input is validated as UTF-8 before it reaches the matcher;
//    an invalid byte is a token of its own, reported as U+FFFD, and the
//    matcher only ever sees valid text (so PCRE2_NO_UTF_CHECK is safe);
//  - the patterns that can run far ahead (processing instructions, document
//    type declarations, tags) are only tried when the text that must end
//    them exists further on, and the close marks of comments and CDATA
//    sections are looked up once per feed, not once per token, so that an
//    unterminated construct costs time linear in the input;
//  - document type declarations are matched by a tabled matcher that finds
//    the pattern's own match (tpxml_doctype.h), since the pattern's internal
//    subset would be rescanned from every declaration start;
//  - every match runs under a match limit and a heap limit.
#include "toolkit/tpxml.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "toolkit/array.h"
#include "toolkit/dystr.h"
#include "toolkit/dystrarray.h"
#include "toolkit/oswrappers.h"
#include "toolkit/tpxml_doctype.h"
#include "toolkit/voidparray.h"

namespace {

enum {
  TOK_COMMENT_OPEN = 0,
  TOK_COMMENT_CLOSE = 1,
  TOK_CDATA_OPEN = 2,
  TOK_CDATA_CLOSE = 3,
  TOK_PI = 4,
  TOK_DOCTYPE = 5,
  TOK_EMPTY_TAG = 6,
  TOK_END_TAG = 7,
  TOK_START_TAG = 8,
  TOK_LOOSE_TAG = 9,
  TOK_ENTITY = 10,
  TOK_SPACE = 11,
  TOK_TEXT = 12,
  TOK_MARKUP_CHAR = 13,
  TOK_TRIED = 14  // patterns 14-16 are compiled but never tried
};

// Look-ahead kept in the pending input between non-final feeds.
const long LOOKAHEAD = 1024;
// Guards for a single match attempt.
const uint32_t MATCH_LIMIT = 1000000;
const uint32_t HEAP_LIMIT_KIB = 65536;

#define NAME_START                                                                   \
  "[a-zA-Z_:\\x{C0}-\\x{D6}\\x{D8}-\\x{F6}\\x{F8}-\\x{2FF}\\x{370}-\\x{37D}"          \
  "\\x{37F}-\\x{1FFF}\\x{200C}-\\x{200D}\\x{2070}-\\x{218F}\\x{2C00}-\\x{2FEF}"       \
  "\\x{3001}-\\x{D7FF}\\x{F900}-\\x{FDCF}\\x{FDF0}-\\x{FFFD}\\x{10000}-\\x{EFFFF}]"
#define NAME_CHAR                                                                    \
  "[-a-zA-Z0-9._:\\x{C0}-\\x{D6}\\x{D8}-\\x{F6}\\x{F8}-\\x{2FF}\\x{370}-\\x{37D}"     \
  "\\x{37F}-\\x{1FFF}\\x{200C}-\\x{200D}\\x{2070}-\\x{218F}\\x{2C00}-\\x{2FEF}"       \
  "\\x{3001}-\\x{D7FF}\\x{F900}-\\x{FDCF}\\x{FDF0}-\\x{FFFD}\\x{10000}-\\x{EFFFF}]"
#define NAME NAME_START NAME_CHAR "*"

// A processing instruction: "<?", then characters where every "?" takes the
// character after it unless that is ">", then "?>".  Each "?" is either
// paired or the start of the close mark, so the body has exactly one way to
// match and the possessive form gives the same matches as the plain nested
// repetition, without its exponential backtracking.
#define PI_BODY "<\\?(?:[^?]++|\\?[^>])*+\\?>"

#define ASCII_ID "[a-zA-Z_][-a-zA-Z0-9_]*"
#define WS "[\\n\\r\\s]"

const char *const PATTERNS[KLUX_TPXML_NO_REGEXS] = {
    /* 0 */ "^(<!--)",
    /* 1 */ "^(-->)",
    /* 2 */ "^(<!\\[CDATA\\[)",
    /* 3 */ "^(\\]\\]>)",
    /* 4 */ "^(" PI_BODY ")",
    // 5: the blank after the root name belongs to the external identifier,
    // so "<!DOCTYPE spurt>" is a declaration too; the blank run before the
    // internal subset is possessive (the subset starts with "[").
    /* 5 */
    "^(<!DOCTYPE[\\n\\r\\s]+(" NAME ")([\\s\\n\\r]+(SYSTEM[\\s\\n\\r]+(\"[^\"]*\"|'[^']*')|"
    "PUBLIC[\\s\\n\\r]+(\"[-\\s\\r\\na-zA-Z0-9'()+,./:=?;!*#@$_%]*\"|"
    "'[-\\s\\r\\na-zA-Z0-9()+,./:=?;!*#@$_%]*'|)[\\s\\n\\r]+(\"[^\"]*\"|'[^']*')))?"
    "[\\s\\n\\r]*+(\\[[\\s\\n\\r]*(<![^>]*(\"[^\"]*\"|'[^']*')?[\\s\\n\\r]*>[\\s\\n\\r]*|"
    PI_BODY "[\\s\\n\\r]*|%\\w+;[\\s\\n\\r]*)*\\])?[\\s\\n\\r]*>)",
    /* 6 */
    "(^<" NAME "(\\s+" NAME "[\\n\\r\\s]*=[\\n\\r\\s]*[\\\"][^\\\"]*[\\\"]|\\s+" NAME
    "[\\n\\r\\s]*=[\\n\\r\\s]*[\\'][^\\']*[\\'])*[\\n\\r\\s]*/\\s*>)",
    /* 7 */ "(^</" NAME "[\\n\\r\\s]*>)",
    /* 8 */
    "(^<" NAME "([\\n\\r\\s]+" NAME "[\\n\\r\\s]*=[\\n\\r\\s]*[\\\"][^\\\"]*[\\\"]|[\\n\\r\\s]+" NAME
    "[\\n\\r\\s]*=[\\n\\r\\s]*[\\'][^\\']*[\\'])*[\\n\\r\\s]*>)",
    // 9: each attribute (name, then optionally "=" and a quoted or unquoted
    // value) has one way to match, so every attribute is atomic; the plain
    // form backtracks exponentially over the blanks between bare names.
    /* 9 */
    "(^<" ASCII_ID "(?>" WS "+" ASCII_ID "(?>" WS "*=(?>" WS "*[\\'\\\"][^\\'\\\"]*[\\'\\\"]|"
    "[^\\n\\r\\s\\'\\\">]*))?)*+" WS "*>)",
    /* 10 */ "^&(\\#?\\w+);",
    /* 11 */ "(^[\\h\\v]+)",
    /* 12 */ "(^[^\\h\\v<>&\\]-]+)",
    /* 13 */ "^([<>&\\]-])",
    /* 14 */ "^([\\v]+)",
    /* 15 */ "^([\\h]+)",
    /* 16 */ "^([-+=/@])",
};

// The pattern table handed out by KLUX_tpxml_get_regexs is the first member
// of this block; the per-pattern match data and the match context that
// carries the limits live behind it.
struct Regexs {
  void *table[KLUX_TPXML_NO_REGEXS + 1];
  pcre2_match_data *md[KLUX_TPXML_NO_REGEXS];
  pcre2_match_context *mctx;
  int busy;  // a feed is running (handlers must not feed or reset)
};

Regexs *regexs_of(KLUX_tpxml *x) {
  return (x && x->owns_regexs && x->regexs) ? (Regexs *)(void *)x->regexs : NULL;
}

void free_regexs(Regexs *r) {
  if (r == NULL) return;
  for (int i = 0; i < KLUX_TPXML_NO_REGEXS; i++) {
    pcre2_code_free((pcre2_code *)r->table[i]);
    pcre2_match_data_free(r->md[i]);
  }
  pcre2_match_context_free(r->mctx);
  KLUX_free(r);
}

inline bool is_blank(unsigned char c) {
  // The blanks of the patterns' \s: space, TAB, LF, VT, FF, CR.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Number of UTF-8 characters in n bytes (lead bytes only).
long count_chars(const unsigned char *p, long n) {
  long c = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    // Continuation bytes have bit 7 set and bit 6 clear.
    uint64_t cont = w & ~(w << 1) & 0x8080808080808080ULL;
    c += 8 - __builtin_popcountll(cont);
  }
  for (; i < n; i++) c += (p[i] & 0xC0) != 0x80;
  return c;
}

// Longest prefix of s[0..n) that ends on a character boundary and is at most
// max bytes long (s is valid UTF-8).
int cut_utf8(const char *s, int n, int max) {
  if (n <= max) return n;
  int k = max;
  while (k > 0 && ((unsigned char)s[k] & 0xC0) == 0x80) k--;
  return k;
}

// Length of the valid UTF-8 prefix of d[pos..n).  *tail is set when the
// prefix ends at a sequence that is well-formed so far but cut off by n.
long valid_prefix(const unsigned char *d, long pos, long n, bool *tail) {
  *tail = false;
  long i = pos;
  while (i < n) {
    unsigned c = d[i];
    if (c < 0x80) {
      i++;
      // Runs of ASCII eight bytes at a time.
      while (i + 8 <= n) {
        uint64_t w;
        memcpy(&w, d + i, 8);
        if (w & 0x8080808080808080ULL) break;
        i += 8;
      }
      continue;
    }
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c == 0xE0) {
      need = 2;
      lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      need = 2;
    } else if (c == 0xED) {
      need = 2;
      hi = 0x9F;
    } else if (c == 0xF0) {
      need = 3;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      need = 3;
    } else if (c == 0xF4) {
      need = 3;
      hi = 0x8F;
    } else {
      break;
    }
    bool ok = true;
    for (int k = 1; k <= need; k++) {
      if (i + k >= n) {
        *tail = true;
        return i - pos;
      }
      unsigned cc = d[i + k];
      unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (cc < l || cc > h) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    i += need + 1;
  }
  return i - pos;
}

// Forward search with memory: queries come with non-decreasing positions,
// so the answer for one query serves the following ones until they pass it.
// Every byte of the input is examined O(1) times per feed.
struct MarkCursor {
  const unsigned char *d = nullptr;
  long n = 0;
  const char *mark = nullptr;
  long mlen = 0;
  long from = -1;   // position of the last query that scanned
  long found = -1;  // first occurrence at or after from, or n for none

  // First position q >= pos with the mark at q..q+mlen within the data,
  // or -1.
  long next(long pos) {
    if (from < 0 || pos < from || pos > found) {
      from = pos;
      found = n;
      if (pos < n) {
        const void *q = memmem(d + pos, (size_t)(n - pos), mark, (size_t)mlen);
        if (q) found = (const unsigned char *)q - d;
      }
    }
    return found < n ? found : -1;
  }
};

// Close marks of processing instructions: the first "?" run of odd length
// followed by ">" (see PI_BODY), found from a position that does not lie
// inside a "?" run.  Answers the end of the match (after ">"), or -1.
struct PiCursor {
  const unsigned char *d = nullptr;
  long n = 0;
  long from = -1;
  long run_start = -1;  // start of the "?" run of the answer
  long end = -1;        // answer, or n for none

  long next(long pos) {
    if (from < 0 || pos < from || pos > run_start) {
      from = pos;
      end = n;
      run_start = n;
      long i = pos;
      while (i < n) {
        const void *q = memchr(d + i, '?', (size_t)(n - i));
        if (!q) break;
        long r = (const unsigned char *)q - d;
        i = r;
        while (i < n && d[i] == '?') i++;
        if (((i - r) & 1) && i < n && d[i] == '>') {
          run_start = r;
          end = i + 1;
          break;
        }
      }
    }
    return end < n + 1 && run_start < n ? end : -1;
  }
};

// Match data for one feed: the tokenizer's own, or temporary ones when the
// pattern table came from elsewhere.
struct Matcher {
  pcre2_code *code[KLUX_TPXML_NO_REGEXS] = {};
  pcre2_match_data *md[KLUX_TPXML_NO_REGEXS] = {};
  pcre2_match_context *mctx = nullptr;
  bool temporary = false;

  bool init(KLUX_tpxml *x) {
    Regexs *r = regexs_of(x);
    for (int i = 0; i < KLUX_TPXML_NO_REGEXS; i++) code[i] = (pcre2_code *)x->regexs[i];
    if (r) {
      for (int i = 0; i < KLUX_TPXML_NO_REGEXS; i++) md[i] = r->md[i];
      mctx = r->mctx;
      return true;
    }
    temporary = true;
    for (int i = 0; i <= TOK_MARKUP_CHAR; i++) {
      if (code[i] == nullptr) return false;
      md[i] = pcre2_match_data_create_from_pattern(code[i], NULL);
      if (md[i] == nullptr) return false;
    }
    return true;
  }
  ~Matcher() {
    if (!temporary) return;
    for (int i = 0; i < KLUX_TPXML_NO_REGEXS; i++) pcre2_match_data_free(md[i]);
  }
};

const char *const REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD for an invalid byte
const char *EMPTY_ATTRS[1] = {NULL};

int32_t add_clamped(int32_t total, long add) {
  long long v = (long long)total + add;
  return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

// Reports a start tag's name and attributes (kinds 6 and 8) or an end tag's
// name (kind 7).
void report_tag(KLUX_tpxml *x, int kind, const char *t, long tlen) {
  long i = 1;
  if (i < tlen && t[i] == '/') i++;
  long ns = i;
  while (i < tlen && !is_blank((unsigned char)t[i]) && t[i] != '/' && t[i] != '>') i++;
  int nl = cut_utf8(t + ns, (int)(i - ns), KLUX_TPXML_MAX_NAME);
  KLUX_dystr_replace(x->tagname, t + ns, nl);
  const char *name = KLUX_dystr_cstr(x->tagname);

  if (kind == TOK_EMPTY_TAG || kind == TOK_START_TAG) {
    const char **attrs = EMPTY_ATTRS;
    KLUX_voidparray_clear(x->attrs);
    KLUX_dystrarray_clear(x->attrnames, 0);
    KLUX_dystrarray_clear(x->attrvalues, 0);
    // Store every string first; the list of pointers is built afterwards,
    // when the stores no longer move.
    const char *p = t + i;
    int rem = (int)(tlen - i);
    int count = 0;
    const char *an, *av;
    int anl, avl;
    const char *q;
    while ((q = KLUX_get_keyval(p, rem, &an, &anl, &av, &avl)) != NULL) {
      anl = cut_utf8(an, anl, KLUX_TPXML_MAX_NAME);
      avl = cut_utf8(av, avl, KLUX_TPXML_MAX_VALUE);
      if (!KLUX_dystrarray_add(x->attrnames, an, anl)) break;
      if (!KLUX_dystrarray_add(x->attrvalues, av, avl)) {
        KLUX_dystrarray_remove(x->attrnames, count);
        break;
      }
      count++;
      rem -= (int)(q - p);
      p = q;
    }
    if (KLUX_voidparray_extend(x->attrs, 2 * count + 1)) {
      char *n = KLUX_dystrarray_idx(x->attrnames, 0);
      char *v = KLUX_dystrarray_idx(x->attrvalues, 0);
      for (int k = 0; k < count && n && v; k++) {
        KLUX_voidparray_add(x->attrs, n);
        KLUX_voidparray_add(x->attrs, v);
        n = KLUX_dystrarray_next(x->attrnames, n);
        v = KLUX_dystrarray_next(x->attrvalues, v);
      }
      KLUX_voidparray_add(x->attrs, NULL);
      attrs = (const char **)(void *)x->attrs->data;
    }
    if (x->start) x->start(x->user, name, attrs);
  }
  if (kind == TOK_EMPTY_TAG || kind == TOK_END_TAG) {
    if (x->end) x->end(x->user, name);
  }
}

// Tokenises the pending input; limit -1 takes everything (final feed), a
// positive limit stops once that many bytes are taken (a token that starts
// before it is taken whole).  Returns the bytes taken.
long tokenize(KLUX_tpxml *x, long limit) {
  Matcher m;
  if (!m.init(x)) return 0;
  const unsigned char *d = (const unsigned char *)KLUX_dystr_cstr(x->pending);
  const long n = KLUX_dystr_sz(x->pending);
  const bool final = limit < 0;

  MarkCursor gt{d, n, ">", 1};
  MarkCursor comment_close{d, n, "-->", 3};
  MarkCursor cdata_close{d, n, "]]>", 3};
  PiCursor pi{d, n};

  long pos = 0, consumed = 0;
  bool tail = false;
  long seg_lo = 0, seg_end = valid_prefix(d, 0, n, &tail);
  // Declarations are matched over the current stretch of valid text.
  tpxml_doctype::Matcher doctype;
  long doctype_lo = -1, doctype_hi = -1;

  for (;;) {
    if (pos > seg_end) {
      seg_lo = pos;
      seg_end = pos + valid_prefix(d, pos, n, &tail);
    }
    long tlen;
    if (pos == seg_end && pos < n) {
      // A sequence cut off by the end of a non-final feed waits for the
      // rest; anything else that is not UTF-8 is one byte of U+FFFD.
      if (tail && !final) break;
      tlen = 1;
      if (!x->in_comment && x->chars) x->chars(x->user, REPLACEMENT, 3);
      seg_lo = pos + 1;
      seg_end = pos + 1 + valid_prefix(d, pos + 1, n, &tail);
    } else {
      const char *r = (const char *)d + pos;
      const long sub = seg_end - pos;  // valid text the matcher may see
      long close = -1;
      if (x->in_cdata) close = cdata_close.next(pos);
      else if (x->in_comment) close = comment_close.next(pos);

      if (close > pos && (x->in_cdata || x->in_comment)) {
        // Everything up to the close mark is one token.
        tlen = close - pos;
        if (x->in_cdata) {
          if (tlen > sub) tlen = sub;
          if (x->chars) x->chars(x->user, r, (int)tlen);
        }
      } else {
        int kind = -1;
        long mlen = 0;
        unsigned char c0 = sub > 0 ? (unsigned char)r[0] : 0;
        for (int k = 0; k <= TOK_MARKUP_CHAR && sub > 0; k++) {
          // Cheap exact pre-checks: the first byte every pattern needs, and
          // for the far-reaching ones the text that must end their match.
          if (k <= TOK_LOOSE_TAG && k != TOK_COMMENT_CLOSE && k != TOK_CDATA_CLOSE && c0 != '<')
            continue;
          if (k == TOK_COMMENT_CLOSE && c0 != '-') continue;
          if (k == TOK_CDATA_CLOSE && c0 != ']') continue;
          if (k == TOK_ENTITY && c0 != '&') continue;
          if (k == TOK_PI) {
            if (sub < 2 || r[1] != '?') continue;
            long q = pos + 1;
            while (q < seg_end && d[q] == '?') q++;
            long run = q - (pos + 1);
            bool first_run_closes = q < seg_end && d[q] == '>' && (run & 1) == 0;
            if (!first_run_closes) {
              long e = pi.next(q);
              if (e < 0 || e > seg_end) continue;
            }
          }
          if (k >= TOK_DOCTYPE && k <= TOK_LOOSE_TAG) {
            long g = gt.next(pos);
            if (g < 0 || g >= seg_end) continue;
          }
          if (k == TOK_DOCTYPE && !m.temporary) {
            if (doctype_lo != seg_lo || doctype_hi != seg_end) {
              doctype.reset(d, seg_lo, seg_end);
              doctype_lo = seg_lo;
              doctype_hi = seg_end;
            }
            long dl = doctype.match(pos);
            if (dl >= 0) {
              kind = k;
              mlen = dl;
              break;
            }
            if (dl == -1) continue;
            // Out of memory for the tables: the pattern itself, under the
            // match limit.
          }
          uint32_t opts = PCRE2_NO_UTF_CHECK;
          int rc = pcre2_match(m.code[k], (PCRE2_SPTR)r, (PCRE2_SIZE)sub, 0, opts, m.md[k], m.mctx);
          if (rc >= 0) {
            PCRE2_SIZE *ov = pcre2_get_ovector_pointer(m.md[k]);
            kind = k;
            mlen = (long)ov[1];
            break;
          }
        }
        tlen = mlen;
        if (x->in_cdata && kind != TOK_CDATA_CLOSE) {
          if (x->chars) x->chars(x->user, r, (int)tlen);
        } else if (x->in_comment) {
          if (kind == TOK_COMMENT_CLOSE) x->in_comment = 0;
        } else {
          switch (kind) {
            case TOK_COMMENT_OPEN:
              x->in_comment = 1;
              break;
            case TOK_CDATA_OPEN:
              x->in_cdata = 1;
              if (x->cdata_start) x->cdata_start(x->user);
              break;
            case TOK_CDATA_CLOSE:
              x->in_cdata = 0;
              if (x->cdata_end) x->cdata_end(x->user);
              break;
            case TOK_EMPTY_TAG:
            case TOK_END_TAG:
            case TOK_START_TAG:
              report_tag(x, kind, r, tlen);
              break;
            case TOK_ENTITY:
              if (x->entity) x->entity(x->user, r, (int)tlen);
              break;
            case TOK_SPACE:
            case TOK_TEXT:
            case TOK_MARKUP_CHAR:
            case -1:
              if (x->chars) x->chars(x->user, r, (int)tlen);
              break;
            default:  // comment close outside a comment, PI, DOCTYPE, loose tag
              break;
          }
        }
      }
    }
    x->bytes_consumed = add_clamped(x->bytes_consumed, tlen);
    x->chars_consumed = add_clamped(x->chars_consumed, count_chars(d + pos, tlen));
    consumed += tlen;
    pos += tlen;
    if (n - pos <= 0 || (limit > 0 && consumed >= limit) || tlen == 0) break;
  }
  return consumed;
}

}  // namespace

extern "C" {

KLUX_tpxml *KLUX_tpxml_new(void) {
  KLUX_tpxml *x = (KLUX_tpxml *)KLUX_calloc(sizeof(KLUX_tpxml), 1);
  if (x == NULL) return NULL;
  x->tagname = KLUX_dystr_newcustom(NULL, KLUX_TPXML_MAX_NAME, 32, 256);
  x->attrs = KLUX_voidparray_newcustom(10, 8, 64);
  x->attrnames = KLUX_dystrarray_newcustom(0, 320, 32, 32, 320);
  x->attrvalues = KLUX_dystrarray_newcustom(0, 5120, 512, 512, 5120);
  x->pending = KLUX_dystr_newcustom(NULL, 4096, 4096, 8192);
  if (!x->tagname || !x->attrs || !x->attrnames || !x->attrvalues || !x->pending ||
      !KLUX_tpxml_setup_regex(x)) {
    KLUX_tpxml_delete(x);
    return NULL;
  }
  return x;
}

void KLUX_tpxml_delete(KLUX_tpxml *x) {
  if (x == NULL) return;
  if (x->owns_regexs) free_regexs((Regexs *)(void *)x->regexs);
  else KLUX_free(x->regexs);
  if (x->tagname) KLUX_dystr_delete(x->tagname);
  if (x->attrs) KLUX_voidparray_delete(x->attrs);
  KLUX_dystrarray_delete(x->attrnames);
  KLUX_dystrarray_delete(x->attrvalues);
  if (x->pending) KLUX_dystr_delete(x->pending);
  KLUX_free(x);
}

int KLUX_tpxml_setup_regex(KLUX_tpxml *x) {
  if (x == NULL) return 0;
  Regexs *old = regexs_of(x);
  if (old && old->busy) return 0;
  Regexs *r = (Regexs *)KLUX_calloc(sizeof(Regexs), 1);
  if (r == NULL) return 0;
  bool ok = true;
  for (int i = 0; i < KLUX_TPXML_NO_REGEXS && ok; i++) {
    uint32_t opts = PCRE2_UTF;
    if (i == TOK_DOCTYPE) opts |= PCRE2_DOTALL;
    int err = 0;
    PCRE2_SIZE erroff = 0;
    pcre2_code *code =
        pcre2_compile((PCRE2_SPTR)PATTERNS[i], PCRE2_ZERO_TERMINATED, opts, &err, &erroff, NULL);
    if (code == NULL) {
      PCRE2_UCHAR msg[256];
      pcre2_get_error_message(err, msg, sizeof msg);
      fprintf(stderr, "tpxml: pattern %d does not compile at offset %d: %s\n", i, (int)erroff,
              (const char *)msg);
      ok = false;
      break;
    }
    r->table[i] = code;
    r->md[i] = pcre2_match_data_create_from_pattern(code, NULL);
    if (r->md[i] == NULL) ok = false;
  }
  if (ok) {
    r->mctx = pcre2_match_context_create(NULL);
    ok = r->mctx != NULL;
    if (ok) {
      pcre2_set_match_limit(r->mctx, MATCH_LIMIT);
      pcre2_set_heap_limit(r->mctx, HEAP_LIMIT_KIB);
    }
  }
  if (!ok) {
    free_regexs(r);
    return 0;
  }
  if (x->owns_regexs) free_regexs(old);
  else KLUX_free(x->regexs);
  x->regexs = r->table;
  x->owns_regexs = 1;
  return 1;
}

void KLUX_tpxml_set_userdata(KLUX_tpxml *x, void *user) {
  if (x) x->user = user;
}

void KLUX_tpxml_set_element_handler(KLUX_tpxml *x, KLUX_tpxml_start_handler start,
                                    KLUX_tpxml_end_handler end) {
  if (x == NULL) return;
  x->start = start;
  x->end = end;
}

void KLUX_tpxml_set_character_data_handler(KLUX_tpxml *x, KLUX_tpxml_chars_handler chars) {
  if (x) x->chars = chars;
}

void KLUX_tpxml_set_entity_handler(KLUX_tpxml *x, KLUX_tpxml_entity_handler entity) {
  if (x) x->entity = entity;
}

void KLUX_tpxml_set_cdata_section_handler(KLUX_tpxml *x, KLUX_tpxml_cdata_handler start,
                                          KLUX_tpxml_cdata_handler end) {
  if (x == NULL) return;
  x->cdata_start = start;
  x->cdata_end = end;
}

int KLUX_tpxml_parse(KLUX_tpxml *x, const char *buf, int len, int final) {
  if (x == NULL || x->regexs == NULL || x->pending == NULL) return 0;
  Regexs *r = regexs_of(x);
  if (r && r->busy) return 0;  // called from a handler of this tokenizer
  if (buf == NULL) len = 0;
  else if (len < 0) len = (int)strnlen(buf, INT_MAX);
  if (len > 0 && !KLUX_dystr_append(x->pending, buf, len)) return 0;
  if (r) r->busy = 1;
  if (final) {
    tokenize(x, -1);
    KLUX_dystr_clear(x->pending);
  } else {
    long size = KLUX_dystr_sz(x->pending);
    if (size > LOOKAHEAD) {
      long taken = tokenize(x, size - LOOKAHEAD);
      if (taken > 0) KLUX_dystr_delete_upto(x->pending, (int)taken);
    }
  }
  if (r) r->busy = 0;
  return 1;
}

void KLUX_tpxml_reset(KLUX_tpxml *x) {
  if (x == NULL) return;
  Regexs *r = regexs_of(x);
  if (r && r->busy) return;
  if (x->pending) KLUX_dystr_clear(x->pending);
  x->bytes_consumed = 0;
  x->chars_consumed = 0;
  // A comment or CDATA section left open by one text must not swallow the
  // next one.
  x->in_comment = 0;
  x->in_cdata = 0;
}

const char *KLUX_get_keyval(const char *s, int len, const char **name, int *nlen,
                            const char **value, int *vlen) {
  if (s == NULL || len <= 0) return NULL;
  int i = 0;
  while (i < len && s[i] != 0 && is_blank((unsigned char)s[i])) i++;
  int ns = i;
  int eq = i;
  while (eq < len && s[eq] != 0 && s[eq] != '=') eq++;
  if (eq >= len || s[eq] != '=') return NULL;
  int ne = ns;
  while (ne < eq && !is_blank((unsigned char)s[ne])) ne++;
  int j = eq + 1;
  while (j < len && s[j] != 0 && is_blank((unsigned char)s[j])) j++;
  if (j >= len || (s[j] != '"' && s[j] != '\'')) return NULL;
  char quote = s[j];
  int k = j + 1;
  while (k < len && s[k] != 0 && s[k] != quote) k++;
  if (k >= len || s[k] != quote) return NULL;
  if (name) *name = s + ns;
  if (nlen) *nlen = ne - ns;
  if (value) *value = s + j + 1;
  if (vlen) *vlen = k - (j + 1);
  return s + k + 1;
}

void **KLUX_tpxml_get_regexs(KLUX_tpxml *x) {
  return x ? x->regexs : NULL;
}

int KLUX_tpxml_get_no_compiled_regexs(KLUX_tpxml *x) {
  if (x == NULL || x->regexs == NULL) return 0;
  int n = 0;
  while (n < KLUX_TPXML_NO_REGEXS && x->regexs[n] != NULL) n++;
  return n;
}

// The exported form of a compiled pattern is PCRE2's serialised form.
static uint8_t *serialise(KLUX_tpxml *x, int i, PCRE2_SIZE *size) {
  if (i < 0 || i >= KLUX_tpxml_get_no_compiled_regexs(x)) return NULL;
  const pcre2_code *code = (const pcre2_code *)x->regexs[i];
  uint8_t *bytes = NULL;
  if (pcre2_serialize_encode(&code, 1, &bytes, size, NULL) < 0) return NULL;
  return bytes;
}

int KLUX_tpxml_get_compiled_regex_sz(KLUX_tpxml *x, int i) {
  PCRE2_SIZE size = 0;
  uint8_t *bytes = serialise(x, i, &size);
  if (bytes == NULL) return 0;
  pcre2_serialize_free(bytes);
  return size > INT_MAX ? 0 : (int)size;
}

void KLUX_tpxml_get_compiled_regex(KLUX_tpxml *x, int i, void *dest) {
  if (dest == NULL) return;
  PCRE2_SIZE size = 0;
  uint8_t *bytes = serialise(x, i, &size);
  if (bytes == NULL) return;
  memcpy(dest, bytes, size);
  pcre2_serialize_free(bytes);
}

static void test_chars(void *, const char *text, int len) {
  fputs("DATA[", stdout);
  fwrite(text, 1, (size_t)len, stdout);
  fputs("]\n", stdout);
}

static void test_start(void *, const char *name, const char **attrs) {
  printf("TAGOPEN:%s\n", name);
  for (int i = 0; attrs && attrs[i] && attrs[i + 1]; i += 2) {
    printf("KEY:%s\n", attrs[i]);
    printf("VAL:'%s'\n", attrs[i + 1]);
  }
}

static void test_end(void *, const char *name) {
  printf("TAGCLOSE:%s\n", name);
}

int KLUX_tpxml_test(const char *path, int chunk) {
  if (chunk <= 0) chunk = 4096;
  FILE *f = path ? fopen(path, "rb") : NULL;
  if (f == NULL) {
    printf("Can't find input file exiting : %s\n", path ? path : "(null)");
    return 0;
  }
  KLUX_tpxml *x = KLUX_tpxml_new();
  char *buf = (char *)KLUX_malloc((size_t)chunk + 1);
  if (x == NULL || buf == NULL) {
    KLUX_tpxml_delete(x);
    KLUX_free(buf);
    fclose(f);
    return 0;
  }
  KLUX_tpxml_set_character_data_handler(x, test_chars);
  KLUX_tpxml_set_element_handler(x, test_start, test_end);
  for (;;) {
    memset(buf, 0, (size_t)chunk + 1);
    size_t got = fread(buf, 1, (size_t)chunk, f);
    if (got == (size_t)chunk) {
      KLUX_tpxml_parse(x, buf, (int)got, 0);
    } else {
      KLUX_tpxml_parse(x, buf, (int)got, 1);
      break;
    }
  }
  KLUX_tpxml_delete(x);
  KLUX_free(buf);
  fclose(f);
  return 1;
}

}  // extern "C"
