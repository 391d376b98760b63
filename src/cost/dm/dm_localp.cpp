/* Local prosody range: the token's mean of two values (row B only)
 * against the range [min, max]; outside it the distance divided by the
 * gradient parameter of that side.  A zero gradient gives the infinite
 * cost (the limit of the division). */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_localp(const KLMR_cf *, const int32_t *, const int32_t *offb, const int32_t *,
                const int32_t *rb, const int32_t *p)
{
    int64_t m = (DM_VAL(rb, offb, 0, 0) + DM_VAL(rb, offb, 1, 0)) / 2;
    int64_t lo = (int64_t)p[0] - m;
    if (lo > 0)
        return p[2] == 0 ? KLMR_DM_INFINITE : _dm_finite((float)lo / (float)p[2]);
    int64_t hi = m - (int64_t)p[1];
    if (hi > 0)
        return p[3] == 0 ? KLMR_DM_INFINITE : _dm_finite((float)hi / (float)p[3]);
    return 0.0f;
}
}  // extern "C"
