/* Sum of two non-negative values, capped at the infinite cost; a negative
 * value gives the infinite cost.  The sum is taken in 64 bits. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_kij(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
             const int32_t *rb, const int32_t *)
{
    int64_t a = DM_VAL(ra, offa, 0, 0), b = DM_VAL(rb, offb, 0, 0);
    if (a < 0 || b < 0)
        return KLMR_DM_INFINITE;
    int64_t s = a + b;
    return s > 1000000000 ? KLMR_DM_INFINITE : (float)s;
}
}  // extern "C"
