/* The lattice rules step: adapts a column's private cost-function weights
 * and parameters to the unit's context (final breaks, phones whose joins
 * are not costed, "usel" prosody requests turned into a target value and
 * a tolerated range of token values for the range-penalty functions). */
#ifndef TESSALINE_SRC_SEARCH_RULES_H
#define TESSALINE_SRC_SEARCH_RULES_H

#include "src/search/lattice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Column t: EMPTY -> RULES.  1, or 0 when refused (logged, error flag set). */
int KLMR_ltcmgr_rules(KLMR_spurt *spurt, int t);

#ifdef __cplusplus
}
#endif

#endif
