// Text layer: number writers against printf / strtod, number readers and
// scanners on tables of cases, UTF-8 stepping at the edges of exactly sized
// heap buffers (so that any read outside them trips AddressSanitizer).
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/locale_fixture.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

// A heap copy of exactly the given bytes, no terminator beyond them.
struct Exact {
    // An empty string still asks malloc for one byte, because malloc(0) may return null and memcpy
    // must not be handed a null pointer even for a size of 0.
    explicit Exact(const std::string &b) : p(static_cast<char *>(std::malloc(b.size() ? b.size() : 1))) {
        std::memcpy(p, b.data(), b.size());
    }
    // The object owns the block, so p and every pointer a callee returns into it are good only
    // while the Exact is in scope.
    ~Exact() { std::free(p); }
    char *p;
};

// Turns a refusal into a "<fail:...>" text, so that a table of wanted strings catches both a wrong
// digit and a wrong return value with one comparison.
std::string ftoa_str(float v, int ndig = 3, char fmt = 'f') {
    char buf[30];
    // The fill is non-zero, so a terminator found later was written by KLUX_ftoa and is not a
    // leftover zero.
    std::memset(buf, 0x7f, sizeof buf);
    if (!KLUX_ftoa(buf, 30, ndig, fmt, v)) return "<fail:" + std::string(buf) + ">";
    return buf;
}

}  // namespace

TEST(Itoa, MatchesPrintfAtLimitsAndRandomValues) {
    std::vector<int> vals = {0, 1, -1, 9, 10, -10, 99, 100, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
    std::mt19937 rng(12345);
    // Draws over the whole int range nearly all have nine or ten digits; the second loop below
    // therefore takes remainders of 1000 to cover short texts from -999 to 999.
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    for (int k = 0; k < 20000; k++) vals.push_back(any(rng));
    for (int k = 0; k < 2000; k++) vals.push_back(any(rng) % 1000);
    for (int v : vals) {
        char want[32];
        std::snprintf(want, sizeof want, "%d", v);
        // Bytes past the text's NUL stay untouched: at most 12 bytes are written.
        char buf[40];
        std::memset(buf, 0x55, sizeof buf);
        ASSERT_EQ(KLUX_itoa(v, buf, 30), 1);
        ASSERT_STREQ(buf, want) << v;
        // For INT_MIN the text has 11 characters and a NUL, so bytes 12 to 39 are checked. The
        // array is longer than the 30 passed in, which also exposes writes past the stated length.
        for (size_t i = std::strlen(want) + 1; i < sizeof buf; i++) ASSERT_EQ(buf[i], 0x55);
    }
}

TEST(Itoa, ShortBuffersAreRefusedWithinTheirLength) {
    char buf[40];
    std::memset(buf, 0x55, sizeof buf);
    // The length demanded is a fixed 30, not what the number needs: this text would take 12 bytes,
    // yet 29 is refused. A refusal returns 0 and leaves "TO_SHORT" in the buffer when that fits.
    EXPECT_EQ(KLUX_itoa(-2147483648, buf, 29), 0);
    EXPECT_STREQ(buf, "TO_SHORT");
    // Too small even for "TO_SHORT": nothing beyond len is written.
    for (int len : {0, 1, 5, 8}) {
        std::memset(buf, 0x55, sizeof buf);
        EXPECT_EQ(KLUX_itoa(42, buf, len), 0);
        // With a positive length the first byte may become a NUL, so the check starts at 1; with
        // length 0 even byte 0 has to stay as it was.
        for (int i = (len > 0 ? 1 : 0); i < 40; i++) ASSERT_EQ(buf[i], 0x55) << len;
        if (len > 0) { EXPECT_EQ(buf[0], 0); }
    }
    std::memset(buf, 0x55, sizeof buf);
    // Nine is the smallest length that holds the marker, eight letters and a NUL, so buf[9] is the
    // first byte that must stay untouched.
    EXPECT_EQ(KLUX_itoa(42, buf, 9), 0);
    EXPECT_STREQ(buf, "TO_SHORT");
    EXPECT_EQ(buf[9], 0x55);
}

TEST(Ftoa, WorkedExamples) {
    // The cases fix these rules: rounding may carry into a new digit (9.9996 gives 10.000), ndig 0
    // means six decimals, the exponent has neither plus sign nor padding and is left out when it
    // is zero (1.5 gives "1.50"), and an oversized ndig is cut down instead of refused.
    struct Case {
        float v;
        int ndig;
        char fmt;
        const char *want;
    } cases[] = {
        {123.456f, 3, 'f', "123.456"}, {0.05f, 3, 'f', "0.050"},       {0.0f, 3, 'f', "0.000"},
        {9.9996f, 3, 'f', "10.000"},   {0.0006f, 3, 'f', "0.001"},     {-2.5f, 3, 'f', "-2.500"},
        {0.9996f, 3, 'f', "1.000"},    {12.5f, 0, 'e', "1.250000E1"}, {0.05f, 0, 'e', "5.000000E-2"},
        {1.0f, 3, 'F', "1.000"},       {0.00004f, 3, 'f', "0.000"},    {0.5f, 0, 'f', "0.500000"},
        {1.5f, 2, 'e', "1.50"},        {1234.0f, 1, 'e', "1.2E3"},     {-0.25f, 3, 'f', "-0.250"},
        {100.0f, 30, 'f', "100.0000000000000000000000"},
    };
    for (const auto &c : cases) EXPECT_EQ(ftoa_str(c.v, c.ndig, c.fmt), c.want) << c.v;
}

TEST(Ftoa, InfinityNanAndOversizedTextsAreRefused) {
    char buf[64];
    // Values that are not finite leave an empty text, which tells them apart from a text that is
    // too long, where the buffer holds "TO_SHORT".
    for (float v : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        std::memset(buf, 0x55, sizeof buf);
        EXPECT_EQ(KLUX_ftoa(buf, 30, 3, 'f', v), 0);
        EXPECT_EQ(buf[0], 0);
    }
    // 1e30 in fixed notation with 3 decimals needs 36 bytes.
    std::memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(KLUX_ftoa(buf, 30, 3, 'f', 1e30f), 0);
    EXPECT_STREQ(buf, "TO_SHORT");
    for (int i = 9; i < 64; i++) ASSERT_EQ(buf[i], 0x55);
    // The widest scientific text still fits.
    EXPECT_EQ(KLUX_ftoa(buf, 30, 22, 'e', -1.5e-40f), 1);
    // Sign, one digit, point, 22 decimals and "E-40" add up to 29 characters, which with the NUL
    // take all 30 bytes.
    EXPECT_LT(std::strlen(buf), 30u);
    EXPECT_EQ(KLUX_ftoa(buf, 29, 3, 'f', 1.0f), 0);
    EXPECT_STREQ(buf, "TO_SHORT");
}

// The text read back (strtod is an independent reader) lies within half a
// unit of the last decimal, allowing for single-precision digit generation.
TEST(Ftoa, ReadsBackCloseToTheValue) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> mag(-6.0f, 5.0f);
    for (int k = 0; k < 20000; k++) {
        // The exponent is drawn evenly, so every power of ten from 1e-6 to 1e5 gets its share, and
        // odd rounds are negative.
        float v = std::pow(10.0f, mag(rng)) * ((k & 1) ? -1.0f : 1.0f);
        char buf[30];
        ASSERT_EQ(KLUX_ftoa(buf, 30, 3, 'f', v), 1);
        const char *dot = std::strchr(buf, '.');
        ASSERT_NE(dot, nullptr) << buf;
        ASSERT_EQ(std::strlen(dot + 1), 3u) << buf;
        // strtod follows LC_NUMERIC, so this check needs the process to be in a locale with a
        // decimal point.
        double back = std::strtod(buf, nullptr);
        // 0.0005 is half a unit of the third decimal; the relative part takes over for large
        // values, where near 1e5 it allows about 0.04.
        ASSERT_LE(std::fabs(back - v), 0.0005 + 4e-7 * std::fabs(v)) << v << " -> " << buf;

        ASSERT_EQ(KLUX_ftoa(buf, 30, 0, 'e', v), 1);
        back = std::strtod(buf, nullptr);  // "E" without "+" reads the same
        ASSERT_LE(std::fabs(back - v), 2e-6 * std::fabs(v)) << v << " -> " << buf;
    }
}

namespace {

// One worked example of a number reader or writer: what was run, the
// outcome as text and the outcome wanted. Floats are shown by their bit
// pattern, so no locale-following formatting takes part.
struct NumberExample {
    std::string what, got, want;
};

// Equal texts mean identical bits, which is stricter than ==: 0.0 and -0.0 give different strings.
// The memcpy reads the float's bytes without breaking the aliasing rules.
std::string bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return std::to_string(u);
}

// Collects outcomes without asserting, so the same examples can be run under two locales and the
// results compared entry by entry. Each call reruns the readers and writers under the locale then
// in force.
std::vector<NumberExample> number_examples() {
    std::vector<NumberExample> out;
    auto add = [&](const std::string &what, const std::string &got, const std::string &want) {
        out.push_back({what, got, want});
    };
    const struct {
        float v;
        int ndig;
        char fmt;
        const char *want;
    } ftoa_cases[] = {
        {123.456f, 3, 'f', "123.456"}, {0.05f, 3, 'f', "0.050"},   {0.0f, 3, 'f', "0.000"},
        {9.9996f, 3, 'f', "10.000"},   {0.0006f, 3, 'f', "0.001"}, {-2.5f, 3, 'f', "-2.500"},
        {0.9996f, 3, 'f', "1.000"},    {12.5f, 0, 'e', "1.250000E1"}, {0.05f, 0, 'e', "5.000000E-2"},
    };
    for (const auto &c : ftoa_cases) add(std::string("ftoa ") + c.want, ftoa_str(c.v, c.ndig, c.fmt), c.want);

    char buf[30];
    KLUX_itoa(INT_MIN, buf, 30);
    add("itoa INT_MIN", buf, "-2147483648");
    KLUX_itoa(1234567, buf, 30);
    add("itoa 1234567", buf, "1234567");  // no grouping

    // KLUX_atof passes over characters it has no use for instead of stopping: in "1.5e3" the e is
    // dropped and the 3 becomes a second decimal, giving 1.53, and "1,5" loses its comma and reads
    // as 15.
    const struct {
        const char *s;
        float want;
    } atof_cases[] = {{"1.5e3", 1.53f}, {"-.25", -0.25f}, {"3.75", 3.75f}, {"0.001", 0.001f}, {"1,5", 15.0f}};
    for (const auto &c : atof_cases) add(std::string("atof ") + c.s, bits(KLUX_atof(c.s, -1)), bits(c.want));

    const struct {
        const char *s;
        int ndec;
        const char *want;  // value/nodigit/consumed
    } unpack_cases[] = {
        {" 12.3456  7", 3, "12345/0/10"}, {"-0.5", 0, "0/0/4"}, {"abc", 3, "0/1/3"}, {"1,5", 1, "150/0/3"}};
    for (const auto &c : unpack_cases) {
        // The -99 start values are wanted by no case, so an output the reader fails to set shows
        // up as a mismatch.
        int value = -99, nodigit = -99;
        const char *p = KLUX_unpack_noseq(c.s, -1, c.ndec, &value, &nodigit);
        add(std::string("unpack_noseq ") + c.s,
            std::to_string(value) + "/" + std::to_string(nodigit) + "/" + std::to_string(p - c.s), c.want);
    }

    add("atoi 42", std::to_string(KLUX_atoi("  42x", -1)), "42");
    add("atoi -+5", std::to_string(KLUX_atoi("-+5", -1)), "-5");
    add("atoi 1,5", std::to_string(KLUX_atoi("1,5", -1)), "1");
    add("atoisep ,", std::to_string(KLUX_atoisep("1,234,567", -1, ',')), "1234567");
    add("atoisep .", std::to_string(KLUX_atoisep("1.234.567", -1, '.')), "1234567");
    // Only the separator passed in is skipped; any other character ends the number, so the point
    // leaves just the 1.
    add("atoisep none", std::to_string(KLUX_atoisep("1.234", -1, ',')), "1");
    // Surplus decimals are cut, not rounded: 12.345 with two decimals gives 1234.
    add("atoifp 12.345", std::to_string(KLUX_atoifp("12.345", -1, 2)), "1234");
    add("atoifp -1.5", std::to_string(KLUX_atoifp("-1.5", -1, 1)), "-15");
    add("atoifp 12,5", std::to_string(KLUX_atoifp("12,5", -1, 1)), "120");  // a comma ends the number

    float f[3] = {0, 0, 0};
    const int n = KLUX_strfield_floats(" 1.5 -2 3.25", -1, 3, f);
    add("strfield_floats", std::to_string(n) + ":" + bits(f[0]) + "," + bits(f[1]) + "," + bits(f[2]),
        "3:" + bits(1.5f) + "," + bits(-2.0f) + "," + bits(3.25f));
    return out;
}

}  // namespace

// The engine runs inside interpreters that may switch LC_NUMERIC to a
// locale with a decimal comma; the number texts must not follow it.
TEST(NumberTexts, WorkedExamplesIgnoreTheProcessLocale) {
    // A null second argument only queries the locale. The first run must happen in "C", as its
    // results are the baseline for the second.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const std::vector<NumberExample> in_c = number_examples();
    for (const auto &e : in_c) EXPECT_EQ(e.got, e.want) << e.what;

    CommaDecimalLocale comma;
    // The expectations for the "C" locale have already been checked by now, so a skip loses only
    // the comparison.
    if (!comma.active()) GTEST_SKIP() << "no comma-decimal locale can be made here";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << comma.name();  // the locale is in force
    const std::vector<NumberExample> in_comma = number_examples();
    // Must be an ASSERT, since the loop indexes both vectors by the size of the first.
    ASSERT_EQ(in_comma.size(), in_c.size());
    for (size_t i = 0; i < in_c.size(); i++) {
        EXPECT_EQ(in_comma[i].got, in_c[i].got) << in_c[i].what;
        EXPECT_EQ(in_comma[i].got, in_comma[i].want) << in_c[i].what;
    }
}

TEST(UnpackNoseq, TableOfCases) {
    // value is the number times 10^ndec with surplus decimals cut, and consumed includes the white
    // space on both sides of the token. In " 12.3456  7" one blank, seven characters and two
    // blanks make 10, so the returned pointer stands on the 7. A minus counts even inside the
    // token ("1-2" gives -12), a length of -1 means up to the NUL, and nodigit is 1 when no digit
    // was used.
    struct Case {
        const char *s;
        int len;
        int ndec;
        int value;
        int nodigit;
        int consumed;
    } cases[] = {
        {" 12.3456  7", 11, 3, 12345, 0, 10},
        {"-0.5", 4, 0, 0, 0, 4},
        {"abc", 3, 3, 0, 1, 3},
        {"1.5", 3, 3, 1500, 0, 3},
        {"1.5", -1, 3, 1500, 0, 3},
        {"7", 1, 2, 700, 0, 1},
        {"-12", 3, 1, -120, 0, 3},
        {"1-2", 3, 0, -12, 0, 3},
        {"1.2.34", 6, 2, 1234, 0, 6},   // a second "." restarts the decimal count
        {"12 34", 1, 0, 1, 0, 1},         // the length bounds the token
        {"123456789", 9, 0, 123456789, 0, 9},
        {"12345.6789", 10, 4, 123456789, 0, 10},
        {"x.5", 3, 0, 0, 1, 3},           // ignored decimals take no digit
        {"", 0, 3, 0, 1, 0},
        {"  ", 2, 3, 0, 1, 2},
        {"5\t\n", 3, 0, 5, 0, 3},
    };
    for (const auto &c : cases) {
        int value = -99, nodigit = -99;
        const char *p = KLUX_unpack_noseq(c.s, c.len, c.ndec, &value, &nodigit);
        EXPECT_EQ(value, c.value) << c.s;
        EXPECT_EQ(nodigit, c.nodigit) << c.s;
        EXPECT_EQ(p - c.s, c.consumed) << c.s;
    }
}

// Overlong digit runs wrap as unsigned 32-bit values (UBSan would abort on
// a signed overflow).
TEST(NumberReaders, LongDigitRunsWrapWithoutOverflow) {
    const std::string digits(40, '9');
    uint32_t wrap = 0;
    // Unsigned arithmetic is defined to wrap modulo 2^32, so this loop gives the wanted value
    // without an overflow of its own.
    for (size_t i = 0; i < digits.size(); i++) wrap = wrap * 10u + 9u;
    int value = 0, nodigit = 1;
    KLUX_unpack_noseq(digits.c_str(), -1, 0, &value, &nodigit);
    EXPECT_EQ(static_cast<uint32_t>(value), wrap);
    // The text has no point, so ndec 6 multiplies by 1000000, again modulo 2^32, and the sign is
    // applied as a subtraction from zero.
    KLUX_unpack_noseq(("-" + digits).c_str(), -1, 6, &value, &nodigit);
    EXPECT_EQ(static_cast<uint32_t>(value), 0u - wrap * 1000000u);
    // The digits are gathered in a 32-bit integer before the conversion, so the float equals the
    // wrapped value read as signed, not 1e40.
    EXPECT_EQ(KLUX_atof(digits.c_str(), -1), static_cast<float>(static_cast<int32_t>(wrap)));
    EXPECT_EQ(static_cast<uint32_t>(KLUX_atoi(digits.c_str(), -1)), wrap);
    EXPECT_EQ(KLUX_atoi("-2147483648", -1), INT_MIN);
    EXPECT_EQ(KLUX_atoi("2147483647", -1), INT_MAX);
    // The separator reader works in 64 bits, hence a wrap value of its own.
    uint64_t wrap64 = 0;
    for (int i = 0; i < 30; i++) wrap64 = wrap64 * 10u + 9u;
    EXPECT_EQ(static_cast<uint64_t>(KLUX_atoisep(std::string(30, '9').c_str(), -1, ',')), wrap64);
}

TEST(NumberReaders, AtofTable) {
    struct Case {
        const char *s;
        int len;
        float want;
    } cases[] = {
        {"1.5e3", 5, 1.53f}, {"-.25", 4, -0.25f}, {" 1", 2, 0.0f},     {"12", 2, 12.0f},
        {"1.2.3", 5, 12.3f}, {"+4.5", 4, 4.5f},   {"3.75 9", 6, 3.75f}, {"123", 2, 12.0f},
        {"0.001", -1, 0.001f}, {"a7", 2, 7.0f},   {"", 0, 0.0f},        {"2.5", 0, 0.0f},
    };
    // A space ends the number even at the start, so " 1" reads as 0, whereas a letter is passed
    // over and "a7" reads as 7. With "1.2.3" the second point restarts the decimals and gives
    // 12.3.
    for (const auto &c : cases) EXPECT_EQ(KLUX_atof(c.s, c.len), c.want) << c.s;
}

TEST(NumberReaders, IntegerParsers) {
    struct Case {
        const char *s;
        int len;
        int want;
    } atoi_cases[] = {
        {"  42x", 5, 42}, {"-17", 3, -17}, {"-+5", 3, -5}, {"+8", 2, 8}, {"x1", 2, 0}, {"123", 2, 12}, {"", 0, 0},
    };
    for (const auto &c : atoi_cases) EXPECT_EQ(KLUX_atoi(c.s, c.len), c.want) << c.s;

    EXPECT_EQ(KLUX_atoisep("1,234,567", 9, ','), 1234567);
    // The value lies outside the 32-bit range, so this case holds only with a wider result type.
    EXPECT_EQ(KLUX_atoisep("-9,876,543,210", 14, ','), -9876543210LL);
    EXPECT_EQ(KLUX_atoisep("12.5", 4, ','), 12);

    // Results stop at nine digits: "123456789" with one decimal would need ten and becomes
    // 999999999, with the sign kept for negative input. Leading zeros do not count towards the
    // limit, and missing decimals are filled with zeros, so "12.3" with three gives 12300.
    struct FpCase {
        const char *s;
        int ndec;
        int want;
    } fp_cases[] = {
        {"12.345", 2, 1234}, {"12.3", 3, 12300},        {"-1.5", 1, -15},      {"12.", 2, 1200},
        {"7", 0, 7},         {"123456789", 1, 999999999}, {"-12345678", 2, -999999999},
        {"0000012.5", 3, 12500}, {"12345678", 1, 123456780}, {"x", 2, 0},
    };
    for (const auto &c : fp_cases) EXPECT_EQ(KLUX_atoifp(c.s, -1, c.ndec), c.want) << c.s;
}

TEST(Scanners, TableOfCases) {
    EXPECT_EQ(KLUX_strlen_ws("   x", 2), 2);
    EXPECT_EQ(KLUX_strlen_ws("   x", 0), 0);
    EXPECT_EQ(KLUX_strlen_ws(" \t\r\nx", 9), 4);
    EXPECT_EQ(KLUX_strlen_nws("abc def", 7), 3);
    // A negative length gives 0 here, unlike in KLUX_strlen_eol or KLUX_strlen_char, where -1
    // scans up to the NUL.
    EXPECT_EQ(KLUX_strlen_nws("abc", -1), 0);
    EXPECT_EQ(KLUX_strlen_eol("ab\ncd", -1), 2);
    EXPECT_EQ(KLUX_strlen_eol("abcd", 2), 2);
    EXPECT_EQ(KLUX_strlen_equals("key=v", 5), 3);
    EXPECT_EQ(KLUX_strlen_equals("=v", 2), 0);
    EXPECT_EQ(KLUX_strlen_colon("a:b", 3), 1);
    EXPECT_EQ(KLUX_strlen_comma("ab,c", 4), 2);
    EXPECT_EQ(KLUX_strlen_quote("ab'c\"", -1), 2);
    EXPECT_EQ(KLUX_strlen_quote("ab\"c", -1), 2);
    EXPECT_EQ(KLUX_strlen_char("abcXd", -1, 'X'), 3);
    EXPECT_EQ(KLUX_strlen_char("abc", -1, 'X'), 3);
    // This one measures the distance to the first digit, while KLUX_strlen_nondigit measures the
    // run of digits before the first other character.
    EXPECT_EQ(KLUX_strlen_digit("ab7", 3), 2);
    EXPECT_EQ(KLUX_strlen_nondigit("1209x", 5), 4);
    EXPECT_EQ(KLUX_strlen_nondigit("x1", 2), 0);
    EXPECT_EQ(KLUX_strnlen("abc", -1), 3);
    EXPECT_EQ(KLUX_strnlen("abc", 2), 2);
    EXPECT_EQ(KLUX_strnlen("abc", 9), 3);
    EXPECT_EQ(KLUX_charcount("a,b,,c", -1, ','), 3);
    EXPECT_EQ(KLUX_charcount("a,b,,c", 3, ','), 1);

    EXPECT_EQ(KLUX_is_whitespace('\t'), 1);
    // The NUL must not match: a strchr lookup in a set of characters would find the set's own
    // terminator.
    EXPECT_EQ(KLUX_is_whitespace(0), 0);
    EXPECT_EQ(KLUX_is_whitespace('x'), 0);
    EXPECT_EQ(KLUX_is_quote('\''), 1);
    EXPECT_EQ(KLUX_is_quote(0), 0);
    EXPECT_EQ(KLUX_is_eol('\n'), 1);
    EXPECT_EQ(KLUX_is_eol('\r'), 0);
    EXPECT_EQ(KLUX_is_matching_quote('"'), '"');
    EXPECT_EQ(KLUX_is_matching_quote('a'), 0);
    EXPECT_STREQ(KLUX_WSPACE, " \n\t\r");
    EXPECT_STREQ(KLUX_EMPTY_STRING, "");
    EXPECT_STREQ(KLUX_HYPHEN, "-");
    EXPECT_STREQ(KLUX_QUOTE, "\"'");
    EXPECT_STREQ(KLUX_EOL, "\n");

    // Bounded scans never read past len in an unterminated buffer.
    Exact e("abc   ");
    EXPECT_EQ(KLUX_strlen_nws(e.p, 3), 3);
    // The range ends exactly at the end of the heap block, so reading one byte more would leave
    // it.
    EXPECT_EQ(KLUX_strlen_ws(e.p + 3, 3), 3);
    EXPECT_EQ(KLUX_strlen_char(e.p, 6, 'z'), 6);
}

TEST(Fields, CountsPicksAndFloats) {
    const char *s = "  ab c\tdef  ";
    const int len = static_cast<int>(std::strlen(s));
    EXPECT_EQ(KLUX_no_strings(s, len), 3);
    EXPECT_EQ(KLUX_no_strings(s, 5), 1);
    EXPECT_EQ(KLUX_strfield_len(s, len), 4);  // trailing white space counts
    EXPECT_EQ(KLUX_strfield_len("a b", 3), 2);
    int fl = -1;
    // Fields are numbered from 0, so 2 picks the third. A missing field gives a null pointer and
    // sets the length to 0.
    const char *f = KLUX_strfield(s, len, 2, &fl);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f, static_cast<size_t>(fl)), "def");
    EXPECT_EQ(KLUX_strfield(s, len, 3, &fl), nullptr);
    EXPECT_EQ(fl, 0);
    f = KLUX_strfield(s, len, 0, &fl);
    EXPECT_EQ(std::string(f, static_cast<size_t>(fl)), "ab");
    // The search resumes at the byte just after the previous field, so f and fl from the last call
    // have to be passed on together.
    f = KLUX_strfield_next(s, len, f + fl, &fl);
    EXPECT_EQ(std::string(f, static_cast<size_t>(fl)), "c");
    EXPECT_EQ(KLUX_strfield_next(s, len, s + 10, &fl), nullptr);

    float out[4] = {0, 0, 0, 0};
    // The limit of 3 stops before the fourth number, so out[3] keeps its 0.
    EXPECT_EQ(KLUX_strfield_floats(" 1.5 -2 3.25 9", -1, 3, out), 3);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], 3.25f);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(KLUX_strfield_floats("  ", -1, 3, out), 0);
    EXPECT_EQ(KLUX_strfield_floats("1 2", -1, 0, out), 0);

    char dst[16];
    EXPECT_STREQ(KLUX_strcpy_ws(dst, "word rest", 9), "word");
    EXPECT_STREQ(KLUX_strcpy_ws(dst, "word", 2), "wo");

    // The copy is allocated for the caller, who releases it with KLUX_free.
    char *d = KLUX_strndup("hello", 3);
    EXPECT_STREQ(d, "hel");
    KLUX_free(d);
    d = KLUX_strndup("hi", -1);
    EXPECT_STREQ(d, "hi");
    KLUX_free(d);

    const char *h = "abcabd";
    EXPECT_EQ(KLUX_strnstr(h, 6, "abd", -1), h + 3);
    // The match at offset 3 needs bytes 3 to 5, and a length of 5 ends before the last one. An
    // empty or null pattern, as below, matches at the start.
    EXPECT_EQ(KLUX_strnstr(h, 5, "abd", -1), nullptr);
    EXPECT_EQ(KLUX_strnstr(h, 6, "x", 0), h);
    EXPECT_EQ(KLUX_strnstr(h, 6, nullptr, 3), h);
    EXPECT_EQ(KLUX_strnchr(h, 6, 'c'), h + 2);
    EXPECT_EQ(KLUX_strnchr(h, 2, 'c'), nullptr);

    // Has to be an array, as the three functions change the text in place and return it; each
    // expectation builds on the result of the one before.
    char t[] = "MiXed-Case 12";
    EXPECT_STREQ(KLUX_asciilower(t), "mixed-case 12");
    EXPECT_STREQ(KLUX_asciiupper(t), "MIXED-CASE 12");
    EXPECT_STREQ(KLUX_asciireplace(t, '-', '_'), "MIXED_CASE 12");
    EXPECT_EQ(KLUX_strcmp_nocase("Hello", "hELLO"), 0);
    EXPECT_LT(KLUX_strcmp_nocase("abc", "ABD"), 0);
    EXPECT_GT(KLUX_strcmp_nocase("abcd", "ABC"), 0);
    // '@' and '`' differ by 0x20 just as 'A' and 'a' do, so this fails if folding touches anything
    // but letters.
    EXPECT_NE(KLUX_strcmp_nocase("@", "`"), 0);
}

TEST(Utf8, SteppingStaysInsideTheText) {
    // "é" (C3 A9) and "a": back from the end to 2, then 0.
    Exact e("\xC3\xA9" "a");
    int i = 3;
    EXPECT_EQ(KLUX_u8_dec(e.p, &i, 3), 1);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(KLUX_u8_dec(e.p, &i, 3), 1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(KLUX_u8_dec(e.p, &i, 3), 0);
    EXPECT_EQ(i, 0);
    // Continuation bytes at the very start: the walk back stops at 0.
    Exact c("\x80\x80\x80" "b");
    i = 3;
    // Starting at the "b", the walk passes three continuation bytes without meeting a lead byte
    // and has to stop at index 0 rather than go below it.
    KLUX_u8_dec(c.p, &i, 4);
    EXPECT_EQ(i, 0);
    i = 7;  // beyond max: only decremented
    KLUX_u8_dec(c.p, &i, 4);
    EXPECT_EQ(i, 6);

    // Forward steps stop at the NUL even inside a truncated sequence.
    Exact t(std::string("\xE2\x82\0", 3));
    i = 0;
    // The lead byte E2 announces three bytes, but the NUL comes third, so the step covers two and
    // the next one returns 0 without moving.
    EXPECT_EQ(KLUX_u8_inc(t.p, &i), 1);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(KLUX_u8_inc(t.p, &i), 0);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(KLUX_u8_strlen(t.p), 1);

    char dst[8];
    // The explicit length keeps the NUL in the string; without it the copy would end before the
    // NUL, and the read for the terminator would leave the block.
    Exact n(std::string("\xF0\x9F\0", 3));
    EXPECT_EQ(KLUX_next_utf8_char(n.p, dst), 2);
    EXPECT_STREQ(dst, "\xF0\x9F");
    EXPECT_EQ(KLUX_next_utf8_char("\xC3\xA9z", dst), 2);
    EXPECT_STREQ(dst, "\xC3\xA9");
    EXPECT_EQ(KLUX_next_utf8_char("\xA9z", dst), 1);
    int cp = -1;
    EXPECT_EQ(KLUX_utf82unicode(&cp, n.p), 0);
    EXPECT_EQ(KLUX_utf82unicode(&cp, "\x80"), 0);
    EXPECT_EQ(cp, 0);

    // The characters start at bytes 0, 1, 3 and 6, with the NUL at 7. An index past the end yields
    // the NUL's address, but asking for the byte length of more characters than there are yields
    // 0. The literal is split because "\xAC" would otherwise take the b as another hex digit.
    const char *s = "a\xC3\xA9\xE2\x82\xAC" "b";
    EXPECT_EQ(KLUX_u8_strlen(s), 4);
    EXPECT_EQ(KLUX_u8_at(s, 2), s + 3);
    EXPECT_EQ(KLUX_u8_at(s, 9), s + 7);
    EXPECT_EQ(KLUX_u8_bytelen(s, 3), 6);
    EXPECT_EQ(KLUX_u8_bytelen(s, 5), 0);
    EXPECT_EQ(KLUX_u8_bytelen(s, 0), 0);

    char out[8];
    std::memset(out, 0x55, sizeof out);
    KLUX_utf8_strncpy(out, s, 5);  // "a", "é" fit; "€" does not
    EXPECT_STREQ(out, "a\xC3\xA9");
    std::memset(out, 0x55, sizeof out);
    KLUX_utf8_strncpy(out, s, 3);  // exactly full: no terminator
    EXPECT_EQ(std::memcmp(out, "a\xC3\xA9", 3), 0);
    EXPECT_EQ(out[3], 0x55);
}

TEST(Utf8, Iso88591AndCheckCodes) {
    char out[4];
    // Goes from a Latin-1 code to UTF-8: 0xE9 is split into its top two bits, giving C3, and its
    // low six, giving A9. The result is 1 for a two-byte text and 0 for plain ASCII.
    EXPECT_EQ(KLUX_utf82ISO88591(0xA9, out), 1);
    EXPECT_STREQ(out, "\xC2\xA9");
    EXPECT_EQ(KLUX_utf82ISO88591(0xE9, out), 1);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_EQ(KLUX_utf82ISO88591(0x41, out), 0);
    EXPECT_STREQ(out, "A");

    // index is the byte where the first bad sequence starts, or -1 with code -1 for valid text.
    // The table covers overlong forms (C0 AF, E0 80 80, F0 80 80 80), a surrogate (ED A0 80), a
    // value just above U+10FFFF (F4 90 80 80) and U+10FFFF itself, which passes.
    struct Case {
        std::string s;
        int index;
        int code;
    } cases[] = {
        {"abc", -1, -1},
        {std::string("a\0b", 3), 1, 1},
        {"a\x80", 1, 1},
        {"\xC0\xAF", 0, 1},
        {"\xC3\xA9\xFF", 2, 2},
        {"\xE0\x80\x80", 0, 2},
        {"\xED\xA0\x80", 0, 2},
        {"\xF0\x80\x80\x80", 0, 3},
        {"\xF4\x90\x80\x80", 0, 3},
        {"\xE2\x82x", 0, 1},     // one trailing byte still expected
        {"\xE2x\x82", 0, 2},
        {"ab\xE2\x82", 2, 2},    // cut off by len: the remaining length
        {"\xF5\x80\x80\x80\x80", 0, 3},
        {"\xF8\x80", 0, 2},
        {"\xF4\x8F\xBF\xBF", -1, -1},
    };
    for (const auto &c : cases) {
        Exact e(c.s);
        // 99 is wanted by no case, so the check also proves that the code is written for valid
        // text.
        int code = 99;
        EXPECT_EQ(KLUX_check_utf8(e.p, static_cast<int>(c.s.size()), &code), c.index);
        EXPECT_EQ(code, c.code);
    }
}
