/* Internals shared by the letter-to-sound sources (not exported). */
#ifndef TESSALINE_SRC_LTS_PRIVATE_H
#define TESSALINE_SRC_LTS_PRIVATE_H

#include "src/front/lts.h"
#include "src/front/lex_private.h"

/* The system named by the nlen bytes at name; with nlen 0 or a name the
 * manager does not hold, the system of slot 0.  NULL when there is none. */
KLMR_lts *_lts_choose(const KLMR_ltsmgr *mgr, const char *name, int nlen);

#endif
