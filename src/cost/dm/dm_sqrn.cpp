/* Squared difference scaled down by 10^6.  The square is taken exactly in
 * 64 unsigned bits (a difference of two int32 values fits 32 bits). */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_sqrn(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
              const int32_t *rb, const int32_t *)
{
    uint64_t d = (uint64_t)_dm_abs64(DM_VAL(ra, offa, 0, 0) - DM_VAL(rb, offb, 0, 0));
    float sq = (float)(d * d);
    return sq / 1000.0f / 1000.0f;
}
}  // extern "C"
