// Symbolic pruning of a column's tokens before the target and join costs.
#include "src/search/prune.h"

#include <string.h>

#include <algorithm>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice_internal.h"
#include "toolkit/oswrappers.h"

// The order of this table is load-bearing: mismatch() compares entries with their neighbours and
// derives each bit from the position, so moving a label means moving its type and changes the
// meaning of the codes.
const char *const KLMR_SYMPRN_FLBLS[KLMR_SYMPRN_NO_FEATS] = {
    "fin_fsp2", "ini_fsp1", "bnd_w", "str_sp2", "str_sp1", "p3", "p0", "sp2", "sp1", "s0p2", "s3p3",
};
// Each 2 is directly followed by a 1, so the two form a pair. One difference in the pair sets only
// the second bit, and two differences set both.
const int32_t KLMR_SYMPRN_TYPES[KLMR_SYMPRN_NO_FEATS] = {0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1};

namespace {

const float kPruneCost = 2048.0f;
// Used when no rank can be taken, because pass is not positive or nothing was scored. Scores up to
// this value then survive, so a pass of 0 does not empty the column.
const float kNoThreshold = 65535.0f;

/* Work buffers for n tokens; 0 without memory (old buffers kept). */
int size_work(KLMR_prnmgr *pm, int n) {
  // The buffers only grow. A column that already holds slots may have more of them than the
  // largest unit type, which is why KLMR_prnmgr_symprn() calls this again.
  if (n <= pm->work_sz) return 1;
  auto *work = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), (size_t)n));
  auto *offs = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), (size_t)n));
  auto *scores = static_cast<float *>(KLUX_calloc(sizeof(float), (size_t)n));
  auto *select = static_cast<float *>(KLUX_calloc(sizeof(float), (size_t)n));
  // All four are obtained before an old one is released, so a failure leaves the manager with
  // buffers that still match work_sz.
  if (!work || !offs || !scores || !select) {
    KLUX_free(work);
    KLUX_free(offs);
    KLUX_free(scores);
    KLUX_free(select);
    return 0;
  }
  KLUX_free(pm->work);
  KLUX_free(pm->offs);
  KLUX_free(pm->scores);
  KLUX_free(pm->select);
  pm->work = work;
  pm->offs = offs;
  pm->scores = scores;
  pm->select = select;
  pm->work_sz = n;
  return 1;
}

/* Mismatch bits of a token row against the target row: position k of the
 * catalogue gives bit 10 - k.  A feature the voice lacks never differs. */
int32_t mismatch(const KLMR_prnmgr *pm, const int32_t *tgt, const int32_t *row) {
  // Starts all false, so a catalogue position that pos never names counts as equal.
  bool differs[KLMR_SYMPRN_NO_FEATS] = {};
  for (int i = 0; i < pm->no_feats; i++) {
    int off = pm->offsets[i];
    differs[pm->pos[i]] = tgt[off] != row[off];
  }
  int32_t code = 0;
  for (int k = 0; k < KLMR_SYMPRN_NO_FEATS; k++) {
    bool bad = false;
    // With only sp2 (k = 7) differing, type 2 at 7 passes and type 1 at 8 fails, giving code 4.
    // With sp1 differing as well, both fail, giving 8 + 4 = 12.
    switch (KLMR_SYMPRN_TYPES[k]) {
      case 0: bad = differs[k]; break;
      case 1: bad = differs[k] || (k > 0 && differs[k - 1]); break;
      default: bad = differs[k] && k + 1 < KLMR_SYMPRN_NO_FEATS && differs[k + 1]; break;
    }
    if (bad) code |= 1 << (10 - k);
  }
  return code;
}

}  // namespace

extern "C" {

KLMR_prnmgr *KLMR_prnmgr_new(KLMR_voice *v) {
  if (!v) return nullptr;
  auto *pm = static_cast<KLMR_prnmgr *>(KLUX_calloc(sizeof(KLMR_prnmgr), 1));
  if (!pm) return nullptr;
  pm->pass = 100;
  pm->margin = 25;
  /* The largest candidate count of any unit type, next-best tokens included. */
  int most = 0;
  for (int r = 0; r <= v->no_rphones; r++)
    for (int c = 0; c < v->no_sunits; c++) most = std::max(most, KLMR_voice_no_tkns_nb(v, r, c));
  // At least one element is requested, so a voice without tokens does not depend on what a
  // zero-size allocation returns.
  if (!size_work(pm, std::max(most, 1))) {
    KLMR_prnmgr_delete(pm);
    return nullptr;
  }
  for (int k = 0; k < KLMR_SYMPRN_NO_FEATS; k++) {
    const char *label = KLMR_SYMPRN_FLBLS[k];
    // Without a feature manager no feature is found, every mismatch code is 0, and each token that
    // no cost function rejects counts as a full match.
    KLMR_feat *f = v->featmgr ? KLMR_feat_featstr(v, label, (int)strlen(label)) : nullptr;
    if (!f) continue;
    pm->offsets[pm->no_feats] = f->offset;
    // Points at the static catalogue string, so the manager does not own it and the delete
    // function leaves it alone.
    pm->labels[pm->no_feats] = label;
    pm->pos[pm->no_feats] = k;
    pm->no_feats++;
  }
  return pm;
}

void KLMR_prnmgr_delete(KLMR_prnmgr *pm) {
  if (!pm) return;
  KLUX_free(pm->work);
  KLUX_free(pm->offs);
  KLUX_free(pm->scores);
  KLUX_free(pm->select);
  KLUX_free(pm->row);
  KLUX_free(pm);
}

int KLMR_prnmgr_get_symprn_pass(KLMR_spurt *s) { return s && s->prnmgr ? s->prnmgr->pass : 0; }

// The value is stored unchecked. It moves both the size limit below which a column is not pruned
// and the rank of the threshold, and the rules step reads it to widen its tolerance range, so set
// it before that step.
void KLMR_prnmgr_set_symprn_pass(KLMR_spurt *s, int pass) {
  if (s && s->prnmgr) s->prnmgr->pass = pass;
}

int KLMR_prnmgr_symprn(KLMR_spurt *s, int t) {
  if (!_ltc_check_step(s, "PRUNE", t, KLMR_LTC_STATUS_RULES)) return 0;
  KLMR_ltcmgr *m = s->ltcmgr;
  KLMR_voice *v = s->voice;
  KLMR_prnmgr *pm = s->prnmgr;
  KLMR_ltc *c = &m->ltc[t];
  const bool fresh = c->no_slots == 0;
  // A fresh column takes its count from the unit type, next-best tokens included. A column with
  // slots is judged on those alone.
  const int n = fresh ? KLMR_voice_no_tkns_nb(v, c->phone, c->state) : c->no_slots;
  const int32_t *tgt = KLMR_spurt_tgt(s, t);
  const int width = _ltc_row_width(v);
  const bool file = m->rows_owned != 0;
  // With the defaults a column of 124 tokens is not pruned and one of 125 is. The manager is
  // tested first because later terms read it, and the allocations come last so that they happen
  // only for columns that will be scored.
  if (!pm || (int64_t)n < (int64_t)pm->pass + pm->margin || c->tkid != -1 || !tgt ||
      (file && fresh && !pm->row && !(pm->row = static_cast<int32_t *>(
                                          KLUX_calloc(sizeof(int32_t), (size_t)std::max(width, 1))))) ||
      (!file && fresh && !v->tk_rows) || !size_work(pm, n)) {
    // Falling back is not an error: the column gets all its tokens, or keeps the slots it has, and
    // still moves on to the next status.
    if (fresh) KLMR_ltcmgr_loadltc_alltkns(s, t);
    c->status = KLMR_LTC_STATUS_PRN;
    return 1;
  }
  pm->no_cands = n;
  const KLMR_cfmgr *cf = v->cfmgr;

  /* Score every token; fresh columns walk the type's rows run by run. */
  int scored = 0;
  for (int i = 0; i < n;) {
    int run = 1, off = 0;
    if (fresh) {
      run = 0;
      off = KLMR_voice_tknsidx_nb(v, c->phone, c->state, i, &run);
      // Ends the scoring early, so from here on the count to use is scored, not n.
      if (off < 0) break;
      // The lower bound guarantees progress and the upper one keeps the work buffers from being
      // overrun.
      run = std::max(1, std::min(run, n - i));
    }
    for (int r = 0; r < run; r++, i++) {
      const int32_t *row;
      if (!fresh) {
        row = c->slots[i].row;
      } else {
        // Offsets count int32 elements, not rows. With width 40, off 1200 and r = 2 the offset is
        // 1280, which later gives global index 32.
        int64_t o = (int64_t)off + (int64_t)r * width;
        pm->offs[i] = (int32_t)o;
        if (file) {
          // One shared buffer is overwritten for each token, so the rows of the survivors have to
          // be read again below.
          _ltc_read_row(s, o, pm->row, width);
          row = pm->row;
        } else {
          row = v->tk_rows + o;
        }
      }
      int prune = row ? KLMR_cfmgr_calc_prune(cf, tgt, row, c->weights, c->params) : 1;
      float target = row ? KLMR_cfmgr_calc_tgtcost(cf, tgt, row, c->weights, c->params) : KLMR_LTC_INFINITE;
      pm->scores[i] = kPruneCost * (float)prune + target;
      // The prune flag sits above the 11 mismatch bits. The value is 0 only for a token that was
      // not rejected and matches everywhere; one without a row gets all the bits.
      pm->work[i] = (prune << 11) | (row ? mismatch(pm, tgt, row) : 0x7ff);
      scored++;
    }
  }

  /* Threshold: the min(pass, N)-th smallest score. */
  const int k = std::min(pm->pass, scored);
  float theta = kNoThreshold;
  if (k > 0) {
    std::copy(pm->scores, pm->scores + scored, pm->select);
    // Selection reorders its input, so it runs on the copy while scores stays indexed by token.
    std::nth_element(pm->select, pm->select + (k - 1), pm->select + scored);
    theta = pm->select[k - 1];
  }
  // Scores equal to the threshold all pass, so ties and full matches can leave more than pass
  // tokens.
  auto kept = [&](int i) { return pm->scores[i] <= theta || pm->work[i] == 0; };

  if (fresh) {
    int count = 0;
    // Slots are allocated in one go, so survivors are counted first with the same test that fills
    // them.
    for (int i = 0; i < scored; i++) count += kept(i);
    if (!KLMR_ltcmgr_allocate_slots(m, t, count)) {
      c->status = KLMR_LTC_STATUS_PRN;
      return 1;
    }
    int j = 0;
    for (int i = 0; i < scored; i++) {
      if (!kept(i)) continue;
      KLMR_ltc_slot *x = &c->slots[j++];
      if (file) {
        if (_ltc_own_row(x, width)) _ltc_read_row(s, pm->offs[i], x->row, width);
      } else {
        // In memory mode the slot borrows the voice's row; in file mode it holds a row of its own.
        x->row = v->tk_rows + pm->offs[i];
      }
      x->tkid = i;
      x->gidx = width > 0 ? pm->offs[i] / width : 0;
      x->cum_cost = 0.0f;
      x->tgt_cost = pm->scores[i];
      // The limit is the largest float below 2^31; a bigger score would not fit the integer
      // conversion.
      x->prn_score = (int32_t)std::min(pm->scores[i], 2147483520.0f);
    }
  } else {
    /* Candidates already in the column are re-scored only: each keeps the
     * global index it was loaded with, which for a next-best token is not
     * its token id plus the type's first index. */
    for (int i = 0; i < scored; i++) {
      KLMR_ltc_slot *x = &c->slots[i];
      // Losers are flagged, not removed, and a slot pruned earlier is not counted twice.
      if (!kept(i) && !x->pruned) {
        x->pruned = 1;
        c->no_pruned++;
      }
      x->tgt_cost = pm->scores[i];
    }
  }
  c->status = KLMR_LTC_STATUS_PRN;
  return 1;
}

}  // extern "C"
