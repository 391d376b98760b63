/* Engine driver: pronunciation lookup for the words of an utterance. */
#ifndef TESSALINE_SRC_KLMR_APP_H
#define TESSALINE_SRC_KLMR_APP_H

#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Finds a pronunciation for word: lexicon lookups from the most specific
 * (entry tag in the named lexicon) to the least (any entry in any lexicon),
 * then letter-to-sound (spell == 0) or spelling.  1 when a lexicon answered
 * (result in lxsrch), 0 when letter-to-sound or spelling did (result in
 * ltssrch).  Texts are NUL-terminated; the lexicon lookups measure word,
 * entry and lexname to their NUL.  Informational lines go to the
 * utterance's info buffer. */
int KLMR_spurt_pron_multilts(KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch,
                             KLMR_lts_search *ltssrch, const char *word, int wlen,
                             const char *entry, int elen, const char *lexname, int llen,
                             const char *ltsname, int tlen, int spell);
/* KLMR_spurt_pron_multilts with ltsname "" and tlen 0. */
int KLMR_spurt_pron(KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch, KLMR_lts_search *ltssrch,
                    const char *word, int wlen, const char *entry, int elen, const char *lexname,
                    int llen, int spell);

#ifdef __cplusplus
}
#endif

#endif
