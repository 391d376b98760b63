// Linear-time matcher for the tokenizer's document type declaration pattern.
// Internal to the tokenizer (not exported).
#ifndef TESSALINE_TOOLKIT_TPXML_DOCTYPE_H
#define TESSALINE_TOOLKIT_TPXML_DOCTYPE_H

#include <stdint.h>

namespace tpxml_doctype {

// Finds the same match as the declaration pattern compiled for the
// tokenizer (first match in the backtracking engine's order), but in time
// linear in the text over all the starts tried in one stretch of text: the
// result of the internal-subset loop depends only on where the loop stands,
// so it is computed once per position, right to left, and shared by every
// declaration start.
class Matcher {
 public:
  Matcher() = default;
  Matcher(const Matcher &) = delete;
  Matcher &operator=(const Matcher &) = delete;
  ~Matcher();

  // The text is d[lo..hi), valid UTF-8; matches may not run past hi.
  void reset(const unsigned char *d, long lo, long hi);
  // Length of the match starting at p (lo <= p < hi), -1 when there is
  // none, -2 when memory for the tables ran out.
  long match(long p);

 private:
  bool ensure(long q);  // tables valid for every position >= q
  long subset_end(long q);
  long rest(long e);
  long skip_ws(long i) const;
  long literal_end(long k) const;
  long public_id_end(long k) const;

  const unsigned char *d_ = nullptr;
  long lo_ = 0, hi_ = 0;
  long done_ = 0;  // tables hold positions done_ .. hi_
  // Per position (index i - lo_): end of the blank run, next ">", next
  // quote of the same kind (at quotes), end of a processing-instruction body,
  // and the end of a subset loop started there (-1: none).
  int32_t *tab_ = nullptr;
  long cap_ = 0;
  long sweep_lastgt_ = -1, sweep_lastdq_ = -1, sweep_lastsq_ = -1, sweep_qrun_ = 0;
  // Search for the covering literal before one ">": its position, the
  // lowest position examined, the first success from the right.
  long m_gt_ = -2, m_scan_ = -1, m_t_ = -1, m_val_ = -1;
};

}  // namespace tpxml_doctype

#endif
