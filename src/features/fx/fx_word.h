/* Word features of diphone units.
 * Extractors of the feature catalogue (contract in src/features/fx/fx_catalog.h). */
#ifndef TESSALINE_SRC_FX_FX_WORD_H
#define TESSALINE_SRC_FX_FX_WORD_H

#include "src/features/fx/fx_catalog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares extractors that describe a unit by the words around it. Most turn phone u into a word
   index, step to a neighbour or scan from there, and hand over a number or the id of a text. */
void fx_wp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_wp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_wp2n(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_w0p2n(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_w3p2n(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_wp2fnb(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_wp2fnf(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Gives 1 at either end of the utterance; inside it, both the word and the syllable must change
   between p1 and p2. */
void fx_bnd_w(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_pos_wp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_pos_w0p2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_pos_w3p2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_genre_wp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Past the last phone it uses that phone's word, so the trailing unit still gets a genre. */
void fx_genre_wp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Adds no 1, unlike fx_nconf_wp2: with content words 1 and 4 and p2 in word 1, both give 1. */
void fx_nconb_wp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_nconf_wp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_nnconb_wp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_nnconf_wp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);

#ifdef __cplusplus
}
#endif

#endif
