// Dynamic string: edits and their edge cases, growth and keep rules, sources
// that lie inside the string's own buffer, and a random edit sequence
// checked against std::string.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>

#include "toolkit/array.h"
#include "toolkit/dystr.h"

namespace {

// Owns one string for the length of a test, so an ASSERT that leaves the test early still frees
// it. The implicit copy would share s and delete it twice, so instances must not be copied.
struct Str {
    explicit Str(const char *init = nullptr, int len = 0) : s(KLUX_dystr_new(init, len)) {}
    ~Str() { KLUX_dystr_delete(s); }
    // Built from pointer and size rather than up to the first NUL, so a wrong size or an embedded
    // NUL shows up in the comparison.
    std::string text() const { return std::string(KLUX_dystr_cstr(s), static_cast<size_t>(KLUX_dystr_sz(s))); }
    uint32_t capacity() const { return s->array->capacity; }
    // The invariant: size counts exactly one trailing NUL.
    void expect_terminated() const {
        // Must come first: with size 0 the unsigned index size - 1 below would wrap to 4294967295.
        // An ASSERT here leaves only this helper, not the calling test.
        ASSERT_GE(s->array->size, 1u);
        EXPECT_EQ(s->array->data[s->array->size - 1], 0);
    }
    KLUX_dystr *s;
};

}  // namespace

TEST(Dystr, ConstructionAndReserve) {
    Str e;
    EXPECT_EQ(KLUX_dystr_sz(e.s), 0);
    EXPECT_STREQ(KLUX_dystr_cstr(e.s), "");
    e.expect_terminated();

    Str abc("abc", 3);
    EXPECT_EQ(abc.text(), "abc");
    EXPECT_GE(abc.capacity(), 7u);  // room for 3 more bytes and the NUL
    // Six text bytes and the NUL need 7, which the capacity checked above already covers, so the
    // append must not change it.
    const uint32_t cap = abc.capacity();
    EXPECT_EQ(KLUX_dystr_append(abc.s, "def", 3), 1);
    EXPECT_EQ(abc.capacity(), cap);

    KLUX_dystr *big = KLUX_dystr_newcustom(nullptr, 4096, 8, 256);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(KLUX_dystr_sz(big), 0);
    EXPECT_GE(big->array->capacity, 4096u);
    KLUX_dystr_delete(big);

    EXPECT_EQ(KLUX_dystr_new("abc", -1), nullptr);  // a negative count is refused
}

TEST(Dystr, AppendVariants) {
    Str s;
    // A count of -1 means up to the first NUL, so "junk" is not added; the next call shows that a
    // count of 0 adds nothing even with text present.
    EXPECT_EQ(KLUX_dystr_append(s.s, "hello\0junk", -1), 1);
    EXPECT_EQ(KLUX_dystr_append(s.s, "xyz", 0), 1);
    EXPECT_EQ(s.text(), "hello");
    EXPECT_EQ(KLUX_dystr_append2(s.s, ", ", 2, "world", -1), 1);
    EXPECT_EQ(KLUX_dystr_append3(s.s, "!", 1, "", -1, "?", 1), 1);
    // Mixes both ways of giving a length: "bc" with count 1 gives only "b", so the four pieces add
    // "abde".
    EXPECT_EQ(KLUX_dystr_append4(s.s, "a", -1, "bc", 1, "d", 1, "e", -1), 1);
    EXPECT_EQ(s.text(), "hello, world!?abde");
    s.expect_terminated();

    Str n;
    EXPECT_EQ(KLUX_dystr_append2intCR(n.s, "x=", 2, -12), 1);
    EXPECT_EQ(n.text(), "x=-12\n");
    EXPECT_EQ(KLUX_dystr_sz(n.s), 6);
    // INT_MIN has no positive int counterpart, so a conversion that negates an int first would
    // overflow. The 0 after it must still produce one digit, which gives the final "0" in the
    // joined text.
    EXPECT_EQ(KLUX_dystr_appendint(n.s, INT_MIN), 1);
    EXPECT_EQ(KLUX_dystr_appendint(n.s, 0), 1);
    EXPECT_EQ(n.text(), "x=-12\n-21474836480");

    // Sizes that would overflow the 32-bit counts fail and change nothing.
    const std::string before = s.text();
    EXPECT_EQ(KLUX_dystr_append(s.s, "a", INT_MAX), 0);
    // The string holds 18 bytes and a NUL. Adding twice INT_MAX gives 4294967313, which wraps to
    // 17 in 32 bits and would seem to fit. The refusal has to come before any copying, as the
    // sources are only one character long.
    EXPECT_EQ(KLUX_dystr_append2(s.s, "a", INT_MAX, "b", INT_MAX), 0);
    EXPECT_EQ(KLUX_dystr_append(s.s, nullptr, 4), 0);
    EXPECT_EQ(s.text(), before);
    s.expect_terminated();
}

TEST(Dystr, EditingEdgeCases) {
    struct InsertCase {
        const char *t;
        int pos;
        const char *want;
    } ins[] = {{"Z", -1, "abZ"}, {"Z", 99, "abZ"}, {"Z", 0, "Zab"}, {"Z", 1, "aZb"}, {"Z", 2, "abZ"}};
    // Each case starts from a new "ab". Position 2 equals the length and means the end, and so do
    // -1 and 99; neither is an error.
    for (const auto &c : ins) {
        Str s("ab", 2);
        EXPECT_EQ(KLUX_dystr_insert_range(s.s, c.t, -1, c.pos), 1);
        EXPECT_EQ(s.text(), c.want) << c.pos;
        s.expect_terminated();
    }
    {
        Str s("ab", 2);
        // The count cuts "XYZ" to "XY", which turns "ab" into "aXYb" before the next insert puts
        // "Q" in front.
        EXPECT_EQ(KLUX_dystr_insert_range(s.s, "XYZ", 2, 1), 1);
        EXPECT_EQ(KLUX_dystr_insert_range(s.s, "Q\0R", 3, 0), 1);  // stops at the NUL
        EXPECT_EQ(s.text(), "QaXYb");
    }
    struct UptoCase {
        int n;
        const char *want;
    } upto[] = {{-1, ""}, {99, ""}, {1, "bc"}, {0, "abc"}, {3, ""}};
    // The number is how many bytes go from the front. A negative one removes the whole text,
    // unlike 0, which removes nothing.
    for (const auto &c : upto) {
        Str s("abc", 3);
        EXPECT_EQ(KLUX_dystr_delete_upto(s.s, c.n), 1);
        EXPECT_EQ(s.text(), c.want) << c.n;
        s.expect_terminated();
    }
    struct RangeCase {
        int pos, n;
        const char *want;
    } ranges[] = {{1, 99, "a"}, {1, 2, "ad"}, {0, 4, ""}, {4, 1, "abcd"}, {-3, 1, "bcd"}, {2, 0, "abcd"}, {2, -1, "abcd"}};
    // A negative start is moved to 0 without shortening the count: -3 with count 1 still removes
    // "a". A start at the length, or a count of 0 or less, leaves the text alone and still returns
    // 1.
    for (const auto &c : ranges) {
        Str s("abcd", 4);
        EXPECT_EQ(KLUX_dystr_delete_range(s.s, c.pos, c.n), 1);
        EXPECT_EQ(s.text(), c.want) << c.pos << "," << c.n;
        s.expect_terminated();
    }
    struct TruncCase {
        int n;
        const char *want;
    } truncs[] = {{2, "ab"}, {4, "abcd"}, {9, "abcd"}, {0, ""}, {-5, ""}};
    // Truncating never lengthens: 9 on a text of 4 bytes keeps it as it is, and negative lengths
    // act like 0.
    for (const auto &c : truncs) {
        Str s("abcd", 4);
        EXPECT_EQ(KLUX_dystr_truncate(s.s, c.n), 1);
        EXPECT_EQ(s.text(), c.want) << c.n;
        s.expect_terminated();
    }
    {
        Str s("a long old text", 15);
        EXPECT_EQ(KLUX_dystr_replace(s.s, "new", -1), 1);
        EXPECT_EQ(s.text(), "new");
        // Bytes of the old text past the new one are zeroed.
        for (uint32_t i = 3; i < 16; i++) EXPECT_EQ(s.s->array->data[i], 0) << i;
        EXPECT_EQ(KLUX_dystr_replace(s.s, "", 0), 1);
        EXPECT_EQ(s.text(), "");
        s.expect_terminated();
    }
    {
        Str s("Hello, World", 12);
        KLUX_dystr_asciiupper(s.s);
        EXPECT_EQ(s.text(), "HELLO, WORLD");
        KLUX_dystr_asciilower(s.s);
        EXPECT_EQ(s.text(), "hello, world");
        KLUX_dystr_asciireplace(s.s, 'o' + 256, '0');  // only the low 8 bits count
        EXPECT_EQ(s.text(), "hell0, w0rld");
    }
}

TEST(Dystr, Readline) {
    Str s("stale", 5);
    const char *text = "ab\ncd";
    // The newline belongs to the line, and the returned pointer is the byte after it. The old
    // content "stale" must be gone, so the call replaces rather than appends.
    const char *next = KLUX_dystr_readline(s.s, text);
    EXPECT_EQ(s.text(), "ab\n");
    EXPECT_EQ(next, text + 3);
    next = KLUX_dystr_readline(s.s, next);
    EXPECT_EQ(s.text(), "cd");
    EXPECT_EQ(next, text + 5);
    // At the end of the text the call gives an empty line and the same pointer, not null. A
    // reading loop therefore has to stop on the empty line or on the NUL.
    next = KLUX_dystr_readline(s.s, next);
    EXPECT_EQ(s.text(), "");
    EXPECT_EQ(next, text + 5);
}

TEST(Dystr, GrowthIsLinearAndClearKeepsSmallBuffers) {
    Str s;
    EXPECT_EQ(s.capacity(), 8u);
    // The NUL counts towards the size: 7 characters fill the first 8 bytes, the 8th needs 9 and
    // moves to 16, and 40 characters need 41, hence 48.
    for (int i = 1; i <= 40; i++) {
        ASSERT_EQ(KLUX_dystr_append(s.s, "x", 1), 1);
        // Capacity grows in steps of 8 (the growth step), never doubling.
        ASSERT_EQ(s.capacity(), static_cast<uint32_t>(((i + 1) + 7) / 8 * 8)) << i;
    }
    // Keeps the address, because an equal capacity alone would not show that the clear kept the
    // same block.
    const uint8_t *buf = s.s->array->data;
    EXPECT_EQ(KLUX_dystr_clear(s.s), 1);
    EXPECT_EQ(s.text(), "");
    EXPECT_EQ(s.s->array->data, buf);  // 48 <= 256: kept
    EXPECT_EQ(s.capacity(), 48u);

    std::string big(300, 'q');
    EXPECT_EQ(KLUX_dystr_append(s.s, big.c_str(), -1), 1);
    EXPECT_GT(s.capacity(), 256u);
    EXPECT_EQ(KLUX_dystr_truncate(s.s, 0), 1);  // through clear: the big buffer goes
    EXPECT_EQ(s.capacity(), 8u);
    s.expect_terminated();
}

// Sources that lie inside the string's own buffer stay valid when the edit
// moves the buffer: each case starts with a buffer that is exactly full
// (growth step 1), so that every edit that adds bytes must reallocate.
TEST(Dystr, SourcesInsideTheOwnBuffer) {
    // Returns a string that the caller must delete. It uses EXPECT because ASSERT only works in
    // functions that return void.
    auto full = [](const char *t) {
        KLUX_dystr *s = KLUX_dystr_newcustom(nullptr, 0, 1, 256);
        EXPECT_EQ(KLUX_dystr_append(s, t, -1), 1);
        EXPECT_EQ(s->array->capacity, s->array->size);
        return s;
    };
    auto text = [](const KLUX_dystr *s) { return std::string(KLUX_dystr_cstr(s)); };
    {
        KLUX_dystr *s = full("abcdefg");
        const char *own = KLUX_dystr_cstr(s);
        // The length of the source has to be settled before copying: the first byte added
        // overwrites the NUL that ends it.
        EXPECT_EQ(KLUX_dystr_append(s, own, -1), 1);
        EXPECT_EQ(text(s), "abcdefgabcdefg");
        // The append had to reallocate, so the earlier pointer may be stale and must be fetched
        // again.
        own = KLUX_dystr_cstr(s);
        // Each piece means the text as it was before the call: "bc", "-" and the 14 old bytes,
        // which makes 14 + 2 + 1 + 14 = 31.
        EXPECT_EQ(KLUX_dystr_append3(s, own + 1, 2, "-", 1, own, 14), 1);
        EXPECT_EQ(text(s), "abcdefgabcdefgbc-abcdefgabcdefg");
        KLUX_dystr_delete(s);
    }
    {
        KLUX_dystr *s = full("0123456789");
        const char *own = KLUX_dystr_cstr(s);
        // Making room at the front shifts the source 8 bytes to the right, yet the inserted bytes
        // must be the original ones.
        EXPECT_EQ(KLUX_dystr_insert_range(s, own + 2, 8, 0), 1);
        EXPECT_EQ(text(s), "23456789" "0123456789");
        own = KLUX_dystr_cstr(s);
        // The insertion point splits the source: its first 5 bytes stay and the other 13 move.
        // Copying straight from the old address would pick up wrong bytes for the second part.
        EXPECT_EQ(KLUX_dystr_insert_range(s, own, -1, 5), 1);
        EXPECT_EQ(text(s), "23456" "234567890123456789" "7890123456789");
        KLUX_dystr_delete(s);
    }
    {
        KLUX_dystr *s = full("abcdefgh");
        const char *own = KLUX_dystr_cstr(s);
        // Source bytes 3 to 7 overlap target bytes 0 to 4, so the copy must allow for overlap.
        EXPECT_EQ(KLUX_dystr_replace(s, own + 3, 5), 1);
        EXPECT_EQ(text(s), "defgh");
        own = KLUX_dystr_cstr(s);
        EXPECT_EQ(KLUX_dystr_replace(s, own, -1), 1);
        EXPECT_EQ(text(s), "defgh");
        EXPECT_EQ(s->array->data[s->array->size - 1], 0);
        KLUX_dystr_delete(s);
    }
    {
        std::string big(400, 'x');
        big += "\nrest";
        Str s(big.c_str(), static_cast<int>(big.size()));
        // The line lies in the string, whose big buffer the clear frees.
        const char *next = KLUX_dystr_readline(s.s, KLUX_dystr_cstr(s.s) + 10);
        // Reading starts at offset 10, which leaves 390 of the 400 characters before the newline.
        EXPECT_EQ(s.text(), std::string(390, 'x') + "\n");
        // The pointer is only compared with null; it must not be read through, as the buffer it
        // was derived from is gone.
        EXPECT_NE(next, nullptr);
    }
}

// Random edits, with sources taken from inside the string half of the time,
// against the same edits on std::string.
TEST(Dystr, RandomEditsMatchStdString) {
    // The fixed seed makes a failure repeatable. An extra or removed rng() call changes the edits
    // that follow it.
    std::mt19937 rng(42);
    for (int round = 0; round < 20; round++) {
        KLUX_dystr *s = KLUX_dystr_newcustom(nullptr, 0, 1 + static_cast<int>(rng() % 16), 64);
        ASSERT_NE(s, nullptr);
        std::string m;
        for (int step = 0; step < 400; step++) {
            std::string piece;
            const int plen = static_cast<int>(rng() % 12);
            for (int k = 0; k < plen; k++) piece += static_cast<char>('a' + rng() % 26);
            const char *src = piece.c_str();
            int slen = plen;
            // The empty check also guards the remainder by m.size() below, which would divide by
            // zero.
            if (!m.empty() && rng() % 2) {  // a piece of the string itself
                const int off = static_cast<int>(rng() % m.size());
                // off + slen is at most the size, so the source can reach the end of the text but
                // not the NUL.
                slen = static_cast<int>(rng() % (m.size() - off + 1));
                src = KLUX_dystr_cstr(s) + off;
                piece = m.substr(static_cast<size_t>(off), static_cast<size_t>(slen));
            }
            // Gives -1 up to size + 1, so positions just outside both ends turn up as well.
            const int pos = static_cast<int>(rng() % (m.size() + 3)) - 1;
            switch (rng() % 7) {
            case 0:
            case 1:
                ASSERT_EQ(KLUX_dystr_append(s, src, slen), 1);
                m += piece;
                break;
            case 2:
                ASSERT_EQ(KLUX_dystr_insert_range(s, src, slen, pos), 1);
                // std::string::insert throws beyond the end, so the model maps negative and too
                // large positions to the end, as the string under test does.
                m.insert(pos < 0 || static_cast<size_t>(pos) >= m.size() ? m.size() : static_cast<size_t>(pos), piece);
                break;
            case 3: {
                const int n = static_cast<int>(rng() % 6);
                ASSERT_EQ(KLUX_dystr_delete_range(s, pos, n), 1);
                const size_t p = pos < 0 ? 0 : static_cast<size_t>(pos);
                if (p < m.size()) m.erase(p, static_cast<size_t>(n));
                break;
            }
            case 4:
                ASSERT_EQ(KLUX_dystr_delete_upto(s, pos), 1);
                m.erase(0, pos < 0 ? m.size() : static_cast<size_t>(pos));
                break;
            case 5:
                ASSERT_EQ(KLUX_dystr_replace(s, src, slen), 1);
                m = piece;
                break;
            case 6:
                // Only one in four of these steps truncates; the others append the same piece
                // twice, so the text has a chance to grow.
                if (rng() % 4 == 0) {
                    ASSERT_EQ(KLUX_dystr_truncate(s, pos), 1);
                    if (pos <= 0) m.clear();
                    else if (static_cast<size_t>(pos) < m.size()) m.resize(static_cast<size_t>(pos));
                } else {
                    ASSERT_EQ(KLUX_dystr_append2(s, src, slen, src, slen), 1);
                    m += piece + piece;
                }
                break;
            }
            // The size is checked apart from the text because the comparison after it stops at the
            // first NUL.
            ASSERT_EQ(KLUX_dystr_sz(s), static_cast<int>(m.size())) << round << ":" << step;
            ASSERT_EQ(std::string(KLUX_dystr_cstr(s)), m) << round << ":" << step;
            ASSERT_EQ(s->array->data[s->array->size - 1], 0);
        }
        KLUX_dystr_delete(s);
    }
}
