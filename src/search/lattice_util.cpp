// Shared helpers of the lattice steps: refusals, step checks, token rows.
#include <stdio.h>
#include <string.h>

#include "src/features/features.h"
#include "src/search/lattice_internal.h"
#include "src/utt/error.h"
#include "toolkit/oswrappers.h"

namespace {
// Gives the lattice steps a common way to refuse work, check their order and manage token rows. A
// step calls _ltc_check_step first, which logs and flags an error on the spurt if the column's
// status is not the one wanted. The row helpers all follow rows_owned: owned rows are separate
// buffers, others are borrowed pointers that are only cleared.
const char *const kStatusNames[] = {
    "KLMR_LTC_STATUS_EMPTY", "KLMR_LTC_STATUS_RULES",   "KLMR_LTC_STATUS_PRN",
    "KLMR_LTC_STATUS_TGT",   "KLMR_LTC_STATUS_JOIN",    "KLMR_LTC_STATUS_NOMINEE",
    "KLMR_LTC_STATUS_AUDIO", "KLMR_LTC_STATUS_PMOD",
};
}  // namespace

void _ltc_fail(KLMR_spurt *spurt, const char *msg) {
  if (!spurt) return;
  KLMR_error_log(spurt->error, msg);
  spurt->error_type = 1;
}

const char *_ltc_status_name(int status) {
  // The bound matches the eight names, which are indexed by status value, so a new status needs a
  // change in both places.
  return status >= 0 && status < 8 ? kStatusNames[status] : "";
}

int _ltc_check_step(KLMR_spurt *spurt, const char *prefix, int t, int want) {
  if (!spurt) return 0;
  if (spurt->status != KLMR_SPURT_LTC_START) {
    KLMR_error_log3(spurt->error, prefix, ": spurt status error, expects KLMR_SPURT_LTC_START", "\n");
    spurt->error_type = 1;
    return 0;
  }
  KLMR_ltcmgr *m = spurt->ltcmgr;
  if (!m || t < 0 || t >= m->no_ltc) {
    KLMR_error_log3(spurt->error, prefix, ": lattice error, invalid timestep", "\n");
    spurt->error_type = 1;
    return 0;
  }
  if (m->ltc[t].status != want) {
    KLMR_error_log3(spurt->error, prefix, ": lattice status error, expect ", _ltc_status_name(want));
    KLMR_error_log(spurt->error, "\n");
    spurt->error_type = 1;
    return 0;
  }
  return 1;
}

int _ltc_row_width(const KLMR_voice *voice) {
  return voice && voice->featmgr ? voice->featmgr->width : 0;
}

int _ltc_read_row(KLMR_spurt *spurt, int64_t offset, int32_t *out, int width) {
  if (!out || width <= 0) return 0;
  FILE *f = spurt->tdat_file;
  // Offsets count 32-bit values: offset 600 after a tdat_offset of 1000 is byte 3400.
  int64_t pos = (int64_t)spurt->voice->tdat_offset + 4 * offset;
  if (f && offset >= 0 && fseeko(f, (off_t)pos, SEEK_SET) == 0 &&
      fread(out, sizeof(int32_t), (size_t)width, f) == (size_t)width)
    return 1;
  // A failed read leaves zeros, so callers that ignore the result do not use a half-filled row.
  memset(out, 0, sizeof(int32_t) * (size_t)width);
  _ltc_fail(spurt, "Ltc: Cannot read token data from the voice file\n");
  return 0;
}

int32_t *_ltc_own_row(KLMR_ltc_slot *s, int width) {
  // An existing buffer is reused, so the width must not grow while a row is held.
  if (!s->row) s->row = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), (size_t)(width > 0 ? width : 1)));
  return s->row;
}

void _ltc_drop_row(KLMR_ltcmgr *m, KLMR_ltc_slot *s) {
  if (m->rows_owned && s->row) KLUX_free(s->row);
  // Cleared in both modes, so a second drop does nothing.
  s->row = nullptr;
}

void _ltc_set_nominee(KLMR_ltcmgr *m, KLMR_ltc *c, int idx, const KLMR_ltc_slot *src, int width) {
  // Kept aside because the struct copy below overwrites the nominee's own buffer pointer.
  int32_t *own = m->rows_owned ? c->nominee.row : nullptr;
  // Copying the nominee onto itself would gain nothing, so only the index changes.
  if (src == &c->nominee) {
    c->nominee_idx = idx;
    return;
  }
  c->nominee = *src;
  c->nominee_idx = idx;
  if (!m->rows_owned) return;
  /* The nominee keeps its own copy so that it outlives the pool. */
  c->nominee.row = own;
  if (src->row && _ltc_own_row(&c->nominee, width))
    memcpy(c->nominee.row, src->row, sizeof(int32_t) * (size_t)width);
}

int _ltc_live(const KLMR_ltc *c) {
  int n = 0;
  for (int j = 0; j < c->no_slots; j++)
    if (!c->slots[j].pruned) n++;
  return n;
}
