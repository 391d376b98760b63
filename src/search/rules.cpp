// The lattice rules step: per-column edits of the cost-function weights
// and parameters before pruning.
#include "src/search/rules.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "src/cost/cf.h"
#include "src/cost/dm/dm_catalog.h"
#include "src/search/lattice_internal.h"
#include "src/search/prune.h"
#include "src/utt/spurt_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/c_locale.h"

namespace {

const int kFinalBreakFactor = 29;  // index in the raw prosody model

/* trunc(x) saturated to int32 (NaN gives 0). */
int32_t sat_trunc(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return (int32_t)x;
}

int32_t sat(int64_t x) {
  return (int32_t)std::min<int64_t>(std::max<int64_t>(x, INT32_MIN), INT32_MAX);
}

/* Join flag of phone index p (0 when p names no phone of the table). */
int join_flag(const KLMR_voice *v, int pidx) {
  if (pidx < 1 || pidx > v->no_phones || !v->phones) return 1;
  return v->phones[pidx - 1].value[0];
}

struct Prosody {
  int cf;          // cost-function index, -1 absent
  float *stats;    // 11 floats, NULL when the voice has none
};

/* The prosody rule for cost function g of column t: turns a request
 * factor into the target value and the tolerated [min, max] range of the
 * range-penalty metric, in the feature's internal units. */
void setparams(KLMR_spurt *s, int t, const char *value, const char *var, int g, int n, float scale,
               const float *stats, int invert) {
  KLMR_ltcmgr *m = s->ltcmgr;
  KLMR_ltc *c = &m->ltc[t];
  const KLMR_cfmgr *cfm = s->voice->cfmgr;
  if (g < 0 || g >= cfm->no_cfs || g >= m->no_cfs) return;
  if (!value[0]) {
    c->weights[g] = 0.0f;  // no request: the function is off for this column
    return;
  }
  if (scale == 0.0f || !stats) return;
  /* The factor and the target product are single precision, as the
   * voices' tolerance bins were made: double arithmetic would move
   * thousands of truncated targets by one unit. */
  float f = static_cast<float>(tess_strtod_c(value, nullptr));
  if (f != 0.0f && invert) f = 1.0f / f;
  if (f != f)
    f = 10.0f;
  else
    f = std::min(10.0f, std::max(0.1f, f));
  int level = 2;
  if (var[0]) {
    level = KLUX_atoi(var, -1);
    if (level < 0) level = 1;
    if (level > 3) level = 3;
  }
  const KLMR_cf *cf = &cfm->cfs[g];
  int32_t *row = KLMR_spurt_tgt(s, t);
  if (!row || cf->no_feats < 1 || cf->feat_idx < 0 || cf->feat_idx >= cfm->no_feats) return;
  int off = cfm->feat_offsets[cf->feat_idx];
  int width = _spurt_fx_width(s);
  if (off < 0 || off >= width) return;
  int32_t v = sat_trunc(static_cast<double>(static_cast<float>(row[off]) * f));
  row[off] = v;

  int32_t b[9];
  for (int k = 0; k <= 8; k++) b[k] = sat_trunc((double)(stats[10 - k] / scale));  // float division
  int share[8];
  for (int k = 0; k < 8; k++) share[k] = (int)((k == 0 || k == 7 ? 0.05 : 0.15) * n);
  int bin = 7;
  if (v <= b[0])
    bin = 0;
  else
    for (int k = 0; k < 8; k++)
      if (b[k] < v && v <= b[k + 1]) {
        bin = k;
        break;
      }
  const int pass = KLMR_prnmgr_get_symprn_pass(s);
  int lo = bin, hi = bin;
  for (int j = 1;; j++) {
    int64_t sum = 0;
    for (int k = lo; k <= hi; k++) sum += share[k];
    if (j >= level && sum > pass) break;
    if (lo == 0 && hi == 7) break;
    if (hi < 7) hi++;
    if (lo > 0) lo--;
  }
  int np = std::min(cf->no_params, (int)KLMR_DM_NO_PARAMS[cf->dmidx]);
  for (int i = 0; i < np; i++) {
    int pi = cf->param_idx + i, li = KLMR_DM_PARAM_IDX[cf->dmidx] + i;
    if (pi < 0 || pi >= m->no_params || li < 0 || li >= KLMR_DM_NUM_PARAMS) continue;
    const char *label = KLMR_DM_PLBL[li];
    if (strcmp(label, "min") == 0) c->params[pi] = sat((int64_t)b[lo] - v - 1);
    if (strcmp(label, "max") == 0) c->params[pi] = sat((int64_t)b[hi + 1] - v + 1);
  }
}

void scale_weight(KLMR_ltc *c, const KLMR_ltcmgr *m, int g, float factor) {
  if (g >= 0 && g < m->no_cfs) c->weights[g] *= factor;
}

void zero_weight(KLMR_ltc *c, const KLMR_ltcmgr *m, int g) {
  if (g >= 0 && g < m->no_cfs) c->weights[g] = 0.0f;
}

bool in_last_word(const KLMR_spurt *s, int p) {
  return p >= 0 && p < s->no_phones && s->phones[p].word == s->no_words - 1;
}

}  // namespace

extern "C" {

int KLMR_ltcmgr_rules(KLMR_spurt *s, int t) {
  if (!_ltc_check_step(s, "RULES", t, KLMR_LTC_STATUS_EMPTY)) return 0;
  KLMR_ltcmgr *m = s->ltcmgr;
  KLMR_voice *v = s->voice;
  KLMR_ltc *c = &m->ltc[t];
  const int n = s->no_phones;
  const int p = KLMR_spurt_uidx_pidx(s, t);
  const int sidx = KLMR_spurt_sunit_idx(s, t);
  const float factor = v->raw_pros ? v->raw_pros[kFinalBreakFactor] : 1.0f;

  const bool romance = s->lang[2] == 0 && (memcmp(s->lang, "es", 2) == 0 ||
                                           memcmp(s->lang, "fr", 2) == 0 || memcmp(s->lang, "it", 2) == 0);
  const bool final3 = t > 0 && t <= n && in_last_word(s, t - 1) && s->pst_break == 3 && romance;
  const bool final4 = p >= 0 && p < n && in_last_word(s, p) && s->pst_break == 4;
  if (final3 || final4) {
    scale_weight(c, m, m->cf_tgtf0p1, factor);
    scale_weight(c, m, m->cf_tgtf0p2, factor);
  }
  /* The last half-phone column maps past the last phone: no phone to read. */
  const int pid = p >= 0 && p < n ? s->phones[p].pidx : 0;
  if (p >= 0 && p < n && join_flag(v, pid) == 0) {
    if (sidx != 0) {
      zero_weight(c, m, m->cf_joinlsf);
      zero_weight(c, m, m->cf_joinstate);
    }
    zero_weight(c, m, m->cf_joingenre);
  }

  int count = KLMR_voice_no_tkns(v, c->phone, c->state);
  if (count == 0) count = KLMR_voice_no_tkns_nb(v, c->phone, c->state);
  int q = std::min(p + sidx, n - 1);
  int word = q >= 0 && q < n ? s->phones[q].word : -1;
  auto attrib = [&](const char *name) -> const char * {
    if (word < 0) return "";
    const char *r = KLMR_spurt_search_tag_attrib(s, word, "usel", 4, name, (int)strlen(name), nullptr);
    return r ? r : "";
  };
  struct Request {
    const char *value, *var;
    int cf1, cf2;
    float *st1, *st2;
    float scale;
    int invert;
  };
  const Request requests[] = {
      {"pitch", "pitchvar", m->cf_tgtf0p1x, m->cf_tgtf0p2x, KLMR_voice_type_stats_f0p1(v, c->phone, c->state),
       KLMR_voice_type_stats_f0p2(v, c->phone, c->state), m->scale_tgtf0p1, 0},
      {"speed", "speedvar", m->cf_tgtdurp1x, m->cf_tgtdurp2x, KLMR_voice_type_stats_durp1(v, c->phone, c->state),
       KLMR_voice_type_stats_durp2(v, c->phone, c->state), m->scale_tgtdurp1x, 1},
      {"loudness", "loudnessvar", m->cf_tgtnrgp1x, m->cf_tgtnrgp2x,
       KLMR_voice_type_stats_nrgp1(v, c->phone, c->state), KLMR_voice_type_stats_nrgp2(v, c->phone, c->state),
       m->scale_tgtnrgp1x, 0},
  };
  for (const Request &r : requests) {
    if (r.cf1 < 0 && r.cf2 < 0) continue;
    const char *value = attrib(r.value);
    const char *var = attrib(r.var);
    if (r.cf1 >= 0) setparams(s, t, value, var, r.cf1, count, r.scale, r.st1, r.invert);
    if (r.cf2 >= 0) setparams(s, t, value, var, r.cf2, count, r.scale, r.st2, r.invert);
  }
  c->status = KLMR_LTC_STATUS_RULES;
  return 1;
}

}  // extern "C"
