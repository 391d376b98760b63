/* LSF distance: the sum of the absolute differences of six values. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_lsf(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
             const int32_t *rb, const int32_t *)
{
    return _dm_sum_absdiff6(ra + offa[0], rb + offb[0]);
}
}  // extern "C"
