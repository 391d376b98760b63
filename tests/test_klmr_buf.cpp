// Text buffers and the error log.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/utt/KLMR_buf.h"
#include "src/utt/error.h"

namespace {

const std::string kTooBig = "Buf string too big for buffer\n";
const std::string kReset = "Buffer Reset\n";

std::string text(const KLMR_buf *b) { return KLMR_buf_get(b); }

TEST(KlmrBuf, UnboundedGrowsOneStepWhenAppendsPassCapacity)
{
    KLMR_buf *b = KLMR_buf_new(512, -1);
    std::string piece(20, 'x'), want;
    for (int i = 0; i < 40; i++) {
        piece[0] = static_cast<char>('A' + i % 26);
        ASSERT_NE(KLMR_buf_add(b, piece.c_str()), nullptr);
        want += piece;
        // 25 pieces (500 bytes) fit in 512; the 26th needs the first growth.
        EXPECT_EQ(b->capacity, i < 25 ? 512 : 1024) << i;
    }
    EXPECT_EQ(text(b), want);
    KLMR_buf_delete(b);
}

TEST(KlmrBuf, ExactFitDoesNotGrowOneMoreByteDoes)
{
    KLMR_buf *b = KLMR_buf_new(100, -1);
    KLMR_buf_add(b, std::string(40, 'a').c_str());
    KLMR_buf_add(b, std::string(100 - 1 - 40, 'b').c_str());
    EXPECT_EQ(b->capacity, 100);
    EXPECT_EQ(text(b).size(), 99u);
    KLMR_buf_add(b, "c");
    EXPECT_EQ(b->capacity, 200);
    EXPECT_EQ(text(b), std::string(40, 'a') + std::string(59, 'b') + "c");
    KLMR_buf_delete(b);
}

// Each row: initial size, maximum, text already held, piece length, and
// the expected capacity and text afterwards.
struct AddCase {
    const char *name;
    int size, max, held, piece;
    int want_cap;
    std::string (*want)(const std::string &held, const std::string &piece);
};

TEST(KlmrBuf, BoundedAndUnboundedRulesTable)
{
    const AddCase cases[] = {
        // Bounded at its capacity: the piece fits only in an empty buffer.
        {"reset", 512, 512, 500, 20, 512,
         [](const std::string &, const std::string &p) { return kReset + p; }},
        // Bounded, one growth allowed, piece still too big after it.
        {"too-big-bounded", 512, 1024, 0, 2000, 1024,
         [](const std::string &, const std::string &) { return kTooBig; }},
        // Bounded: the piece needs its 21-byte margin.
        {"margin", 64, 64, 0, 44, 64,
         [](const std::string &, const std::string &) { return kTooBig; }},
        {"margin-fits", 64, 64, 0, 43, 64,
         [](const std::string &, const std::string &p) { return p; }},
        // Bounded: grows once, then the piece fits.
        {"grow-once", 100, 200, 90, 50, 200,
         [](const std::string &h, const std::string &p) { return h + p; }},
        // No maximum: a long piece is kept whole (the buffer grows in steps).
        {"unbounded-long", 512, -1, 0, 2000, 2048,
         [](const std::string &, const std::string &p) { return p; }},
        {"unbounded-long-held", 512, -1, 300, 5000, 5632,
         [](const std::string &h, const std::string &p) { return h + p; }},
        // The margin also holds without maximum: 2040 + 21 > 2048.
        {"unbounded-margin", 512, -1, 0, 2040, 2560,
         [](const std::string &, const std::string &p) { return p; }},
        // No maximum: a piece that fits as it stands but lacks the margin
        // still grows the buffer instead of being replaced.
        {"unbounded-fits-without-margin", 64, -1, 0, 50, 128,
         [](const std::string &, const std::string &p) { return p; }},
        {"unbounded-fits-without-margin-held", 100, -1, 10, 85, 200,
         [](const std::string &h, const std::string &p) { return h + p; }},
    };
    for (const AddCase &c : cases) {
        KLMR_buf *b = KLMR_buf_new(c.size, c.max);
        std::string held(c.held, 'h'), piece(c.piece, 'p');
        // Held text arrives in small pieces, as a log fills.
        for (int i = 0; i < c.held; i += 10)
            KLMR_buf_add(b, held.substr(static_cast<size_t>(i), 10).c_str());
        ASSERT_EQ(text(b), held) << c.name;
        EXPECT_NE(KLMR_buf_add(b, piece.c_str()), nullptr) << c.name;
        EXPECT_EQ(b->capacity, c.want_cap) << c.name;
        EXPECT_EQ(text(b), c.want(held, piece)) << c.name;
        EXPECT_LT(text(b).size(), static_cast<size_t>(b->capacity)) << c.name;
        KLMR_buf_delete(b);
    }
}

TEST(KlmrBuf, LongAnnotatedTextIsNeverReplacedOrWiped)
{
    // The utterance's XML and label buffers start at 4000 bytes, no maximum.
    KLMR_buf *b = KLMR_buf_new(4000, -1);
    std::string want;
    for (int i = 0; i < 300; i++) {
        std::string line = "<w n=\"" + std::to_string(i) + "\">" + std::string(i, 'z') + "</w>\n";
        KLMR_buf_add(b, line.c_str());
        want += line;
    }
    std::string big(100000, 'q');
    KLMR_buf_add(b, big.c_str());
    want += big;
    EXPECT_EQ(text(b), want);
    KLMR_buf_delete(b);
}

TEST(KlmrBuf, SmallOrInvalidBuffersAndPiecesDoNothing)
{
    for (int size : {-5, 0, 1, 2, 63}) {
        KLMR_buf *b = KLMR_buf_new(size, -1);
        ASSERT_NE(b, nullptr) << size;
        EXPECT_EQ(KLMR_buf_add(b, "abc"), nullptr) << size;
        EXPECT_EQ(text(b), "") << size;
        EXPECT_GE(b->grow, 1) << size;
        KLMR_buf_delete(b);
    }
    KLMR_buf *b = KLMR_buf_new(64, -1);
    EXPECT_NE(KLMR_buf_add(b, "abc"), nullptr);
    EXPECT_EQ(KLMR_buf_add(b, nullptr), nullptr);
    EXPECT_EQ(text(b), "abc");
    EXPECT_STREQ(KLMR_buf_clear(b), "");
    EXPECT_EQ(text(b), "");
    KLMR_buf_delete(b);

    EXPECT_EQ(KLMR_buf_add(nullptr, "x"), nullptr);
    EXPECT_STREQ(KLMR_buf_get(nullptr), "");
    EXPECT_STREQ(KLMR_buf_clear(nullptr), "");
    KLMR_buf_delete(nullptr);
    KLMR_error_log(nullptr, "dropped");
    KLMR_error_log3(nullptr, "a", "b", "c");
    EXPECT_STREQ(KLMR_error_get(nullptr), "");
}

TEST(KlmrBuf, BoundedLogKeepsItsMostRecentMessages)
{
    std::mt19937 rng(7);
    KLMR_buf *b = KLMR_buf_new(128, 256);
    for (int i = 0; i < 2000; i++) {
        std::string piece(rng() % 120, static_cast<char>('a' + i % 26));
        ASSERT_NE(KLMR_buf_add(b, piece.c_str()), nullptr);
        std::string t = text(b);
        ASSERT_LE(b->capacity, 256);
        ASSERT_LT(t.size(), static_cast<size_t>(b->capacity));
        const std::string &tail = piece.size() + 21 > static_cast<size_t>(b->capacity) ? kTooBig : piece;
        ASSERT_GE(t.size(), tail.size());
        ASSERT_EQ(t.substr(t.size() - tail.size()), tail) << i;
    }
    KLMR_buf_delete(b);
}

TEST(KlmrBuf, ErrorLog3ResetsBeforeAPieceThatDoesNotFit)
{
    KLMR_buf *b = KLMR_buf_new(64, 64);
    KLMR_error_log(b, std::string(30, 'o').c_str());
    std::string name(20, 'n');
    KLMR_error_log3(b, "Unknown Phone:", name.c_str(), "\n");
    // "Unknown Phone:" fitted after the old text; the name did not, so the
    // buffer was reset before it and the first piece is lost.
    EXPECT_EQ(std::string(KLMR_error_get(b)), kReset + name + "\n");

    KLMR_error_clear(b);
    KLMR_error_log3(b, "Unknown Phone:", "zz", "\n");
    EXPECT_STREQ(KLMR_error_get(b), "Unknown Phone:zz\n");
    KLMR_buf_delete(b);
}

}  // namespace

namespace {

// A piece taken from the buffer's own text survives the growth (unbounded)
// and the reset (bounded) that adding it causes.
TEST(KlmrBuf, PieceFromOwnTextSurvivesGrowthAndReset)
{
    KLMR_buf *grow = KLMR_buf_new(64, -1);
    KLMR_buf_add(grow, std::string(40, 'g').c_str());
    KLMR_buf_add(grow, KLMR_buf_get(grow));
    EXPECT_EQ(text(grow), std::string(80, 'g'));
    KLMR_buf_delete(grow);

    KLMR_buf *bounded = KLMR_buf_new(64, 64);
    KLMR_buf_add(bounded, std::string(40, 'r').c_str());
    KLMR_buf_add(bounded, KLMR_buf_get(bounded) + 10);
    EXPECT_EQ(text(bounded), kReset + std::string(30, 'r'));
    KLMR_buf_delete(bounded);
}

}  // namespace
