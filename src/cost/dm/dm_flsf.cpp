/* Scaled LSF distance of 7-value features: value 0 is a scale, r =
 * (100 a0) div b0, and the result is the sum over k = 1..6 of
 * |a_k - (r b_k) div 100| (integer divisions truncating toward zero).
 *
 * The arithmetic is exact (64- and 128-bit); with b0 = 0 the ratio is
 * unbounded, so the result is its limit: sum |a_k| when all b_k are 0,
 * else the infinite cost. */
#include "src/cost/dm/dm_internal.h"

extern "C" {

float dm_flsf(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
              const int32_t *rb, const int32_t *)
{
    const int32_t *a = ra + offa[0], *b = rb + offb[0];
    double sum = 0.0;
    if (b[0] == 0) {
        for (int k = 1; k < 7; k++) {
            if (b[k] != 0)
                return KLMR_DM_INFINITE;
            sum += (double)_dm_abs64(a[k]);
        }
        return (float)sum;
    }
    int64_t r = (100 * (int64_t)a[0]) / b[0];
    for (int k = 1; k < 7; k++) {
        __int128 scaled = ((__int128)r * b[k]) / 100;
        __int128 d = (__int128)a[k] - scaled;
        sum += (double)(d < 0 ? -d : d);
    }
    return (float)sum;
}

}  // extern "C"
