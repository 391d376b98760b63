/* Plain-text layer of the toolkit: character classes, bounded scanners,
 * white-space separated fields, number reading and writing, ASCII case
 * changes and UTF-8 helpers.
 *
 * Every function works on byte strings that need not be NUL-terminated:
 * a length argument bounds each scan and a NUL ends it early.  Nothing
 * allocates except KLUX_strndup.  White space is exactly the four bytes
 * of KLUX_WSPACE. */
#ifndef TESSALINE_TOOLKIT_KLUX_STRING_H
#define TESSALINE_TOOLKIT_KLUX_STRING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Constant texts (never freed). */
extern const char *const KLUX_WSPACE;       /* " \n\t\r" */
extern const char *const KLUX_EOL;          /* "\n" */
extern const char *const KLUX_EMPTY_STRING; /* "" */
extern const char *const KLUX_HYPHEN;       /* "-" */
extern const char *const KLUX_QUOTE;        /* "\"'" */

/* Scanners: byte counts from s, 0 when len <= 0 (unless noted) or s starts
 * with NUL; each stops at len bytes or at a NUL. */
int KLUX_strlen_ws(const char *s, int len);
int KLUX_strlen_nws(const char *s, int len);
int KLUX_strlen_eol(const char *s, int len);            /* len -1: unbounded */
int KLUX_strlen_equals(const char *s, int len);
int KLUX_strlen_colon(const char *s, int len);
int KLUX_strlen_comma(const char *s, int len);
int KLUX_strlen_quote(const char *s, int len);          /* len -1: unbounded */
int KLUX_strlen_char(const char *s, int len, int ch);   /* len -1: unbounded */
int KLUX_strlen_digit(const char *s, int len);
int KLUX_strlen_nondigit(const char *s, int len);
int KLUX_strnlen(const char *s, int len);               /* len < 0: whole string */
int KLUX_charcount(const char *s, int len, int ch);     /* len < 0: whole string */

/* Character classes (ch is taken as a byte; NUL is in no class). */
int KLUX_is_whitespace(int ch);
int KLUX_is_quote(int ch);
int KLUX_is_eol(int ch);
int KLUX_is_matching_quote(int ch);

/* Fields and copies. */
int KLUX_no_strings(const char *s, int len);
const char *KLUX_strfield(const char *s, int len, int n, int *flen);
const char *KLUX_strfield_next(const char *s, int len, const char *p, int *flen);
int KLUX_strfield_len(const char *s, int len);
int KLUX_strfield_floats(const char *s, int len, int n, float *out);
char *KLUX_strcpy_ws(char *dst, const char *s, int len);
char *KLUX_strndup(const char *s, int len);
const char *KLUX_strnstr(const char *h, int hlen, const char *needle, int nlen);
const char *KLUX_strnchr(const char *s, int len, int ch);
char *KLUX_asciilower(char *s);
char *KLUX_asciiupper(char *s);
char *KLUX_asciireplace(char *s, int a, int b);
int KLUX_strcmp_nocase(const char *a, const char *b);

/* Numbers. */
const char *KLUX_unpack_noseq(const char *s, int len, int ndec, int *value, int *nodigit);
float KLUX_atof(const char *s, int len);
int KLUX_atoi(const char *s, int len);
int64_t KLUX_atoisep(const char *s, int len, int sep);
int KLUX_atoifp(const char *s, int len, int ndec);
int KLUX_itoa(int v, char *buf, int len);
int KLUX_ftoa(char *buf, int len, int ndig, char fmt, float v);

/* UTF-8. */
int KLUX_u8_seqlen(const char *p);
int KLUX_u8_inc(const char *s, int *i);
int KLUX_u8_dec(const char *s, int *i, int max);
int KLUX_u8_strlen(const char *s);
const char *KLUX_u8_at(const char *s, int n);
int KLUX_u8_bytelen(const char *s, int n);
char *KLUX_utf8_strncpy(char *dst, const char *s, int n);
int KLUX_utf82unicode(int *cp, const char *p);
int KLUX_unicode2utf8(int cp, char *out);
int KLUX_utf82ISO88591(int ch, char *out);
int KLUX_next_utf8_char(const char *s, char *dst);
int KLUX_check_utf8(const char *s, int len, int *code);

#ifdef __cplusplus
}
#endif

#endif
