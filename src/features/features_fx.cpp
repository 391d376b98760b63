/* Extraction of the utterance's feature rows, the build-time token rows,
 * and diagnostic records from rows. */
#include <string.h>

#include "src/utt/error.h"
#include "src/features/features.h"
#include "src/search/lattice.h"
#include "toolkit/oswrappers.h"

namespace {

void refuse(KLMR_spurt *spurt, const char *msg) {
  KLMR_error_log(spurt->error, msg);
  spurt->error_type = 1;
}

/* Runs features [first, last) of the manager for unit u into row (and
 * diag when not NULL), each at its offset. */
void run_features(KLMR_spurt *spurt, const KLMR_featmgr *fm, int first, int last, int u, int32_t *row,
                  KLMR_diag *diag) {
  for (int k = first; k < last; k++) {
    KLMR_feat *item = &fm->items[k];
    KLMR_FX_FUNCTIONS[item->aidx](spurt, row + item->offset, u, item, diag ? diag + item->offset : nullptr);
  }
}


/* Appends a complete row to the building voice's rows of unit type
 * (p1, p2): blocks of 200 rows, grown by 200 zeroed rows when full. */
void store_row(KLMR_voice *v, const KLMR_featmgr *fm, int p1, int p2, const int32_t *row) {
  KLMR_buf *err = v->error;
  int rphones = KLMR_voice_no_rphones(v);
  if (p1 < 0 || p2 < 0 || p1 > rphones || p2 > rphones) {
    KLMR_error_log(err, "Feat: bad phone name: ");
    KLMR_error_log(err, KLUX_dict_lookup_index(v->pdict, p1));
    KLMR_error_log(err, "-");
    KLMR_error_log(err, KLUX_dict_lookup_index(v->pdict, p2));
    KLMR_error_log(err, "\n");
    return;
  }
  int64_t t = (int64_t)p1 * v->no_sunits + p2;
  if (!v->tk_build || !v->tk_build_cap || !v->tk_counts || t < 0 || t >= v->no_types) {
    KLMR_error_log(err, "Feat: Cannot store token row\n");
    return;
  }
  size_t width = (size_t)fm->width;
  int32_t cap = v->tk_build[t] ? v->tk_build_cap[t] : 0;
  int32_t count = v->tk_counts[t] > 0 ? v->tk_counts[t] : 0;
  if (count > cap) count = cap; /* never write beyond the block */
  if (count >= cap) {
    int64_t grown = (int64_t)cap + KLMR_FEAT_BUILD_ROWS;
    if (grown * (int64_t)(width ? width : 1) > INT32_MAX) {
      KLMR_error_log(err, "Feat: Cannot store token row\n");
      return;
    }
    int32_t *block = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), (size_t)grown * (width ? width : 1)));
    if (!block) {
      KLMR_error_log(err, "Feat: Cannot store token row\n");
      return;
    }
    if (v->tk_build[t]) memcpy(block, v->tk_build[t], sizeof(int32_t) * (size_t)cap * width);
    KLUX_free(v->tk_build[t]);
    v->tk_build[t] = block;
    v->tk_build_cap[t] = (int32_t)grown;
  }
  memcpy(v->tk_build[t] + (size_t)count * width, row, sizeof(int32_t) * width);
  v->tk_counts[t] = count + 1;
}

/* Records of features [0, last) of the manager from a row. */
void row_diag(const KLMR_featmgr *fm, int last, const int32_t *row, KLMR_diag *d) {
  for (int k = 0; k < last; k++) {
    const KLMR_feat *item = &fm->items[k];
    int w = KLMR_FX_WIDTH[item->aidx];
    for (int c = 0; c < w; c++) KLMR_featmgr_set_diag(item, d + item->offset + c, row[item->offset + c]);
  }
}

}  // namespace

extern "C" {

void KLMR_featmgr_fx(KLMR_spurt *spurt) {
  if (!spurt) return;
  KLMR_voice *v = spurt->voice;
  if (!v) {
    refuse(spurt, "Fx: Cannot extract features without valid voice\n");
    return;
  }
  KLMR_featmgr *fm = v->featmgr;
  if (!v->features_finalised || !fm) {
    refuse(spurt, "Fx: Cannot extract features without complete feature model\n");
    return;
  }
  if (!spurt->fx) {
    refuse(spurt, "Fx: No feature system finalised\n");
    return;
  }
  if (spurt->status != KLMR_SPURT_PROS_END) {
    refuse(spurt, "Features: spurt status error, expects KLMR_SPURT_PROS_END\n");
    return;
  }
  spurt->status = KLMR_SPURT_FEAT_START;

  int width = KLMR_featmgr_spurt_width(spurt);
  bool build = spurt->build == 1;
  /* A row whose "kijp1" or "kijp2" is negative stays out of the token
   * rows, when the voice has both features. */
  const KLMR_feat *kij1 = KLMR_feat_featstr(v, "kijp1", 5);
  const KLMR_feat *kij2 = KLMR_feat_featstr(v, "kijp2", 5);
  const bool has_kij = kij1 && kij2;

  /* The diagnostic array (present when the voice asks for records) is
   * sized by the utterance with its feature matrix; nothing is allocated
   * here but token row blocks. */
  int units = spurt->no_units;
  if (units > spurt->unit_cap) units = spurt->unit_cap; /* never beyond the matrix */
  int32_t *row = spurt->fx;
  KLMR_diag *diag = spurt->diag;
  for (int u = 0; u < units; u++) {
    int p1 = KLMR_spurt_uidx_p1(spurt, u);
    int p2 = KLMR_spurt_uidx_p2(spurt, u);
    run_features(spurt, fm, 0, fm->no_run_feats, u, row, diag);
    if (build) {
      run_features(spurt, fm, fm->no_run_feats, fm->no_feats, u, row, diag);
      if (!(has_kij && (row[kij1->offset] < 0 || row[kij2->offset] < 0))) store_row(v, fm, p1, p2, row);
    }
    row += width;
    if (diag) diag += width;
  }
  spurt->status = KLMR_SPURT_FEAT_END;
}

int32_t *KLMR_featmgr_fx_lidx(KLMR_spurt *spurt, int unit) {
  if (!spurt || !spurt->voice || !spurt->voice->featmgr) return nullptr;
  KLMR_featmgr *fm = spurt->voice->featmgr;
  int32_t *row = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), (size_t)(fm->width > 0 ? fm->width : 1)));
  if (!row) return nullptr;
  run_features(spurt, fm, 0, fm->no_run_feats, unit, row, nullptr);
  if (unit >= 0 && spurt->build == 1) run_features(spurt, fm, fm->no_run_feats, fm->no_feats, unit, row, nullptr);
  return row;
}

void KLMR_featmgr_tk_ext(KLMR_voice *voice, const int32_t *row, KLMR_diag *d) {
  if (!voice || !voice->featmgr || !voice->tdat_finalised || !row || !d) return;
  row_diag(voice->featmgr, voice->featmgr->no_feats, row, d);
}

void KLMR_featmgr_tdat_ext(KLMR_voice *voice, int p1, int p2, int k, KLMR_diag *d) {
  if (!voice || !voice->tdat_finalised) return;
  int cols = KLMR_voice_no_sunits(voice);
  if (p1 < 0 || p2 < 0 || p1 >= cols || p2 >= cols) return;
  const int32_t *row = KLMR_voice_tk(voice, p1, p2, k);
  if (row) KLMR_featmgr_tk_ext(voice, row, d);
}

void KLMR_featmgr_spurt_ext(KLMR_spurt *spurt, int unit, KLMR_diag *d) {
  if (!spurt || !d || !spurt->voice || !spurt->voice->features_finalised || !spurt->voice->featmgr) return;
  if (unit < 0 || unit >= spurt->no_units) return;
  const int32_t *row = KLMR_spurt_tgt(spurt, unit);
  if (!row) return;
  const KLMR_featmgr *fm = spurt->voice->featmgr;
  row_diag(fm, spurt->build == 1 ? fm->no_feats : fm->no_run_feats, row, d);
}

void KLMR_featmgr_spurt_tk_ext(KLMR_spurt *spurt, int unit, KLMR_diag *d) {
  if (!spurt || !d || !spurt->voice) return;
  KLMR_voice *v = spurt->voice;
  if (!v->features_finalised || !v->tdat_finalised || !v->featmgr) return;
  if (unit < 0 || unit >= spurt->no_units) return;
  KLMR_ltc_slot *slot = KLMR_ltcmgr_nominee(KLMR_ltcmgr_get_ltc(spurt, unit));
  /* The nominee's token row stays NULL until the column is fixed. */
  if (slot && slot->row) KLMR_featmgr_tk_ext(v, slot->row, d);
  if (spurt->fx) KLMR_featmgr_spurt_ext(spurt, unit, d);
}

}  // extern "C"
