/* The stage chain shared by the engine's synthesis driver and the
 * scripting module's driver with prosody modification.
 *
 * One code path serves both: the drivers differ only in the steps they
 * hand in (the module adds the signal-tag step before the lattice reset,
 * and the request and modification steps after every column's audio).
 * Steps are passed as a table so that tests can drive the column walk with
 * recording stand-ins.
 *
 * Library-internal: nothing here is exported. */
#ifndef TESSALINE_SRC_SYNTH_SYNTH_CHAIN_H
#define TESSALINE_SRC_SYNTH_SYNTH_CHAIN_H

#include <stdint.h>

#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/utt/spurt.h"

namespace synth {

/* The steps after feature extraction.  A NULL entry is skipped; the engine
 * driver leaves sigtags, requests and pmod NULL. */
struct Steps {
  int (*sigtags)(KLMR_spurt *spurt);                 /* before the lattice reset */
  int (*reset)(KLMR_spurt *spurt);                   /* FEAT_END -> LTC_START */
  int (*set_tkid)(KLMR_spurt *spurt);                /* forced token ids */
  int (*columns)(KLMR_spurt *spurt);                 /* the lattice's column count after a reset */
  int (*silent)(KLMR_spurt *spurt, KLMR_abuf *abuf); /* silence of an utterance without phones */
  int (*rules)(KLMR_spurt *spurt, int t);
  int (*prune)(KLMR_spurt *spurt, int t);
  int (*tgt)(KLMR_spurt *spurt, int t);
  int (*join)(KLMR_spurt *spurt, int t);
  int (*nominees)(KLMR_spurt *spurt, int t);
  int32_t (*audio)(KLMR_spurt *spurt, int t, KLMR_abuf *abuf);
  int (*requests)(KLMR_spurt *spurt, int t, KLMR_abuf *abuf);
  int (*pmod)(KLMR_abuf *abuf);
};

/* The engine's own steps (no signal tags, requests or modification). */
Steps engine_steps();

/* The one line logged for a text without a spurt element. */
extern const char kNoRootMessage[];

/* Runs the whole chain over spurt: clear, parse, pronunciations, the front
 * end, then the lattice part with steps.  A text without a spurt element
 * stops after the parse: kNoRootMessage in the error log, error type 1,
 * nothing written to abuf.  Returns the utterance's error type; 0 with
 * nothing done when an argument is NULL.  The caller owns every
 * argument. */
int run(const char *xml, KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch, KLMR_lts_search *ltssrch,
        KLMR_abuf *abuf, const Steps &steps);

/* Chooses and sets every word's pronunciation (status XML_END -> PRON_END). */
void pronounce(KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch, KLMR_lts_search *ltssrch);

/* The part of the chain after feature extraction: signal tags, reset,
 * forced tokens, then either the silence of an utterance without phones
 * (once) or the walk over every lattice column.  The walk runs only when
 * the reset has started the lattice, so a refused reset never walks a
 * column count left from an earlier utterance. */
void lattice(KLMR_spurt *spurt, KLMR_abuf *abuf, const Steps &steps);

}  // namespace synth

#endif
