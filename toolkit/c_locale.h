// The "C" locale as a locale object, for number conversions whose text
// format is fixed: the library runs inside interpreters and applications
// that may set LC_NUMERIC to a locale with a decimal comma, and neither the
// utterance XML nor the files written may follow it.
#ifndef TESSALINE_TOOLKIT_C_LOCALE_H
#define TESSALINE_TOOLKIT_C_LOCALE_H

#include <locale.h>

// The process-wide "C" locale object, made on first use and kept for the
// life of the process; (locale_t)0 when it cannot be made.
locale_t tess_c_locale(void);

// strtod that reads "." as the decimal point whatever LC_NUMERIC says.
double tess_strtod_c(const char *s, char **end);

#ifdef __cplusplus
// Makes the "C" locale the calling thread's locale while it lives, so that
// printf-family calls write "." as the decimal point; restores the
// thread's previous locale on destruction.
class TessCNumericScope {
public:
    TessCNumericScope();
    ~TessCNumericScope();
    TessCNumericScope(const TessCNumericScope &) = delete;
    TessCNumericScope &operator=(const TessCNumericScope &) = delete;

private:
    locale_t prev_;
};
#endif

#endif
