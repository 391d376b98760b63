/* Syllabification: groups an utterance's phones into syllables.
 *
 * Boundaries come from "." marks in the pronunciations (a phone whose
 * syllable position is -1 ends a syllable) or, when no phone of the
 * utterance carries a mark, from the maximal onset principle: between two
 * nuclei (phones the voice flags syllabic) as many consonants as form a
 * legal onset (at most three; keys in the voice's ODICT such as "s_t_r",
 * with "_WB" appended when the onset reaches back across a word end) start
 * the second syllable.  Then the syllable records are built and named
 * ("h_e"), and each phone gets its syllable index and position (1 nucleus,
 * 2 onset, 3 coda). */
#ifndef TESSALINE_SRC_SYL_H
#define TESSALINE_SRC_SYL_H

#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Syllable positions of a phone record. */
enum {
  KLMR_SYL_POS_END = -1, /* marked syllable end */
  KLMR_SYL_POS_NONE = 0,
  KLMR_SYL_POS_NUCLEUS = 1,
  KLMR_SYL_POS_ONSET = 2,
  KLMR_SYL_POS_CODA = 3
};

/* Onset keys and syllable names are built in buffers of this size. */
#define KLMR_SYL_KEY_SZ 100

/* Requires status KLMR_SPURT_PRON_END and no syllables; 1 when syllables
 * were built (also for no phones, status then KLMR_SPURT_SYL_END), 0 when
 * refused (message logged, error type set). */
int KLMR_syl_max_onset(KLMR_spurt *spurt);

#ifdef __cplusplus
}
#endif

#endif
