// G.711: fixed points, the array converters, and the re-encoding of every
// output level to itself.
#include <gtest/gtest.h>

#include "src/audio/abuf.h"
#include "src/audio/g711.h"
#include "toolkit/oswrappers.h"

namespace {

TEST(G711, FixedPoints) {
    EXPECT_EQ(KLMR_abuf_ulaw_sample(0), 0xFF);
    EXPECT_EQ(KLMR_abuf_ulaw_sample(-32768), 0x00);
    EXPECT_EQ(KLMR_abuf_ulaw_sample(32767), 0x80);
    EXPECT_EQ(KLMR_abuf_alaw_sample(0), 0xD5);
    EXPECT_EQ(KLMR_abuf_alaw_sample(-1), 0x55);
    EXPECT_EQ(KLMR_abuf_alaw_sample(32767), 0xAA);
    EXPECT_EQ(KLMR_abuf_alaw_sample(-32768), 0x2A);
    const unsigned char zero = 0;
    int16_t *u = KLMR_abuf_ulaw2short(&zero, 1), *a = KLMR_abuf_alaw2short(&zero, 1);
    EXPECT_EQ(u[0], -32124);
    EXPECT_EQ(a[0], -5504);
    KLUX_free(u);
    KLUX_free(a);
}

// Every output level of the expansion tables encodes back to a code with
// the same level, and the levels grow with the sample (monotonic codec).
TEST(G711, LevelsReencodeToThemselves) {
    unsigned char codes[256];
    for (int i = 0; i < 256; i++) codes[i] = (unsigned char)i;
    int16_t *ul = KLMR_abuf_ulaw2short(codes, 256), *al = KLMR_abuf_alaw2short(codes, 256);
    ASSERT_TRUE(ul && al);
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(ul[KLMR_abuf_ulaw_sample(ul[c])], ul[c]) << c;
        EXPECT_EQ(al[KLMR_abuf_alaw_sample(al[c])], al[c]) << c;
    }
    int prev_u = -40000, prev_a = -40000;
    for (int s = -32768; s < 32768; s++) {
        int lu = ul[KLMR_abuf_ulaw_sample((int16_t)s)], la = al[KLMR_abuf_alaw_sample((int16_t)s)];
        ASSERT_GE(lu, prev_u) << s;
        ASSERT_GE(la, prev_a) << s;
        prev_u = lu;
        prev_a = la;
    }
    KLUX_free(ul);
    KLUX_free(al);
}

TEST(G711, BufferConverters) {
    KLMR_abuf *ab = KLMR_abuf_new(8000);
    const int16_t s[5] = {0, -32768, 1000, -1000, 32767};
    KLMR_abuf_wav_extend(ab, 5);
    for (int i = 0; i < 5; i++) ab->wav[i] = s[i];
    ab->wav_sz = 5;
    unsigned char *u = KLMR_abuf_ulaw(ab), *a = KLMR_abuf_alaw(ab);
    ASSERT_TRUE(u && a);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(u[i], KLMR_abuf_ulaw_sample(s[i]));
        EXPECT_EQ(a[i], KLMR_abuf_alaw_sample(s[i]));
    }
    KLUX_free(u);
    KLUX_free(a);
    KLMR_abuf_clear(ab);
    u = KLMR_abuf_ulaw(ab);
    EXPECT_NE(u, nullptr);  // an empty buffer converts to an empty array
    KLUX_free(u);
    KLMR_abuf_delete(ab);
    EXPECT_EQ(KLMR_abuf_ulaw(NULL), nullptr);
    EXPECT_EQ(KLMR_abuf_alaw2short(NULL, 3), nullptr);
    EXPECT_EQ(KLMR_abuf_ulaw2short(NULL, -1), nullptr);
    int16_t *none = KLMR_abuf_ulaw2short(NULL, 0);
    EXPECT_NE(none, nullptr);
    KLUX_free(none);
}

}  // namespace
