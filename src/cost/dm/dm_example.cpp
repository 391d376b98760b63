/* Example metric: the absolute difference of the first feature; its two
 * parameters are declared for illustration and not used. */
#include "src/cost/dm/dm_internal.h"

extern "C" {


float dm_example(const KLMR_cf *, const int32_t *offa, const int32_t *offb, const int32_t *ra,
                 const int32_t *rb, const int32_t *)
{
    return (float)_dm_abs64(DM_VAL(ra, offa, 0, 0) - DM_VAL(rb, offb, 0, 0));
}
}  // extern "C"
