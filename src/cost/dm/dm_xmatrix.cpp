/* Cost-matrix lookup: layer = row A's second feature, symbols = the first
 * feature of row A and of row B; a negative symbol in row A costs nothing.
 * The values come from feature rows (token rows are outside data), so the
 * lookup is range-checked: a symbol or layer outside the matrix costs the
 * matrix maximum 1. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_xmatrix(const KLMR_cf *cf, const int32_t *offa, const int32_t *offb, const int32_t *ra,
                 const int32_t *rb, const int32_t *)
{
    int32_t a = ra[offa[0]];
    if (a < 0 || cf->cmtx == NULL)
        return 0.0f;
    float c = KLMR_cmtx_cost_check(cf->cmtx, ra[offa[1]], a, rb[offb[0]]);
    return c < 0.0f ? 1.0f : c;
}
}  // extern "C"
