/* Per-utterance state of later stages (feature widths, lattice, pruning,
 * modification requests, decoders, tracks, transcription marks) is made
 * and freed by those stages' own sources.  The utterance reaches them
 * through weak references, so that it creates and frees exactly what the
 * library contains: state that exists can only have been made by code that
 * is linked in.  Included only by the utterance's own sources. */
#ifndef TESSALINE_SRC_SPURT_WEAK_H
#define TESSALINE_SRC_SPURT_WEAK_H

#include "src/spurt.h"

extern "C" {
int KLMR_featmgr_width(KLMR_voice *voice) __attribute__((weak));
int KLMR_featmgr_runwidth(KLMR_voice *voice) __attribute__((weak));
void KLMR_diag_delete(KLMR_diag *d) __attribute__((weak));
KLMR_ltcmgr *KLMR_ltcmgr_new(KLMR_spurt *spurt) __attribute__((weak));
void KLMR_ltcmgr_delete(KLMR_ltcmgr *mgr) __attribute__((weak));
void KLMR_ltcmgr_reset_voice(KLMR_ltcmgr *mgr, KLMR_voice *voice) __attribute__((weak));
KLMR_prnmgr *KLMR_prnmgr_new(KLMR_voice *voice) __attribute__((weak));
void KLMR_prnmgr_delete(KLMR_prnmgr *mgr) __attribute__((weak));
KLMR_pmdmgr *KLMR_pmdmgr_new(void) __attribute__((weak));
void KLMR_pmdmgr_delete(KLMR_pmdmgr *mgr) __attribute__((weak));
void KLMR_speexdec_delete(KLMR_speexdec *dec) __attribute__((weak));
void KLMR_celtdec_delete(KLMR_celtdec *dec) __attribute__((weak));
void KLMR_track_delete(KLMR_track *track) __attribute__((weak));
void KLMR_add_trans_mark_sil(KLMR_spurt *spurt, KLMR_abuf *abuf, int kind, int word, float t)
    __attribute__((weak));
void KLMR_add_word_end(KLMR_abuf *abuf, float t) __attribute__((weak));
}

#endif
