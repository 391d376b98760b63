/* Build features: values the voice builder supplies per unit in the
 * utterance's build data B (one float row per unit).  Column k of a
 * feature comes from B[u][q + k], q being the feature's build column;
 * without build data every value is 0, and a read beyond B gives the
 * array's out-of-range value. */
#include "src/features/fx/fx_build.h"

#include <string.h>

#include "src/utt/KLMR_array.h"
#include "src/features/fx/fx_common.h"

namespace {

float build_value(const KLMR_spurt *s, int u, const KLMR_feat *item, int k) {
  if (!s->sup) return 0.0f;
  return KLMR_farray_val(s->sup, u, item->bidx + k);
}

void put_fixed(KLMR_spurt *s, int32_t *out, int u, KLMR_feat *item, KLMR_diag *diag, int width) {
  for (int k = 0; k < width; k++) out[k] = KLMR_feat_ext2int_float(item, build_value(s, u, item, k));
  fx_put_diag(item, out, diag, width);
}

void put_state(KLMR_spurt *s, int32_t *out, int u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, fx_float2int(build_value(s, u, item, 0)));
}

}  // namespace

extern "C" {

#define FX_BUILD_FIXED(label, width)                                                          \
  void fx_##label(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) { \
    put_fixed(s, out, u, item, diag, width);                                                  \
  }

FX_BUILD_FIXED(f0p1, 1)
FX_BUILD_FIXED(f0p2, 1)
FX_BUILD_FIXED(kijp1, 1)
FX_BUILD_FIXED(kijp2, 1)
FX_BUILD_FIXED(srcs, 1)
FX_BUILD_FIXED(srcm, 1)
FX_BUILD_FIXED(srce, 1)
FX_BUILD_FIXED(vce_p1, 1)
FX_BUILD_FIXED(vce_p2, 1)
FX_BUILD_FIXED(lsfp1, 6)
FX_BUILD_FIXED(lsfp2, 6)
FX_BUILD_FIXED(flsfp1, 7)
FX_BUILD_FIXED(flsfp2, 7)
FX_BUILD_FIXED(lsf12p1, 12)
FX_BUILD_FIXED(lsf12p2, 12)

#undef FX_BUILD_FIXED

void fx_statenp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_state(s, out, u, item, diag);
}

void fx_statenp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_state(s, out, u, item, diag);
}

/* Source utterance: the "spurt_id" attribute, entered into the value
 * dictionary while the voice is built; 0 otherwise. */
void fx_sptid(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)u;
  int32_t v = 0;
  if (item->dict && fx_building(s)) {
    const char *text = fx_attrib(s, -1, "spurt", "spurt_id");
    int len = (int)strlen(text);
    if (len > 0) v = KLUX_dict_add_entry(item->dict, text, len);
  }
  fx_put(item, out, diag, v);
}

}  // extern "C"
