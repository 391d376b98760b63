// Reading "sig" attribute texts: value kinds, decimal numbers and contour
// tokens.  Every number is read with "." as the decimal point whatever the
// process locale says.
#include <float.h>
#include <math.h>
#include <string.h>

#include <string>

#include "src/pmdreq/pmd_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/c_locale.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Contour numbers are fixed point with this many decimals.
const int kContourDecimals = 3;
const double kContourScale = 1000.0;

}  // namespace

namespace pmdreq {

int value_kind(const char *text) {
  if (!text) return KLMR_PMD_MULTIPLIER;
  if (text[0] == '+' || text[0] == '-') return KLMR_PMD_RELATIVE;
  if (text[0] == 'a') return KLMR_PMD_ABSOLUTE;
  return KLMR_PMD_MULTIPLIER;
}

float decimal_value(const char *text) {
  if (!text) return 0.0f;
  const char *p = text;
  while (is_blank(*p)) p++;
  // The decimal number at p: sign, digits, fraction, exponent.  Only this
  // much goes to the conversion, so hexadecimal, "inf" and "nan" forms
  // read as the decimal digits they begin with (or as 0).
  const char *q = p;
  if (*q == '+' || *q == '-') q++;
  int digits = 0;
  while (is_digit(*q)) q++, digits++;
  if (*q == '.') {
    q++;
    while (is_digit(*q)) q++, digits++;
  }
  if (digits == 0) return 0.0f;
  if (*q == 'e' || *q == 'E') {
    const char *e = q + 1;
    if (*e == '+' || *e == '-') e++;
    if (is_digit(*e)) {
      while (is_digit(*e)) e++;
      q = e;
    }
  }
  std::string number(p, (size_t)(q - p));
  double d = tess_strtod_c(number.c_str(), NULL);
  if (!isfinite(d) || fabs(d) > FLT_MAX) return 0.0f;
  return (float)d;
}

int read_contour(KLMR_pmdmgr *m, int s, const char *text) {
  if (!m || s < 0 || s >= m->no_sigtags || !text) return 1;
  KLMR_pmdmgr_sigtag *st = &m->sigtags[s];
  // A repeated attribute replaces the earlier contour.
  st->first_point = m->no_points;
  st->no_points = 0;
  const int halves = 2 * (st->last - st->first + 1);
  int h = 0;
  int tokens = 0;
  const char *p = text;
  while (*p) {
    while (is_blank(*p)) p++;
    if (!*p) break;
    int kind = value_kind(p);
    int value = 0, nodigit = 1;
    const char *next = KLUX_unpack_noseq(p, -1, kContourDecimals, &value, &nodigit);
    if (next <= p) break;  // no progress: cannot happen on a non-blank text
    p = next;
    bool position = (tokens % 2) == 0;
    tokens++;
    if (nodigit) continue;  // counts for the alternation only
    if (position) {
      double x = (double)value / (100.0 * kContourScale) * halves + 0.49;
      if (!(x < (double)halves - 1)) x = (double)halves - 1;
      if (!(x > 0.0)) x = 0.0;
      h = (int)x;
    } else if (!_pmdmgr_add_contour_point(m, s, h, kind, (float)((double)value / kContourScale))) {
      return 0;
    }
  }
  // The span's point count is the number of points added: a value token
  // without digits adds none.
  return 1;
}

}  // namespace pmdreq
