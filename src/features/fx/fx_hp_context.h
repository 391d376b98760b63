/* Syllable, word and utterance features of half-phone units.
 * Extractors of the feature catalogue (contract in src/features/fx/fx_catalog.h). */
#ifndef TESSALINE_SRC_FX_FX_HP_CONTEXT_H
#define TESSALINE_SRC_FX_FX_HP_CONTEXT_H

#include "src/features/fx/fx_catalog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Like the other extractors here, writes one int to out[0]; a null diag just skips the diagnostic
   record. */
void fx_hp_s1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_s0(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_s2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Stored stress of the phone's syllable; 0 also stands for a unit without a syllable. */
void fx_hp_str(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_scoda(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_sonset(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* The value is an id in item's dictionary, so it has meaning only together with that dictionary. */
void fx_hp_spos(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_wpos(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_w1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_w0(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_w2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_w1freq(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Agrees with fx_hp_fin_w across each boundary: the value at phone b + 1 equals fx_hp_fin_w at
   phone b, for b from -1 to n - 1. */
void fx_hp_ini_w(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_fin_w(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_ini_fsp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Gives pst_break only to units of the last syllable and 0 to the others, whereas fx_hp_ftype
   gives it to every unit. */
void fx_hp_fin_fsp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_ftype(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_nsyl(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* The pauses take the genre of the nearest phone's word. */
void fx_hp_genre_wp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);

#ifdef __cplusplus
}
#endif

#endif
