// The nominee step: fixes the best path by convergence, at a planned pipe
// break or at the last column, and serves "variant" re-searches.
#include "src/search/lattice_internal.h"

namespace {

/* Unpruned candidate with the least cumulative cost (strictly less
 * replaces, so the first of equals wins); -1 when there is none.  With
 * finite_only, -1 also when no candidate is below the infinite cost. */
int cheapest(const KLMR_ltc *c, bool finite_only) {
  int best = -1;
  for (int j = 0; j < c->no_slots; j++) {
    const KLMR_ltc_slot *x = &c->slots[j];
    if (x->pruned) continue;
    if (finite_only && !(x->cum_cost < KLMR_LTC_INFINITE)) continue;
    if (best < 0 || x->cum_cost < c->slots[best].cum_cost) best = j;
  }
  return best;
}

int last_unpruned(const KLMR_ltc *c) {
  for (int j = c->no_slots - 1; j >= 0; j--)
    if (!c->slots[j].pruned) return j;
  return -1;
}

int prune_one(KLMR_ltc *c, int j) {
  if (j < 0 || j >= c->no_slots || !c->slots || c->slots[j].pruned) return 0;
  if (_ltc_live(c) < 2) return 0;
  c->slots[j].pruned = 1;
  c->no_pruned++;
  return 1;
}

/* Fixes the path from column e (candidate b) down to the first fixed
 * column, then serves the traced columns' "variant" requests. */
void trace(KLMR_spurt *s, int e, int b) {
  KLMR_ltcmgr *m = s->ltcmgr;
  const int width = _ltc_row_width(s->voice);
  if (_ltc_fixed(&m->ltc[e])) return;
  int d = 0, vmax = 0;
  bool stopped = false;  // stopped above a column fixed before this trace
  for (int i = e;; i--) {
    KLMR_ltc *c = &m->ltc[i];
    if (_ltc_live(c) == 0 || b < 0 || b >= c->no_slots) {
      /* No candidate to trace through: this column ends the path. */
      _ltc_fix_empty(c);
      d = i;
      stopped = true;
      break;
    }
    _ltc_set_nominee(m, c, b, &c->slots[b], width);
    c->status = KLMR_LTC_STATUS_NOMINEE;
    if (c->variant > vmax) vmax = c->variant;
    b = c->nominee.back;
    if (i == 0) {
      d = 0;
      break;
    }
    if (_ltc_fixed(&m->ltc[i - 1])) {
      d = i - 1;
      stopped = true;
      break;
    }
  }
  /* The traced range; a column fixed before is read, never re-searched. */
  const int lo = stopped ? d + 1 : d;
  if (lo > e) return;
  const int last = m->no_ltc - 1;
  int chosen_e = 0;
  for (int rep = 0; rep < vmax; rep++) {
    for (int i = lo; i <= e; i++)
      if (m->ltc[i].variant != 0) prune_one(&m->ltc[i], m->ltc[i].nominee_idx);
    for (int mm = lo > 1 ? lo : 1; mm <= e; mm++) {
      KLMR_ltc *pc = &m->ltc[mm - 1];
      LtcPrev prev = LTC_PREV_ALL;
      if (mm - 1 < lo)
        prev = LTC_PREV_NOMINEE;
      else if (pc->variant == 0)
        prev = LTC_PREV_INDEX;
      _ltc_nailed_join(s, mm, prev, m->ltc[mm].variant == 0);
      if (mm - 1 >= lo && pc->variant != 0) pc->variant--;
    }
    KLMR_ltc *ce = &m->ltc[e];
    if (e == last && ce->variant != 0) {
      int j = cheapest(ce, true);
      if (j >= 0) chosen_e = j;
      if (chosen_e < ce->no_slots) _ltc_set_nominee(m, ce, chosen_e, &ce->slots[chosen_e], width);
      ce->variant--;
    } else if (ce->nominee_idx >= 0 && ce->nominee_idx < ce->no_slots) {
      _ltc_set_nominee(m, ce, ce->nominee_idx, &ce->slots[ce->nominee_idx], width);
    }
    for (int i = e - 1; i >= lo; i--) {
      KLMR_ltc *c = &m->ltc[i];
      int bb = m->ltc[i + 1].nominee.back;
      if (bb >= 0 && bb < c->no_slots) _ltc_set_nominee(m, c, bb, &c->slots[bb], width);
    }
  }
}

}  // namespace

extern "C" {

int KLMR_ltcmgr_prune_out(KLMR_spurt *s, int t, int j) {
  if (!s || !s->ltcmgr || t < 0 || t >= s->ltcmgr->no_ltc) return 0;
  return prune_one(&s->ltcmgr->ltc[t], j);
}

int KLMR_ltcmgr_set_nominees(KLMR_spurt *s, int t) {
  if (!s) return 0;
  KLMR_ltcmgr *m = s->ltcmgr;
  /* A one-column lattice is fixed straight after its target costs. */
  int want = (m && m->no_ltc == 1 && t == 0 && m->ltc[0].status == KLMR_LTC_STATUS_TGT)
                 ? KLMR_LTC_STATUS_TGT
                 : KLMR_LTC_STATUS_JOIN;
  if (!_ltc_check_step(s, "NOMINEE", t, want)) return 0;
  const int last = m->no_ltc - 1;
  KLMR_ltc *c = &m->ltc[t];
  const bool save = m->vtb.save_slots != 0, pipe = m->vtb.pipe != 0;

  if (_ltc_live(c) == 0) {
    /* No candidate: the path is fixed up to t - 1, t is fixed without a
     * row, and the search starts again at t + 1. */
    if (t >= 1 && !_ltc_fixed(&m->ltc[t - 1])) {
      KLMR_ltc *pc = &m->ltc[t - 1];
      int b = cheapest(pc, false);
      if (b >= 0)
        trace(s, t - 1, b);
      else
        _ltc_fix_empty(pc);
    }
    _ltc_fix_empty(c);
    if (t == last) s->status = KLMR_SPURT_LTC_END;
    if (pipe) KLMR_ltcmgr_set_pipe_break(s, t + 1);
    if (save && t != last) KLMR_ltcmgr_save_pipe_slot(m, t);
    return 0;
  }

  if (t > 0 && t < last && m->ltc[t - 1].no_break == 0 && m->ltc[t - 1].convergence == 1) {
    int first = 0;
    while (first < c->no_slots && c->slots[first].pruned) first++;
    trace(s, t - 1, c->slots[first].back);
    if (pipe) KLMR_ltcmgr_set_pipe_break(s, t);
    if (save) KLMR_ltcmgr_save_cnvg_slot(m, t);
    return 1;
  }
  if (t == last) {
    int b = cheapest(c, true);
    if (b < 0) b = last_unpruned(c);
    s->status = KLMR_SPURT_LTC_END;
    trace(s, t, b);
    if (pipe) KLMR_ltcmgr_set_pipe_break(s, t + 1);
    return 0;
  }
  if (c->pipe == 1) {
    if (c->no_break) {
      KLMR_ltcmgr_set_pipe_break(s, t);
      return 0;
    }
    trace(s, t, cheapest(c, false));
    if (pipe) KLMR_ltcmgr_set_pipe_break(s, t + 1);
    if (save) KLMR_ltcmgr_save_pipe_slot(m, t);
    return 0;
  }
  return 0;
}

}  // extern "C"
