/* Label lines for the outside parametric engine, one per phone plus the
 * two pauses, written from the utterance's feature rows. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "src/features/features.h"
#include "src/features/fx/fx_common.h"
#include "src/features/hts.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

/* Text for values outside the utterance and zero numbers at the pauses. */
const char *const kOut = "xx";
/* Fields that hold the quinphone context on a diphone voice. */
constexpr int kQuinphone = 5;

/* Which label line is being written: the row supplying the values, and
 * where the line stands in the utterance. */
struct Line {
  const int32_t *row;
  int width;      /* ints of the utterance's feature rows */
  bool leading;   /* the leading pause's line */
  bool trailing;  /* the trailing pause's line */
  bool halfphone; /* half-phone voice: no quinphone or "0" rule, zero rule at the end only */
  int r;          /* diphone row index -1 .. n */
  int n;          /* phone count */
};

/* Start and end of a line in 100-ns units: seconds x 10^7 truncated, in
 * 64 bits so that long utterances keep their times. */
void add_times(KLMR_buf *out, double start, double end) {
  char buf[64];
  snprintf(buf, sizeof buf, "%" PRId64 " %" PRId64 " ", (int64_t)(start * 1e7), (int64_t)(end * 1e7));
  KLMR_buf_add(out, buf);
}

/* Value text of field j on a line; scratch holds numbers. */
const char *field_text(KLMR_voice *voice, const KLMR_htsfeat *f, int j, const Line &ln, char *scratch,
                       int scratch_len) {
  if (f->kind == KLMR_HTS_DUMMY) return KLMR_HTS_DUMMYVAL;
  const KLMR_feat *item = KLMR_feat_feat(voice, f->fidx);
  /* Synthesis-time rows hold only the run features: a field on any other
   * feature has no value to write. */
  if (!item || item->offset < 0 || item->offset >= ln.width) return KLMR_HTS_DUMMYVAL;
  int32_t v = ln.row[item->offset];
  bool edge = ln.halfphone ? ln.trailing : (ln.leading || ln.trailing);
  if (f->kind == KLMR_HTS_NUMBER || f->kind == KLMR_HTS_BOOL) {
    if (edge && v == 0) return kOut;
    KLUX_itoa(v, scratch, scratch_len);
    return scratch;
  }
  const char *text;
  if (!ln.halfphone && j < kQuinphone &&
      ((ln.r == -1 && j <= 1) || (ln.r == 0 && j == 0) || (ln.r == ln.n - 1 && j == 4) ||
       (ln.r == ln.n && j >= 3))) {
    text = kOut;
  } else {
    text = KLMR_feat_int2ext_dict(item, v);
    if (!ln.halfphone && edge && !strcmp(text, "0")) text = kOut;
  }
  if (!text[0] || !strcmp(text, "-")) text = KLMR_HTS_DUMMYVAL;
  return text;
}

void add_fields(KLMR_voice *voice, const KLMR_htsmgr *m, const Line &ln, KLMR_buf *out) {
  char scratch[32];
  for (int j = 0; j < m->no_fields; j++) {
    const KLMR_htsfeat *f = &m->fields[j];
    const char *text = field_text(voice, f, j, ln, scratch, (int)sizeof scratch);
    if (f->map) {
      int id = KLUX_dict_lookup_word(f->map, text, (int)strlen(text));
      if (id >= 1 && id <= f->mapped_cap && f->mapped[id - 1]) text = f->mapped[id - 1];
    }
    KLMR_buf_add(out, f->prefix);
    KLMR_buf_add(out, text);
  }
}

const char *phone_name(KLMR_spurt *spurt, int p) {
  if (p < 0 || p >= spurt->no_phones) return "sil";
  return KLMR_voice_pidx2phone(spurt->voice, spurt->phones[p].pidx);
}

/* One line: times (modes other than 2), then the name (mode 0) or the fields. */
void add_line(KLMR_spurt *spurt, const KLMR_htsmgr *m, int mode, const Line &ln, int phone,
              double start, double end) {
  KLMR_buf *out = spurt->hts;
  if (mode != 2) add_times(out, start, end);
  if (mode == 0)
    KLMR_buf_add(out, phone_name(spurt, phone));
  else
    add_fields(spurt->voice, m, ln, out);
  KLMR_buf_add(out, "\n");
}

double phone_dur(const KLMR_spurt *spurt, int p) {
  return (p >= 0 && p < spurt->no_phones) ? (double)spurt->phones[p].dur : 0.0;
}

int diphone_labels(KLMR_spurt *spurt, const KLMR_htsmgr *m, int mode) {
  const int n = spurt->no_phones;
  Line ln = {nullptr, KLMR_featmgr_spurt_width(spurt), false, false, false, 0, n};
  int32_t *lead = KLMR_featmgr_fx_lidx(spurt, -1);
  if (!lead) return 0;
  double t = 0.0;
  int ok = 1;
  for (int r = -1; r <= n; r++) {
    ln.row = r < 0 ? lead : KLMR_spurt_tgt(spurt, r);
    if (!ln.row) {
      ok = 0;
      break;
    }
    ln.r = r;
    ln.leading = r == -1;
    ln.trailing = r == n;
    double start = t;
    t += r < 0 ? (double)spurt->pre_pau : (r < n ? phone_dur(spurt, r) : (double)spurt->pst_pau);
    add_line(spurt, m, mode, ln, r < n ? r : -1, start, t);
  }
  KLUX_free(lead);
  return ok;
}

int halfphone_labels(KLMR_spurt *spurt, const KLMR_htsmgr *m, int mode) {
  const int n = spurt->no_phones;
  Line ln = {nullptr, KLMR_featmgr_spurt_width(spurt), false, false, true, 0, n};
  double t = 0.0;
  for (int u = 0; u <= 2 * n + 1; u = (u == 0 ? 1 : u + 2)) {
    int b = get_hp_pidx(u);
    ln.row = KLMR_spurt_tgt(spurt, u);
    if (!ln.row) return 0;
    ln.leading = u == 0;
    ln.trailing = b == n;
    double start = t;
    if (u == 0)
      t += (double)spurt->pre_pau;
    else if (b < n)
      t += phone_dur(spurt, b);
    else
      t += (double)spurt->pst_pau;
    add_line(spurt, m, mode, ln, b, start, t);
  }
  return 1;
}

}  // namespace

extern "C" {

int KLMR_spurt_set_hts(KLMR_spurt *spurt, int mode) {
  if (!spurt) return 0;
  KLMR_buf_clear(spurt->hts);
  KLMR_voice *voice = spurt->voice;
  const KLMR_htsmgr *m = voice ? voice->htsmgr : nullptr;
  if (!m || m->no_fields < 1) return 0;
  return spurt->units_per_phone == 2 ? halfphone_labels(spurt, m, mode) : diphone_labels(spurt, m, mode);
}

}  // extern "C"
