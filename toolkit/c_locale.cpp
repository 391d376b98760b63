// Locale-free number conversions for fixed text formats.
#include "toolkit/c_locale.h"

#include <stdlib.h>

// One lazily made locale object serves both the parser and the scope; if newlocale fails, parsing
// falls back to plain strtod and the scope changes nothing.
locale_t tess_c_locale(void) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

double tess_strtod_c(const char *s, char **end) {
    const locale_t c = tess_c_locale();
    return c ? strtod_l(s, end, c) : strtod(s, end);
}

TessCNumericScope::TessCNumericScope() : prev_((locale_t)0) {
    const locale_t c = tess_c_locale();
    if (c) prev_ = uselocale(c);
}

TessCNumericScope::~TessCNumericScope() {
    if (prev_) uselocale(prev_);
}
