/* Parametric-cluster features: raw ints of the 16-int cluster blocks
 * (duration, lf0 states 1-5, mcep states 1-5, ap states 1-5) of the
 * phones and of the leading and trailing pause. */
#include "src/features/fx/fx_htsc.h"

#include "src/features/fx/fx_common.h"

namespace {

/* Slot of a state (1..5) of a stream in a block. */
enum { DUR = 0, LF0 = 0, MCEP = 5, AP = 10 };

/* Block of phone k; the leading pause's for k < 0, the trailing pause's
 * for k >= n. */
const int32_t *block(const KLMR_spurt *s, int k) {
  if (k < 0) return s->pre_htsc;
  if (k >= s->no_phones) return s->pst_htsc;
  return s->phones[k].htsc;
}

/* Diphone sides: p1 = phone u - 1 (leading pause for u < 1), p2 = phone u
 * (trailing pause for u < 0 or u = n). */
const int32_t *p1_block(const KLMR_spurt *s, int u) { return u < 1 ? s->pre_htsc : block(s, u - 1); }
const int32_t *p2_block(const KLMR_spurt *s, int u) { return u < 0 ? s->pst_htsc : block(s, u); }

/* Half-phone: state K of phone b for a first half, K + 2 for a second
 * half; K + 2 of the leading pause, K of the trailing pause. */
int32_t hp_state(const KLMR_spurt *s, int u, int stream, int k) {
  int b = get_hp_pidx(u);
  if (b < 0) return s->pre_htsc[stream + k + 2];
  if (b >= s->no_phones) return s->pst_htsc[stream + k];
  bool first = (u % 2) != 0;
  return s->phones[b].htsc[stream + (first ? k : k + 2)];
}

}  // namespace

extern "C" {

#define FX_HTSC(label, side, slot)                                                            \
  void fx_##label(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) { \
    fx_put(item, out, diag, side(s, u)[slot]);                                                \
  }

FX_HTSC(htscdurp1, p1_block, DUR)
FX_HTSC(htscdurp2, p2_block, DUR)
FX_HTSC(htscf0p1, p1_block, LF0 + 3)
FX_HTSC(htscf0p2, p2_block, LF0 + 3)
FX_HTSC(htscf0dh11, p1_block, LF0 + 4)
FX_HTSC(htscf0dh12, p1_block, LF0 + 5)
FX_HTSC(htscf0dh21, p2_block, LF0 + 1)
FX_HTSC(htscf0dh22, p2_block, LF0 + 2)
FX_HTSC(htscmcepp1, p1_block, MCEP + 3)
FX_HTSC(htscmcepp2, p2_block, MCEP + 3)
FX_HTSC(htscmcepdh11, p1_block, MCEP + 4)
FX_HTSC(htscmcepdh12, p1_block, MCEP + 5)
FX_HTSC(htscmcepdh21, p2_block, MCEP + 1)
FX_HTSC(htscmcepdh22, p2_block, MCEP + 2)
FX_HTSC(htscapp1, p1_block, AP + 3)
FX_HTSC(htscapp2, p2_block, AP + 3)
FX_HTSC(htscapdh11, p1_block, AP + 4)
FX_HTSC(htscapdh12, p1_block, AP + 5)
FX_HTSC(htscapdh21, p2_block, AP + 1)
FX_HTSC(htscapdh22, p2_block, AP + 2)

#undef FX_HTSC

void fx_hp_htscdur(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, block(s, get_hp_pidx(u))[DUR]);
}

#define FX_HP_HTSC(label, stream, k)                                                          \
  void fx_##label(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) { \
    fx_put(item, out, diag, hp_state(s, u, stream, k));                                       \
  }

FX_HP_HTSC(hp_htscf01, LF0, 1)
FX_HP_HTSC(hp_htscf02, LF0, 2)
FX_HP_HTSC(hp_htscf03, LF0, 3)
FX_HP_HTSC(hp_htscmcep1, MCEP, 1)
FX_HP_HTSC(hp_htscmcep2, MCEP, 2)
FX_HP_HTSC(hp_htscmcep3, MCEP, 3)
FX_HP_HTSC(hp_htscap1, AP, 1)
FX_HP_HTSC(hp_htscap2, AP, 2)
FX_HP_HTSC(hp_htscap3, AP, 3)
FX_HP_HTSC(hp_htscpstmcep, MCEP, 3)

#undef FX_HP_HTSC

/* mcep at the half's left edge: state 5 of the phone before a first half
 * (of the leading pause before phone 0), state 3 of the phone itself for
 * a second half. */
void fx_hp_htscprvmcep(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  int32_t v;
  if (b < 0)
    v = 0;
  else if (b == 0)
    v = s->pre_htsc[MCEP + 5];
  else if (b >= s->no_phones || (u % 2) != 0)
    v = block(s, b - 1)[MCEP + 5];
  else
    v = s->phones[b].htsc[MCEP + 3];
  fx_put(item, out, diag, v);
}

}  // extern "C"
