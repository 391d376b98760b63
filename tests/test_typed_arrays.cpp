// Typed arrays: value accessors with their out-of-range sentinels, the
// in-place write pointer, keep rule, pointer removal, and the int array's
// serial form with and without byte swap, including truncated and corrupt
// images.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "toolkit/complexdoublearray.h"
#include "toolkit/doublearray.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"
#include "toolkit/voidparray.h"

namespace {

// Exercises the growable arrays of int, float, double, complex and pointer values, which share one
// KLUX_array record, and then the int array's binary form. Tests read the record's capacity and
// data directly to see when a buffer is made, grown or dropped. Bulk writes follow a fixed order:
// reserve room, raise the size, then fetch the write pointer. For the serial tests, image turns
// values into bytes, File puts bytes into a stream, and ints copies a read array back for
// comparison.
std::vector<int32_t> ints(const KLUX_intarray *a) {
    std::vector<int32_t> v;
    for (int i = 0; i < KLUX_intarray_sz(a); ++i) v.push_back(KLUX_intarray_idx(a, i));
    return v;
}

TEST(TypedArrays, FamilyParameters) {
    KLUX_array *arrays[] = {KLUX_intarray_new(), KLUX_floatarray_new(), KLUX_doublearray_new(),
                            KLUX_complexdoublearray_new(), KLUX_voidparray_new()};
    // A pointer counts 8 bytes, so the table holds for 64-bit builds; a complex value is two
    // doubles.
    const uint64_t sizes[] = {4, 4, 8, 16, 8};
    for (int k = 0; k < 5; ++k) {
        ASSERT_NE(arrays[k], nullptr);
        EXPECT_EQ(arrays[k]->blocksz, 8);
        EXPECT_EQ(arrays[k]->keep, 64);
        EXPECT_EQ(arrays[k]->elemsz, sizes[k]);
        EXPECT_EQ(arrays[k]->owns, 0);
        // A default array has no buffer until something is added or room is reserved.
        EXPECT_EQ(arrays[k]->data, nullptr);
    }
    KLUX_intarray_delete(arrays[0]);
    KLUX_floatarray_delete(arrays[1]);
    KLUX_doublearray_delete(arrays[2]);
    KLUX_complexdoublearray_delete(arrays[3]);
    KLUX_voidparray_delete(arrays[4]);
}

// A refused read returns 0, which a stored 0 also gives, so callers must compare the index with
// the size. Replace returns 0 on refusal and does not append: index 2 of two elements is refused.
TEST(TypedArrays, OutOfRangeReadsAndWrites) {
    KLUX_floatarray *f = KLUX_floatarray_new();
    EXPECT_EQ(KLUX_floatarray_idx(f, 0), 0.0f);  // empty
    ASSERT_EQ(1, KLUX_floatarray_add(f, 1.5f));
    ASSERT_EQ(1, KLUX_floatarray_add(f, 2.5f));
    for (int i : {-1, 2, INT_MAX, INT_MIN}) {
        EXPECT_EQ(KLUX_floatarray_idx(f, i), 0.0f) << i;
        EXPECT_EQ(0, KLUX_floatarray_replace(f, i, 9.0f)) << i;
    }
    EXPECT_EQ(1, KLUX_floatarray_replace(f, 1, 7.0f));
    EXPECT_EQ(KLUX_floatarray_idx(f, 0), 1.5f);
    EXPECT_EQ(KLUX_floatarray_idx(f, 1), 7.0f);
    EXPECT_EQ(f->capacity, 8u);  // a refused write beyond the end grows nothing
    EXPECT_EQ(KLUX_floatarray_idx(nullptr, 0), 0.0f);
    KLUX_floatarray_delete(f);

    KLUX_doublearray *d = KLUX_doublearray_new();
    ASSERT_EQ(1, KLUX_doublearray_add(d, 0.25));
    EXPECT_EQ(KLUX_doublearray_idx(d, 0), 0.25);
    EXPECT_EQ(KLUX_doublearray_idx(d, 1), 0.0);
    EXPECT_EQ(0, KLUX_doublearray_replace(d, -1, 1.0));
    KLUX_doublearray_delete(d);

    KLUX_complexdoublearray *c = KLUX_complexdoublearray_new();
    ASSERT_EQ(1, KLUX_complexdoublearray_add(c, 1.0, -2.0));
    // The insert at 0 moves the pair 1, -2 to index 1, where the replace turns it into 5, 6.
    ASSERT_EQ(1, KLUX_complexdoublearray_insert_item(c, 3.0, 4.0, 0));
    ASSERT_EQ(1, KLUX_complexdoublearray_replace(c, 1, 5.0, 6.0));
    EXPECT_EQ(0, KLUX_complexdoublearray_replace(c, 2, 5.0, 6.0));
    KLUX_complexdouble z = KLUX_complexdoublearray_idx(c, 0);
    EXPECT_EQ(z.re, 3.0);
    EXPECT_EQ(z.im, 4.0);
    z = KLUX_complexdoublearray_idx(c, 1);
    EXPECT_EQ(z.re, 5.0);
    EXPECT_EQ(z.im, 6.0);
    z = KLUX_complexdoublearray_idx(c, 2);
    EXPECT_EQ(z.re, 0.0);
    EXPECT_EQ(z.im, 0.0);
    KLUX_complexdoublearray_delete(c);

    KLUX_intarray *a = KLUX_intarray_new();
    EXPECT_EQ(KLUX_intarray_idx(a, -1), 0);
    EXPECT_EQ(0, KLUX_intarray_replace(a, 0, 1));
    KLUX_intarray_delete(a);
}

// The bulk-writer protocol: extend, extendsz, then write through idxptr.
TEST(TypedArrays, IdxptrRules) {
    KLUX_floatarray *f = KLUX_floatarray_new();
    EXPECT_EQ(KLUX_floatarray_idxptr(f, 0), nullptr);  // no buffer yet
    ASSERT_EQ(1, KLUX_floatarray_extend(f, 1));
    // With size 0, index 0 equals the size, yet there is no last element to give, so the start of
    // the buffer is returned.
    EXPECT_EQ(KLUX_floatarray_idxptr(f, 0), reinterpret_cast<float *>(f->data));
    EXPECT_EQ(KLUX_floatarray_sz(f), 0);
    for (float v : {1.0f, 2.0f, 3.0f}) KLUX_floatarray_add(f, v);
    // Taken after the adds, since growing may move the buffer.
    float *base = reinterpret_cast<float *>(f->data);
    EXPECT_EQ(KLUX_floatarray_idxptr(f, 1), base + 1);
    EXPECT_EQ(KLUX_floatarray_idxptr(f, 3), base + 2);  // size gives the last element
    EXPECT_EQ(KLUX_floatarray_idxptr(f, 4), nullptr);
    EXPECT_EQ(KLUX_floatarray_idxptr(f, -1), nullptr);

    // old is 3, the index of the first new element. Raising the size must come before idxptr:
    // while the size is still 3, index 3 gives the last element, and the writes would start on the
    // 3.0.
    int old = KLUX_floatarray_sz(f);
    ASSERT_EQ(1, KLUX_floatarray_extend(f, 10));
    ASSERT_EQ(1, KLUX_floatarray_extendsz(f, 10));
    float *w = KLUX_floatarray_idxptr(f, old);
    ASSERT_NE(w, nullptr);
    for (int k = 0; k < 10; ++k) w[k] = 10.0f + k;
    EXPECT_EQ(KLUX_floatarray_sz(f), 13);
    EXPECT_EQ(KLUX_floatarray_idx(f, 2), 3.0f);
    EXPECT_EQ(KLUX_floatarray_idx(f, 12), 19.0f);
    KLUX_floatarray_delete(f);

    KLUX_floatarray *g = KLUX_floatarray_new();
    ASSERT_EQ(1, KLUX_floatarray_extend(g, 5));
    ASSERT_EQ(1, KLUX_floatarray_extendsz(g, 5));
    EXPECT_EQ(KLUX_floatarray_sz(g), 5);
    // Elements gained by extendsz and not yet written read as 0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(KLUX_floatarray_idx(g, i), 0.0f);
    // 5 + 9 = 14 exceeds the 8 slots reserved, and extendsz does not grow the buffer, so the size
    // stays 5.
    EXPECT_EQ(0, KLUX_floatarray_extendsz(g, 9));
    EXPECT_EQ(KLUX_floatarray_sz(g), 5);
    EXPECT_EQ(1, KLUX_floatarray_extendsz(g, 0));
    KLUX_floatarray_delete(g);

    KLUX_doublearray *d = KLUX_doublearray_new();
    ASSERT_EQ(1, KLUX_doublearray_extend(d, 2));
    ASSERT_EQ(1, KLUX_doublearray_extendsz(d, 2));
    *KLUX_doublearray_idxptr(d, 2) = 8.5;  // the last element
    EXPECT_EQ(KLUX_doublearray_idx(d, 1), 8.5);
    KLUX_doublearray_delete(d);

    KLUX_complexdoublearray *c = KLUX_complexdoublearray_new();
    EXPECT_EQ(KLUX_complexdoublearray_idxptr(c, 0), nullptr);
    ASSERT_EQ(1, KLUX_complexdoublearray_extend(c, 1));
    ASSERT_EQ(1, KLUX_complexdoublearray_extendsz(c, 1));
    KLUX_complexdoublearray_idxptr(c, 0)->im = 2.0;
    EXPECT_EQ(KLUX_complexdoublearray_idx(c, 0).im, 2.0);
    KLUX_complexdoublearray_delete(c);
}

TEST(TypedArrays, ClearKeepRule) {
    // Capacity grows in blocks of 8, and clear drops the buffer once the capacity exceeds keep,
    // which is 64. 65 adds need 72 slots and end with none; 64 adds fill exactly 64 and keep them;
    // 9 adds keep 16.
    struct Case {
        int adds;
        uint32_t cap_after_clear;
    } cases[] = {{65, 0}, {64, 64}, {9, 16}};
    for (const Case &c : cases) {
        KLUX_intarray *a = KLUX_intarray_new();
        for (int i = 0; i < c.adds; ++i) ASSERT_EQ(1, KLUX_intarray_add(a, i));
        KLUX_intarray_clear(a);
        EXPECT_EQ(KLUX_intarray_sz(a), 0);
        EXPECT_EQ(a->capacity, c.cap_after_clear) << c.adds;
        KLUX_intarray_delete(a);
    }
}

TEST(TypedArrays, IntEdits) {
    KLUX_intarray *a = KLUX_intarray_new();
    const int32_t vals[] = {1, 2, 3};
    ASSERT_EQ(1, KLUX_intarray_insert_range(a, vals, 3, 0));
    // A null source inserts zeros instead of copied values.
    ASSERT_EQ(1, KLUX_intarray_insert_range(a, nullptr, 2, 1));
    EXPECT_EQ(ints(a), (std::vector<int32_t>{1, 0, 0, 2, 3}));
    // Insert positions are limited to the array: -4 means the front and 100 the end.
    ASSERT_EQ(1, KLUX_intarray_insert_item(a, 9, -4));
    ASSERT_EQ(1, KLUX_intarray_insert_item(a, 8, 100));
    EXPECT_EQ(ints(a), (std::vector<int32_t>{9, 1, 0, 0, 2, 3, 8}));
    EXPECT_EQ(0, KLUX_intarray_remove_item(a, 1));  // removes, returns 0
    // An index out of range removes nothing but also returns 0, so the return value does not tell
    // the two apart.
    EXPECT_EQ(0, KLUX_intarray_remove_item(a, 40));
    EXPECT_EQ(ints(a), (std::vector<int32_t>{9, 0, 0, 2, 3, 8}));
    // The arguments are start and count: two elements go from index 1. A start beyond the end
    // removes nothing and still counts as success.
    EXPECT_EQ(1, KLUX_intarray_delete_range(a, 1, 2));
    EXPECT_EQ(1, KLUX_intarray_delete_range(a, 10, 2));
    EXPECT_EQ(ints(a), (std::vector<int32_t>{9, 2, 3, 8}));
    // The value comes first, then how many copies to append. Negative counts are refused here and
    // in insert_range, and the size stays 7.
    ASSERT_EQ(1, KLUX_intarray_fill(a, -1, 3));
    EXPECT_EQ(ints(a), (std::vector<int32_t>{9, 2, 3, 8, -1, -1, -1}));
    EXPECT_EQ(0, KLUX_intarray_fill(a, 5, -1));
    EXPECT_EQ(0, KLUX_intarray_insert_range(a, vals, -2, 0));
    EXPECT_EQ(KLUX_intarray_sz(a), 7);
    KLUX_intarray_delete(a);

    // The arguments are the slots reserved at once, the growth block and the keep limit; the size
    // still starts at 0.
    KLUX_intarray *c = KLUX_intarray_newcustom(100, 50, 200);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->capacity, 100u);
    EXPECT_EQ(c->blocksz, 50);
    EXPECT_EQ(c->keep, 200);
    EXPECT_EQ(KLUX_intarray_sz(c), 0);
    KLUX_intarray_delete(c);
}

TEST(TypedArrays, FloatAndDoubleEdits) {
    KLUX_floatarray *f = KLUX_floatarray_new();
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) KLUX_floatarray_add(f, v);
    ASSERT_EQ(1, KLUX_floatarray_insert_item(f, 0.5f, 1));
    // From 1, 0.5, 2, 3, 4 a count of 5 at index 3 takes just the two that are left.
    EXPECT_EQ(1, KLUX_floatarray_delete_range(f, 3, 5));
    ASSERT_EQ(KLUX_floatarray_sz(f), 3);
    EXPECT_EQ(KLUX_floatarray_idx(f, 1), 0.5f);
    EXPECT_EQ(KLUX_floatarray_idx(f, 2), 2.0f);
    KLUX_floatarray_clear(f);
    EXPECT_EQ(KLUX_floatarray_sz(f), 0);
    KLUX_floatarray_delete(f);

    KLUX_doublearray *d = KLUX_doublearray_new();
    // Each insert at the front pushes the earlier ones back, so the values end as 19 down to 0.
    for (int i = 0; i < 20; ++i) KLUX_doublearray_insert_item(d, i, 0);
    EXPECT_EQ(KLUX_doublearray_idx(d, 0), 19.0);
    EXPECT_EQ(KLUX_doublearray_idx(d, 19), 0.0);
    // The start -2 becomes 0 and the count stays 19, so the last element, 0, is what remains.
    EXPECT_EQ(1, KLUX_doublearray_delete_range(d, -2, 19));
    EXPECT_EQ(KLUX_doublearray_sz(d), 1);
    EXPECT_EQ(KLUX_doublearray_idx(d, 0), 0.0);
    KLUX_doublearray_delete(d);
}

TEST(TypedArrays, VoidPointers) {
    int x = 1, y = 2, z = 3;
    KLUX_voidparray *a = KLUX_voidparray_new();
    EXPECT_EQ(KLUX_voidparray_end(a), nullptr);
    ASSERT_EQ(1, KLUX_voidparray_add(a, &x));
    // A null pointer is stored and counted like another element, so a null from idx can mean a
    // stored null or a bad index.
    ASSERT_EQ(1, KLUX_voidparray_add(a, nullptr));
    ASSERT_EQ(1, KLUX_voidparray_add(a, &y));
    EXPECT_EQ(KLUX_voidparray_end(a), &y);
    EXPECT_EQ(KLUX_voidparray_idx(a, 3), nullptr);
    EXPECT_EQ(KLUX_voidparray_idx(a, -1), nullptr);
    // A NULL element is not removed.
    EXPECT_EQ(KLUX_voidparray_remove_item(a, 1), nullptr);
    // The null at index 1 keeps its place. remove_item returns the pointer it took out, or null
    // when nothing was removed.
    EXPECT_EQ(KLUX_voidparray_sz(a), 3);
    EXPECT_EQ(KLUX_voidparray_remove_item(a, 3), nullptr);
    EXPECT_EQ(KLUX_voidparray_remove_item(a, 0), &x);
    EXPECT_EQ(KLUX_voidparray_sz(a), 2);
    EXPECT_EQ(KLUX_voidparray_idx(a, 1), &y);
    EXPECT_EQ(1, KLUX_voidparray_replace(a, &z, 0));  // pointer first, then index
    EXPECT_EQ(0, KLUX_voidparray_replace(a, &z, 2));
    EXPECT_EQ(KLUX_voidparray_idx(a, 0), &z);
    ASSERT_EQ(1, KLUX_voidparray_insert_item(a, &x, 1));
    EXPECT_EQ(KLUX_voidparray_idx(a, 1), &x);
    EXPECT_EQ(1, KLUX_voidparray_delete_range(a, 0, 1));
    EXPECT_EQ(KLUX_voidparray_idx(a, 0), &x);
    EXPECT_EQ(1, KLUX_voidparray_extend(a, 30));
    EXPECT_GE(a->capacity, 32u);
    KLUX_voidparray_delete(a);  // frees nothing it points to

    KLUX_voidparray *c = KLUX_voidparray_newcustom(3, 4, 4);
    ASSERT_NE(c, nullptr);
    // The 3 slots asked for are rounded up to the block of 4.
    EXPECT_EQ(c->capacity, 4u);
    KLUX_voidparray_delete(c);
}

// ---- serial form of the int array

struct File {
    // A temporary stream holding the bytes, rewound so that reading starts at the first. It owns
    // the stream, and closing it also removes the file. Empty input skips the write, so the first
    // read meets end of file.
    FILE *f;
    explicit File(const std::vector<unsigned char> &bytes) : f(std::tmpfile()) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
    }
    ~File() { std::fclose(f); }
};

// write_sz gives the exact size, and write must return the position one past it. The check is
// EXPECT because a fatal one needs a function that returns void.
std::vector<unsigned char> image(const std::vector<int32_t> &v, int swap) {
    KLUX_intarray *a = KLUX_intarray_new();
    for (int32_t x : v) KLUX_intarray_add(a, x);
    std::vector<unsigned char> out(static_cast<size_t>(KLUX_intarray_write_sz(a)));
    unsigned char *end = KLUX_intarray_write(a, out.data(), swap);
    EXPECT_EQ(end, out.data() + out.size());
    KLUX_intarray_delete(a);
    return out;
}

// A 4-byte count comes first, then 4 bytes per value. Without swap the values are in the machine's
// own order, so these bytes hold on little-endian machines.
TEST(IntArraySerial, ExactBytes) {
    EXPECT_EQ(image({1, 2}, 0),
              (std::vector<unsigned char>{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(image({1, 2}, 1),
              (std::vector<unsigned char>{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(image({}, 0), (std::vector<unsigned char>{0, 0, 0, 0}));
    EXPECT_EQ(KLUX_intarray_write_sz(nullptr), 4);
}

TEST(IntArraySerial, RoundTripWithAndWithoutSwap) {
    std::mt19937 rng(12345);
    for (int len : {0, 1, 2, 7, 8, 9, 65, 1000}) {
        std::vector<int32_t> v(static_cast<size_t>(len));
        for (int32_t &x : v) x = static_cast<int32_t>(rng());
        if (len > 1) {
            v[0] = INT32_MIN;
            v[1] = INT32_MAX;
        }
        for (int swap : {0, 1}) {
            std::vector<unsigned char> img = image(v, swap);
            // The swapped image is the native one with each value reversed.
            std::vector<unsigned char> other = image(v, !swap);
            // Maps byte k to its mirror within the same 4 bytes: k = 5 gives 4 + 3 - 1 = 6.
            for (size_t k = 0; k < img.size(); ++k) ASSERT_EQ(img[k], other[k - k % 4 + 3 - k % 4]);
            File file(img);
            // Not null at the start, so the test sees that read stores the result itself.
            KLUX_intarray *a = reinterpret_cast<KLUX_intarray *>(1);
            // The return is not the number of bytes read: two values give 1 + 4 * 2 = 9 for an
            // image of 12 bytes.
            EXPECT_EQ(KLUX_intarray_read(file.f, &a, swap), 1 + 4 * len);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(ints(a), v);
            EXPECT_EQ(std::ftell(file.f), static_cast<long>(img.size()));
            KLUX_intarray_delete(a);
        }
    }
}

TEST(IntArraySerial, TruncatedAndCorruptImagesGiveNull) {
    std::vector<unsigned char> img = image({5, 6, 7}, 0);
    // Each length from 0 to 15 of the 16 bytes is tried: within the count, between values and
    // inside a value. Failure returns 0 and sets the caller's pointer to null.
    for (size_t cut = 0; cut < img.size(); ++cut) {
        File file(std::vector<unsigned char>(img.begin(), img.begin() + static_cast<long>(cut)));
        KLUX_intarray *a = reinterpret_cast<KLUX_intarray *>(1);
        EXPECT_EQ(KLUX_intarray_read(file.f, &a, 0), 0) << cut;
        EXPECT_EQ(a, nullptr) << cut;
    }
    // Negative and absurd counts with little data behind them.
    for (int32_t n : {-1, INT32_MIN, INT32_MAX, 1 << 28, 4}) {
        // After the count 12 bytes remain, enough for three values, so even a count of 4 asks for
        // one too many.
        std::vector<unsigned char> bad(16, 0xEE);
        std::memcpy(bad.data(), &n, 4);
        File file(bad);
        KLUX_intarray *a = nullptr;
        EXPECT_EQ(KLUX_intarray_read(file.f, &a, 0), 0) << n;
        EXPECT_EQ(a, nullptr);
    }
    // The count read with the wrong swap flag is absurd too.
    File file(img);
    // Swapped, the count 3 reads as 0x03000000, about 50 million.
    KLUX_intarray *a = nullptr;
    EXPECT_EQ(KLUX_intarray_read(file.f, &a, 1), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(KLUX_intarray_read(nullptr, &a, 0), 0);
    EXPECT_EQ(KLUX_intarray_read(file.f, nullptr, 0), 0);
}

// A pipe cannot tell its size: a large count with a short payload must fail
// after reading what is there, without allocating for the whole count.
TEST(IntArraySerial, TruncatedStreamFromPipe) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // The count 1 << 27 stands for 512 MiB of values, while just 8 bytes follow.
    int32_t header[3] = {1 << 27, 11, 12};
    ASSERT_EQ(static_cast<ssize_t>(sizeof header), write(fds[1], header, sizeof header));
    // With the write end closed the reader meets end of file instead of waiting for more.
    close(fds[1]);
    FILE *f = fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    KLUX_intarray *a = nullptr;
    EXPECT_EQ(KLUX_intarray_read(f, &a, 0), 0);
    EXPECT_EQ(a, nullptr);
    std::fclose(f);

    ASSERT_EQ(0, pipe(fds));
    int32_t good[3] = {2, 11, 12};
    ASSERT_EQ(static_cast<ssize_t>(sizeof good), write(fds[1], good, sizeof good));
    close(fds[1]);
    f = fdopen(fds[0], "rb");
    EXPECT_EQ(KLUX_intarray_read(f, &a, 0), 9);
    EXPECT_EQ(ints(a), (std::vector<int32_t>{11, 12}));
    KLUX_intarray_delete(a);
    std::fclose(f);
}

}  // namespace
