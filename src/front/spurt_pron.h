/* Storing a word's pronunciation into the utterance as phone records. */
#ifndef TESSALINE_SRC_SPURT_PRON_H
#define TESSALINE_SRC_SPURT_PRON_H

#include "src/utt/spurt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stores word's frequency class and appends its phones from the len bytes
 * of pron (space-separated phone names, each optionally with one trailing
 * stress digit; "." ends a syllable).  Words are set in order, each once.
 * 1 on success; 0 on refusal or when the text holds no phone (the word then
 * gets the phone "-"). */
int KLMR_set_pronunciation(KLMR_spurt *spurt, int word, const char *pron, int len, int freq);

#ifdef __cplusplus
}
#endif

#endif
