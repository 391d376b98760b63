// Growable array and compact array: growth steps, keep rule, range edits,
// sources inside the array's own buffer, and size-overflow refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/array.h"
#include "toolkit/oswrappers.h"

namespace {

// Drives the growable array and the compact array through their C functions and checks return
// codes, where 1 means done and 0 refused, together with the visible fields. Most array tests
// build their subject with int_array, apply one operation, and copy the elements out with contents
// or whole_buffer for comparison. ArrayPtr deletes each growable array when its scope ends, even
// when a failed ASSERT leaves the test early. Compact arrays are deleted by hand. Expected
// capacities depend on the block size and on whether elements went in singly or in one call.
struct ArrayDeleter {
    void operator()(KLUX_array *a) const { KLUX_array_delete(a); }
};
using ArrayPtr = std::unique_ptr<KLUX_array, ArrayDeleter>;

// An empty v skips the append, so the array comes back with no buffer and capacity 0. The check is
// an EXPECT because a fatal ASSERT expands to a plain return, which does not compile in a function
// that returns a value.
ArrayPtr int_array(const std::vector<int32_t> &v, int blocksz = 8, int keep = 64) {
    ArrayPtr a(KLUX_array_new(blocksz, keep, sizeof(int32_t), 0));
    if (!v.empty()) { EXPECT_EQ(1, KLUX_array_append(a.get(), v.data(), static_cast<int>(v.size()))); }
    return a;
}

// Valid only for arrays of 4-byte elements. The size test keeps memcpy away from the null data
// pointer of an array that has not grown yet.
std::vector<int32_t> contents(const KLUX_array *a) {
    std::vector<int32_t> v(a->size);
    if (a->size) std::memcpy(v.data(), a->data, a->size * sizeof(int32_t));
    return v;
}

// Elements of the whole buffer, including the slack beyond size.
std::vector<int32_t> whole_buffer(const KLUX_array *a) {
    // Sized by capacity, so five elements in a block of eight give eight values. That lets a test
    // look at slots which a deletion has vacated.
    std::vector<int32_t> v(a->capacity);
    if (a->capacity) std::memcpy(v.data(), a->data, a->capacity * sizeof(int32_t));
    return v;
}

TEST(MemoryWrappers, ZeroFilledAndStandardOps) {
    unsigned char *p = static_cast<unsigned char *>(KLUX_malloc(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    int32_t *q = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), 10));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], 0);
    EXPECT_EQ(KLUX_memset(p, 0xAB, 10), p);
    EXPECT_EQ(p[9], 0xAB);
    EXPECT_EQ(p[10], 0);
    // Bytes 0 to 9 hold 0xAB and land on 2 to 11, so byte 11 changes and byte 12 stays zero.
    EXPECT_EQ(KLUX_memmove(p + 2, p, 10), p + 2);  // overlapping move
    EXPECT_EQ(p[11], 0xAB);
    EXPECT_EQ(p[12], 0);
    EXPECT_EQ(KLUX_memcpy(q, p, 4), q);
    // A product that overflows size_t is refused, not wrapped.
    EXPECT_EQ(KLUX_calloc(SIZE_MAX / 2, 4), nullptr);
    KLUX_free(p);
    KLUX_free(q);
    KLUX_free(nullptr);
    KLUX_free_fixed();
}

TEST(Array, NewIsEmptyAndRefusesBadElementSizes) {
    // The arguments are block size, keep limit, element size and the owning flag. Creation
    // allocates no element buffer; data stays null until something makes room.
    ArrayPtr a(KLUX_array_new(8, 64, 4, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->blocksz, 8);
    EXPECT_EQ(a->keep, 64);
    EXPECT_EQ(a->capacity, 0u);
    EXPECT_EQ(a->size, 0u);
    EXPECT_EQ(a->elemsz, 4u);
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(KLUX_array_new(8, 64, 0, 0), nullptr);
    // An owning array keeps a heap pointer in each element: 4 bytes cannot.
    EXPECT_EQ(KLUX_array_new(8, 64, 4, 1), nullptr);
}

TEST(Array, GrowthIsLinearByBlockOrShortfall) {
    // One-element appends with blocksz 8: 8, 16, 24, ... never doubling.
    ArrayPtr a = int_array({});
    std::vector<uint32_t> caps;
    for (int32_t i = 0; i < 40; ++i) {
        ASSERT_EQ(1, KLUX_array_append(a.get(), &i, 1));
        // Records a capacity only when it differs from the last one, so 40 appends leave five
        // entries. The empty test comes first because back() on an empty vector is undefined.
        if (caps.empty() || caps.back() != a->capacity) caps.push_back(a->capacity);
    }
    EXPECT_EQ(caps, (std::vector<uint32_t>{8, 16, 24, 32, 40}));
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(contents(a.get())[i], i);

    struct Case {
        int fill;     // elements appended first
        int append;   // then one append of this many
        uint32_t cap; // expected capacity
    } cases[] = {
        {0, 1, 8}, {8, 20, 28}, {8, 1, 16}, {7, 1, 8}, {3, 9, 16}, {3, 17, 20}, {0, 0, 0}, {0, 30, 30},
    };
    // Growth adds the larger of one block and the shortfall. With 8 filled and 20 more, the
    // shortfall of 20 beats the block and gives 28. With 3 filled and 9 more, 12 are needed, the
    // shortfall is 4, and a whole block gives 16. With 3 and 17, the shortfall is 12, so 8 becomes
    // 20.
    for (const Case &c : cases) {
        ArrayPtr b = int_array({});
        // Both appends read from the start of src, so it is at least as long as either needs. In
        // the 0+0 case data() may be null, and appending zero elements must still succeed without
        // allocating.
        std::vector<int32_t> src(static_cast<size_t>(c.fill + c.append), 5);
        if (c.fill) { ASSERT_EQ(1, KLUX_array_append(b.get(), src.data(), c.fill)); }
        ASSERT_EQ(1, KLUX_array_append(b.get(), src.data(), c.append));
        EXPECT_EQ(b->capacity, c.cap) << c.fill << "+" << c.append;
        EXPECT_EQ(b->size, static_cast<uint32_t>(c.fill + c.append));
    }
}

TEST(Array, ExtendAndExtendsz) {
    ArrayPtr a = int_array({});
    // Asking for zero or fewer extra elements counts as success and allocates nothing, while a
    // null array is a failure.
    EXPECT_EQ(1, KLUX_array_extend(a.get(), 0));
    EXPECT_EQ(1, KLUX_array_extend(a.get(), -3));
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->capacity, 0u);
    EXPECT_EQ(0, KLUX_array_extend(nullptr, 1));

    // extend only makes room: 3 elements round up to a block of 8 and size stays 0. extendsz then
    // moves size into that room and refuses to go past it, so 9 fails, while 8 claims exactly the
    // whole buffer.
    ASSERT_EQ(1, KLUX_array_extend(a.get(), 3));
    EXPECT_EQ(a->capacity, 8u);
    EXPECT_EQ(a->size, 0u);
    EXPECT_EQ(0, KLUX_array_extendsz(a.get(), 9));  // beyond capacity
    EXPECT_EQ(a->size, 0u);
    EXPECT_EQ(1, KLUX_array_extendsz(a.get(), -1));
    EXPECT_EQ(1, KLUX_array_extendsz(a.get(), 8));
    EXPECT_EQ(a->size, 8u);
    for (int32_t v : contents(a.get())) EXPECT_EQ(v, 0);  // claimed slots read zero
    EXPECT_EQ(0, KLUX_array_extendsz(nullptr, 1));
}

TEST(Array, IdxBounds) {
    ArrayPtr a = int_array({4, 5, 6});
    EXPECT_EQ(*static_cast<int32_t *>(KLUX_array_idx(a.get(), 0)), 4);
    EXPECT_EQ(*static_cast<int32_t *>(KLUX_array_idx(a.get(), 2)), 6);
    // The bound is size, not capacity: index 3 still lies inside the 8-element buffer but is
    // refused. Negative indexes down to INT_MIN must be rejected before they are turned into an
    // offset.
    EXPECT_EQ(KLUX_array_idx(a.get(), 3), nullptr);
    EXPECT_EQ(KLUX_array_idx(a.get(), -1), nullptr);
    EXPECT_EQ(KLUX_array_idx(a.get(), INT_MIN), nullptr);
}

TEST(Array, ClearKeepRule) {
    struct Case {
        int elements;
        uint32_t cap;
        bool kept;
    } cases[] = {{64, 64, true}, {65, 72, false}, {9, 16, true}, {0, 0, true}};
    // The keep limit of 64 is compared with capacity, not with the number of elements. 64 elements
    // fill exactly 64 slots and the buffer stays; 65 push the capacity to 72 and the buffer is
    // freed.
    for (const Case &c : cases) {
        ArrayPtr a = int_array({});
        // Appending singly matters here. One append of 65 elements would grow by the shortfall and
        // give capacity 65 instead of 72.
        for (int32_t i = 0; i < c.elements; ++i) ASSERT_EQ(1, KLUX_array_append(a.get(), &i, 1));
        ASSERT_EQ(a->capacity, c.cap);
        KLUX_array_clear(a.get());
        EXPECT_EQ(a->size, 0u);
        if (c.kept) {
            EXPECT_EQ(a->capacity, c.cap) << c.elements;
            // The old contents stay behind in the kept buffer.
            if (c.elements) { EXPECT_EQ(reinterpret_cast<int32_t *>(a->data)[c.elements - 1], c.elements - 1); }
        } else {
            EXPECT_EQ(a->capacity, 0u) << c.elements;
            EXPECT_EQ(a->data, nullptr);
        }
    }
    KLUX_array_clear(nullptr);
}

TEST(Array, DeleteRangeTable) {
    struct Case {
        int pos, n;
        std::vector<int32_t> want;
    } cases[] = {
        {2, 100, {10, 11}},
        {5, 1, {10, 11, 12, 13, 14}},
        {9, 1, {10, 11, 12, 13, 14}},
        {1, 0, {10, 11, 12, 13, 14}},
        {1, -4, {10, 11, 12, 13, 14}},
        {-3, 2, {12, 13, 14}},
        {1, 3, {10, 14}},
        {4, 1, {10, 11, 12, 13}},
        {0, 1, {11, 12, 13, 14}},
        {0, 5, {}},
        {-1, INT_MAX, {}},
    };
    // A negative position is moved to 0 without shortening the count, so (-3, 2) removes 10 and
    // 11. A count past the end is cut to what is there, and a position at or past the end, or a
    // count of zero or less, changes nothing. Every one of these returns 1.
    for (const Case &c : cases) {
        ArrayPtr a = int_array({10, 11, 12, 13, 14});
        EXPECT_EQ(1, KLUX_array_delete_range(a.get(), c.pos, c.n));
        EXPECT_EQ(contents(a.get()), c.want) << c.pos << "," << c.n;
        // Vacated slots are zero-filled (the buffer is kept: capacity 8 <= keep).
        if (!c.want.empty()) {
            // Deleting 3 from position 1 leaves 10 and 14, so slots 2 to 4 must read zero. Rows
            // that empty the array are left out because they behave like clear, which keeps the
            // old contents in a kept buffer.
            std::vector<int32_t> buf = whole_buffer(a.get());
            for (size_t i = c.want.size(); i < 5; ++i) EXPECT_EQ(buf[i], 0) << c.pos << "," << c.n;
        }
    }
    EXPECT_EQ(0, KLUX_array_delete_range(nullptr, 0, 1));
}

TEST(Array, DeleteRangeOfEverythingIsClearWithKeepRule) {
    // Capacity 72 > keep 64: removing all from 0 frees the buffer like clear.
    ArrayPtr a = int_array({});
    for (int32_t i = 0; i < 65; ++i) ASSERT_EQ(1, KLUX_array_append(a.get(), &i, 1));
    ASSERT_EQ(a->capacity, 72u);
    EXPECT_EQ(1, KLUX_array_delete_upto(a.get(), 65));
    EXPECT_EQ(a->size, 0u);
    EXPECT_EQ(a->data, nullptr);
    // Capacity within keep: buffer and old contents stay, like clear.
    ArrayPtr b = int_array({1, 2, 3});
    EXPECT_EQ(1, KLUX_array_delete_range(b.get(), 0, 3));
    EXPECT_EQ(b->capacity, 8u);
    // The last value is still in the buffer even though size is 0. A partial deletion would have
    // zeroed the slot.
    EXPECT_EQ(reinterpret_cast<int32_t *>(b->data)[2], 3);
}

TEST(Array, InsertRangeTable) {
    const int32_t two[] = {5, 6};
    struct Case {
        const int32_t *src;
        int n, pos;
        int rc;
        std::vector<int32_t> want;
    } cases[] = {
        {nullptr, 2, 1, 1, {7, 0, 0, 8, 9}},
        {two, 2, 1, 1, {7, 5, 6, 8, 9}},
        {two, 2, 10, 1, {7, 8, 9, 5, 6}},
        {two, 2, 3, 1, {7, 8, 9, 5, 6}},
        {two, 2, -5, 1, {5, 6, 7, 8, 9}},
        {two, 0, 1, 1, {7, 8, 9}},
        {two, -1, 1, 0, {7, 8, 9}},
    };
    // A null source inserts zeroed elements. Positions are clamped to the range 0 to size, so 10
    // appends and -5 prepends. A count of 0 succeeds, but a negative one returns 0, unlike
    // delete_range, which accepts it as nothing to do.
    for (const Case &c : cases) {
        ArrayPtr a = int_array({7, 8, 9});
        EXPECT_EQ(c.rc, KLUX_array_insert_range(a.get(), c.src, c.n, c.pos));
        EXPECT_EQ(contents(a.get()), c.want) << c.n << "@" << c.pos;
    }
    EXPECT_EQ(0, KLUX_array_insert_range(nullptr, two, 2, 0));
}

TEST(Array, FillAppendsCopies) {
    ArrayPtr a = int_array({1});
    int32_t v = 9;
    // Ten copies after one element need 11 slots. The shortfall of 3 is less than a block, so
    // capacity goes from 8 to 16.
    EXPECT_EQ(1, KLUX_array_fill(a.get(), &v, 10));
    EXPECT_EQ(contents(a.get()), (std::vector<int32_t>{1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(a->capacity, 16u);
    EXPECT_EQ(1, KLUX_array_fill(a.get(), &v, 0));
    EXPECT_EQ(0, KLUX_array_fill(a.get(), &v, -2));
    EXPECT_EQ(a->size, 11u);
}

TEST(Array, AppendNullOnTerminatedBytes) {
    ArrayPtr a(KLUX_array_new(8, 64, 1, 0));
    ASSERT_EQ(1, KLUX_array_append(a.get(), "ab", 3));  // "ab" and its NUL
    ASSERT_EQ(1, KLUX_array_extend(a.get(), 2));
    // The new bytes start on top of the old terminator and a fresh one follows them, so size grows
    // by 2, from 3 to 5. The function does not make room itself, which is why extend comes first.
    EXPECT_EQ(1, KLUX_array_append_null(a.get(), "cd", 2));
    EXPECT_EQ(a->size, 5u);
    EXPECT_STREQ(reinterpret_cast<char *>(a->data), "abcd");

    // No room made: refused instead of writing past the buffer.
    ArrayPtr b(KLUX_array_new(1, 64, 1, 0));
    // With a block size of 1 the buffer grows to exactly 3 bytes, so there is no slack for one
    // more character.
    ASSERT_EQ(1, KLUX_array_append(b.get(), "xy", 3));
    ASSERT_EQ(b->capacity, 3u);
    EXPECT_EQ(0, KLUX_array_append_null(b.get(), "z", 1));
    EXPECT_EQ(b->size, 3u);
    // An array without its terminator element and a negative count.
    ArrayPtr c(KLUX_array_new(8, 64, 1, 0));
    // Room alone is not enough: size is still 0, so there is no last element to overwrite.
    ASSERT_EQ(1, KLUX_array_extend(c.get(), 4));
    EXPECT_EQ(0, KLUX_array_append_null(c.get(), "z", 1));
    EXPECT_EQ(0, KLUX_array_append_null(a.get(), "z", -1));
}

TEST(Array, ReplaceShrinksAndGrows) {
    ArrayPtr a(KLUX_array_new(8, 64, 1, 0));
    ASSERT_EQ(1, KLUX_array_append(a.get(), "hello world", 12));
    ASSERT_EQ(1, KLUX_array_replace(a.get(), "hi", 3));
    EXPECT_EQ(a->size, 3u);
    EXPECT_STREQ(reinterpret_cast<char *>(a->data), "hi");
    for (int i = 3; i < 12; ++i) EXPECT_EQ(a->data[i], 0) << i;  // old tail zeroed
    ASSERT_EQ(1, KLUX_array_replace(a.get(), "a longer text", 14));
    EXPECT_STREQ(reinterpret_cast<char *>(a->data), "a longer text");
    EXPECT_EQ(0, KLUX_array_replace(a.get(), "x", -1));
    EXPECT_EQ(0, KLUX_array_replace(nullptr, "x", 1));
    // A null source is accepted when the count is 0 and simply empties the array.
    EXPECT_EQ(1, KLUX_array_replace(a.get(), nullptr, 0));
    EXPECT_EQ(a->size, 0u);
}

// A source inside the array's own buffer must survive the reallocation.
TEST(Array, SelfAliasingAcrossReallocation) {
    {   // append the whole array to itself when full
        std::vector<int32_t> v{1, 2, 3, 4, 5, 6, 7, 8};
        ArrayPtr a = int_array(v);
        ASSERT_EQ(a->capacity, a->size);
        // Size equals capacity, so the append has to reallocate while its source pointer still
        // refers to the old buffer. Reading through that pointer after the move would read
        // released memory.
        ASSERT_EQ(1, KLUX_array_append(a.get(), a->data, 8));
        EXPECT_EQ(contents(a.get()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
    {   // insert part of itself: the source straddles the insertion point
        ArrayPtr a = int_array({1, 2, 3, 4, 5, 6, 7, 8});
        // data is a byte pointer, so +4 means element 1. The source holds 2, 3, 4; opening a gap
        // of 3 at position 2 leaves the 2 in place but moves 3 and 4 to slots 5 and 6. A plain
        // copy from the original offset would pick up the wrong values.
        ASSERT_EQ(1, KLUX_array_insert_range(a.get(), a->data + 4, 3, 2));  // elements 1..3
        EXPECT_EQ(contents(a.get()), (std::vector<int32_t>{1, 2, 2, 3, 4, 3, 4, 5, 6, 7, 8}));
    }
    {   // insert without growth, source after the insertion point
        ArrayPtr a = int_array({1, 2, 3, 4});
        // Six elements fit in the capacity of 8, so the buffer stays put, but shifting by 2 moves
        // the source from slots 2 and 3 to slots 4 and 5.
        ASSERT_EQ(1, KLUX_array_insert_range(a.get(), a->data + 8, 2, 0));  // elements 2..3
        EXPECT_EQ(contents(a.get()), (std::vector<int32_t>{3, 4, 1, 2, 3, 4}));
    }
    {   // replace with a tail of itself while growing (room for size + len)
        ArrayPtr a(KLUX_array_new(1, 64, 1, 0));
        ASSERT_EQ(1, KLUX_array_append(a.get(), "0123456789", 11));
        ASSERT_EQ(a->capacity, 11u);
        // The result needs only 7 bytes, yet room is made for 11 + 7 = 18, so the buffer moves
        // while the source still points into it.
        ASSERT_EQ(1, KLUX_array_replace(a.get(), a->data + 4, 7));
        EXPECT_STREQ(reinterpret_cast<char *>(a->data), "456789");
        EXPECT_EQ(a->size, 7u);
    }
    {   // fill with one of its own elements when full
        ArrayPtr a = int_array({1, 2, 3, 4, 5, 6, 7, 8});
        ASSERT_EQ(1, KLUX_array_fill(a.get(), a->data + 4 * 7, 3));
        EXPECT_EQ(contents(a.get()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8}));
    }
    {   // append_null with a source inside the string itself
        ArrayPtr a(KLUX_array_new(8, 64, 1, 0));
        ASSERT_EQ(1, KLUX_array_append(a.get(), "abc", 4));
        ASSERT_EQ(1, KLUX_array_extend(a.get(), 3));
        // The source is slots 0 to 2 and the copy begins at slot 3, on the terminator. The new
        // terminator ends up in slot 6, within the 8 bytes already held.
        ASSERT_EQ(1, KLUX_array_append_null(a.get(), a->data, 3));
        EXPECT_STREQ(reinterpret_cast<char *>(a->data), "abcabc");
    }
}

TEST(Array, SizeOverflowRefused) {
    ArrayPtr a = int_array({1});
    // Kept for two uses: as a source inside the array, and to show that refused calls leave the
    // buffer where it was. One element plus INT_MAX makes 2147483648, one more than an int can
    // hold.
    uint8_t *data = a->data;
    // Counts beyond 2^31 elements are refused without touching the array.
    EXPECT_EQ(0, KLUX_array_extend(a.get(), INT_MAX));
    EXPECT_EQ(0, KLUX_array_append(a.get(), data, INT_MAX));
    EXPECT_EQ(0, KLUX_array_insert_range(a.get(), nullptr, INT_MAX, 0));
    EXPECT_EQ(0, KLUX_array_fill(a.get(), data, INT_MAX));
    EXPECT_EQ(a->capacity, 8u);
    EXPECT_EQ(a->size, 1u);
    EXPECT_EQ(a->data, data);
    // capacity x element size beyond size_t.
    ArrayPtr big(KLUX_array_new(8, 64, SIZE_MAX / 4, 0));
    // Creating such an array succeeds because nothing is multiplied yet. The first extend wants a
    // block of 8 elements of SIZE_MAX / 4 bytes, about twice what size_t can express, and must
    // fail before allocating.
    ASSERT_TRUE(big);
    EXPECT_EQ(0, KLUX_array_extend(big.get(), 1));
    EXPECT_EQ(big->capacity, 0u);
    EXPECT_EQ(big->data, nullptr);
    // Negative counts never reach a copy.
    EXPECT_EQ(0, KLUX_array_append(a.get(), data, -1));
    // A null source with a positive count is refused here, whereas insert_range takes it as a
    // request for zeroed elements.
    EXPECT_EQ(0, KLUX_array_append(a.get(), nullptr, 1));
    EXPECT_EQ(1, KLUX_array_append(a.get(), nullptr, 0));
    EXPECT_EQ(a->size, 1u);
}

// The pointer comes first because the owning arrays release the pointer at the start of each
// element. The tag tells which elements are left after a deletion.
struct Owned {
    char *text;
    int32_t tag;
};

// Uses the toolkit's allocator because the array that takes the pointer also releases it. The
// extra byte copies the terminator.
char *heap_text(const char *s) {
    char *p = static_cast<char *>(KLUX_malloc(std::strlen(s) + 1));
    std::memcpy(p, s, std::strlen(s) + 1);
    return p;
}

// The owning array frees the pointers of removed elements (LeakSanitizer
// checks that nothing is lost, ASan that nothing is freed twice).
TEST(Array, OwningArrayFreesRemovedElements) {
    ArrayPtr a(KLUX_array_new(8, 64, sizeof(Owned), 1));
    ASSERT_TRUE(a);
    for (int i = 0; i < 6; ++i) {
        // Appending hands the text over to the array, so the test must not free it. Element 3 has
        // no text, to show that a null pointer in a removed element is accepted.
        Owned o{i == 3 ? nullptr : heap_text("x"), i};
        ASSERT_EQ(1, KLUX_array_append(a.get(), &o, 1));
    }
    ASSERT_EQ(1, KLUX_array_delete_range(a.get(), 1, 3));  // frees 1, 2; 3 holds NULL
    ASSERT_EQ(a->size, 3u);
    EXPECT_EQ(static_cast<Owned *>(KLUX_array_idx(a.get(), 1))->tag, 4);
    KLUX_array_clear(a.get());  // buffer kept (capacity 8 <= keep 64)
    ASSERT_EQ(a->capacity, 8u);
    // Claiming the kept slots again must not expose the freed pointers.
    ASSERT_EQ(1, KLUX_array_extendsz(a.get(), 3));
    // Without zeroing, the three claimed slots would still hold pointers released by the clear,
    // and the next clear would free them a second time. An owning array therefore differs from a
    // plain one, whose old contents stay in the kept buffer.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<Owned *>(KLUX_array_idx(a.get(), i))->text, nullptr);
    KLUX_array_clear(a.get());
    // Left in the array at the end of the test so that deleting the array has something to
    // release.
    Owned o{heap_text("kept until delete"), 0};
    ASSERT_EQ(1, KLUX_array_append(a.get(), &o, 1));
}

TEST(CompactArray, HeaderWidthsAndOffsets) {
    struct Case {
        uint32_t elemsz;
        int count;
        uint8_t header;
        int offset;
    } cases[] = {
        {4, 300, 0x10, 3}, {4, 255, 0x00, 2}, {1, 256, 0x10, 3},   {255, 1, 0x00, 2},
        {256, 1, 0x40, 3}, {1, 65536, 0x20, 5}, {70000, 1, 0x80, 5}, {300, 300, 0x50, 4},
    };
    // Element size and count are each stored in 1, 2 or 4 bytes, and the header bits record which:
    // 0x40 and 0x80 for the size, 0x10 and 0x20 for the count. The offset is the sum of the two
    // widths, so 4x300 gives 1 + 2 = 3 and 300x300 gives 2 + 2 = 4. The limits 255/256 and 65536
    // are where a width changes.
    for (const Case &c : cases) {
        std::vector<uint8_t> src(static_cast<size_t>(c.elemsz) * c.count);
        // A varying pattern makes neighbouring bytes differ, so reading the last element from a
        // wrong offset shows up in the comparison.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
        KLUX_carray *ca = KLUX_carray_new(c.elemsz, 0, src.data(), c.count);
        ASSERT_NE(ca, nullptr);
        EXPECT_EQ(ca->header, c.header) << c.elemsz << "x" << c.count;
        uint32_t es = 0;
        int count = 0, offset = 0;
        EXPECT_EQ(KLUX_carray_info(ca, &es, &count, &offset), c.count);
        EXPECT_EQ(es, c.elemsz);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(KLUX_carray_szof(ca), c.elemsz);
        EXPECT_EQ(KLUX_carray_sz(ca), c.count);
        EXPECT_EQ(KLUX_carray_idx(ca, 0), ca->block + c.offset);
        uint8_t *last = static_cast<uint8_t *>(KLUX_carray_idx(ca, c.count - 1));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(0, std::memcmp(last, src.data() + src.size() - c.elemsz, c.elemsz));
        EXPECT_EQ(KLUX_carray_idx(ca, c.count), nullptr);
        EXPECT_EQ(KLUX_carray_idx(ca, -1), nullptr);
        KLUX_carray_delete(ca);
    }
}

TEST(CompactArray, RefusalsAndOwnership) {
    int32_t v[3] = {1, 2, 3};
    EXPECT_EQ(KLUX_carray_new(4, 0, v, 0), nullptr);
    EXPECT_EQ(KLUX_carray_new(4, 0, v, -1), nullptr);
    EXPECT_EQ(KLUX_carray_new(0, 0, v, 3), nullptr);
    EXPECT_EQ(KLUX_carray_new(4, 1, v, 3), nullptr);  // too small for a pointer
    EXPECT_EQ(KLUX_carray_idx(nullptr, 0), nullptr);
    KLUX_carray_delete(nullptr);

    // The compact array copies these elements and takes over the text, so the local array must not
    // free it. The null text in the second element must be accepted on deletion.
    Owned o[2] = {{heap_text("one"), 1}, {nullptr, 2}};
    KLUX_carray *ca = KLUX_carray_new(sizeof(Owned), 1, o, 2);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->header & 1, 1);
    Owned first;  // elements of a compact array are not aligned
    std::memcpy(&first, KLUX_carray_idx(ca, 0), sizeof first);
    EXPECT_STREQ(first.text, "one");
    KLUX_carray_delete(ca);  // frees "one"
}

}  // namespace
