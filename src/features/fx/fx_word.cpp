/* Word features of diphone units.  A unit whose p2 (phone u) does not
 * exist, or lies in no valid word, gets 0 ("-" for texts) unless stated
 * otherwise. */
#include "src/features/fx/fx_word.h"

#include "src/features/fx/fx_common.h"
#include "src/features/fx/fx_scan.h"

namespace {

/* Word index of phone k when it exists and its word is valid, else -1. */
int phone_wrd(const KLMR_spurt *s, int k) {
  int w = fx_wrdidx(s, k);
  return fx_word(s, w) ? w : -1;
}

int p2_wrd(const KLMR_spurt *s, int u) { return (u >= 0 && u < s->no_phones) ? phone_wrd(s, u) : -1; }

/* (W for u >= n, else wrd(u)) - 1; -2 when there is nothing to look from. */
int prev_wrd(const KLMR_spurt *s, int u) {
  if (u < 0) return -2;
  if (u >= s->no_phones) return s->no_words - 1;
  int w = p2_wrd(s, u);
  return w >= 0 ? w - 1 : -2;
}

/* (0 for u < 0, else wrd(u) + 1); -1 when none. */
int next_wrd(const KLMR_spurt *s, int u) {
  if (u < 0) return 0;
  if (u >= s->no_phones) return -1;
  int w = p2_wrd(s, u);
  return w >= 0 ? w + 1 : -1;
}

int32_t syl_count(const KLMR_spurt *s, int w) {
  const KLMR_spurt_words *r = fx_word(s, w);
  return r ? r->syl_no : 0;
}

int32_t wid(const KLMR_spurt *s, int w) {
  const KLMR_spurt_words *r = fx_word(s, w);
  return r ? r->wid : 0;
}

void put_text(KLMR_spurt *s, int32_t *out, KLMR_feat *item, KLMR_diag *diag, const char *text) {
  fx_put(item, out, diag, fx_text_id(s, item, text));
}

/* "genre" of the "usel" elements of word w; 0 without a word. */
void put_genre(KLMR_spurt *s, int32_t *out, KLMR_feat *item, KLMR_diag *diag, int w) {
  int32_t v = 0;
  if (w >= 0) v = fx_text_id(s, item, fx_attrib(s, w, "usel", "genre"));
  fx_put(item, out, diag, v);
}

/* Predicate over the words of s for the scans of fx_scan.h. */
struct content_word {
  const KLMR_spurt *s;
  bool operator()(int j) const { return is_content(s, j) != 0; }
};

}  // namespace

extern "C" {

void fx_wp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, u >= 1 ? wid(s, phone_wrd(s, u - 1)) : 0);
}

void fx_wp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, wid(s, p2_wrd(s, u)));
}

void fx_wp2n(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  fx_put(item, out, diag, syl_count(s, p2_wrd(s, u)));
}

void fx_w0p2n(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = prev_wrd(s, u);
  fx_put(item, out, diag, w >= 0 ? syl_count(s, w) : 0);
}

void fx_w3p2n(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = next_wrd(s, u);
  fx_put(item, out, diag, (w >= 0 && w < s->no_words) ? syl_count(s, w) : 0);
}

void fx_wp2fnb(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = p2_wrd(s, u);
  fx_put(item, out, diag, w >= 0 ? s->no_words - w : 0);
}

void fx_wp2fnf(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = p2_wrd(s, u);
  fx_put(item, out, diag, w >= 0 ? w + 1 : 0);
}

void fx_bnd_w(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int32_t v = 1;
  if (u >= 1 && u != s->no_phones) {
    v = (fx_wrdidx(s, u - 1) != fx_wrdidx(s, u) && fx_sylidx(s, u - 1) != fx_sylidx(s, u)) ? 1 : 0;
  }
  fx_put(item, out, diag, v);
}

void fx_pos_wp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_text(s, out, item, diag, get_pos(s, p2_wrd(s, u)));
}

void fx_pos_w0p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_text(s, out, item, diag, get_pos(s, prev_wrd(s, u)));
}

void fx_pos_w3p2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  put_text(s, out, item, diag, get_pos(s, next_wrd(s, u)));
}

void fx_genre_wp1(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w;
  if (u < 0)
    w = 0;
  else if (u == 0)
    w = phone_wrd(s, 0);
  else
    w = phone_wrd(s, u - 1);
  put_genre(s, out, item, diag, w);
}

void fx_genre_wp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w;
  if (u < 0)
    w = 0;
  else if (u >= s->no_phones)
    w = phone_wrd(s, s->no_phones - 1);
  else
    w = phone_wrd(s, u);
  put_genre(s, out, item, diag, w);
}

void fx_nconb_wp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = p2_wrd(s, u);
  fx_put(item, out, diag, w >= 0 ? fx_count_after(w, s->no_words, content_word{s}) : 0);
}

void fx_nconf_wp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = p2_wrd(s, u);
  fx_put(item, out, diag, w >= 0 ? 1 + fx_count_before(w, content_word{s}) : 0);
}

/* Without a content word after (before) p2's: the number of words after
 * (before) it. */
void fx_nnconb_wp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = p2_wrd(s, u);
  fx_put(item, out, diag,
         w >= 0 ? fx_dist_after(w, s->no_words, content_word{s}, s->no_words - 1 - w) : 0);
}

void fx_nnconf_wp2(KLMR_spurt *s, int32_t *out, int32_t u, KLMR_feat *item, KLMR_diag *diag) {
  int w = p2_wrd(s, u);
  fx_put(item, out, diag, w >= 0 ? fx_dist_before(w, content_word{s}, w) : 0);
}

}  // extern "C"
