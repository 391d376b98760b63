/* Helpers shared by the metric sources (library-internal). */
#ifndef TESSALINE_SRC_DM_DM_INTERNAL_H
#define TESSALINE_SRC_DM_DM_INTERNAL_H

#include <math.h>
#include <stdint.h>

#include "src/cost/cf.h"
#include "src/cost/dm/dm_catalog.h"

/* Value k of the feature at column off[f] of row. */
#define DM_VAL(row, off, f, k) ((int64_t)(row)[(off)[f] + (k)])

/* A cost that reaches the search: non-finite values become the infinite
 * cost (finite values pass unchanged). */
static inline float _dm_finite(float v)
{
    return isfinite(v) ? v : KLMR_DM_INFINITE;
}

/* |x| of a 64-bit difference of two int32 values (never overflows). */
static inline int64_t _dm_abs64(int64_t x)
{
    return x < 0 ? -x : x;
}

/* Sum of the absolute differences of the first six values of a and b
 * (the LSF distances), computed in 64 bits. */
static inline float _dm_sum_absdiff6(const int32_t *a, const int32_t *b)
{
    int64_t s = 0;
    for (int k = 0; k < 6; k++)
        s += _dm_abs64((int64_t)a[k] - b[k]);
    return (float)s;
}

#endif
