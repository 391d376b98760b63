/* Context match of 3-value features: the first equal pair (i, j), i
 * outer, gives (i + j) / 10; no equal pair gives 1. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_yeqctx(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
                const int32_t *rb, const int32_t *)
{
    const int32_t *a = ra + offa[0], *b = rb + offb[0];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (a[i] == b[j])
                return (float)(i + j) / 10.0f;
    return 1.0f;
}
}  // extern "C"
