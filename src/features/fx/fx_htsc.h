/* Parametric-cluster features: values of the cluster blocks.
 * Extractors of the feature catalogue (contract in src/features/fx/fx_catalog.h). */
#ifndef TESSALINE_SRC_FX_FX_HTSC_H
#define TESSALINE_SRC_FX_FX_HTSC_H

#include "src/features/fx/fx_catalog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot 0 of the block of phone u - 1, or of the leading pause for u < 1. The other p1 and dh1x
   features choose their block the same way. */
void fx_htscdurp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Slot 0 of the block of phone u, or of the trailing pause when u is negative or at least n; the
   p2 and dh2x features follow suit. */
void fx_htscdurp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* State 3, the middle one of the five lf0 states (slot 3). */
void fx_htscf0p1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscf0p2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* States 4 and 5 of p1 (this and the next) are the ones nearest the joint with p2. */
void fx_htscf0dh11(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscf0dh12(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* States 1 and 2 of p2, just after the joint. */
void fx_htscf0dh21(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscf0dh22(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* The mcep states start after slot 5, so state 3 is slot 5 + 3 = 8. */
void fx_htscmcepp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscmcepp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Slots 9 and 10 for this and the next; the p2 counterparts use slots 6 and 7. */
void fx_htscmcepdh11(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscmcepdh12(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscmcepdh21(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscmcepdh22(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* The ap states start after slot 10, so state 3 is slot 13. */
void fx_htscapp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscapp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscapdh11(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Slot 15, the last int of the 16-int block. */
void fx_htscapdh12(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscapdh21(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_htscapdh22(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Both halves of a phone give the same value, unlike the state features below. */
void fx_hp_htscdur(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* State 1 for a first half, 3 for a second half. The leading pause counts as a second half (state
   3), the trailing pause as a first (state 1). */
void fx_hp_htscf01(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_htscf02(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_htscf03(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_htscmcep1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_htscmcep2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Slot 8 for a first half, slot 10 for a second. */
void fx_hp_htscmcep3(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_htscap1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_hp_htscap2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Slot 13 or 15; a larger k would run past the block for a second half. */
void fx_hp_htscap3(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* The leading pause has nothing to its left and gives 0; the trailing pause gives state 5 of the
   last phone. */
void fx_hp_htscprvmcep(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Same stream and state as fx_hp_htscmcep3, so both give equal values for each unit. */
void fx_hp_htscpstmcep(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);

#ifdef __cplusplus
}
#endif

#endif
