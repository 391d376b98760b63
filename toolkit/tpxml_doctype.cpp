// Linear-time matcher for the document type declaration pattern:
//
//   <!DOCTYPE WS+ NAME (WS+ (SYSTEM WS+ LIT | PUBLIC WS+ (PUBID |) WS+ LIT))?
//   WS*+ (\[ WS* (DECL | PI WS* | %\w+; WS*)* \])? WS* >
//
// with LIT = "[^"]*" | '[^']*', DECL = <![^>]* LIT? WS* > WS*, WS the
// blanks of \s (space, TAB, LF, VT, FF, CR) and PI a processing
// instruction.  Everything before the subset has a single way to match, so
// it is read directly.  The subset loop is where a backtracking engine
// spends its time: a declaration "<!...>" may end at its first ">" or, when
// a literal inside it covers that ">", further on, and every declaration
// start re-runs the loop over the same text.  The loop's result from a
// position (first end in backtracking order, or none) does not depend on
// how the position was reached, so it is tabled once per position.
#include "toolkit/tpxml_doctype.h"

#include <string.h>

#include "toolkit/oswrappers.h"

namespace tpxml_doctype {

namespace {

inline bool is_ws(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_word(unsigned c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Code point at d[i] (valid UTF-8 before hi) and its byte length.
unsigned decode(const unsigned char *d, long i, long hi, int *len) {
  unsigned c = d[i];
  int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + n > hi) {
    *len = 1;
    return 0xFFFFFFFFu;
  }
  unsigned cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < n; k++) cp = (cp << 6) | (d[i + k] & 0x3F);
  *len = n;
  return cp;
}

bool name_start(unsigned c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool name_char(unsigned c) {
  return name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// Characters of a public identifier literal (the single-quoted form takes
// no "'").
bool public_char(unsigned c, unsigned quote) {
  if (c == '\'') return quote == '"';
  return is_ws(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != 0 && strchr("-()+,./:=?;!*#@$_%", (int)c) != NULL);
}

enum { T_BLANK, T_GT, T_NQ, T_PI, T_LOOP, T_COUNT };

}  // namespace

Matcher::~Matcher() { KLUX_free(tab_); }

void Matcher::reset(const unsigned char *d, long lo, long hi) {
  d_ = d;
  lo_ = lo;
  hi_ = hi;
  done_ = hi + 1;  // nothing tabled yet
  m_gt_ = -2;
}

long Matcher::skip_ws(long i) const {
  while (i < hi_ && is_ws(d_[i])) i++;
  return i;
}

// End of a literal opened by the quote at k, or -1.
long Matcher::literal_end(long k) const {
  if (k >= hi_ || (d_[k] != '"' && d_[k] != '\'')) return -1;
  const void *q = memchr(d_ + k + 1, d_[k], (size_t)(hi_ - k - 1));
  return q ? (const unsigned char *)q - d_ + 1 : -1;
}

long Matcher::public_id_end(long k) const {
  if (k >= hi_ || (d_[k] != '"' && d_[k] != '\'')) return -1;
  unsigned quote = d_[k];
  long i = k + 1;
  while (i < hi_ && public_char(d_[i], quote)) i++;
  return i < hi_ && d_[i] == quote ? i + 1 : -1;
}

// Fills the tables from the right down to position q.
bool Matcher::ensure(long q) {
  if (q >= done_) return true;
  long size = hi_ - lo_ + 1;
  if (tab_ == NULL || cap_ < size) {
    KLUX_free(tab_);
    tab_ = (int32_t *)KLUX_calloc(sizeof(int32_t), (size_t)size * T_COUNT);
    cap_ = tab_ ? size : 0;
    if (tab_ == NULL) return false;
  }
  int32_t *blank = tab_, *gt = tab_ + cap_, *nq = tab_ + 2 * cap_, *pi = tab_ + 3 * cap_,
          *loop = tab_ + 4 * cap_;
#define AT(t, i) t[(i)-lo_]
  if (done_ > hi_) {
    AT(blank, hi_) = (int32_t)hi_;
    AT(gt, hi_) = -1;
    AT(nq, hi_) = -1;
    AT(pi, hi_) = -1;
    AT(loop, hi_) = -1;
    sweep_lastgt_ = sweep_lastdq_ = sweep_lastsq_ = -1;
    sweep_qrun_ = 0;
    done_ = hi_;
  }
  for (long i = done_ - 1; i >= q; i--) {
    unsigned c = d_[i];
    AT(blank, i) = is_ws(c) ? AT(blank, i + 1) : (int32_t)i;
    if (c == '>') sweep_lastgt_ = i;
    AT(gt, i) = (int32_t)sweep_lastgt_;
    AT(nq, i) = (int32_t)(c == '"' ? sweep_lastdq_ : c == '\'' ? sweep_lastsq_ : -1);
    if (c == '"') sweep_lastdq_ = i;
    if (c == '\'') sweep_lastsq_ = i;
    // End of a processing-instruction body read from i: every "?" takes the
    // character after it unless that is ">", so a run of "?" closes the body
    // when it has odd length and ">" follows.
    if (c == '?') {
      sweep_qrun_++;
      long j = i + sweep_qrun_;  // the run of "?" read from i ends at j
      if ((sweep_qrun_ & 1) && j < hi_ && d_[j] == '>') AT(pi, i) = (int32_t)(j + 1);
      else AT(pi, i) = AT(pi, j);
    } else {
      sweep_qrun_ = 0;
      AT(pi, i) = AT(pi, i + 1);
    }
    // The subset loop (and what follows it) from position i.
    long res = -1;
    if (c == ']') {
      long v = AT(blank, i + 1);
      if (v < hi_ && d_[v] == '>') res = v + 1;
    } else if (c == '%') {
      long j = i + 1;
      while (j < hi_ && is_word(d_[j])) j++;
      if (j > i + 1 && j < hi_ && d_[j] == ';') res = AT(loop, AT(blank, j + 1));
    } else if (c == '<' && i + 1 < hi_ && d_[i + 1] == '?') {
      long e = i + 2 <= hi_ ? AT(pi, i + 2) : -1;
      if (e >= 0) res = AT(loop, AT(blank, e));
    } else if (c == '<' && i + 1 < hi_ && d_[i + 1] == '!') {
      long g = i + 2 <= hi_ ? AT(gt, i + 2) : -1;
      if (g >= 0) {
        // First the declaration that ends at the first ">".
        res = AT(loop, AT(blank, g + 1));
        if (res < 0) {
          // Then, from the right, a literal that starts at i + 2 or later,
          // before that ">", and covers it.  The first success from the
          // right depends only on g; the scan resumes where the last query
          // for the same g stopped (positions below i are not tabled yet).
          if (m_gt_ != g) {
            m_gt_ = g;
            m_t_ = -1;
            m_val_ = -1;
            m_scan_ = g;
          }
          for (long t = m_scan_ - 1; m_t_ < 0 && t >= i + 2; t--) {
            m_scan_ = t;
            if (d_[t] != '"' && d_[t] != '\'') continue;
            long u = AT(nq, t);
            if (u < g) continue;  // closes before g: same end as above
            long v = AT(blank, u + 1);
            if (v >= hi_ || d_[v] != '>') continue;
            long r = AT(loop, AT(blank, v + 1));
            if (r >= 0) {
              m_t_ = t;
              m_val_ = r;
            }
          }
          if (m_t_ >= i + 2) res = m_val_;
        }
      }
    }
    AT(loop, i) = (int32_t)res;
  }
#undef AT
  done_ = q;
  return true;
}

// The subset loop and the rest of the declaration from q (after "[" and its
// blanks): the end of the match, -1 for none, -2 without memory.
long Matcher::subset_end(long q) {
  if (q >= hi_) return -1;
  if (!ensure(q)) return -2;
  return tab_[4 * cap_ + (q - lo_)];
}

// After the external identifier (or the name): blanks, the optional subset,
// blanks and ">".
long Matcher::rest(long e) {
  long f = skip_ws(e);
  if (f >= hi_) return -1;
  if (d_[f] == '[') return subset_end(skip_ws(f + 1));
  return d_[f] == '>' ? f + 1 : -1;
}

long Matcher::match(long p) {
  static const char KW[] = "<!DOCTYPE";
  if (p < lo_ || p + 9 > hi_ || memcmp(d_ + p, KW, 9) != 0) return -1;
  long i = p + 9, j = skip_ws(i);
  if (j == i || j >= hi_) return -1;
  int len = 0;
  if (!name_start(decode(d_, j, hi_, &len))) return -1;
  long k = j + len;
  while (k < hi_ && name_char(decode(d_, k, hi_, &len))) k += len;
  const long name_end = k;

  long j2 = skip_ws(name_end);
  if (j2 > name_end && j2 + 6 <= hi_) {
    long r = -1;
    if (memcmp(d_ + j2, "SYSTEM", 6) == 0) {
      long k1 = j2 + 6, k2 = skip_ws(k1);
      long e = k2 > k1 ? literal_end(k2) : -1;
      if (e >= 0 && (r = rest(e)) != -1) return r < 0 ? r : r - p;
    } else if (memcmp(d_ + j2, "PUBLIC", 6) == 0) {
      long k1 = j2 + 6, k2 = skip_ws(k1);
      if (k2 > k1) {
        // With the public identifier, then with the empty one (which needs
        // two blanks: one for each blank run around it).
        long pe = public_id_end(k2);
        if (pe >= 0) {
          long k3 = skip_ws(pe);
          long e = k3 > pe ? literal_end(k3) : -1;
          if (e >= 0 && (r = rest(e)) != -1) return r < 0 ? r : r - p;
        }
        if (k2 - k1 >= 2) {
          long e = literal_end(k2);
          if (e >= 0 && (r = rest(e)) != -1) return r < 0 ? r : r - p;
        }
      }
    }
  }
  long r = rest(name_end);
  return r < 0 ? r : r - p;
}

}  // namespace tpxml_doctype
