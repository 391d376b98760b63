/* The metric catalogue: labels, functions and the tables that tell the
 * cost-function builder how many features of which widths and which named
 * parameters each metric takes. */
#include "src/cost/dm/dm_catalog.h"

#include <string.h>

extern "C" {

// Order decides prefix matches: "lsf" finds entry 9 only because it precedes "lsfw" and "lsf12".
// The tables below use the same order.
const char *const KLMR_DM_LBL[KLMR_DM_NUM] = {
    "abs",  "absst", "eqs",  "eqsor", "eqsz",    "example", "kij",  "lax",  "localp",
    "lsf",  "lsfw",  "sqrn", "tgtp",  "xmatrix", "yeqctx",  "flsf", "lsf12",
};

const KLMR_dm_function KLMR_DM_FUNCTIONS[KLMR_DM_NUM] = {
    dm_abs,  dm_absst, dm_eqs,  dm_eqsor, dm_eqsz,    dm_example, dm_kij,  dm_lax,  dm_localp,
    dm_lsf,  dm_lsfw,  dm_sqrn, dm_tgtp,  dm_xmatrix, dm_yeqctx,  dm_flsf, dm_lsf12,
};

const int32_t KLMR_DM_NO_FEATS[KLMR_DM_NUM] = {1, 1, 1, 2, 1, 2, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1};

// Running sum of KLMR_DM_NO_FEATS: "localp" starts at 10 and takes 2 features, so "lsf" starts at
// 12. A new metric shifts every later entry.
const int32_t KLMR_DM_FEAT_IDX[KLMR_DM_NUM] = {0,  1,  2,  3,  5,  6,  8,  9, 10,
                                               12, 13, 14, 15, 16, 18, 19, 20};

const int32_t KLMR_DM_FEAT_WIDTHS[KLMR_DM_NUM_WIDTHS] = {1, 1, 1, 1, 1, 1, 10, 1, 1, 1, 1,
                                                         1, 6, 6, 1, 1, 1,  1, 3, 7, 12};

const int32_t KLMR_DM_NO_PARAMS[KLMR_DM_NUM] = {0, 0, 0, 0, 0, 2, 0, 1, 4, 0, 0, 0, 4, 0, 0, 0, 0};

// Running sum of KLMR_DM_NO_PARAMS; a metric without parameters just repeats the next free
// position.
const int32_t KLMR_DM_PARAM_IDX[KLMR_DM_NUM] = {0, 0, 0, 0, 0, 0,  2,  2,  3,
                                                7, 7, 7, 7, 11, 11, 11, 11};

const char *const KLMR_DM_PLBL[KLMR_DM_NUM_PARAMS] = {
    "hieght", "width", "lax", "min", "max", "mingrad", "maxgrad", "min", "max", "mingrad", "maxgrad",
};

// Only the second parameter of "example" belongs to a second feature; the others refer to feature
// 0.
const int32_t KLMR_DM_PFEAT[KLMR_DM_NUM_PARAMS] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int _dm_lookup(const char *label, int len)
{
    if (label == NULL)
        return -1;
    if (len < 0)
        len = (int)strlen(label);
    else if (const void *nul = memchr(label, 0, (size_t)len))
        len = (int)((const char *)nul - label);  /* the text ends at a NUL */
    // Comparing only len characters makes this a prefix test: "eq" gives 2, "lsf1" gives 16, and
    // an empty text matches entry 0. Text longer than a label fails at that label's NUL.
    for (int i = 0; i < KLMR_DM_NUM; i++)
        if (strncmp(KLMR_DM_LBL[i], label, (size_t)len) == 0)
            return i;
    return -1;
}

}  // extern "C"
