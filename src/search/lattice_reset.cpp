// Lattice manager creation, voice change and the per-utterance reset.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice_internal.h"
#include "src/utt/error.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// Builds the lattice manager for a spurt, refits it when the voice changes and prepares its
// columns before an utterance is searched. Creation and voice change both go through read_voice,
// which caches feature offsets and cost indices, and make_blocks, which sizes the weight and
// parameter blocks by the voice's counts. KLMR_ltcmgr_reset then checks that spurt, voice and
// manager agree, resizes the columns and gives each its phone, state, variant, unit type and
// weight row. Token rows are freed only while rows_owned is set, so they must be released before
// that flag or the arrays holding them change.
const char kSourceMissing[] =
    "Ltc: Can't find source start (srcs), or source end (srce), or spurt id (sptid)\n";

// At least one element is requested, so a zero count still yields a block and null can be read as
// a failed allocation.
template <typename T>
T *zeroed(int64_t n) {
  return static_cast<T *>(KLUX_calloc(sizeof(T), (size_t)(n > 0 ? n : 1)));
}

// A feature the voice lacks gives -1, since 0 can be a real offset.
int feat_offset(KLMR_voice *v, const char *name) {
  KLMR_feat *f = KLMR_feat_featstr(v, name, (int)strlen(name));
  return f ? f->offset : -1;
}

int cf_index(KLMR_voice *v, const char *name) {
  KLMR_cf *cf = KLMR_cfmgr_cfstr(v, name, (int)strlen(name));
  return cf ? cf->cidx : -1;
}

float cf_scale(KLMR_voice *v, const char *name) {
  KLMR_cf *cf = KLMR_cfmgr_cfstr(v, name, (int)strlen(name));
  return cf ? cf->inv_prec_scale : 0.0f;
}

/* Frees every row the manager owns (pool, save buffer, nominees). */
void free_owned_rows(KLMR_ltcmgr *m) {
  // Rows that are not owned point into the voice's token table and must not be freed here.
  if (!m->rows_owned) return;
  for (int j = 0; m->slots && j < m->slot_cap; j++) _ltc_drop_row(m, &m->slots[j]);
  for (int j = 0; m->save && j < m->save_cap; j++) _ltc_drop_row(m, &m->save[j]);
  for (int i = 0; m->ltc && i < m->ltc_cap; i++) _ltc_drop_row(m, &m->ltc[i].nominee);
}

/* Offsets, precisions and rule indices of the voice.  src_ok is 0 when a
 * source feature is missing (the first missing one stops the lookups). */
void read_voice(KLMR_ltcmgr *m, KLMR_voice *v) {
  int32_t *src[] = {&m->sptid, &m->srcs, &m->srcm, &m->srce, &m->vce_p1, &m->vce_p2};
  const char *names[] = {"sptid", "srcs", "srcm", "srce", "vce_p1", "vce_p2"};
  // Zeroed first, so that features after the first missing one do not keep an offset from the
  // previous voice.
  for (int32_t *p : src) *p = 0;
  m->src_ok = 1;
  m->src_prec = 0;
  for (int i = 0; i < 6; i++) {
    KLMR_feat *f = KLMR_feat_featstr(v, names[i], (int)strlen(names[i]));
    if (!f) {
      m->src_ok = 0;
      break;
    }
    *src[i] = f->offset;
    if (i == 1) m->src_prec = f->precision;
  }
  // A precision of 3 gives src_pow 1000 and src_scale 0.001; the precision comes from srcs alone.
  m->src_pow = (int32_t)pow(10.0, (double)m->src_prec);
  m->src_scale = (float)pow(10.0, -(double)m->src_prec);

  m->cf_tgtf0p1 = cf_index(v, "tgtf0p1");
  m->cf_tgtf0p2 = cf_index(v, "tgtf0p2");
  m->cf_joinlsf = cf_index(v, "joinlsf");
  m->cf_joinstate = cf_index(v, "joinstate");
  m->cf_joingenre = cf_index(v, "joingenre");
  m->cf_tgtf0p1x = cf_index(v, "tgtf0p1x");
  m->cf_tgtdurp1x = cf_index(v, "tgtdurp1x");
  m->cf_tgtnrgp1x = cf_index(v, "tgtnrgp1x");
  m->cf_tgtf0p2x = cf_index(v, "tgtf0p2x");
  m->cf_tgtdurp2x = cf_index(v, "tgtdurp2x");
  m->cf_tgtnrgp2x = cf_index(v, "tgtnrgp2x");
  m->scale_tgtf0p1 = cf_scale(v, "tgtf0p1");
  m->scale_tgtnrgp1x = cf_scale(v, "tgtnrgp1x");
  m->scale_tgtdurp1x = cf_scale(v, "tgtdurp1x");

  m->f0dh1 = feat_offset(v, "f0dh1");
  m->f0dh2 = feat_offset(v, "f0dh2");
  m->nrgp1 = feat_offset(v, "nrgp1");
  m->lsf12p1 = feat_offset(v, "lsf12p1");
  m->lsf12p2 = feat_offset(v, "lsf12p2");
  m->lsf12p2_scale = 0.0f;
  if (KLMR_feat *f = KLMR_feat_featstr(v, "lsf12p2", 7))
    m->lsf12p2_scale = (float)pow(10.0, -(double)f->precision);
  // This flag decides whether dropping a row frees it, so rows held under the old setting have to
  // be gone before this call.
  m->rows_owned = v->tdat_on_disk ? 1 : 0;
}

/* Weights and parameters blocks for cap columns; 0 without memory. */
int make_blocks(KLMR_ltcmgr *m, int cap) {
  // Both new blocks are obtained before the old ones are released, so a failure leaves the manager
  // with the blocks it had. After success the columns' weights and params pointers are stale until
  // they are set again.
  float *w = zeroed<float>((int64_t)cap * m->no_cfs);
  int32_t *p = zeroed<int32_t>((int64_t)cap * m->no_params);
  if (!w || !p) {
    KLUX_free(w);
    KLUX_free(p);
    return 0;
  }
  KLUX_free(m->weights);
  KLUX_free(m->params);
  m->weights = w;
  m->params = p;
  return 1;
}

/* "variant" value of a word at a position: (count, flag). */
struct Variant {
  int value = 0;
  int flag = 0;
};

// A value without a space applies to the whole word: "0" gives value 0 and flag 0. A list is read
// by position: "2 0 3" at pos 2 gives value 3, at pos 5 it has run out and gives 0, and the flag
// is 1 in both cases.
Variant lookup_variant(KLMR_spurt *s, int word, int pos, int usel, int attr) {
  Variant r;
  if (word < 0 || word >= s->no_words || !usel || !attr) return r;
  const KLMR_spurt_words *w = &s->words[word];
  const char *value = nullptr;
  /* The last "usel" element of the word decides. */
  for (int i = 0; i < w->tinst_no; i++) {
    int k = w->tinst_first + i;
    if (k < 0 || k >= s->no_tinst) break;
    int el = s->tinst[k].tag;
    if (el < 0 || el >= s->no_tags || s->tags[el].name != usel) continue;
    const KLMR_spurt_tag *t = &s->tags[el];
    // Cleared for each matching element, so a later one without the attribute cancels the value of
    // an earlier one.
    value = nullptr;
    for (int a = 0; a < t->att_no; a++) {
      // Attributes lie in name and value pairs: with att_first 10, attribute 2 has its name in
      // slot 14 and its value in slot 15.
      int slot = t->att_first + 2 * a;
      if (slot < 0 || slot + 1 >= s->no_atts) break;
      if (s->atts[slot] == attr) value = KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]);
    }
  }
  if (!value || !value[0]) return r;
  if (!strchr(value, ' ')) {
    r.value = KLUX_atoi(value, -1);
    r.flag = r.value != 0;
  } else {
    r.flag = 1;
    const char *p = value;
    for (int i = 0; i <= pos; i++) {
      int v = 0, nodigit = 1;
      if (!p || !*p) {
        v = 0;
        r.value = 0;
        break;
      }
      p = KLUX_unpack_noseq(p, -1, 0, &v, &nodigit);
      if (nodigit) {
        r.value = 0;
        break;
      }
      r.value = v;
    }
  }
  // The flag was set before this clamp, so a single negative value ends as value 0 with flag 1.
  r.value = std::min(std::max(r.value, 0), KLMR_LTC_MAX_VARIANT);
  return r;
}

/* Columns, weights and parameters sized for n columns (capacity rule of
 * the reset); 0 without memory. */
int size_columns(KLMR_ltcmgr *m, int n) {
  // A small enough array that fits is reused, and an oversized one shrinks once the need is small
  // again. Otherwise it grows by a step or to the need: if the step were 100, a capacity of 100
  // would become min(200, 250) = 200 for 150 columns, and 250 for 250 columns.
  int k = m->ltc_cap;
  if (!(k <= KLMR_LTC_KEEP_COLUMNS && n <= k)) {
    if (k > KLMR_LTC_KEEP_COLUMNS && n <= KLMR_LTC_KEEP_COLUMNS - 1)
      k = n > KLMR_LTC_INIT_COLUMNS - 1 ? n : KLMR_LTC_INIT_COLUMNS;
    else  // bounded growth: never more than 81 columns above the need
      k = std::max(std::min(k + KLMR_LTC_INIT_COLUMNS, n + KLMR_LTC_INIT_COLUMNS), n);
    KLMR_ltc *cols = zeroed<KLMR_ltc>(k);
    if (!cols) return 0;
    int old = m->ltc_cap;
    m->ltc_cap = k;
    if (!make_blocks(m, k)) {
      m->ltc_cap = old;
      KLUX_free(cols);
      return 0;
    }
    KLUX_free(m->ltc);
    m->ltc = cols;
  }
  // Clearing loses the nominee row pointers without freeing them, so the caller must have dropped
  // owned rows already.
  memset(m->ltc, 0, sizeof(KLMR_ltc) * (size_t)m->ltc_cap);
  memset(m->weights, 0, sizeof(float) * (size_t)m->ltc_cap * (size_t)m->no_cfs);
  memset(m->params, 0, sizeof(int32_t) * (size_t)m->ltc_cap * (size_t)m->no_params);
  for (int i = 0; i < m->ltc_cap; i++) {
    // Here -1 means that no token is forced, because 0 is a valid token id.
    m->ltc[i].tkid = -1;
    m->ltc[i].nominee_idx = -1;
  }
  return 1;
}

int phone_of(const KLMR_spurt *s, int p) {
  return p >= 0 && p < s->no_phones ? s->phones[p].pidx : 0;
}

// Returns -1 outside the phones, as 0 is the first word; lookup_variant answers -1 with its
// default.
int word_of(const KLMR_spurt *s, int p) {
  return p >= 0 && p < s->no_phones ? s->phones[p].word : -1;
}

int first_phone(const KLMR_spurt *s, int w) {
  return w >= 0 && w < s->no_words ? s->words[w].phone_first : 0;
}

}  // namespace

extern "C" {

// Returns null when the spurt, voice or cost manager is missing or memory runs out. Missing source
// features do not stop creation: they are logged here, and KLMR_ltcmgr_reset later refuses because
// src_ok is 0.
KLMR_ltcmgr *KLMR_ltcmgr_new(KLMR_spurt *spurt) {
  if (!spurt || !spurt->voice || !spurt->voice->cfmgr) return nullptr;
  KLMR_voice *v = spurt->voice;
  KLMR_ltcmgr *m = zeroed<KLMR_ltcmgr>(1);
  if (!m) return nullptr;
  m->no_cfs = v->cfmgr->no_cfs;
  m->no_params = v->cfmgr->no_params;
  m->ltc_cap = KLMR_LTC_INIT_COLUMNS;
  m->ltc = zeroed<KLMR_ltc>(m->ltc_cap);
  m->slot_cap = KLMR_LTC_INIT_SLOTS;
  m->slots = zeroed<KLMR_ltc_slot>(m->slot_cap);
  if (!m->ltc || !m->slots || !make_blocks(m, m->ltc_cap)) {
    KLMR_ltcmgr_delete(m);
    return nullptr;
  }
  for (int i = 0; i < m->ltc_cap; i++) m->ltc[i].tkid = -1;
  read_voice(m, v);
  if (!m->src_ok) KLMR_error_log(spurt->error, kSourceMissing);
  return m;
}

void KLMR_ltcmgr_delete(KLMR_ltcmgr *m) {
  if (!m) return;
  // The rows are reachable only through the arrays freed below, so they go first.
  free_owned_rows(m);
  KLUX_free(m->ltc);
  KLUX_free(m->slots);
  KLUX_free(m->save);
  KLUX_free(m->weights);
  KLUX_free(m->params);
  KLUX_free(m);
}

void KLMR_ltcmgr_reset_voice(KLMR_ltcmgr *m, KLMR_voice *v) {
  if (!m || !v) return;
  /* Rows are owned under the old voice's mode: free them before the flag changes. */
  free_owned_rows(m);
  /* Columns point into the old blocks and, like the pool and the save
   * buffer, hold the old voice's tokens, which may be freed with it.  This
   * holds for every new voice, also one without cost model (whose lattice
   * no reset will fill): every reader then sees an empty lattice. */
  memset(m->ltc, 0, sizeof(KLMR_ltc) * (size_t)m->ltc_cap);
  for (int i = 0; i < m->ltc_cap; i++) {
    m->ltc[i].tkid = -1;
    m->ltc[i].nominee_idx = -1;
  }
  memset(m->slots, 0, sizeof(KLMR_ltc_slot) * (size_t)m->slot_cap);
  if (m->save) memset(m->save, 0, sizeof(KLMR_ltc_slot) * (size_t)m->save_cap);
  m->no_ltc = m->no_slots = m->no_save = 0;
  int cfs = m->no_cfs, params = m->no_params;
  m->no_cfs = v->cfmgr ? v->cfmgr->no_cfs : 0;
  m->no_params = v->cfmgr ? v->cfmgr->no_params : 0;
  if (!make_blocks(m, m->ltc_cap)) {
    m->no_cfs = cfs;
    m->no_params = params;
  }
  read_voice(m, v);
}

// Returns 1 with the spurt in KLMR_SPURT_LTC_START, or 0 with an error logged. The order of the
// tests matters, since later ones dereference the voice and manager that the first two have
// checked.
int KLMR_ltcmgr_reset(KLMR_spurt *s) {
  if (!s) return 0;
  KLMR_voice *v = s->voice;
  KLMR_ltcmgr *m = s->ltcmgr;
  const char *refusal = nullptr;
  if (!v)
    refusal = "Ltc: Cannot extract features without valid voice\n";
  else if (!m)
    refusal = "Ltc: Cannot extract features without valid ltcmgr\n";
  else if (!v->cfs_finalised || !v->cfmgr)
    refusal = "Ltc: Cannot build lattice without full costs model\n";
  else if (!v->tdat_finalised)
    refusal = "Ltc: Cannot build lattice without token database\n";
  else if (v->build)
    refusal = "Ltc: Cannot build lattice when building a voice\n";
  else if (!m->src_ok)
    refusal = kSourceMissing;
  else if (s->status != KLMR_SPURT_FEAT_END)
    refusal = "LTC: spurt status error, expects KLMR_SPURT_FEAT_END\n";
  else if (v->cfmgr->no_cfs != m->no_cfs || v->cfmgr->no_params != m->no_params)
    refusal = "Ltc: Cannot build lattice without full costs model\n";
  if (refusal) {
    _ltc_fail(s, refusal);
    return 0;
  }

  const int n = s->no_phones;
  const int k = v->unittype;
  // Five phones give 6 columns for unit type 0 and 2 * 5 + 2 = 12 for unit type 2.
  const int cols = k == 0 ? n + 1 : k * n + 2;
  /* Rows the previous utterance's nominees own go before the columns are cleared. */
  for (int i = 0; i < m->ltc_cap; i++) _ltc_drop_row(m, &m->ltc[i].nominee);
  if (!size_columns(m, cols)) {
    _ltc_fail(s, "Ltc: out of memory\n");
    return 0;
  }
  // The search steps accept only this status, so it is set once the columns exist.
  s->status = KLMR_SPURT_LTC_START;
  m->no_ltc = cols;
  int usel = KLUX_dict_lookup_word(v->xdict, "usel", 4);
  int attr = KLUX_dict_lookup_word(v->adict, "variant", 7);

  const KLMR_cfmgr *cfm = v->cfmgr;
  const int rphones = KLMR_voice_no_rphones(v);
  const int grid = KLMR_voice_no_sunits(v);
  const bool soft = v->softnb_counts && v->softnb_offsets && v->softnb_lists;
  Variant prev;
  for (int i = 0; i < cols; i++) {
    KLMR_ltc *c = &m->ltc[i];
    // Each column gets its own slice of the shared block: with 20 cost functions, column 3 starts
    // at entry 60. The voice's values are copied in, so changing one column's weights leaves the
    // others alone.
    c->weights = m->weights + (size_t)i * m->no_cfs;
    c->params = m->params + (size_t)i * m->no_params;
    if (m->no_cfs && cfm->int_weights) memcpy(c->weights, cfm->int_weights, sizeof(float) * m->no_cfs);
    if (m->no_params && cfm->params) memcpy(c->params, cfm->params, sizeof(int32_t) * m->no_params);
    int p = KLMR_spurt_uidx_pidx(s, i);
    Variant here;
    if (k == 0) {
      c->phone = p < 0 ? 0 : phone_of(s, p);
      c->state = i < n ? phone_of(s, i) : 0;
      int w = i < n ? word_of(s, i) : word_of(s, n - 1);
      // The last column lies past the final phone, so it takes the position just after the last
      // word's phones.
      int pos = i < n ? i - first_phone(s, w) : (w >= 0 ? s->words[w].phone_no : 0);
      here = lookup_variant(s, w, pos, usel, attr);
      bool same_word = i == n || (p >= 0 && word_of(s, p) == word_of(s, i));
      // Across a word boundary the larger of the two variants wins: 1 after 3 gives 3. Inside a
      // word the current value is taken even if it is smaller.
      c->variant = (here.value >= prev.value || same_word) ? here.value : prev.value;
    } else {
      if (i == 0) {
        c->phone = 0;
        c->state = 1;
      } else if (p < n) {
        c->phone = phone_of(s, p);
        c->state = (i - 1) % 2;
        int w = word_of(s, p);
        // Two columns per phone follow the leading one, so a word starting at phone 3 has position
        // 0 at column 7.
        here = lookup_variant(s, w, i - 2 * first_phone(s, w) - 1, usel, attr);
      } else {
        c->phone = 0;
        c->state = 0;
      }
      c->variant = here.value;
    }
    // A flag on either the previous or the current position forbids a break here.
    c->no_break = prev.flag ? prev.flag : here.flag;
    prev = here;
    if (c->phone > rphones || c->phone < 0) c->phone = 0;
    if (k == 0 && (c->state > rphones || c->state < 0)) c->state = 0;
    // Phone 3 with a grid of 40 and state 5 gives type 125.
    c->utype = c->phone * grid + c->state;
    // A negative tk_first entry redirects to another type: -80 at type 125 turns the type into 80.
    // This is skipped when the voice has the softnb tables.
    if (!soft && v->tk_first && c->utype >= 0 && c->utype < v->no_types && v->tk_first[c->utype] < 0 &&
        -v->tk_first[c->utype] < v->no_types)
      c->utype = -v->tk_first[c->utype];
  }

  m->no_slots = 0;
  for (int j = 0; j < m->save_cap; j++) _ltc_drop_row(m, &m->save[j]);
  m->no_save = 0;
  // Needs the phones filled in above, because the choice of break reads them.
  if (m->vtb.pipe) KLMR_ltcmgr_set_pipe_break(s, 0);
  KLMR_ltcmgr_reset_slots(m);
  return 1;
}

}  // extern "C"
