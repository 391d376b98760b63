// Small two-dimensional arrays.
#include <gtest/gtest.h>

#include "src/utt/KLMR_array.h"
#include "src/features/features.h"
#include "src/utt/spurt.h"
#include "support/spurt_fixture.h"
#include "support/voice_fixture.h"

namespace {

TEST(KlmrArray, CreationRefusesEmptyShapes)
{
    // Each shape has at least one side below 1, including a negative one beside a valid one.
    const int shapes[][2] = {{0, 5}, {3, -1}, {0, 0}, {-1, 1}, {1, 0}};
    for (const auto &s : shapes) {
        EXPECT_EQ(KLMR_iarray_new(s[0], s[1]), nullptr) << s[0] << "x" << s[1];
        EXPECT_EQ(KLMR_farray_new(s[0], s[1]), nullptr) << s[0] << "x" << s[1];
    }
    // 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits, so testing each side alone is not
    // enough.
    EXPECT_EQ(KLMR_iarray_new(65536, 65536), nullptr);  // element count overflows
}

TEST(KlmrArray, RangeTestedAccessAgainstAPlainMatrix)
{
    const int rows = 2, cols = 3;
    KLMR_farray *f = KLMR_farray_new(rows, cols);
    KLMR_iarray *a = KLMR_iarray_new(rows, cols);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(KLMR_farray_rows(f), 2);
    EXPECT_EQ(KLMR_farray_cols(f), 3);
    EXPECT_EQ(KLMR_iarray_rows(a), 2);
    EXPECT_EQ(KLMR_iarray_cols(a), 3);
    EXPECT_EQ(a->size, 6);
    // The loops go one step past each edge, giving 20 index pairs of which 6 are inside. Each cell
    // is read before it is written, which also shows that new arrays start at zero.
    for (int r = -1; r <= rows; r++)
        for (int c = -1; c <= cols; c++) {
            bool in = r >= 0 && r < rows && c >= 0 && c < cols;
            // A read outside the range gives the marker 999.999 or 999 and no other error, so a
            // stored value equal to the marker looks the same.
            EXPECT_EQ(KLMR_farray_val(f, r, c), in ? 0.0f : 999.999f) << r << "," << c;
            EXPECT_EQ(KLMR_iarray_val(a, r, c), in ? 0 : 999) << r << "," << c;
            EXPECT_EQ(KLMR_farray_set(f, r, c, r * 10.5f + c), in ? 1 : 0);
            EXPECT_EQ(KLMR_iarray_set(a, r, c, r * 10 + c), in ? 1 : 0);
        }
    // This second pass finds refused writes that landed in a neighbour. Unchecked, (1,-1) would be
    // flat index 2, the cell (0,2), which had already been set. The values are multiples of 0.5,
    // so exact float comparison holds.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            EXPECT_EQ(KLMR_farray_val(f, r, c), r * 10.5f + c);
            EXPECT_EQ(f->vals[r * cols + c], r * 10.5f + c);  // row-major
            EXPECT_EQ(KLMR_iarray_val(a, r, c), r * 10 + c);
        }
    EXPECT_EQ(KLMR_farray_val(f, 1, 2), 12.5f);
    EXPECT_EQ(KLMR_farray_val(nullptr, 0, 0), 999.999f);
    EXPECT_EQ(KLMR_iarray_val(nullptr, 0, 0), 999);
    EXPECT_EQ(KLMR_iarray_set(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(KLMR_farray_rows(nullptr), 0);
    KLMR_farray_delete(f);
    KLMR_iarray_delete(a);
    KLMR_farray_delete(nullptr);
    KLMR_iarray_delete(nullptr);
    KLMR_iarray_delete_ptr(nullptr);
}

TEST(KlmrArray, FromSpurtWrapsTheFeatureMatrixWithoutCopying)
{
    EXPECT_EQ(KLMR_iarray_from_spurt(nullptr), nullptr);
    KLMR_voice *v = tess_fixture_voice();
    ASSERT_NE(v, nullptr);
    KLMR_spurt *s = KLMR_spurt_new(v);
    ASSERT_NE(s, nullptr);
    // The fixture voice has run features "p1" and "p0full": 4 columns.
    int width = KLMR_featmgr_spurt_width(s);
    ASSERT_EQ(width, 4);
    ASSERT_NE(KLMR_spurt_fx(s), nullptr);
    KLMR_iarray *a = KLMR_iarray_from_spurt(s);
    ASSERT_NE(a, nullptr);
    // There is one row more than there are phones, so an utterance without phones still gives a 1
    // x 4 array.
    int rows = KLMR_spurt_no_phones(s) + 1;
    EXPECT_EQ(KLMR_iarray_rows(a), rows);
    EXPECT_EQ(KLMR_iarray_cols(a), width);
    EXPECT_EQ(a->size, rows * width);
    int32_t *fx = KLMR_spurt_fx(s);
    EXPECT_EQ(a->vals, fx);
    // Writing through the utterance's pointer and reading through the array shows that both use
    // the same memory.
    fx[width - 1] = 4242;
    EXPECT_EQ(KLMR_iarray_val(a, 0, width - 1), 4242);
    EXPECT_EQ(KLMR_iarray_val(a, rows, 0), 999);
    // KLMR_iarray_delete_ptr is the call for wrapped arrays, as the values belong to the
    // utterance, which goes on using them below.
    KLMR_iarray_delete_ptr(a);  // the matrix stays with the utterance

    // With five phones the array has six rows over the same matrix.
    spurt_test_add_word(s, "abkia", {2, 3, 4, 5, 2});
    ASSERT_EQ(KLMR_spurt_no_phones(s), 5);
    a = KLMR_iarray_from_spurt(s);
    ASSERT_NE(a, nullptr);
    // The pointer is fetched again, so the test does not rely on the matrix staying in place when
    // words are added.
    fx = KLMR_spurt_fx(s);
    EXPECT_EQ(a->vals, fx);
    EXPECT_EQ(KLMR_iarray_rows(a), 6);
    EXPECT_EQ(KLMR_iarray_cols(a), width);
    EXPECT_EQ(a->size, 6 * width);
    // The values run from 1 to 162, all different and none equal to 999. Row 1, column 1 is index
    // 5 and holds 36.
    for (int i = 0; i < 6 * width; i++)
        fx[i] = 7 * i + 1;
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < width; c++)
            ASSERT_EQ(KLMR_iarray_val(a, r, c), 7 * (r * width + c) + 1) << r << "," << c;
    EXPECT_EQ(KLMR_iarray_val(a, 6, 0), 999);
    // Column 4 of row 0 would be flat index 4, a valid cell holding 29, so this fails if only the
    // flat index is tested.
    EXPECT_EQ(KLMR_iarray_val(a, 0, width), 999);
    KLMR_iarray_delete_ptr(a);
    // The utterance refers to its voice, so it is deleted first.
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);

    // A voice without a feature model gives an utterance without a matrix:
    // nothing to wrap.
    v = spurt_test_voice(0);
    s = KLMR_spurt_new(v);
    ASSERT_NE(s, nullptr);
    spurt_test_add_word(s, "ab", {1, 2});
    EXPECT_EQ(KLMR_spurt_fx(s), nullptr);
    EXPECT_EQ(KLMR_iarray_from_spurt(s), nullptr);
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
}

}  // namespace
