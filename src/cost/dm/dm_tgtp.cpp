/* Token relative to the target: with lo = target + min - token, a
 * positive lo costs lo / mingrad; else with hi = token - target - max, a
 * positive hi costs hi / maxgrad (a zero gradient switches its side off).
 * A target of 0 costs nothing. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_tgtp(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
              const int32_t *rb, const int32_t *p)
{
    int64_t a = DM_VAL(ra, offa, 0, 0), b = DM_VAL(rb, offb, 0, 0);
    if (a == 0)
        return 0.0f;
    int64_t lo = a + p[0] - b;
    if (lo > 0 && p[2] != 0)
        return _dm_finite((float)lo / (float)p[2]);
    int64_t hi = b - a - p[1];
    if (hi > 0 && p[3] != 0)
        return _dm_finite((float)hi / (float)p[3]);
    return 0.0f;
}
}  // extern "C"
