/* Semitone distance of two fixed-point F0 values.
 *
 * Values below the threshold T = trunc(20 / inverse precision scale) (20 Hz
 * at the feature's precision) count as unvoiced and are taken as 1.  The
 * distance s = |ln(x / y) x 17.31234| (17.31234 in single precision, as a
 * double) is converted to float; distances above 2 semitones grow
 * quadratically: (s - 1)^2 + 1, computed in double and returned as float. */
#include "src/cost/dm/dm_internal.h"

extern "C" {

float dm_absst(const KLMR_cf *cf, const int32_t *offa, const int32_t *offb, const int32_t *ra,
               const int32_t *rb, const int32_t *)
{
    /* A zero inverse scale (no usable precision) puts every value below the
     * threshold, the limit of 20 / inverse. */
    int32_t thr = INT32_MAX;
    if (cf->inv_prec_scale > 0.0f) {
        double t = 20.0 / (double)cf->inv_prec_scale;
        if (t < 2147483647.0)
            thr = (int32_t)t;
    }
    int32_t a = ra[offa[0]], b = rb[offb[0]];
    double x = a >= thr ? (double)a : 1.0;
    double y = b >= thr ? (double)b : 1.0;
    float s = (float)fabs(log(x / y) * 17.312339782714844);
    if (s <= 2.0f)
        return s;
    double d = (double)s - 1.0;
    return (float)(d * d + 1.0);
}

}  // extern "C"
