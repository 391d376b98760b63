/* Build features: values supplied by the voice builder per unit.
 * Extractors of the feature catalogue (contract in src/features/fx/fx_catalog.h). */
#ifndef TESSALINE_SRC_FX_FX_BUILD_H
#define TESSALINE_SRC_FX_FX_BUILD_H

#include "src/features/fx/fx_catalog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Extractors that turn builder-supplied numbers into the int32 columns of one unit. Apart from the
   last, they read row u of the spurt's build array, starting at the item's bidx, and convert to
   fixed point or, for the two state features, to a plain integer. Their catalogue entries all
   carry build flag 1, and the signature must stay that of KLMR_fx_function, since the function
   table stores their addresses. */
void fx_f0p1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_f0p2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_kijp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_kijp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_srcs(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_srcm(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_srce(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_vce_p1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_vce_p2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Writes six columns, so out needs room for six values; the width must match KLMR_FX_WIDTH. */
void fx_lsfp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_lsfp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_flsfp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_flsfp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_lsf12p1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_lsf12p2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Truncates toward zero without precision scaling: 2.9 gives 2, and NaN gives 0. */
void fx_statenp1(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
void fx_statenp2(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);
/* Ignores u, so each unit of an utterance gets the same id. */
void fx_sptid(KLMR_spurt *spurt, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag);

#ifdef __cplusplus
}
#endif

#endif
