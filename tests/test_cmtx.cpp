// Cost matrices: lookups against a dense reference, the triangle layout,
// range checks, the size limit, building refusals and image round trips.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src/cost/cf.h"
#include "src/cost/cmtx.h"
#include "src/utt/error.h"
#include "src/voice/voice.h"

namespace {

// Owns a voice whose cost manager has room for a chosen number of matrices, which is all the
// matrix tests need. Matrices are added and changed through the voice by name, then read directly
// through the pointer that a lookup in mgr() returns. Refusals go to the voice's error log, which
// log() returns and empties, so each check sees just the messages since the last one. The pointers
// belong to the voice and end with it.
struct Voice {
    KLMR_voice *v;
    Voice(int capacity = 4)
    {
        v = KLMR_voice_new_empty();
        // Four cost function slots are reserved but stay empty, and tij costs are switched off;
        // only the matrix capacity varies.
        KLMR_cfmgr_add_cfmgr(v, 4, capacity, 0);
    }
    ~Voice() { KLMR_voice_delete(v); }
    KLMR_cmtxmgr *mgr() { return v->cfmgr->cmtxmgr; }
    std::string log()
    {
        std::string s = KLMR_error_get(v->error);
        KLMR_error_clear(v->error);
        return s;
    }
};

TEST(Cmtx, DenseReference)
{
    // A fixed seed repeats the same writes on every run, so a failure can be reproduced.
    std::mt19937 rng(5);
    for (int n = 1; n <= 8; n++) {
        for (int nx = 1; nx <= 3; nx++) {
            Voice t(1);
            ASSERT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, "m", 1, nx, n));
            std::vector<int> ref(nx * n * n, 0);  // hundredths
            // There are more writes than cells, so many pairs are set repeatedly and the last
            // value must win, in the matrix as in the reference.
            for (int it = 0; it < 4 * n * n * nx; it++) {
                int x = rng() % nx, i = rng() % n, j = rng() % n, k = rng() % 101;
                // Half a hundredth is added so that cutting to whole hundredths gives k in spite
                // of float rounding: k = 29 is written as 0.295 and stored as 29. For k = 100 that
                // would exceed the limit of 1, so exactly 1 is used.
                float cost = k == 100 ? 1.0f : ((float)k + 0.5f) / 100.0f;
                int r = KLMR_cmtxmgr_set_cost(t.v, "m", 1, x, i, j, cost);
                // Setting a diagonal cell returns 0 because it has no storage, but it logs no
                // message; its cost stays 0.
                EXPECT_EQ(i != j ? 1 : 0, r);
                if (i != j)
                    ref[(x * n + i) * n + j] = ref[(x * n + j) * n + i] = k;
            }
            EXPECT_EQ("", t.log());
            KLMR_cmtx *m = KLMR_cmtx_get(t.mgr(), "m", 1);
            ASSERT_NE(nullptr, m);
            // One byte is kept for each unordered pair in a layer; n = 1 has no pairs and
            // therefore no bytes at all.
            EXPECT_EQ(n * (n - 1) / 2, m->tsz);
            for (int x = 0; x < nx; x++)
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++) {
                        // The division is the same one the lookup makes on its stored byte, so
                        // exact equality can be asked for.
                        float want = (float)ref[(x * n + i) * n + j] / 100.0f;
                        EXPECT_EQ(want, KLMR_cmtx_cost(m, x, i, j));
                        EXPECT_EQ(want, KLMR_cmtx_cost_check(m, x, i, j));
                        EXPECT_EQ(KLMR_cmtx_cost(m, x, j, i), KLMR_cmtx_cost(m, x, i, j));
                    }
        }
    }
}

TEST(Cmtx, LayoutAndTruncation)
{
    Voice t;
    ASSERT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, "m", 1, 2, 3));
    KLMR_cmtx *m = KLMR_cmtx_get(t.mgr(), "m", 1);
    ASSERT_EQ(3, m->tsz);
    // 0.555 is 55.5 hundredths and is cut to 55, not rounded to 56.
    ASSERT_EQ(1, KLMR_cmtxmgr_set_cost(t.v, "m", 1, 1, 2, 0, 0.555f));
    // Layer 1, pair (2, 0): byte 3 + 0 + 2 * 1 / 2 = 4.
    const uint8_t want[6] = {0, 0, 0, 0, 55, 0};
    EXPECT_EQ(0, memcmp(want, m->data, 6));
    EXPECT_EQ(0.55f, KLMR_cmtx_cost(m, 1, 0, 2));
    ASSERT_EQ(1, KLMR_cmtxmgr_set_cost(t.v, "m", 1, 0, 1, 2, 1.0f));
    // Pair (2, 1) of layer 0 is at byte 0 + 1 + 2 * 1 / 2 = 2; the larger index selects the row
    // whichever way round the pair is given.
    EXPECT_EQ(100, m->data[2]);
    EXPECT_EQ(1.0f, KLMR_cmtx_cost_check(m, 0, 2, 1));
}

TEST(Cmtx, CheckedLookupRefusesOutsideIndices)
{
    Voice t;
    ASSERT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, "m", 1, 2, 3));
    KLMR_cmtx *m = KLMR_cmtx_get(t.mgr(), "m", 1);
    // A cost lies between 0 and 1, so -1 cannot be mistaken for one. Both indices and the layer
    // are checked at each end, while a diagonal cell inside the range is valid and costs 0.
    struct { int x, i, j; float expect; } cases[] = {
        {0, 3, 0, -1.0f}, {0, 0, 3, -1.0f}, {2, 0, 1, -1.0f}, {-1, 0, 1, -1.0f},
        {0, -1, 1, -1.0f}, {0, 1, -1, -1.0f}, {0, INT32_MIN, 0, -1.0f}, {1, 2, 2, 0.0f},
        {1, 0, 0, 0.0f},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.expect, KLMR_cmtx_cost_check(m, c.x, c.i, c.j)) << c.x << " " << c.i << " " << c.j;
    EXPECT_EQ(-1.0f, KLMR_cmtx_cost_check(nullptr, 0, 0, 1));
    EXPECT_EQ(nullptr, KLMR_cmtx_get(nullptr, "m", 1));
    EXPECT_EQ(nullptr, KLMR_cmtx_get(t.mgr(), "n", 1));
}

// A (name, len) argument ends at the length or at a NUL before it.
TEST(Cmtx, NamesEndAtANul)
{
    Voice t;
    // The name stored is "m", although the length given is 4.
    ASSERT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, "m\0zz", 4, 1, 3));
    KLMR_cmtx *m = KLMR_cmtx_get(t.mgr(), "m", 1);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(m, KLMR_cmtx_get(t.mgr(), "m\0q", 3));
    // Here the length ends the name before the x, so this finds "m" as well.
    EXPECT_EQ(m, KLMR_cmtx_get(t.mgr(), "mx", 1));
    EXPECT_EQ(1, KLMR_cmtxmgr_set_cost(t.v, "m\0y", 3, 0, 0, 1, 0.25f));
    EXPECT_EQ(0.25f, KLMR_cmtx_cost(m, 0, 1, 0));
    // Ended at its NUL this is "m" again, so it counts as a duplicate and not as a new two-byte
    // name.
    EXPECT_EQ(0, KLMR_cmtxmgr_add_cmtx(t.v, "m\0", 2, 1, 3));
    EXPECT_EQ("Cf: Matrix: m already added\n", t.log());
}

TEST(Cmtx, SizeLimitInSixtyFourBits)
{
    Voice t(8);
    EXPECT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, "ok", 2, 1, 2236));  // 4999696 cells
    EXPECT_EQ("", t.log());
    // The limit applies to n * n * nx: 2237 squared is 5004169, just above the largest size
    // accepted here. The larger rows would slip through narrower arithmetic: 46341 squared exceeds
    // a signed 32-bit integer, 65536 squared wraps to 0 in 32 bits, and the last two products do
    // not even fit in 64 bits.
    struct { int nx, n; } big[] = {{1, 2237}, {2, 1582}, {1, 46341}, {1, 65536}, {65536, 65536}, {2000, 50000},
                                {0x7fffffff, 0x7fffffff}, {4, 0x7fffffff}};
    for (auto &b : big) {
        EXPECT_EQ(0, KLMR_cmtxmgr_add_cmtx(t.v, "big", 3, b.nx, b.n)) << b.nx << "x" << b.n;
        EXPECT_EQ("Cf: Matrix: big is too large\n", t.log());
    }
    // Eight slots were available, so the refusals were about size alone, and none of them used up
    // a slot.
    EXPECT_EQ(1, t.mgr()->count);
    KLMR_cmtx *m = KLMR_cmtx_get(t.mgr(), "ok", 2);
    // This is the pair with the highest indices, so it writes the last byte of the triangle,
    // number 2498729 of 2498730 when counted from 0.
    ASSERT_EQ(1, KLMR_cmtxmgr_set_cost(t.v, "ok", 2, 0, 2235, 2234, 0.5f));
    EXPECT_EQ(0.5f, KLMR_cmtx_cost(m, 0, 2234, 2235));
    EXPECT_EQ((int64_t)2236 * 2235 / 2 - 1, 2234 + (int64_t)2235 * 2234 / 2);  // last byte
}

TEST(Cmtx, BuildingRefusals)
{
    Voice t(2);
    ASSERT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, "a", 1, 1, 3));
    // One slot is still free during these rows, so none of them can fail because the manager is
    // full. Zero is refused in the same way as a negative size.
    struct { const char *name; int nx, n; const char *msg; } adds[] = {
        {"b", 1, 0, "Cf: Matrix can't have negative dimensions\n"},
        {"b", 0, 3, "Cf: Matrix can't have negative dimensions\n"},
        {"b", -1, -3, "Cf: Matrix can't have negative dimensions\n"},
        {"a", 1, 3, "Cf: Matrix: a already added\n"},
    };
    for (auto &c : adds) {
        EXPECT_EQ(0, KLMR_cmtxmgr_add_cmtx(t.v, c.name, -1, c.nx, c.n));
        EXPECT_EQ(c.msg, t.log());
    }
    // This takes the second and last slot, so the next add is valid except for lack of room.
    ASSERT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, "b", -1, 1, 2));
    EXPECT_EQ(0, KLMR_cmtxmgr_add_cmtx(t.v, "c", -1, 1, 2));
    EXPECT_EQ("Cf: Matrix: can't add c matrix manager is full\n", t.log());
    EXPECT_EQ(2, t.mgr()->count);

    // NaN needs its own row because it compares false with both limits, so a test for below 0 or
    // above 1 would let it pass. The last row is a diagonal cell: nothing is stored and nothing is
    // logged.
    struct { const char *name; int x, i, j; float cost; const char *msg; } sets[] = {
        {"z", 0, 0, 1, 0.5f, "Cf: Matrix: z doesn't exist\n"},
        {"a", 1, 0, 1, 0.5f, "Cf: Matrix too small for x value\n"},
        {"a", -1, 0, 1, 0.5f, "Cf: Matrix too small for x value\n"},
        {"a", 0, 3, 1, 0.5f, "Cf: Matrix too small for c1/c2 value\n"},
        {"a", 0, 0, -1, 0.5f, "Cf: Matrix too small for c1/c2 value\n"},
        {"a", 0, 0, 1, 1.01f, "Cf: Matrix cost value must be between 0-1\n"},
        {"a", 0, 0, 1, -0.01f, "Cf: Matrix cost value must be between 0-1\n"},
        {"a", 0, 0, 1, NAN, "Cf: Matrix cost value must be between 0-1\n"},
        {"a", 0, 1, 1, 0.5f, ""},
    };
    KLMR_cmtx *m = KLMR_cmtx_get(t.mgr(), "a", 1);
    for (auto &c : sets) {
        EXPECT_EQ(0, KLMR_cmtxmgr_set_cost(t.v, c.name, -1, c.x, c.i, c.j, c.cost));
        EXPECT_EQ(c.msg, t.log());
        // Three symbols in one layer make exactly three bytes, and all must still be zero after
        // each refusal.
        EXPECT_EQ(0, m->data[0] | m->data[1] | m->data[2]);
    }
    KLMR_voice *bare = KLMR_voice_new_empty();
    EXPECT_EQ(0, KLMR_cmtxmgr_set_cost(bare, "a", 1, 0, 0, 1, 0.5f));
    EXPECT_STREQ("Cf: Matrixs not set up\n", KLMR_error_get(bare->error));
    KLMR_voice_delete(bare);
    EXPECT_EQ(0, KLMR_cmtxmgr_set_cost(nullptr, "a", 1, 0, 0, 1, 0.5f));
}

// Builds count matrices with random contents.
void fill(Voice &t, int count, std::mt19937 &rng)
{
    for (int k = 0; k < count; k++) {
        // The names grow by one x each, so they are distinct and of different lengths, which
        // leaves the name block to be padded. The sizes grow as well: 1 layer of 2 symbols, 2 of
        // 4, 3 of 6.
        std::string name = "mtx" + std::string(k + 1, 'x');
        int nx = 1 + k, n = 2 + 2 * k;
        ASSERT_EQ(1, KLMR_cmtxmgr_add_cmtx(t.v, name.c_str(), -1, nx, n));
        for (int x = 0; x < nx; x++)
            for (int i = 0; i < n; i++)
                for (int j = 0; j < i; j++)
                    KLMR_cmtxmgr_set_cost(t.v, name.c_str(), -1, x, i, j, (float)(rng() % 101) / 100.0f);
    }
}

TEST(Cmtx, ImageRoundTrips)
{
    std::mt19937 rng(9);
    // A count of 0 checks that a manager without matrices also makes a complete image that can be
    // loaded.
    for (int count : {0, 1, 3}) {
        Voice t(3);
        fill(t, count, rng);
        const KLMR_cmtxmgr *src = t.mgr();
        int sz = KLMR_cmtxmgr_data_sz(src);
        ASSERT_EQ(0, sz % 4);
        // Whole integers give the image the alignment it needs, and the extra one at the end is a
        // guard value that shows a write past the size.
        std::vector<int32_t> buf(sz / 4 + 1, 0x5a5a5a5a);
        unsigned char *base = reinterpret_cast<unsigned char *>(buf.data());
        EXPECT_EQ(base + sz, KLMR_cmtxmgr_fill_data(src, base));
        EXPECT_EQ(0x5a5a5a5a, buf[sz / 4]);  // nothing written beyond
        ASSERT_EQ(4, KLMR_cmtxmgr_desc_sz(src));
        // The descriptor is four pairs of element count and type code, eight integers in all; the
        // ninth is there to show where the writing stops.
        int32_t desc[9] = {0};
        desc[8] = 77;
        EXPECT_EQ(desc + 8, KLMR_cmtxmgr_fill_desc(src, desc));
        // Bytes per element for each type code. The counts times these sizes must add up to the
        // whole image, so no part goes undescribed.
        const int esz[4] = {1, 4, 4, 2};
        int total = 0;
        for (int d = 0; d < 4; d++)
            total += desc[2 * d] * esz[desc[2 * d + 1]];
        EXPECT_EQ(sz, total) << count;
        EXPECT_EQ(count, buf[0]);

        KLMR_cmtxmgr *back = KLMR_cmtxmgr_new_const_sz(base, sz);
        ASSERT_NE(nullptr, back) << count;
        // The loaded manager works on the image in place, so buf has to outlive it.
        EXPECT_EQ(0, back->owns);
        EXPECT_EQ(count, back->count);
        EXPECT_EQ(sz, KLMR_cmtxmgr_data_sz(back));
        for (int k = 0; k < count; k++) {
            // Dictionary indices start at 1, matrices at 0.
            const char *name = KLUX_dict_lookup_index(src->names, k + 1);
            KLMR_cmtx *a = KLMR_cmtx_get(src, name, -1), *b = KLMR_cmtx_get(back, name, -1);
            ASSERT_NE(nullptr, b) << name;
            EXPECT_EQ(a->nx, b->nx);
            EXPECT_EQ(a->n, b->n);
            EXPECT_EQ(a->tsz, b->tsz);
            for (int x = 0; x < a->nx; x++)
                for (int i = 0; i < a->n; i++)
                    for (int j = 0; j < a->n; j++)
                        EXPECT_EQ(KLMR_cmtx_cost(a, x, i, j), KLMR_cmtx_cost(b, x, i, j));
        }
        KLMR_cmtxmgr_delete(back);
        back = KLMR_cmtxmgr_new_const(base);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(count, back->count);
        KLMR_cmtxmgr_delete(back);
        // Every truncation is refused without reading past the given size.
        for (int cut = 0; cut < sz; cut++) {
            // A new buffer just large enough for the cut is made each time, so the missing bytes
            // are not lying behind it. The added integer also keeps the pointer valid when the cut
            // is 0.
            std::vector<int32_t> aligned((size_t)cut / 4 + 1);
            memcpy(aligned.data(), base, (size_t)cut);
            EXPECT_EQ(nullptr, KLMR_cmtxmgr_new_const_sz(aligned.data(), cut)) << count << " " << cut;
        }
    }
}

TEST(Cmtx, BrokenImagesAreRefused)
{
    std::mt19937 rng(3);
    Voice t(3);
    fill(t, 2, rng);
    int sz = KLMR_cmtxmgr_data_sz(t.mgr());
    std::vector<int32_t> good(sz / 4);
    KLMR_cmtxmgr_fill_data(t.mgr(), good.data());
    // Names "mtxx", "mtxxx": 5 + 6 bytes -> 12; dimensions at int 4.
    ASSERT_EQ(2, good[4]);   // n of matrix 0
    ASSERT_EQ(1, good[5]);   // nx of matrix 0
    // Matrix 1 has its n at integer 6 and its nx at 7. With 0x40000000 layers of 4 symbols the
    // cell count is 2 to the 34th, which wraps to 0 in 32 bits and would look small.
    struct { const char *what; int index; int32_t value; } cases[] = {
        {"negative count", 0, -1},   {"huge count", 0, 0x7fffffff}, {"zero n", 4, 0},
        {"negative n", 4, -4},       {"zero nx", 5, 0},             {"too large", 6, 2237},
        {"layers overflow", 7, 0x40000000},
        // n * n * nx past int64: n = 2^31 - 1 with 2^31 - 1 layers.
        {"cells overflow n", 6, 0x7fffffff},
    };
    for (auto &c : cases) {
        std::vector<int32_t> img(good);
        img[c.index] = c.value;
        // A row changes one integer, and this case needs the layer count raised as well.
        if (strcmp(c.what, "cells overflow n") == 0)
            img[7] = 0x7fffffff;
        EXPECT_EQ(nullptr, KLMR_cmtxmgr_new_const_sz(img.data(), sz)) << c.what;
    }
    std::vector<int32_t> dup(good);
    // Offset 9 skips the count and the first name with its NUL. The replacement fills the same 6
    // bytes as the old name, so everything behind it stays in place and the repeated name is the
    // one defect.
    memcpy(reinterpret_cast<char *>(dup.data()) + 4 + 5, "mtxx\0\0", 6);  // duplicate name
    EXPECT_EQ(nullptr, KLMR_cmtxmgr_new_const_sz(dup.data(), sz));
    std::vector<int32_t> misaligned(good.size() + 1);
    // The bytes are a good image, but they start one byte off an integer boundary, so the refusal
    // is for the address alone.
    memcpy(reinterpret_cast<char *>(misaligned.data()) + 1, good.data(), (size_t)sz);
    EXPECT_EQ(nullptr, KLMR_cmtxmgr_new_const_sz(reinterpret_cast<char *>(misaligned.data()) + 1, sz));
}

}  // namespace
