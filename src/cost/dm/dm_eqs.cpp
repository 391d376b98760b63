/* Equality: 0 when the two values are equal, else 1. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_eqs(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
             const int32_t *rb, const int32_t *)
{
    return ra[offa[0]] == rb[offb[0]] ? 0.0f : 1.0f;
}
}  // extern "C"
