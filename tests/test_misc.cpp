// Binary helpers, char255 strings, fixed buffers, the timestamp and the
// file wrappers, with truncated inputs run under the sanitizers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "toolkit/misc.h"

namespace {

// Temporary file preloaded with the given bytes and positioned at the start, so a test can hand f
// straight to a reader. The struct owns the stream and closes it at scope exit, so don't copy an
// instance: both copies would close the same handle.
struct File {
    FILE *f;
    // The size comes from the string, not from a terminator, so callers whose data contains zero
    // bytes must build the string with an explicit length.
    explicit File(const std::string &bytes) : f(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Besides returning to byte 0, this is the repositioning C requires between writing and
        // reading on one stream.
        std::rewind(f);
    }
    ~File() { std::fclose(f); }
};

TEST(Misc, Nobytes) {
    struct Case {
        int v, n;
    } cases[] = {{0, 1}, {255, 1}, {256, 2}, {65535, 2}, {65536, 4}, {INT_MAX, 4}, {-1, 1}, {INT_MIN, 1}};
    for (const Case &c : cases) EXPECT_EQ(KLUX_nobytes(c.v), c.n) << c.v;
    EXPECT_EQ(KLUX_littleendian(), 1);
}

TEST(Misc, WriteReadSwapBytes) {
    unsigned char buf[8];
    std::memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(KLUX_write_bytes(buf, 0x11223344, 3), nullptr);
    EXPECT_EQ(KLUX_write_bytes(buf, 0x11223344, 0), nullptr);
    for (unsigned char b : buf) EXPECT_EQ(b, 0xCC);  // nothing written

    EXPECT_EQ(KLUX_write_bytes(buf, 0x11223344, 4), buf + 4);
    // Five bytes are compared so that the last one, still 0xCC, shows the write stopped after
    // four.
    EXPECT_EQ(0, std::memcmp(buf, "\x44\x33\x22\x11\xCC", 5));
    EXPECT_EQ(KLUX_write_bytes(buf, 0x1234, 2), buf + 2);
    // Only the first two bytes change; 0x22 and 0x11 remain from the four-byte write above.
    EXPECT_EQ(0, std::memcmp(buf, "\x34\x12\x22\x11", 4));
    EXPECT_EQ(KLUX_write_bytes(buf, -1, 1), buf + 1);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0x12);

    const unsigned char v[4] = {0x01, 0x80, 0xFF, 0xFE};
    EXPECT_EQ(KLUX_read_bytes(v, 1), 0x01u);
    EXPECT_EQ(KLUX_read_bytes(v, 2), 0x8001u);
    EXPECT_EQ(KLUX_read_bytes(v, 4), 0xFEFF8001u);  // unsigned
    // An unsupported width gives 0, which a caller cannot tell from a stored zero.
    EXPECT_EQ(KLUX_read_bytes(v, 3), 0u);

    // write_bytes and read_bytes agree at every width
    for (int n : {1, 2, 4})
        for (int x : {0, 1, 200, 255, 256, 4660, 65535, 65536, 0x7FFFFFFF}) {
            KLUX_write_bytes(buf, x, n);
            // Width 4 is handled apart because shifting a 32-bit value by 32 is undefined. For
            // narrower widths the mask keeps the low bytes: 4660 is 0x1234, so at width 1 it must
            // read back as 0x34.
            uint32_t mask = n == 4 ? 0xFFFFFFFFu : ((1u << (8 * n)) - 1);
            EXPECT_EQ(KLUX_read_bytes(buf, n), static_cast<uint32_t>(x) & mask);
        }

    unsigned char s[4] = {1, 2, 3, 4};
    EXPECT_EQ(KLUX_swap_bytes(s, 4), s + 4);
    EXPECT_EQ(0, std::memcmp(s, "\x04\x03\x02\x01", 4));
    // Starts from the 04 03 02 01 left by the previous swap, so only the first pair is exchanged.
    EXPECT_EQ(KLUX_swap_bytes(s, 2), s + 2);
    EXPECT_EQ(0, std::memcmp(s, "\x03\x04\x02\x01", 4));
    EXPECT_EQ(KLUX_swap_bytes(s, 1), s + 1);
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(KLUX_swap_bytes(s, 3), nullptr);
    EXPECT_EQ(0, std::memcmp(s, "\x03\x04\x02\x01", 4));
}

TEST(Misc, IntWriteAndRead) {
    const int32_t v[2] = {0x01020304, -2};
    unsigned char out[12] = {0};
    // With the last argument 1 the bytes come out most significant first on this little-endian
    // host; with 0 they keep host order. The return value points just past the last int written.
    EXPECT_EQ(KLUX_int_write(v, out, 2, 1), out + 8);
    EXPECT_EQ(0, std::memcmp(out, "\x01\x02\x03\x04\xFF\xFF\xFF\xFE", 8));
    EXPECT_EQ(KLUX_int_write(v, out, 2, 0), out + 8);
    EXPECT_EQ(0, std::memcmp(out, "\x04\x03\x02\x01\xFE\xFF\xFF\xFF", 8));
    EXPECT_EQ(KLUX_int_write(v, out, 0, 1), out);
    EXPECT_EQ(KLUX_int_write(v, out, -5, 0), out);  // negative counts copy nothing
    // In place: swapping a buffer onto itself.
    EXPECT_EQ(KLUX_int_write(out, out, 2, 1), out + 8);
    EXPECT_EQ(0, std::memcmp(out, "\x01\x02\x03\x04\xFF\xFF\xFF\xFE", 8));

    // Reading counts what is actually present: 2 whole ints and 3 stray bytes.
    File file(std::string("\x04\x03\x02\x01\x01\x00\x00\x00\x09\x09\x09", 11));
    int32_t got[4] = {0, 0, 0, 0};
    EXPECT_EQ(KLUX_int_read(file.f, got, 4, 0), 2);
    EXPECT_EQ(got[0], 0x01020304);
    EXPECT_EQ(got[1], 1);
    std::rewind(file.f);
    // The same four bytes that read as 0x01020304 without swapping now give 0x04030201.
    EXPECT_EQ(KLUX_int_read(file.f, got, 1, 1), 1);
    EXPECT_EQ(got[0], 0x04030201);
    EXPECT_EQ(KLUX_int_read(file.f, got, -1, 0), 0);
    EXPECT_EQ(KLUX_int_read(nullptr, got, 1, 0), 0);
}

TEST(Misc, Char255RoundTrip) {
    struct Case {
        std::string s;
        int len;
        std::string want;
    } cases[] = {
        {"hello", -1, "hello"},
        {"hello", 3, "hel"},
        {"", -1, ""},
        {std::string(255, 'x'), -1, std::string(255, 'x')},
        // Longer than the length byte can hold: cut to 255, sized the same.
        {std::string(300, 'y'), -1, std::string(255, 'y')},
        {std::string(300, 'z'), 256, std::string(255, 'z')},
    };
    for (const Case &c : cases) {
        int sz = KLUX_char255_write_sz(c.s.c_str(), c.len);
        EXPECT_EQ(sz, static_cast<int>(c.want.size()) + 1);
        // Four guard bytes follow the expected size, so a write one byte too long changes the 0xAA
        // checked below.
        std::vector<unsigned char> out(static_cast<size_t>(sz) + 4, 0xAA);
        unsigned char *end = KLUX_char255_write(c.s.c_str(), c.len, out.data());
        ASSERT_EQ(end, out.data() + sz);
        EXPECT_EQ(out[static_cast<size_t>(sz)], 0xAA);  // nothing beyond
        EXPECT_EQ(out[0], c.want.size());
        File file(std::string(out.begin(), out.begin() + sz));
        // 255 characters, the most a length byte can announce, plus the terminator.
        char buf[256];
        // No successful read can store -7, so a changed value proves len was set.
        int len = -7;
        EXPECT_EQ(KLUX_char255_read(file.f, buf, &len), sz);
        EXPECT_EQ(len, static_cast<int>(c.want.size()));
        EXPECT_EQ(std::string(buf), c.want);
    }
}

// A failed read returns 0 and leaves len alone, but the buffer differs: with no length byte it is
// untouched, while a body cut short leaves an empty string.
TEST(Misc, Char255TruncatedOrTooLong) {
    char buf[256];
    int len = -7;
    {
        File empty("");
        std::memset(buf, 'q', sizeof buf);
        EXPECT_EQ(KLUX_char255_read(empty.f, buf, &len), 0);
        EXPECT_EQ(len, -7);  // nothing stored
        EXPECT_EQ(buf[0], 'q');
    }
    {
        // The literal is split because a hex escape would otherwise swallow the letters a, b and c
        // as further digits.
        File cut(std::string("\x05" "abc", 4));
        EXPECT_EQ(KLUX_char255_read(cut.f, buf, &len), 0);
        EXPECT_EQ(len, -7);
        EXPECT_EQ(buf[0], '\0');
    }
    {
        // Heap buffer of exactly L + 1 bytes, so ASan sees any overrun.
        File ok(std::string("\x03" "abc", 4));
        std::vector<char> small(4);
        EXPECT_EQ(KLUX_char255_read_bounded(ok.f, small.data(), 4, &len), 4);
        EXPECT_STREQ(small.data(), "abc");
        File big(std::string("\x04" "abcd", 5));
        // Four characters need five bytes with the terminator, so a bound of 4 rejects the string;
        // len keeps the 3 from the previous read.
        EXPECT_EQ(KLUX_char255_read_bounded(big.f, small.data(), 4, &len), 0);
        EXPECT_EQ(len, 3);
    }
    EXPECT_EQ(KLUX_char255_read(nullptr, buf, &len), 0);
    // A null string is written like an empty one: a single zero length byte.
    EXPECT_EQ(KLUX_char255_write(nullptr, -1, buf), reinterpret_cast<unsigned char *>(buf) + 1);
    EXPECT_EQ(buf[0], 0);
}

TEST(Misc, Fixedbuf) {
    KLUX_fixedbuf *fb = KLUX_fixedbuf_new(16);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->len, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(KLUX_fixedbuf_get(fb)[i], 0);
    KLUX_fixedbuf_delete(fb);

    fb = KLUX_fixedbuf_frombytes("abc", 3);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->len, 3);
    EXPECT_EQ(0, std::memcmp(KLUX_fixedbuf_get(fb), "abc", 3));
    KLUX_fixedbuf_delete(fb);

    fb = KLUX_fixedbuf_new(0);
    ASSERT_NE(fb, nullptr);
    // A zero-length buffer still has a non-null data pointer, so null from the getter does not
    // mean empty.
    EXPECT_NE(KLUX_fixedbuf_get(fb), nullptr);
    KLUX_fixedbuf_delete(fb);
    EXPECT_EQ(KLUX_fixedbuf_new(-1), nullptr);
    EXPECT_EQ(KLUX_fixedbuf_frombytes(nullptr, 4), nullptr);
    EXPECT_EQ(KLUX_fixedbuf_get(nullptr), nullptr);
    KLUX_fixedbuf_delete(nullptr);
}

TEST(Misc, Date) {
    char full[32];
    std::memset(full, 'x', sizeof full);
    ASSERT_EQ(KLUX_date(full, sizeof full), 14);
    ASSERT_EQ(std::strlen(full), 14u);
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(full[i] >= '0' && full[i] <= '9') << full;
    // Against the C library's own calendar (year and month cannot change
    // between the two calls except at a month boundary: compare the year).
    std::time_t now = std::time(nullptr);
    std::tm tmv;
    localtime_r(&now, &tmv);
    EXPECT_EQ(std::string(full, 4), std::to_string(tmv.tm_year + 1900));
    int month = std::stoi(std::string(full + 4, 2)), day = std::stoi(std::string(full + 6, 2));
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(day >= 1 && day <= 31);

    char ten[10];
    std::memset(ten, 'x', sizeof ten);
    // As with snprintf, the result is the full length, 14, even though only nine characters and a
    // terminator fit. A result not below the size therefore signals truncation.
    EXPECT_EQ(KLUX_date(ten, 10), 14);
    EXPECT_EQ(std::strlen(ten), 9u);
    EXPECT_EQ(std::string(ten, 8), std::string(full, 8));  // same day, barring midnight

    char one[1] = {'x'};
    EXPECT_EQ(KLUX_date(one, 1), 14);
    EXPECT_EQ(one[0], '\0');
    // Size 0 returns 0, not 14, unlike the truncated cases above.
    EXPECT_EQ(KLUX_date(one, 0), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(KLUX_date(nullptr, 10), 0);
}

TEST(Misc, Fgets) {
    File file("ab\ncd");
    char s[64];
    EXPECT_EQ(KLUX_fgets(s, 64, file.f), s);
    EXPECT_STREQ(s, "ab\n");
    // Exactly "ab" and the newline were consumed, with no read-ahead, so other stdio calls can
    // continue from here.
    EXPECT_EQ(std::ftell(file.f), 3);
    EXPECT_STREQ(KLUX_fgets(s, 64, file.f), "cd");
    // End of file gives an empty string, where the standard fgets would return null.
    EXPECT_STREQ(KLUX_fgets(s, 64, file.f), "");

    File longline("abcdefgh\nij");
    char small[4];
    EXPECT_STREQ(KLUX_fgets(small, 4, longline.f), "abc");  // n - 1 bytes
    EXPECT_STREQ(KLUX_fgets(small, 4, longline.f), "def");
    // A long line arrives in pieces, and only the last one carries the newline.
    EXPECT_STREQ(KLUX_fgets(small, 4, longline.f), "gh\n");
    // With room for the terminator alone nothing is consumed, so "ij" is still there for the next
    // call. An empty result thus does not by itself prove end of file.
    EXPECT_STREQ(KLUX_fgets(small, 1, longline.f), "");
    EXPECT_STREQ(KLUX_fgets(small, 4, longline.f), "ij");
}

TEST(Misc, FileHelpers) {
    // Must be a writable array, since mkstemp replaces the X characters in place. A named file is
    // needed here because KLUX_fileexists takes a path.
    char path[] = "/tmp/tess_misc_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w+b");
    std::string data(1000, 'k');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fflush(f);
    EXPECT_EQ(KLUX_fileexists(path), 1);
    std::rewind(f);
    char half[500];
    EXPECT_EQ(KLUX_fread(half, 1, 500, f), 500u);
    EXPECT_EQ(KLUX_filesize(f), 1000);
    // Measuring the size loses the caller's position: 500 bytes had been read, yet the stream is
    // back at 0.
    EXPECT_EQ(std::ftell(f), 0);  // rewound to the start
    // The count is in elements, not bytes: 125 items of 4 bytes fill the 500-byte buffer.
    EXPECT_EQ(KLUX_fread(half, 4, 125, f), 125u);
    EXPECT_EQ(KLUX_fread(nullptr, 1, 1, f), 0u);
    std::fclose(f);
    std::remove(path);
    EXPECT_EQ(KLUX_fileexists(path), 0);
    EXPECT_EQ(KLUX_fileexists(nullptr), 0);
    EXPECT_EQ(KLUX_filesize(nullptr), 0);
}

}  // namespace
