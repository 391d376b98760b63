// The candidate pool, token loading, forced token ids, slot saving, pipe
// breaks and the result table of the lattice.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/search/lattice_internal.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/spurt_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

/* Moves the rows of a slot range out of the way when rows are owned. */
void drop_rows(KLMR_ltcmgr *m, KLMR_ltc_slot *s, int n) {
  for (int j = 0; j < n; j++) _ltc_drop_row(m, &s[j]);
}

/* Drops the candidate lists of the columns before t, marks 0..t saved and
 * empties the pool. */
void drop_before(KLMR_ltcmgr *m, int t) {
  // The pool is about to be emptied, so lists pointing into it must be detached first.
  for (int i = 0; i < t && i < m->no_ltc; i++) {
    m->ltc[i].slots = nullptr;
    m->ltc[i].no_slots = 0;
    m->ltc[i].no_pruned = 0;
  }
  // The saved mark makes KLMR_ltcmgr_allocate_slots leave these columns alone when it moves the
  // pool.
  for (int i = 0; i <= t && i < m->no_ltc; i++) m->ltc[i].saved = 1;
  KLMR_ltcmgr_reset_slots(m);
}

// Phone indices outside 1 to no_tij cost 0; index 3 reads entry 2.
float tij_of_phone(const KLMR_voice *v, int pidx) {
  const KLMR_cfmgr *cf = v->cfmgr;
  if (!cf || !cf->tij || pidx < 1 || pidx > cf->no_tij) return 0.0f;
  return cf->tij[pidx - 1];
}

}  // namespace

extern "C" {

// Takes the next n slots of the pool for column t and returns 0 on a bad argument or lack of
// memory. Growth moves the pool, so slot pointers held from before the call may be stale
// afterwards.
int KLMR_ltcmgr_allocate_slots(KLMR_ltcmgr *m, int t, int n) {
  if (!m || t < 0 || t >= m->no_ltc || n < 0) return 0;
  // Summed in 64 bits, so the limit test below sees an overflow instead of a wrapped number.
  int64_t need = (int64_t)m->no_slots + n;
  if (need > INT32_MAX) return 0;
  if (need > m->slot_cap) {
    // Grows by one step or to the need, whichever is larger: if the step were 500, a capacity of
    // 1000 would become 1500 for a need of 1200 and 1800 for a need of 1800.
    int cap = (int)std::max<int64_t>((int64_t)m->slot_cap + KLMR_LTC_INIT_SLOTS, need);
    auto *pool = static_cast<KLMR_ltc_slot *>(KLUX_calloc(sizeof(KLMR_ltc_slot), (size_t)cap));
    if (!pool) return 0;
    // The row pointers move with the slots, so the old pool is freed later without dropping its
    // rows.
    memcpy(pool, m->slots, sizeof(KLMR_ltc_slot) * (size_t)m->slot_cap);
    /* Unsaved columns keep their runs at the same offsets in the new pool. */
    for (int i = 0; i < m->no_ltc; i++) {
      KLMR_ltc *c = &m->ltc[i];
      // Lists held in the nominee or the save buffer lie outside the pool and must not be shifted.
      if (!c->saved && c->slots >= m->slots && c->slots < m->slots + m->slot_cap)
        c->slots = pool + (c->slots - m->slots);
    }
    KLUX_free(m->slots);
    m->slots = pool;
    m->slot_cap = cap;
  }
  KLMR_ltc *c = &m->ltc[t];
  c->no_slots = n;
  c->no_pruned = 0;
  c->slots = m->slots + m->no_slots;
  m->no_slots += n;
  return 1;
}

// Columns that still point into the pool must be detached or reloaded afterwards, since their
// slots are cleared and may be freed.
void KLMR_ltcmgr_reset_slots(KLMR_ltcmgr *m) {
  if (!m) return;
  drop_rows(m, m->slots, m->slot_cap);
  if (m->slot_cap > KLMR_LTC_KEEP_SLOTS) {
    // If the smaller pool cannot be had, the large one stays in use.
    auto *pool = static_cast<KLMR_ltc_slot *>(KLUX_calloc(sizeof(KLMR_ltc_slot), KLMR_LTC_KEEP_SLOTS));
    if (pool) {
      KLUX_free(m->slots);
      m->slots = pool;
      m->slot_cap = KLMR_LTC_KEEP_SLOTS;
    }
  }
  // Fresh slots have to be zero: a null row makes _ltc_own_row allocate, and a zero tgt_cost makes
  // the target step compute it.
  memset(m->slots, 0, sizeof(KLMR_ltc_slot) * (size_t)m->slot_cap);
  m->no_slots = 0;
}

void KLMR_ltcmgr_save_pipe_slot(KLMR_ltcmgr *m, int t) {
  if (!m || t < 0 || t >= m->no_ltc) return;
  KLMR_ltc *c = &m->ltc[t];
  // The column's own list goes with the pool here, so it is set again below.
  drop_before(m, t);
  /* The fixed column keeps its nominee (whose row it owns) as its only candidate. */
  c->no_pruned = 0;
  if (c->nominee_idx >= 0 && c->nominee.row) {
    c->nominee.pruned = 0;
    c->slots = &c->nominee;
    c->no_slots = 1;
    // The list now has one entry, so an earlier index such as 7 would be out of range.
    c->nominee_idx = 0;
  } else {
    c->slots = nullptr;
    c->no_slots = 0;
  }
}

// Moves the whole candidate list of column t into the save buffer, so that the pool can be reused
// while later columns still join from it.
void KLMR_ltcmgr_save_cnvg_slot(KLMR_ltcmgr *m, int t) {
  if (!m || t < 0 || t >= m->no_ltc) return;
  KLMR_ltc *c = &m->ltc[t];
  int n = c->no_slots;
  drop_rows(m, m->save, m->save_cap);
  if (n > m->save_cap) {
    int cap = std::max(m->save_cap + KLMR_LTC_INIT_SLOTS, n);
    auto *buf = static_cast<KLMR_ltc_slot *>(KLUX_calloc(sizeof(KLMR_ltc_slot), (size_t)cap));
    if (!buf) return;  // the column stays in the pool; nothing is saved
    KLUX_free(m->save);
    m->save = buf;
    m->save_cap = cap;
  }
  if (m->save_cap) memset(m->save, 0, sizeof(KLMR_ltc_slot) * (size_t)m->save_cap);
  if (n > 0) memcpy(m->save, c->slots, sizeof(KLMR_ltc_slot) * (size_t)n);
  /* The save buffer now owns the rows: the pool's copies forget them. */
  for (int j = 0; j < n; j++) c->slots[j].row = nullptr;
  m->no_save = n;
  // This frees the rows left in the pool, so it must follow the hand-over of the rows to the save
  // buffer.
  drop_before(m, t);
  c->slots = n > 0 ? m->save : nullptr;
  c->no_slots = n;
}

// Gives column t its candidates. With owned rows each slot gets a buffer read from the voice file,
// otherwise it points straight into tk_rows.
int KLMR_ltcmgr_loadltc_alltkns(KLMR_spurt *s, int t) {
  if (!s || !s->ltcmgr || !s->voice) return 0;
  KLMR_ltcmgr *m = s->ltcmgr;
  KLMR_voice *v = s->voice;
  if (t < 0 || t >= m->no_ltc) return 0;
  KLMR_ltc *c = &m->ltc[t];
  const int width = _ltc_row_width(v);
  const int k = KLMR_voice_no_tkns_nb(v, c->phone, c->state);
  const bool file = m->rows_owned != 0;
  if (!file && !v->tk_rows && k > 0) return 0;
  // A forced token id in range becomes the only candidate; one out of range is ignored and the
  // full list is loaded.
  if (c->tkid >= 0 && c->tkid < k) {
    int off = KLMR_voice_tknsidx_nb(v, c->phone, c->state, c->tkid, nullptr);
    if (off < 0 || !KLMR_ltcmgr_allocate_slots(m, t, 1)) return 0;
    KLMR_ltc_slot *x = &c->slots[0];
    if (file) {
      if (_ltc_own_row(x, width)) _ltc_read_row(s, off, x->row, width);
    } else {
      x->row = v->tk_rows + off;
    }
    x->tkid = c->tkid;
    // The offset counts values, so with rows 50 wide, offset 600 is row 12.
    x->gidx = width > 0 ? off / width : 0;
    x->cum_cost = 0.0f;
    return 1;
  }
  if (!KLMR_ltcmgr_allocate_slots(m, t, k)) return 0;
  int j = 0;
  while (j < k) {
    int run = 0;
    int off = KLMR_voice_tknsidx_nb(v, c->phone, c->state, j, &run);
    if (off < 0) break;
    // At least one step per lookup keeps the loop moving, and the cap below stops a run from
    // passing the k slots reserved.
    if (run < 1) run = 1;
    if (run > k - j) run = k - j;
    for (int r = 0; r < run; r++, j++) {
      KLMR_ltc_slot *x = &c->slots[j];
      // Rows of a run are adjacent: from offset 600 with width 50, the third row starts at 700 and
      // its gidx is 14.
      int64_t o = (int64_t)off + (int64_t)r * width;
      if (file) {
        if (_ltc_own_row(x, width)) _ltc_read_row(s, o, x->row, width);
      } else {
        x->row = v->tk_rows + o;
      }
      x->tkid = j;
      x->gidx = (width > 0 ? off / width : 0) + r;
      x->cum_cost = 0.0f;
    }
  }
  if (j < k) {  // the token data ended early: keep only the candidates found
    c->no_slots = j;
    // These slots were the last ones taken, so the unused tail can go back to the pool: 10
    // reserved and 7 found returns 3.
    m->no_slots -= k - j;
  }
  return 1;
}

int KLMR_ltcmgr_set_tkid(KLMR_spurt *s) {
  if (!s || !s->ltcmgr || !s->voice) return 0;
  KLMR_ltcmgr *m = s->ltcmgr;
  KLMR_voice *v = s->voice;
  const int k = v->unittype;
  for (int w = 0; w < s->no_words; w++) {
    const char *ids = KLMR_spurt_search_tag_attrib(s, w, "usel", 4, "tkid", 4, nullptr);
    if (!ids || !ids[0]) continue;
    int first = s->words[w].phone_first;
    if (first < 0 || first > s->no_phones) continue;
    int t = k == 0 ? first : 2 * first + 1;
    const char *p = ids;
    while (*p && t < m->no_ltc) {
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
      if (!*p) break;
      int value = 0, nodigit = 1;
      p = KLUX_unpack_noseq(p, -1, 0, &value, &nodigit);
      /* A negative id forces nothing.  An id past the type's candidates
       * is kept: the column is then loaded with all its candidates and
       * not pruned, as for any forced column whose token does not exist. */
      if (!nodigit && value >= 0) m->ltc[t].tkid = value;
      t++;
      if (!p) break;
    }
  }
  return 1;
}

void KLMR_ltcmgr_set_pipe_break(KLMR_spurt *s, int p) {
  if (!s || !s->ltcmgr || !s->voice) return;
  KLMR_ltcmgr *m = s->ltcmgr;
  const int cnt = m->no_ltc;
  const int o = m->vtb.pipe_offset, w = m->vtb.pipe_window;
  if (p < 0 || p >= cnt) return;
  // A negative window counts as empty, and the end is cut at the last column.
  int end = (int)std::min<int64_t>((int64_t)p + std::max(w, 0), cnt);
  for (int y = p; y < end; y++) m->ltc[y].pipe = -1;
  /* A window must hold at least one column after its offset. */
  if (o < 0 || o >= w) return;
  // A window reaching the end of the lattice gets no break: with 40 columns and a window of 10, p
  // = 29 passes and p = 30 does not. This also keeps the scan below inside the columns.
  if ((int64_t)p >= (int64_t)cnt - w) return;
  const bool diphone = s->voice->unittype == 0;
  int best = -1;
  float bv = 0.0f;
  // With p 20, offset 4 and window 10 the scan covers columns 24 to 29 and the middle is 27.
  int64_t mid = (int64_t)p + o + (w - o) / 2;
  for (int y = p + o; y < p + w; y++) {
    /* Diphone lattices cut at phone y (column y's right phone); other
     * lattices at the column's own phone. */
    int pidx = diphone ? (y < s->no_phones ? s->phones[y].pidx : 0) : m->ltc[y].phone;
    float val = tij_of_phone(s->voice, pidx);
    // The column with the lowest tij wins; if all six tie, the break ends up at 27.
    if (best < 0 || val < bv) {
      best = y;
      bv = val;
    } else if (val == bv && best < mid && y <= mid) {
      best = y;  // ties: the latest one at or before the middle
    }
  }
  if (best >= 0) m->ltc[best].pipe = 1;
}

// Each call clears and refills the same s->info, so copy the text if it must outlast the next
// call.
const char *TEMP_lattice_result(KLMR_spurt *s) {
  if (!s || !s->info) return "";
  KLMR_buf_clear(s->info);
  KLMR_buf_add(s->info,
               "diphone next_best tkidx sptid srcs srcm srce vce_p1 vce_p2 tgt_cost cum_cost "
               "no_slots pipebreak p1_word\n");
  KLMR_ltcmgr *m = s->ltcmgr;
  KLMR_voice *v = s->voice;
  if (!m || !v) return KLMR_buf_get(s->info);
  const char *names[] = {"sptid", "srcs", "srcm", "srce", "vce_p1", "vce_p2"};
  KLMR_feat *f[6];
  for (int i = 0; i < 6; i++) f[i] = KLMR_feat_featstr(v, names[i], (int)strlen(names[i]));
  for (int t = 0; t < m->no_ltc; t++) {
    KLMR_ltc *c = &m->ltc[t];
    // The table covers the leading run of fixed columns and ends at the first undecided one.
    if (!_ltc_fixed(c)) break;
    const KLMR_ltc_slot *x = &c->nominee;
    auto val = [&](int i) -> float {
      return (f[i] && x->row) ? KLMR_feat_int2ext_float(f[i], x->row[f[i]->offset]) : 0.0f;
    };
    const char *spt = (f[0] && x->row) ? KLMR_feat_int2ext_dict(f[0], x->row[f[0]->offset]) : "-";
    const char *state = v->unittype == 0 ? KLMR_voice_pidx2phone(v, c->state) : (c->state ? "1" : "0");
    int p = KLMR_spurt_uidx_pidx(s, t);
    const char *word = "-";
    if (t > 0 && p >= 0 && p < s->no_phones) {
      int wi = s->phones[p].word;
      if (wi >= 0 && wi < s->no_words) word = _lookup_word(s, s->words[wi].wid);
    }
    char line[1024];
    snprintf(line, sizeof line, "%s_%s %d %d %s %.6f %.6f %.6f %.6f %.6f %.3f %.3f %d %d %s\n",
             KLMR_voice_pidx2phone(v, c->phone), state, KLMR_ltcmgr_nb(v, c), x->tkid, spt ? spt : "-",
             val(1), val(2), val(3), val(4), val(5), x->tgt_cost, x->cum_cost, c->no_slots,
             KLMR_ltcmgr_pipe(c), word);
    KLMR_buf_add(s->info, line);
  }
  return KLMR_buf_get(s->info);
}

}  // extern "C"
