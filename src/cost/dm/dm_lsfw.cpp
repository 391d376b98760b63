/* Gap-weighted LSF distance of six values.  The weights come from row A
 * only: W = a5 - a0, each value's weight is W over its narrowest gap to a
 * neighbour (the outer values have one neighbour), and the result is the
 * weighted sum of absolute differences divided by 5 (float arithmetic).
 *
 * A zero gap has an infinite weight: its term is 0 when the two values are
 * equal and the infinite cost otherwise (instead of inf or NaN). */
#include "src/cost/dm/dm_internal.h"

extern "C" {

float dm_lsfw(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
              const int32_t *rb, const int32_t *)
{
    const int32_t *a = ra + offa[0], *b = rb + offb[0];
    float W = (float)((int64_t)a[5] - a[0]);
    float sum = 0.0f;
    for (int k = 0; k < 6; k++) {
        int64_t gap;
        if (k == 0) {
            gap = (int64_t)a[1] - a[0];
        } else if (k == 5) {
            gap = (int64_t)a[5] - a[4];
        } else {
            int64_t lo = (int64_t)a[k] - a[k - 1], hi = (int64_t)a[k + 1] - a[k];
            gap = lo < hi ? lo : hi;
        }
        float d = (float)_dm_abs64((int64_t)a[k] - b[k]);
        if (gap == 0) {
            if (d != 0.0f)
                return KLMR_DM_INFINITE;
            continue;
        }
        float w = W / (float)gap;
        sum += w * d;
    }
    return _dm_finite(sum / 5.0f);
}

}  // extern "C"
