/* LSF distance of 12-value features: the sum of the absolute differences
 * of the first six values. */
#include "src/dm/dm_internal.h"

extern "C" {


float dm_lsf12(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
               const int32_t *rb, const int32_t *)
{
    const int32_t *a = ra + offa[0], *b = rb + offb[0];
    int64_t s = 0;
    for (int k = 0; k < 6; k++)
        s += _dm_abs64((int64_t)a[k] - b[k]);
    return (float)s;
}
}  // extern "C"
