// Plain-text layer: scanners, fields, number reading and writing, ASCII case
// changes and UTF-8 helpers. Everything works on bytes, bounded by a length
// and by the first NUL, and is independent of the process locale.
#include "toolkit/KLUX_string.h"

#include <cmath>
#include <cstring>

#include "toolkit/oswrappers.h"

extern "C" {
// Supplies the byte-level text routines: scanners that return run lengths, field walkers built on
// them, number conversion, and UTF-8 stepping, conversion and checking. Most take a pointer and a
// length and stop at the first NUL or at the length, whichever comes first. What a negative length
// means differs by function: some read to the NUL, others treat the text as empty. Nothing here
// keeps state between calls, so a caller walks a text by advancing its own pointer or index by
// what was returned.
const char *const KLUX_WSPACE = " \n\t\r";
const char *const KLUX_EOL = "\n";
const char *const KLUX_EMPTY_STRING = "";
const char *const KLUX_HYPHEN = "-";
const char *const KLUX_QUOTE = "\"'";
}

namespace {

// Bytes go through unsigned char so that values from 0x80 up compare as positive numbers where
// plain char is signed.
inline unsigned char byte_at(const char *s, int i) { return static_cast<unsigned char>(s[i]); }

inline bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts the leading bytes of s (at most len, stopping at a NUL) for which
// keep() holds. len < 0 means no bound other than the NUL when unbounded is
// set, else 0.
template <typename Pred>
int scan(const char *s, int len, bool unbounded, Pred keep) {
    if (!s) return 0;
    // The scanners differ only in this flag and the predicate: those passing false return 0 for a
    // negative length, those passing true run on to the NUL.
    if (len < 0 && !unbounded) return 0;
    int i = 0;
    while ((len < 0 || i < len) && s[i] && keep(byte_at(s, i))) i++;
    return i;
}

// Effective length of a (text, len) pair whose negative len means "to the NUL".
inline int text_len(const char *s, int len) {
    if (!s) return 0;
    if (len < 0) return static_cast<int>(std::strlen(s));
    // The bound is tested before the byte is read, so a text without a NUL is fine as long as len
    // is right.
    int i = 0;
    while (i < len && s[i]) i++;
    return i;
}

// Judges by the lead byte alone and looks at no other. Stray continuation bytes count as 1, and
// the old 5 and 6 byte forms are still measured, so a result above 4 is possible.
inline int seqlen_of(unsigned char c) {
    if (c < 0xC0) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF8) return 4;
    if (c < 0xFC) return 5;
    return 6;
}

// Writes "TO_SHORT" into buf when it fits (9 bytes with its NUL), else
// leaves an empty text where there is room for one.
void write_too_short(char *buf, int len) {
    if (!buf || len <= 0) return;
    if (len >= 9)
        std::memcpy(buf, "TO_SHORT", 9);
    else
        buf[0] = 0;
}

// Index of the first digit of the number in (s, len) (len < 0: to the
// NUL): skips leading blanks and an optional sign ("-", "-+" or "+"), and
// tells through *neg whether the sign was a minus.
int number_start(const char *s, int len, bool *neg) {
    // Tests the bound before reading, and makes the NUL end the text even when len goes further.
    auto in = [&](int i) { return (len < 0 || i < len) && s[i]; };
    int i = 0;
    while (in(i) && is_ws(byte_at(s, i))) i++;
    *neg = false;
    if (in(i) && s[i] == '-') {
        *neg = true;
        i++;
        // A plus is accepted after a minus but not the reverse: "-+5" leads to the 5 with neg set,
        // while "+-5" stops at the minus, where the callers find no digit.
        if (in(i) && s[i] == '+') i++;
    } else if (in(i) && s[i] == '+') {
        i++;
    }
    return i;
}

}  // namespace

extern "C" {

// ------------------------------------------------------------- scanners

int KLUX_strlen_ws(const char *s, int len) {
    // Counts leading blanks; its counterpart below counts leading non-blanks. Alternating the two
    // is how the field functions walk a text.
    return scan(s, len, false, [](unsigned char c) { return is_ws(c); });
}

int KLUX_strlen_nws(const char *s, int len) {
    return scan(s, len, false, [](unsigned char c) { return !is_ws(c); });
}

int KLUX_strlen_eol(const char *s, int len) {
    return scan(s, len, true, [](unsigned char c) { return c != '\n'; });
}

int KLUX_strlen_equals(const char *s, int len) {
    return scan(s, len, false, [](unsigned char c) { return c != '='; });
}

int KLUX_strlen_colon(const char *s, int len) {
    return scan(s, len, false, [](unsigned char c) { return c != ':'; });
}

int KLUX_strlen_comma(const char *s, int len) {
    return scan(s, len, false, [](unsigned char c) { return c != ','; });
}

int KLUX_strlen_quote(const char *s, int len) {
    // Stops at either kind of quote, so text opened with one kind also ends at the other. Use
    // KLUX_strlen_char to look for one particular quote.
    return scan(s, len, true, [](unsigned char c) { return c != '"' && c != '\''; });
}

int KLUX_strlen_char(const char *s, int len, int ch) {
    const unsigned char stop = static_cast<unsigned char>(ch);
    // With ch 0 the predicate never stops the scan, so the result is the distance to the NUL or to
    // len.
    return scan(s, len, true, [stop](unsigned char c) { return c != stop; });
}

int KLUX_strlen_digit(const char *s, int len) {
    // Counts the bytes before the first digit, not the digits: "ab12" gives 2.
    return scan(s, len, false, [](unsigned char c) { return !is_digit(c); });
}

// The leading run of decimal digits.
int KLUX_strlen_nondigit(const char *s, int len) {
    // "12ab" gives 2; a sign is not a digit, so "-12" gives 0.
    return scan(s, len, false, [](unsigned char c) { return is_digit(c); });
}

int KLUX_strnlen(const char *s, int len) { return text_len(s, len); }

int KLUX_charcount(const char *s, int len, int ch) {
    if (!s) return 0;
    const char c = static_cast<char>(ch);
    int n = 0;
    for (int i = 0; (len < 0 || i < len) && s[i]; i++)
        if (s[i] == c) n++;
    return n;
}

// ------------------------------------------------------ character classes

int KLUX_is_whitespace(int ch) { return is_ws(static_cast<unsigned char>(ch)) ? 1 : 0; }

int KLUX_is_quote(int ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return (c == '"' || c == '\'') ? 1 : 0;
}

int KLUX_is_eol(int ch) { return static_cast<unsigned char>(ch) == '\n' ? 1 : 0; }

// Returns the quote character itself rather than 1, so the result can serve as the closing quote
// to look for.
int KLUX_is_matching_quote(int ch) { return KLUX_is_quote(ch) ? ch : 0; }

// ---------------------------------------------------------------- fields

int KLUX_no_strings(const char *s, int len) {
    if (!s || len <= 0) return 0;
    int n = 0, i = 0;
    while (i < len && s[i]) {
        i += KLUX_strlen_ws(s + i, len - i);
        // Blanks at the end start no field, so "a b " counts 2.
        if (i >= len || !s[i]) break;
        i += KLUX_strlen_nws(s + i, len - i);
        n++;
    }
    return n;
}

const char *KLUX_strfield_next(const char *s, int len, const char *p, int *flen) {
    if (flen) *flen = 0;
    // p may be anywhere inside the text, and a p at or past the end gives null. To walk on,
    // callers pass the returned pointer advanced by *flen.
    if (!s || !p || len <= 0 || p < s || p >= s + len) return nullptr;
    int i = static_cast<int>(p - s);
    i += KLUX_strlen_ws(s + i, len - i);
    if (i >= len || !s[i]) return nullptr;
    const int n = KLUX_strlen_nws(s + i, len - i);
    if (flen) *flen = n;
    return s + i;
}

const char *KLUX_strfield(const char *s, int len, int n, int *flen) {
    if (flen) *flen = 0;
    if (!s || len <= 0 || n < 0) return nullptr;
    const char *p = s;
    int fl = 0;
    // Fields are numbered from 0 and found by walking from the start each time. For n = 1 in "ab
    // cd" the first round finds "ab" and moves p past it, the second returns "cd" with length 2.
    for (int k = 0; k <= n; k++) {
        p = KLUX_strfield_next(s, len, p, &fl);
        if (!p) return nullptr;
        if (k < n) p += fl;
        if (p >= s + len && k < n) return nullptr;
    }
    if (flen) *flen = fl;
    return p;
}

int KLUX_strfield_len(const char *s, int len) {
    if (!s || len <= 0) return 0;
    int n = 0, i = 0;
    // There is no check after the blanks here, so blanks at the end add one to the count: "a b "
    // gives 3, where KLUX_no_strings gives 2.
    while (i < len && s[i]) {
        i += KLUX_strlen_ws(s + i, len - i);
        i += KLUX_strlen_nws(s + i, len - i);
        n++;
    }
    return n;
}

int KLUX_strfield_floats(const char *s, int len, int n, float *out) {
    if (!s || !out || n <= 0) return 0;
    // Resolves a negative len to the real length, because KLUX_strfield_next returns null for a
    // length of 0 or less.
    len = text_len(s, len);
    int got = 0;
    const char *p = s;
    int fl = 0;
    while (got < n && len > 0 && (p = KLUX_strfield_next(s, len, p, &fl)) != nullptr) {
        out[got++] = KLUX_atof(p, fl);
        p += fl;
        // Returns how many values were stored; entries of out beyond that are left as they were.
        if (p >= s + len) break;
    }
    return got;
}

char *KLUX_strcpy_ws(char *dst, const char *s, int len) {
    if (!dst) return dst;
    // Copies up to the first blank. dst needs room for that run plus a NUL, and since its size is
    // not passed in, len is what limits the copy.
    const int n = KLUX_strlen_nws(s, len);
    if (n > 0) std::memcpy(dst, s, static_cast<size_t>(n));
    dst[n] = 0;
    return dst;
}

char *KLUX_strndup(const char *s, int len) {
    if (!s) return nullptr;
    const int n = text_len(s, len);
    char *d = static_cast<char *>(KLUX_malloc(static_cast<size_t>(n) + 1));
    if (!d) return nullptr;
    if (n > 0) std::memcpy(d, s, static_cast<size_t>(n));
    return d;
}

const char *KLUX_strnstr(const char *h, int hlen, const char *needle, int nlen) {
    if (!h) return nullptr;
    if (!needle || nlen == 0) return h;
    // A negative length means an empty haystack here, but for the needle it means up to its NUL.
    // An empty needle matches at the start.
    const int hn = hlen < 0 ? 0 : text_len(h, hlen);
    const int nn = text_len(needle, nlen);
    if (nn == 0) return h;
    // The limit keeps the whole needle inside the haystack, so memcmp does not read past hn.
    for (int i = 0; i + nn <= hn; i++)
        if (h[i] == needle[0] && std::memcmp(h + i, needle, static_cast<size_t>(nn)) == 0) return h + i;
    return nullptr;
}

const char *KLUX_strnchr(const char *s, int len, int ch) {
    if (!s) return nullptr;
    const char c = static_cast<char>(ch);
    for (int i = 0; i < len && s[i]; i++)
        if (s[i] == c) return s + i;
    return nullptr;
}

char *KLUX_asciilower(char *s) {
    if (!s) return s;
    for (char *p = s; *p; p++)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
    return s;
}

char *KLUX_asciiupper(char *s) {
    if (!s) return s;
    for (char *p = s; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
    return s;
}

char *KLUX_asciireplace(char *s, int a, int b) {
    if (!s) return s;
    const char from = static_cast<char>(a), to = static_cast<char>(b);
    // The loop ends at the NUL, so there is never one to replace. Replacing with 0 is possible and
    // cuts the text at the first match.
    if (!from) return s;
    for (char *p = s; *p; p++)
        if (*p == from) *p = to;
    return s;
}

// ASCII case-insensitive comparison: < 0, 0 or > 0 as a sorts before, equal
// to or after b.
int KLUX_strcmp_nocase(const char *a, const char *b) {
    // A null pointer sorts before any text, and two nulls are equal.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    for (;; a++, b++) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        // Equal bytes that are both NUL end the loop with 0. The comparison is unsigned, so
        // non-ASCII bytes sort after ASCII ones.
        if (ca != cb || !ca) return static_cast<int>(ca) - static_cast<int>(cb);
    }
}

// --------------------------------------------------------------- numbers
//
// The readers accumulate in an unsigned 32-bit value so that overlong digit
// runs wrap (defined behaviour) instead of overflowing; up to 9 digits the
// result is the plain decimal value.

const char *KLUX_unpack_noseq(const char *s, int len, int ndec, int *value, int *nodigit) {
    // The outputs are set before anything can return, so a null or digitless text gives value 0
    // with nodigit 1.
    if (nodigit) *nodigit = 1;
    if (value) *value = 0;
    if (!s) return s;
    if (ndec < 0) ndec = 0;
    auto in = [&](int i) { return (len < 0 || i < len) && s[i]; };
    int i = 0;
    while (in(i) && is_ws(byte_at(s, i))) i++;
    uint32_t acc = 0;
    bool neg = false, indec = false;
    int ndecs = 0;
    while (in(i) && !is_ws(byte_at(s, i))) {
        const unsigned char c = byte_at(s, i);
        if (c == '.') {
            indec = true;
            // A further point starts the count of decimals again; digits already taken stay in
            // acc.
            ndecs = 0;
        } else if (c == '-') {
            neg = true;
        } else if (is_digit(c)) {
            // Decimals past ndec are dropped without rounding. Characters other than digits,
            // points and minus signs are skipped, and a minus counts anywhere in the field.
            if (!indec || ndecs < ndec) {
                acc = acc * 10u + static_cast<uint32_t>(c - '0');
                if (nodigit) *nodigit = 0;
                if (indec) ndecs++;
            }
        }
        i++;
    }
    // Pads to ndec decimals, so the value is always scaled by the same power of ten: "1.5" with
    // ndec 2 collects 15, has one decimal, and becomes 150.
    for (int k = ndecs; k < ndec; k++) acc *= 10u;
    if (neg) acc = 0u - acc;
    while (in(i) && is_ws(byte_at(s, i))) i++;
    if (value) *value = static_cast<int32_t>(acc);
    // The blanks after the field have been skipped too, so the returned pointer can go straight
    // into the next call to read a list.
    return s + i;
}

float KLUX_atof(const char *s, int len) {
    if (!s) return 0.0f;
    uint32_t acc = 0;
    bool neg = false, dot = false;
    int ndecs = 0;  // digits after the last "."
    // Reads one field up to a blank. There is no exponent handling: letters are skipped, so "1e3"
    // reads as 13.
    for (int i = 0; (len < 0 || i < len) && s[i] && !is_ws(byte_at(s, i)); i++) {
        const unsigned char c = byte_at(s, i);
        if (c == '.') {
            dot = true;
            ndecs = 0;
        } else if (c == '-') {
            neg = true;
        } else if (is_digit(c)) {
            acc = acc * 10u + static_cast<uint32_t>(c - '0');
            if (dot) ndecs++;
        }
    }
    // All digits are gathered as one integer and scaled afterwards: "-12.50" gives -1250 with two
    // decimals, then -1250 / 100 = -12.5.
    const int32_t iv = static_cast<int32_t>(neg ? 0u - acc : acc);
    double div = 1.0;
    for (int k = 0; k < ndecs; k++) div *= 10.0;
    return static_cast<float>(static_cast<double>(static_cast<float>(iv)) / div);
}

int KLUX_atoi(const char *s, int len) {
    if (!s) return 0;
    auto in = [&](int i) { return (len < 0 || i < len) && s[i]; };
    bool neg;
    int i = number_start(s, len, &neg);
    // Stops at the first byte that is not a digit, so "12ab" gives 12 and a text without a number
    // gives 0.
    uint32_t acc = 0;
    while (in(i) && is_digit(byte_at(s, i))) acc = acc * 10u + static_cast<uint32_t>(s[i++] - '0');
    return static_cast<int32_t>(neg ? 0u - acc : acc);
}

int64_t KLUX_atoisep(const char *s, int len, int sep) {
    if (!s) return 0;
    auto in = [&](int i) { return (len < 0 || i < len) && s[i]; };
    const char sc = static_cast<char>(sep);
    bool neg;
    int i = number_start(s, len, &neg);
    uint64_t acc = 0;
    // Separators are passed over wherever they stand among the digits: "1,234,567" with a comma
    // gives 1234567. Any other byte ends the number.
    for (; in(i); i++) {
        if (is_digit(byte_at(s, i)))
            acc = acc * 10u + static_cast<uint64_t>(s[i] - '0');
        else if (s[i] != sc)
            break;
    }
    return static_cast<int64_t>(neg ? 0u - acc : acc);
}

int KLUX_atoifp(const char *s, int len, int ndec) {
    if (!s) return 0;
    if (ndec < 0) ndec = 0;
    auto in = [&](int i) { return (len < 0 || i < len) && s[i]; };
    bool neg;
    int i = number_start(s, len, &neg);
    uint32_t ipart = 0;
    int sig = 0;  // integer digits from the first non-zero one on
    bool any = false;
    while (in(i) && is_digit(byte_at(s, i))) {
        const int d = s[i] - '0';
        // Leading zeros do not count towards sig, so "000123" has 3 digits and does not come near
        // the limit below.
        if (sig > 0 || d != 0) sig++;
        if (sig < 10) ipart = ipart * 10u + static_cast<uint32_t>(d);
        any = true;
        i++;
    }
    uint32_t frac = 0;
    int nf = 0;
    // The point is taken only if another byte follows it, so "5." is simply 5.
    if (in(i) && s[i] == '.' && in(i + 1)) {
        i++;
        while (in(i) && is_digit(byte_at(s, i))) {
            if (nf < ndec) {  // decimals beyond ndec are dropped
                frac = frac * 10u + static_cast<uint32_t>(s[i] - '0');
                nf++;
            }
            any = true;
            i++;
        }
    }
    if (!any) return 0;
    // Saturates when the scaled number would need ten digits or more: "1234567" with ndec 3 has 7
    // + 3 = 10 and gives 999999999. What passes has at most nine digits and fits an int.
    if (ndec + sig >= 10) return neg ? -999999999 : 999999999;
    uint32_t v = ipart;
    for (int k = 0; k < ndec; k++) v *= 10u;
    // Brings the fraction to ndec digits before adding: "3.14159" with ndec 3 gives 3000 + 141 =
    // 3141, and "2.5" gives 2000 + 500 = 2500.
    for (int k = nf; k < ndec; k++) frac *= 10u;
    v += frac;
    return neg ? -static_cast<int>(v) : static_cast<int>(v);
}

int KLUX_itoa(int v, char *buf, int len) {
    if (!buf) return 0;
    // A fixed minimum of 30 bytes is asked for whatever the value, so even a short number is
    // refused in a smaller buffer.
    if (len < 30) {
        write_too_short(buf, len);
        return 0;
    }
    char tmp[12];
    int n = 0;
    // Negating in unsigned arithmetic also works for the smallest int, whose magnitude does not
    // fit an int.
    uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // Digits come out lowest first and are copied back in reverse. The do loop makes 0 produce one
    // digit.
    do {
        tmp[n++] = static_cast<char>('0' + mag % 10u);
        mag /= 10u;
    } while (mag);
    int p = 0;
    if (v < 0) buf[p++] = '-';
    while (n) buf[p++] = tmp[--n];
    buf[p] = 0;
    return 1;
}

int KLUX_ftoa(char *buf, int len, int ndig, char fmt, float v) {
    if (!buf) return 0;
    if (len < 30) {
        write_too_short(buf, len);
        return 0;
    }
    // Normalising an infinity never ends and NaN has no digits.
    if (!std::isfinite(v)) {
        buf[0] = 0;
        return 0;
    }
    // Zero or a negative ndig selects 6 decimals, and more than 22 is cut to 22.
    const int D = ndig <= 0 ? 6 : (ndig < 22 ? ndig : 22);
    const bool fixed = fmt == 'f' || fmt == 'F';
    const bool neg = v < 0;
    if (neg) v = -v;

    int e = 0;
    // Scales v into 1 up to 10 and keeps the power of ten in e. Zero skips both loops, as it would
    // never reach 1.
    while (v > 0.0f && v < 1.0f) {
        v = v * 10.0f;
        e--;
    }
    while (v >= 10.0f) {
        v = v / 10.0f;
        e++;
    }

    // N is the number of significant digits to write. Fixed notation depends on the magnitude:
    // 0.0625 with 3 decimals becomes 6.25 with e = -2, so N is 2 and the text is "0.063". N can be
    // zero or negative for values below the last decimal.
    int N = fixed ? D + 1 + e : D + 1;
    bool carry = false;
    if (N >= 1) {
        double pw = 1.0;
        for (int k = 0; k < N - 1; k++) pw /= 10.0;
        // Adds half a unit of the last digit written, so the digit loop can simply truncate.
        v = static_cast<float>(static_cast<double>(v) + 0.5 * pw);
        carry = v >= 10.0f;
    } else if (fixed && N == 0) {
        // No digit is left, but the value may still round up into the last place: 0.006 with 2
        // decimals has v = 6 and becomes "0.01", while 0.004 becomes "0.00".
        carry = v >= 5.0f;
    }
    // Rounding reached the next power of ten: 9.96 with 1 decimal passes 10, becomes 1 with e = 1
    // and N = 3, and is written "10.0".
    if (carry) {
        v = 1.0f;
        e++;
        if (fixed) N++;
    }

    // Refuse texts that would not fit (fixed notation of large values).
    int need = neg ? 1 : 0;
    if (fixed) {
        // Below 1 the text is "0." and D decimals; otherwise it is N digits and the point. The
        // terminating NUL is added in the check below.
        need += e < 0 ? 2 + D : N + 1;
    } else {
        need += N + 1;
        if (e != 0) {
            need += 1 + (e < 0 ? 1 : 0);
            for (int ae = e < 0 ? -e : e; ae; ae /= 10) need++;
        }
    }
    if (need + 1 > len) {
        write_too_short(buf, len);
        return 0;
    }

    int p = 0;
    if (neg) buf[p++] = '-';
    if (fixed && e < 0) {
        buf[p++] = '0';
        buf[p++] = '.';
        // Zeros between the point and the first significant digit. If N is zero or less, all D
        // decimals are zeros and the digit loop does not run.
        const int zeros = N <= 0 ? D : D - N;
        for (int k = 0; k < zeros; k++) buf[p++] = '0';
    }
    for (int k = 0; k < N; k++) {
        int digit = static_cast<int>(v);
        // Float rounding in the step that multiplies by ten can reach 10, which would not be a
        // digit character.
        if (digit > 9) digit = 9;
        if (digit < 0) digit = 0;
        buf[p++] = static_cast<char>('0' + digit);
        v = static_cast<float>((static_cast<double>(v) - digit) * 10.0);
        // The point follows the units digit: after digit e in fixed notation, after the first
        // digit otherwise. Below 1 it has been written already.
        if (fixed ? (e >= 0 && k == e) : k == 0) buf[p++] = '.';
    }
    // The exponent has no plus sign or padding and is left out when 0: 1500 with 2 decimals gives
    // "1.50E3".
    if (!fixed && e != 0) {
        buf[p++] = 'E';
        int ae = e;
        if (ae < 0) {
            buf[p++] = '-';
            ae = -ae;
        }
        char tmp[12];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + ae % 10);
            ae /= 10;
        } while (ae);
        while (n) buf[p++] = tmp[--n];
    }
    buf[p] = 0;
    return 1;
}

// ----------------------------------------------------------------- UTF-8

int KLUX_u8_seqlen(const char *p) {
    if (!p) return 0;
    return seqlen_of(static_cast<unsigned char>(*p));
}

// Steps over one character; never moves past a NUL nor from a negative index.
int KLUX_u8_inc(const char *s, int *i) {
    if (!s || !i || *i < 0 || !s[*i]) return 0;
    int k = *i + 1;
    // Moves by the continuation bytes actually present, at most 3, and not by what the lead byte
    // announces. Malformed text therefore still advances by at least one byte and the NUL is not
    // crossed.
    for (int n = 0; n < 3 && is_cont(byte_at(s, k)); n++) k++;
    *i = k;
    return 1;
}

// Steps back to the start of the previous character, never before index 0.
// Outside 1 .. max the index is only decremented, without reading s.
int KLUX_u8_dec(const char *s, int *i, int max) {
    if (!i || *i < 1) return 0;
    if (!s || *i > max) {
        (*i)--;
        return 1;
    }
    int k = *i - 1;
    // Mirrors KLUX_u8_inc: goes back over at most 3 continuation bytes and stops at the first byte
    // that is not one.
    for (int n = 0; n < 3 && k > 0 && is_cont(byte_at(s, k)); n++) k--;
    *i = k;
    return 1;
}

int KLUX_u8_strlen(const char *s) {
    if (!s) return 0;
    int n = 0, i = 0;
    while (KLUX_u8_inc(s, &i)) n++;
    return n;
}

const char *KLUX_u8_at(const char *s, int n) {
    if (!s) return s;
    int i = 0;
    // Stops at the NUL when the text has fewer than n characters, so the result then points at the
    // end.
    for (int k = 0; k < n && KLUX_u8_inc(s, &i); k++) {
    }
    return s + i;
}

int KLUX_u8_bytelen(const char *s, int n) {
    if (!s || n <= 0) return 0;
    int i = 0;
    for (int k = 0; k < n; k++)
        if (!KLUX_u8_inc(s, &i)) return 0;
    return i;
}

char *KLUX_utf8_strncpy(char *dst, const char *s, int n) {
    if (!dst || !s || n <= 0) return dst;
    int i = 0;
    for (;;) {
        int k = i;
        // Copies whole characters only: with n = 2, an "a" followed by a two-byte character copies
        // just the "a", because the next one would end at byte 3.
        if (!KLUX_u8_inc(s, &k) || k > n) break;
        i = k;
    }
    if (i > 0) std::memcpy(dst, s, static_cast<size_t>(i));
    // When the characters fill exactly n bytes no NUL is written, as with strncpy; the caller must
    // allow for that.
    if (i < n) dst[i] = 0;
    return dst;
}

int KLUX_utf82unicode(int *cp, const char *p) {
    int dummy;
    if (!cp) cp = &dummy;
    *cp = 0;
    if (!p) return 0;
    const unsigned char c = static_cast<unsigned char>(p[0]);
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c < 0xC0 || c >= 0xF8) return 0;
    const int n = seqlen_of(c) - 1;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
    // continuation bytes. E2 82 AC starts with 2, then 130, then 8364, which is U+20AC.
    uint32_t v = c & (0x3Fu >> n);
    for (int k = 1; k <= n; k++) {
        const unsigned char t = static_cast<unsigned char>(p[k]);
        // On failure *cp keeps the 0 set at the start. Overlong forms and surrogates are not
        // rejected here; KLUX_check_utf8 does that.
        if (!is_cont(t)) return 0;  // also stops at a NUL
        v = (v << 6) | (t & 0x3Fu);
    }
    *cp = static_cast<int>(v);
    return 1;
}

int KLUX_unicode2utf8(int cp, char *out) {
    if (!out) return 0;
    // out must hold 5 bytes: up to 4 for the character and the NUL. Clearing them first terminates
    // every length and leaves an empty text for a code out of range.
    std::memset(out, 0, 5);
    if (cp < 0 || cp > 0x10FFFF) return 0;
    const uint32_t u = static_cast<uint32_t>(cp);
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    if (u < 0x80) {
        o[0] = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
        o[0] = static_cast<unsigned char>(0xF0 | (u >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
    return 1;
}

int KLUX_utf82ISO88591(int ch, char *out) {
    if (!out) return 0;
    // The conversion runs from a Latin-1 byte to UTF-8, and out must hold 3 bytes. The result is 1
    // when two bytes were written and 0 for plain ASCII.
    std::memset(out, 0, 3);
    const unsigned char c = static_cast<unsigned char>(ch);
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    if (c < 0x80) {
        o[0] = c;
        return 0;
    }
    if (c < 0xC0) {
        o[0] = 0xC2;
        o[1] = c;
    } else {
        o[0] = 0xC3;
        // Bytes from 0xC0 up share the lead C3 and drop by 0x40 into the continuation range: 0xE9
        // becomes C3 A9.
        o[1] = static_cast<unsigned char>(c - 0x40);
    }
    return 1;
}

// Copies one character; a stray continuation byte is copied alone, and the
// copy never runs past a NUL.
int KLUX_next_utf8_char(const char *s, char *dst) {
    if (!s || !dst) return 0;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    // Up to 6 bytes can be copied for the longest lead bytes, so dst needs 7 with the NUL. At the
    // end of the text the result is 0.
    const int want = (c >= 0x80 && c < 0xC0) ? 1 : seqlen_of(c);
    int n = 0;
    while (n < want && s[n]) {
        dst[n] = s[n];
        n++;
    }
    dst[n] = 0;
    return n;
}

int KLUX_check_utf8(const char *s, int len, int *code) {
    int dummy;
    if (!code) code = &dummy;
    *code = -1;
    if (!s) return -1;
    int i = 0;
    while (i < len) {
        const unsigned char c = byte_at(s, i);
        // A NUL inside len is an error here, as are stray continuation bytes and C0 and C1, which
        // could only begin overlong forms.
        if (c == 0 || (c >= 0x80 && c < 0xC2)) {
            *code = 1;
            return i;
        }
        if (c < 0x80) {
            i++;
            continue;
        }
        if (c == 0xFF) {
            *code = 2;
            return i;
        }
        const int n = seqlen_of(c) - 1;
        const int remaining = len - i;
        // Must come before the reads below: it makes sure that all the continuation bytes lie
        // within len. Leads from F5 up would encode values beyond U+10FFFF.
        if (c >= 0xF5 || n >= remaining) {
            *code = n < remaining ? n : remaining;
            return i;
        }
        const unsigned char c1 = byte_at(s, i + 1);
        // E0 followed by less than A0 is an overlong form, and ED followed by A0 or more encodes a
        // surrogate.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) {
            *code = 2;
            return i;
        }
        // F0 followed by less than 90 is overlong, and F4 followed by 90 or more lies beyond
        // U+10FFFF.
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) {
            *code = 3;
            return i;
        }
        for (int k = 1; k <= n; k++) {
            if (!is_cont(byte_at(s, i + k))) {
                *code = n - k + 1;
                return i;
            }
        }
        i += n + 1;
    }
    *code = -1;
    return -1;
}

}  // extern "C"
