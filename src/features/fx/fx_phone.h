/* Phone-level features of diphone units.
 * Extractors of the feature catalogue (contract in src/features/fx/fx_catalog.h). */
#ifndef TESSALINE_SRC_FX_FX_PHONE_H
#define TESSALINE_SRC_FX_FX_PHONE_H

#include "src/features/fx/fx_catalog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the phone-level extractors under C linkage, all with one signature, so a single
   function pointer type fits every one of them. Nothing is returned, so a result or a failure can
   reach the caller only through the pointers passed in. The unit index u is signed, which leaves
   room for the unit in front of the first phone, numbered -1 in the syllable and utterance
   extractors. The utterance is not passed as const, so a caller cannot rely on the signature to
   keep it unchanged. */
void fx_p0(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_p1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_p2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_p3(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_p4(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Shares the signature of fx_p0, so the compiler will not notice if the two are swapped. */
void fx_p0full(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_p3full(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_durp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_durp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_f0dh1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_f0dh2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_nrgp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_nrgp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_xphon(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_yphon(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_strc_sp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_strc_sp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);

#ifdef __cplusplus
}
#endif

#endif
