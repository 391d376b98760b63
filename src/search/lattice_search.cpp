// Target costs and the join recursion of the incremental Viterbi search.
#include <string.h>

#include <algorithm>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice_internal.h"

namespace {

// Computes path costs column by column, where a lower cost is better. KLMR_ltcmgr_calc_tgt gives
// each unpruned candidate its own cost, then KLMR_ltcmgr_calc_join has _ltc_nailed_join add the
// cheapest way in from the previous column and store that predecessor's index in back. Column
// status enforces the order, from PRN to TGT to JOIN. Column 0 has nothing to join from, so it
// moves to JOIN together with column 1.
float tij_cost(const KLMR_voice *v, const KLMR_ltcmgr *m, const KLMR_ltc *c) {
  const KLMR_cfmgr *cf = v->cfmgr;
  float tij = 0.0f;
  // Phones count from 1 in this table, so phone 3 reads entry 2 and phone 0 adds nothing.
  if (c->phone != 0 && cf->tij && c->phone >= 1 && c->phone <= cf->no_tij) tij = cf->tij[c->phone - 1];
  int32_t bias = m->vtb.tij_bias;
  if (v->unittype == 2 && bias != 0) {
    // The bias is added as a positive cost on one side: 3 burdens state 0 of nonzero phones, -3
    // burdens nonzero states.
    if (bias > 0 && c->state == 0 && c->phone != 0) tij += (float)bias;
    if (bias < 0 && c->state != 0) tij += -(float)bias;
  }
  return tij;
}

/* Candidate idx of column c, or its nominee when the list is gone; NULL
 * when there is none. */
const KLMR_ltc_slot *slot_or_nominee(const KLMR_ltc *c, int idx) {
  if (c->slots && idx >= 0 && idx < c->no_slots) return &c->slots[idx];
  if (_ltc_fixed(c) && c->nominee.row) return &c->nominee;
  return nullptr;
}

inline bool natural(const KLMR_ltcmgr *m, const int32_t *left, const int32_t *right) {
  // A join is natural when the right unit starts exactly where the left one ends in the same
  // sptid, such as srce 1250 and srcs 1250. The values are integers, so the comparison is exact.
  return left[m->srce] == right[m->srcs] && left[m->sptid] == right[m->sptid];
}

/* The control block's excluded source, matched exactly against a token
 * row's "sptid" text. */
class Exclusion {
 public:
  Exclusion(const KLMR_ltcmgr *m, KLMR_voice *v)
      : text_(m->vtb.excluded), len_(strnlen(m->vtb.excluded, sizeof m->vtb.excluded)),
        sptid_(len_ ? KLMR_feat_featstr(v, "sptid", 5) : nullptr), offset_(m->sptid) {}
  bool operator()(const int32_t *row) const {
    if (!sptid_ || !row) return false;
    const char *id = KLMR_feat_int2ext_dict(sptid_, row[offset_]);
    return id && strlen(id) == len_ && memcmp(id, text_, len_) == 0;
  }

 private:
  const char *text_;
  size_t len_;
  KLMR_feat *sptid_;
  int32_t offset_;
};

/* Cumulative cost of a candidate that starts the path (column 0, or after
 * a column without candidates): its target cost, or the infinite cost for
 * a token of the excluded source, which no join would have let in. */
float start_cost(const KLMR_ltc_slot *x, const Exclusion &excluded) {
  return excluded(x->row) ? KLMR_LTC_INFINITE : x->tgt_cost;
}

/* Unpruned before pruned, unpruned by ascending cumulative cost. */
inline bool cheaper(const KLMR_ltc_slot &a, const KLMR_ltc_slot &b) {
  // Two pruned candidates compare as equal, which keeps this a strict ordering as std::sort
  // requires.
  if (a.pruned != b.pruned) return !a.pruned;
  return !a.pruned && a.cum_cost < b.cum_cost;
}

}  // namespace

void _ltc_fix_empty(KLMR_ltc *c) {
  memset(&c->nominee, 0, sizeof c->nominee);
  c->nominee.tkid = -1;
  // With no index, a later join from this column's nominee finds no predecessor and starts the
  // path afresh.
  c->nominee_idx = -1;
  c->status = KLMR_LTC_STATUS_NOMINEE;
}

void _ltc_nailed_join(KLMR_spurt *s, int t, LtcPrev prev, bool cur_only) {
  KLMR_ltcmgr *m = s->ltcmgr;
  KLMR_voice *v = s->voice;
  const KLMR_cfmgr *cf = v->cfmgr;
  KLMR_ltc *c = &m->ltc[t];
  KLMR_ltc *pc = &m->ltc[t - 1];
  const float tij = tij_cost(v, m, c);

  /* Predecessors: a contiguous range of pc's candidates, or its nominee record. */
  KLMR_ltc_slot *preds = nullptr;
  int np = 0, base = 0;
  if (prev == LTC_PREV_NOMINEE) {
    if (pc->nominee_idx >= 0 && pc->nominee.row) {
      preds = &pc->nominee;
      np = 1;
      base = pc->nominee_idx;
    }
  } else if (prev == LTC_PREV_INDEX && _ltc_fixed(pc)) {
    if (pc->slots && pc->nominee_idx >= 0 && pc->nominee_idx < pc->no_slots) {
      preds = &pc->slots[pc->nominee_idx];
      np = 1;
      base = pc->nominee_idx;
    }
  } else if (pc->slots) {
    preds = pc->slots;
    np = pc->no_slots;
    std::sort(preds, preds + np, cheaper);
  }
  /* A single predecessor is the path's own choice whatever its flag says. */
  int live = 0;
  if (prev != LTC_PREV_ALL)
    live = np;
  else
    while (live < np && !preds[live].pruned) live++;

  int first = 0, last = c->no_slots;
  if (cur_only && _ltc_fixed(c) && c->nominee_idx >= 0 && c->nominee_idx < c->no_slots) {
    first = c->nominee_idx;
    last = first + 1;
  }
  const Exclusion excluded(m, v);
  if (live == 0) {
    /* Nothing to join from: the path starts afresh here, as at column 0. */
    for (int j = first; j < last; j++) {
      KLMR_ltc_slot *x = &c->slots[j];
      if (x->pruned) continue;
      x->cum_cost = start_cost(x, excluded);
      x->back = 0;
    }
    pc->convergence = -1;
    return;
  }

  /* The non-natural penalty of each predecessor (its own join into it). */
  const float penalty = (float)m->vtb.penalty;
  const bool use_penalty = t >= 2 && m->vtb.penalty != 0;
  KLMR_ltc *ppc = t >= 2 ? &m->ltc[t - 2] : nullptr;
  auto pen = [&](const KLMR_ltc_slot *q) -> float {
    if (!use_penalty) return 0.0f;
    const KLMR_ltc_slot *r = slot_or_nominee(ppc, q->back);
    return (r && r->row && !natural(m, r->row, q->row)) ? penalty : 0.0f;
  };

  const bool forbid = m->vtb.forbid_natural != 0;

  int chosen = -2;  // -2 none seen yet, -1 candidates disagree
  for (int j = first; j < last; j++) {
    KLMR_ltc_slot *x = &c->slots[j];
    if (x->pruned) continue;
    float best = KLMR_LTC_INFINITE;
    int back = 0;
    if (!excluded(x->row)) {
      for (int qi = 0; qi < live; qi++) {
        const KLMR_ltc_slot *q = &preds[qi];
        float cost;
        if (natural(m, q->row, x->row)) {
          cost = forbid ? KLMR_LTC_INFINITE : x->tgt_cost + q->cum_cost;
        } else {
          float u = tij + x->tgt_cost + q->cum_cost + pen(q);
          if (!(u < best)) continue;
          cost = u + KLMR_cfmgr_calc_joincost(cf, q->row, x->row, c->weights, c->params, best - u);
        }
        if (cost < best) {
          best = cost;
          back = qi;
        }
      }
    }
    x->cum_cost = best;
    x->back = np == 1 ? base : back;
    if (chosen == -2)
      chosen = x->back;
    else if (chosen != x->back)
      chosen = -1;
  }
  pc->convergence = chosen == -1 ? -1 : 1;
}

extern "C" {

int KLMR_ltcmgr_calc_tgt(KLMR_spurt *s, int t) {
  if (!_ltc_check_step(s, "TGT", t, KLMR_LTC_STATUS_PRN)) return 0;
  KLMR_ltc *c = &s->ltcmgr->ltc[t];
  const int32_t *tgt = KLMR_spurt_tgt(s, t);
  const KLMR_cfmgr *cf = s->voice->cfmgr;
  const Exclusion excluded(s->ltcmgr, s->voice);
  for (int j = 0; j < c->no_slots; j++) {
    KLMR_ltc_slot *x = &c->slots[j];
    if (x->pruned) continue;
    if (x->tgt_cost == 0.0f && tgt && x->row)
      x->tgt_cost = KLMR_cfmgr_calc_tgtcost(cf, tgt, x->row, c->weights, c->params);
    if (t == 0) x->cum_cost = start_cost(x, excluded);
  }
  c->status = KLMR_LTC_STATUS_TGT;
  return 1;
}

int KLMR_ltcmgr_calc_join(KLMR_spurt *s, int t) {
  if (!s) return 0;
  // Column 0 is refused here because the join reads column t - 1.
  if (s->status == KLMR_SPURT_LTC_START && s->ltcmgr && t == 0 && s->ltcmgr->no_ltc > 0) {
    _ltc_fail(s, "JOIN: lattice error, invalid timestep\n");
    return 0;
  }
  if (!_ltc_check_step(s, "JOIN", t, KLMR_LTC_STATUS_TGT)) return 0;
  KLMR_ltcmgr *m = s->ltcmgr;
  if (t == 1 && m->ltc[0].status != KLMR_LTC_STATUS_TGT) {
    _ltc_fail(s, "JOIN: lattice status error, expect KLMR_LTC_STATUS_TGT\n");
    return 0;
  }
  KLMR_ltc *pc = &m->ltc[t - 1];
  // Once the previous column is fixed, its nominee is the only way in.
  _ltc_nailed_join(s, t, _ltc_fixed(pc) ? LTC_PREV_NOMINEE : LTC_PREV_ALL, false);
  m->ltc[t].status = KLMR_LTC_STATUS_JOIN;
  if (t == 1) m->ltc[0].status = KLMR_LTC_STATUS_JOIN;
  return 1;
}

}  // extern "C"
