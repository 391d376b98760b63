/* Equality of either of two features: 0 when any value of row A equals
 * any value of row B, else 1. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_eqsor(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
               const int32_t *rb, const int32_t *)
{
    int32_t a = ra[offa[0]], a2 = ra[offa[1]];
    int32_t b = rb[offb[0]], b2 = rb[offb[1]];
    return (a == b || a == b2 || a2 == b || a2 == b2) ? 0.0f : 1.0f;
}
}  // extern "C"
