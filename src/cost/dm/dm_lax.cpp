/* Lax difference: the absolute difference when it exceeds the parameter
 * "lax", else 0. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_lax(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
             const int32_t *rb, const int32_t *p)
{
    int64_t d = _dm_abs64(DM_VAL(ra, offa, 0, 0) - DM_VAL(rb, offb, 0, 0));
    return d > (int64_t)p[0] ? (float)d : 0.0f;
}
}  // extern "C"
