/* Internals of syllabification shared with the archiphone stage, which
 * runs on the same utterances (C++ only; not exported from the library). */
#ifndef TESSALINE_SRC_SYL_PRIVATE_H
#define TESSALINE_SRC_SYL_PRIVATE_H

#include "src/utt/spurt.h"

/* 1 when the utterance (not NULL) can be syllabified: it has a voice, its
 * pronunciation is complete and it holds no syllables yet.  Otherwise logs
 * why not in the utterance's error log, sets its error type to 1 and
 * returns 0. */
int _syl_ready(KLMR_spurt *spurt);

#endif
