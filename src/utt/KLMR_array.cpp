// Small two-dimensional int32 and float arrays with range-tested access.
#include "src/utt/KLMR_array.h"

#include <stdint.h>

#include "src/features/features.h"
#include "src/utt/spurt.h"
#include "toolkit/oswrappers.h"

namespace {

// One templated constructor and one range test serve both element types, so int32 and float arrays
// follow identical rules. A constructed array is a record plus its own value block, and both are
// freed together. An array made over an utterance borrows the feature matrix instead and has its
// own delete function, so how an array was made decides how it must be freed.
template <typename A, typename T>
A *_array_new(int rows, int cols)
{
    if (rows < 1 || cols < 1)
        return NULL;
    // Multiplied in 64 bits so the limit test sees the true product: 65536 x 65536 gives
    // 4294967296 and is refused.
    int64_t n = static_cast<int64_t>(rows) * cols;
    if (n > INT32_MAX)
        return NULL;
    A *a = static_cast<A *>(KLUX_malloc(sizeof(A)));
    if (a == NULL)
        return NULL;
    a->vals = static_cast<T *>(KLUX_calloc(sizeof(T), static_cast<size_t>(n)));
    if (a->vals == NULL) {
        KLUX_free(a);
        return NULL;
    }
    a->size = static_cast<int32_t>(n);
    a->rows = rows;
    a->cols = cols;
    return a;
}

// Row and column are tested separately because a flat index test would miss errors: in a 2 x 3
// array, (0, 3) would land on element 3, which is (1, 0).
template <typename A>
bool _in_range(const A *a, int row, int col)
{
    return a != NULL && a->vals != NULL && row >= 0 && row < a->rows && col >= 0 &&
           col < a->cols;
}

}  // namespace

extern "C" {

KLMR_iarray *KLMR_iarray_new(int rows, int cols)
{
    return _array_new<KLMR_iarray, int32_t>(rows, cols);
}

int32_t KLMR_iarray_val(const KLMR_iarray *a, int row, int col)
{
    // A stored 999 reads the same as a miss; only the row and column counts tell them apart.
    if (!_in_range(a, row, col))
        return KLMR_IARRAY_NOVAL;
    return a->vals[row * a->cols + col];
}

int KLMR_iarray_set(KLMR_iarray *a, int row, int col, int32_t v)
{
    if (!_in_range(a, row, col))
        return 0;
    a->vals[row * a->cols + col] = v;
    return 1;
}

int KLMR_iarray_rows(const KLMR_iarray *a) { return a == NULL ? 0 : a->rows; }

int KLMR_iarray_cols(const KLMR_iarray *a) { return a == NULL ? 0 : a->cols; }

void KLMR_iarray_delete(KLMR_iarray *a)
{
    if (a == NULL)
        return;
    KLUX_free(a->vals);
    KLUX_free(a);
}

KLMR_iarray *KLMR_iarray_from_spurt(KLMR_spurt *spurt)
{
    if (spurt == NULL || spurt->fx == NULL)
        return NULL;
    int width = KLMR_featmgr_spurt_width(spurt);
    int rows = spurt->no_phones + 1;
    // The matrix holds unit_cap rows; never wrap more than it has.
    if (width < 1 || rows < 1 || rows > spurt->unit_cap)
        return NULL;
    int64_t n = static_cast<int64_t>(rows) * width;
    if (n > INT32_MAX)
        return NULL;
    KLMR_iarray *a = static_cast<KLMR_iarray *>(KLUX_malloc(sizeof(KLMR_iarray)));
    if (a == NULL)
        return NULL;
    a->size = static_cast<int32_t>(n);
    a->rows = rows;
    a->cols = width;
    // Writes through this array change the utterance's matrix, and the pointer dangles once the
    // matrix is re-made or freed.
    a->vals = spurt->fx;
    return a;
}

// The utterance still uses vals, so KLMR_iarray_delete would free its matrix under it.
void KLMR_iarray_delete_ptr(KLMR_iarray *a) { KLUX_free(a); }

KLMR_farray *KLMR_farray_new(int rows, int cols)
{
    return _array_new<KLMR_farray, float>(rows, cols);
}

float KLMR_farray_val(const KLMR_farray *a, int row, int col)
{
    if (!_in_range(a, row, col))
        return KLMR_FARRAY_NOVAL;
    return a->vals[row * a->cols + col];
}

int KLMR_farray_set(KLMR_farray *a, int row, int col, float v)
{
    if (!_in_range(a, row, col))
        return 0;
    a->vals[row * a->cols + col] = v;
    return 1;
}

int KLMR_farray_rows(const KLMR_farray *a) { return a == NULL ? 0 : a->rows; }

int KLMR_farray_cols(const KLMR_farray *a) { return a == NULL ? 0 : a->cols; }

void KLMR_farray_delete(KLMR_farray *a)
{
    if (a == NULL)
        return;
    KLUX_free(a->vals);
    KLUX_free(a);
}

}  // extern "C"
