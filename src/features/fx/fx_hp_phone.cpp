/* Phone-level features of half-phone units: unit u is half
 * get_hp_half(u) of phone b = get_hp_pidx(u); b = -1 stands for the
 * leading pause and b = n for the trailing pause. */
#include "src/features/fx/fx_hp_phone.h"

#include "src/features/fx/fx_common.h"

namespace {

// A missing phone's 0.0 also goes through item's conversion, so the stored int is whatever that
// conversion makes of 0.0.
void put_float(int32_t *out, KLMR_feat *item, KLMR_diag *diag, float x) {
  fx_put(item, out, diag, KLMR_feat_ext2int_float(item, x));
}

}  // namespace

extern "C" {

void fx_hp_h(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  (void)s;
  fx_put(item, out, diag, get_hp_half(u));
}

void fx_hp_p1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, fx_id(s, get_hp_pidx(u)));
}

// The trailing pause (b = n) gives the last phone. Phone 0 and the leading pause have nothing
// before them and give 0.
void fx_hp_p0(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  fx_put(item, out, diag, b > 0 ? fx_id(s, b - 1) : 0);
}

// Two phones back: b = 2 is the first to give a phone, namely phone 0.
void fx_hp_pp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  fx_put(item, out, diag, b > 1 ? fx_id(s, b - 2) : 0);
}

// The leading pause (b = -1) gives phone 0, as -1 + 1 = 0 passes the test when there are phones.
void fx_hp_p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  fx_put(item, out, diag, b + 1 < s->no_phones ? fx_id(s, b + 1) : 0);
}

void fx_hp_p3(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  fx_put(item, out, diag, b + 2 < s->no_phones ? fx_id(s, b + 2) : 0);
}

void fx_hp_d(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  // No range test is needed for b - 1 or b + 1, because fx_id gives 0 outside the phones.
  int b = get_hp_pidx(u);
  /* The phone across the half's outer edge: before a first half, after a
   * second half. */
  fx_put(item, out, diag, (u % 2 != 0) ? fx_id(s, b - 1) : fx_id(s, b + 1));
}

// Duration of the whole phone, the same for both of its halves.
void fx_hp_dur(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_phone *p = fx_phone(s, get_hp_pidx(u));
  put_float(out, item, diag, p ? p->dur : 0.0f);
}

void fx_hp_nrg(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_phone *p = fx_phone(s, get_hp_pidx(u));
  put_float(out, item, diag, p ? p->lognrg : 0.0f);
}

// The only float feature here that depends on the half: odd u is a first half and reads f0h1, even
// u reads f0h2.
void fx_hp_f0(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_phone *p = fx_phone(s, get_hp_pidx(u));
  put_float(out, item, diag, p ? ((u % 2 != 0) ? p->f0h1 : p->f0h2) : 0.0f);
}

// The class needs a following phone, so the last phone gives 0, as do the pauses.
void fx_hp_xphon(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  fx_put(item, out, diag, (b >= 0 && b < s->no_phones - 1) ? fx_sonorant_class(s, b, b + 1) : 0);
}

void fx_hp_ppos(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  const KLMR_spurt_phone *p = fx_phone(s, get_hp_pidx(u));
  // Any code other than 2 or 3 becomes "N", including 0, which fx_strc_letter would show as "-".
  const char *text = !p ? "-" : p->sylpos == 2 ? "O" : p->sylpos == 3 ? "C" : "N";
  fx_put(item, out, diag, fx_text_id(s, item, text, 1));
}

// Position letter plus "2" if an adjacent phone has the same code, else "1". With codes 2, 2, 1,
// phone 0 gives "O2" and phone 2 gives "N1".
void fx_hp_strc_sp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  int32_t v;
  if (b < 0) {
    // Fixed text, so that phone 0 is not compared as a neighbour of the leading pause.
    v = fx_text_id(s, item, "-1", 2);
  } else {
    const KLMR_spurt_phone *p = fx_phone(s, b);
    // The trailing pause comes through here with code 0 and so the letter "-"; its left neighbour
    // is the last phone.
    int code = p ? p->sylpos : 0;
    char text[3] = {fx_strc_letter(code), '1', 0};
    /* Same position code on either side, whatever the syllable. */
    const KLMR_spurt_phone *q = b != 0 ? fx_phone(s, b - 1) : nullptr;
    const KLMR_spurt_phone *r = b < s->no_phones - 1 ? fx_phone(s, b + 1) : nullptr;
    if ((q && q->sylpos == code) || (r && r->sylpos == code)) text[1] = '2';
    v = fx_text_id(s, item, text, 2);
  }
  fx_put(item, out, diag, v);
}

// Number of phones in the syllable with this phone's code, itself included wherever it lies in the
// syllable's range. For codes 2, 2, 1, 3 the two O phones give 2 and the others 1; pauses give 0.
void fx_hp_pgrp(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int b = get_hp_pidx(u);
  const KLMR_spurt_phone *p = fx_phone(s, b);
  const KLMR_spurt_syl *syl = fx_phone_syl(s, b);
  int32_t count = 0;
  if (p && syl) {
    for (int k = 0; k < syl->phone_no; k++) {
      const KLMR_spurt_phone *q = fx_phone(s, syl->phone_first + k);
      if (q && q->sylpos == p->sylpos) count++;
    }
  }
  fx_put(item, out, diag, count);
}

}  // extern "C"
