/* Letter-to-sound search and spelling.
 *
 * The search covers a word with context-dependent letter fragments and
 * lexicon sub-words, chosen greedily by score on the remaining spans, falls
 * back to one phone per letter where nothing matches, then removes repeated
 * phones, assigns stress by stress patterns and rewrites phones through the
 * category map.  Any byte string is accepted: characters follow the UTF-8
 * lead byte, clamped to the word. */
#ifndef TESSALINE_SRC_LTS_SEARCH_H
#define TESSALINE_SRC_LTS_SEARCH_H

#include <stdint.h>

#include "src/utt/KLMR_buf.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/voice/voice.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_LTS_RESULT_STEP 128
#define KLMR_LTS_TRACE_STEP 256
#define KLMR_LTS_MIN_SUBWORD 5

typedef struct KLMR_lts_search {
  KLMR_buf *trace;          /* NULL unless created with trace on */
  int32_t rescap;           /* bytes of result */
  char *result;             /* phones separated by single spaces */
  int32_t min_subword;      /* fragments of this many characters are also looked up as words */
  int32_t weight_subwords;  /* non-zero: sub-word scores times the entry's frequency class */
  int32_t weight_fragments; /* non-zero: fragment scores times the entry's frequency class */
} KLMR_lts_search;

KLMR_lts_search *KLMR_lts_search_new(int trace);
void KLMR_lts_search_delete(KLMR_lts_search *s); /* NULL allowed */
void KLMR_lts_search_reset(KLMR_lts_search *s);
const char *KLMR_ltsmgr_trace(const KLMR_lts_search *s); /* "" without a trace */

/* 1 done, 0 when voice, its managers, lexsrch, s, word or the system is
 * missing (the result is then empty). */
int KLMR_ltsmgr_search(KLMR_voice *voice, const char *ltsname, int nlen,
                       KLMR_lexicon_search *lexsrch, KLMR_lts_search *s, const char *word,
                       int wlen);
/* Spells the word letter by letter from the lexicons ("letter" entries
 * first, then default entries); 1, or 0 for a NULL voice, lexsrch, s or
 * word. */
int KLMR_ltsmgr_spell(KLMR_voice *voice, const char *ltsname, int nlen,
                      KLMR_lexicon_search *lexsrch, KLMR_lts_search *s, const char *word,
                      int wlen);
/* Stress and category steps over s's current result; the result text, or
 * NULL when voice, manager, s or the system is missing. */
const char *KLMR_lts_restress(KLMR_voice *voice, const char *ltsname, int nlen,
                              KLMR_lts_search *s);
/* Repeat removal over s's current result; the result text or NULL likewise. */
const char *KLMR_lts_regularise(KLMR_voice *voice, const char *ltsname, int nlen,
                                KLMR_lts_search *s);

#ifdef __cplusplus
}
#endif

#endif
