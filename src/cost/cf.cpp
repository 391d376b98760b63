/* Cost-function manager: cost evaluation for the search, accessors,
 * finalising and deletion. */
#include "src/cost/cf.h"

#include <math.h>
#include <string.h>

#include "src/cost/cf_internal.h"
#include "src/utt/error.h"
#include "src/features/features.h"
#include "toolkit/oswrappers.h"

namespace {

// Scores candidate tokens by running the voice's distance metrics in index order, weighting each
// value and folding it into one total by sum, maximum or product. Finalising must succeed first:
// it checks the records and features, then builds the metric pointers and feature offsets that
// evaluation uses without checks. Target cost functions fill the indices below no_tgts and joins
// the rest, so one weight array, indexed by cost function, serves both loops. Named accessors turn
// a 1-based name id into a 0-based index, id 0 meaning absent.
const char BROKEN[] = "Cfmgr: Broken cost architecture\n";

// MODE is a template argument, so the choice between the three rules is settled once per
// instantiation and costs nothing inside the loops.
template <int MODE>
inline void combine(float &total, float v)
{
    if (MODE == KLMR_CF_CALC_SUM) {
        total += v;
    } else if (MODE == KLMR_CF_CALC_MAX) {
        if (v > total)
            total = v;
    } else {
        // A product total of 0 means that no term has been taken yet, so the first value is added
        // instead of multiplied: from 0, the values 2 and 3 give 2, then 6.
        if (total == 0.0f)
            total += v;
        else
            total *= v;
    }
}

template <int MODE>
float tgt_loop(const KLMR_cfmgr *m, const int32_t *tgt, const int32_t *tk, const float *w,
               const int32_t *p)
{
    float total = 0.0f;
    const int n = m->no_tgts;
    for (int i = 0; i < n; i++) {
        const float wi = w[i];
        // A zero weight skips the metric call altogether. In product mode this also keeps a
        // disabled cost function from multiplying the total by 0.
        if (wi == 0.0f)
            continue;
        combine<MODE>(total, cfi::metric(m, m->dmfuncs[i], i, tgt, tk, p) * wi);
    }
    return total;
}

// Continues from a total that the caller already has. The limit is tested before each term, so the
// term that crosses it is still counted: in sum mode, from 2 with limit 5, the terms 2, 2 and 4
// give 4, then 6, and the third is not evaluated.
template <int MODE>
float partial_loop(const KLMR_cfmgr *m, const int32_t *tgt, const int32_t *tk, const float *w,
                   const int32_t *p, float total, float limit)
{
    const int n = m->no_tgts;
    for (int i = 0; i < n; i++) {
        if (total > limit)
            break;
        const float wi = w[i];
        if (wi == 0.0f)
            continue;
        combine<MODE>(total, cfi::metric(m, m->dmfuncs[i], i, tgt, tk, p) * wi);
    }
    return total;
}

template <int MODE>
float join_loop(const KLMR_cfmgr *m, const int32_t *left, const int32_t *right, const float *w,
                const int32_t *p, float limit)
{
    float total = 0.0f;
    const int n = m->no_cfs;
    // The weight is indexed by the cost function's own index, not by its position among the joins,
    // so w needs entries for the targets as well.
    for (int i = m->no_tgts; i < n; i++) {
        const float wi = w[i];
        if (wi == 0.0f)
            continue;
        combine<MODE>(total, cfi::metric(m, m->dmfuncs[i], i, left, right, p) * wi);
        if (total > limit)
            return total;
    }
    return total;
}

KLMR_cfmgr *mgr(const KLMR_voice *voice)
{
    return voice != NULL ? voice->cfmgr : NULL;
}

/* 10^p as an int, 0 when it is not a positive int32 (p < 0 or p > 9). */
int32_t prec_scale(int32_t p)
{
    // 10^9 is the largest power of ten that fits in an int32 (maximum 2147483647), which sets the
    // upper bound of 9.
    if (p < 0 || p > 9)
        return 0;
    return (int32_t)pow(10.0, (double)p);
}

/* Checks the records' feature entries against the voice's feature
 * manager: every entry names a feature, every feature has the width the
 * metric wants at its position, and (with offsets) lies inside the rows
 * the metric reads: the run part of a row for target cost functions, the
 * whole token row for joins. */
bool features_ok(KLMR_voice *voice, const KLMR_cfmgr *m)
{
    const KLMR_featmgr *fm = voice->featmgr;
    if (fm == NULL)
        return false;
    // Every feature index is range-checked here because the loop below uses it to index fm->items.
    for (int k = 0; k < m->no_feats; k++)
        if (m->feats[k] < 0 || m->feats[k] >= fm->no_feats)
            return false;
    // Relies on _cfmgr_records_ok having passed: dmidx and feat_idx are used as indices here
    // without another test.
    for (int i = 0; i < m->no_cfs; i++) {
        const KLMR_cf *cf = &m->cfs[i];
        bool join = i >= m->no_tgts;
        int limit = join ? fm->width : fm->runwidth;
        for (int side = 0; side < (join ? 2 : 1); side++) {
            for (int j = 0; j < cf->no_feats; j++) {
                // Post entries follow directly after the pre entries: with feat_idx 4 and two
                // features per side, the second post feature is entry 4 + 2 + 1 = 7.
                int e = cf->feat_idx + side * cf->no_feats + j;
                const KLMR_feat *item = &fm->items[m->feats[e]];
                if (item->aidx < 0 || item->aidx >= KLMR_FX_NUM)
                    return false;
                int width = KLMR_FX_WIDTH[item->aidx];
                if (width != KLMR_DM_FEAT_WIDTHS[KLMR_DM_FEAT_IDX[cf->dmidx] + j])
                    return false;
                // Offsets already held by the manager take precedence over the feature manager's.
                // The 64-bit type keeps off + width from overflowing for a very large offset.
                int64_t off = m->feat_offsets != NULL ? m->feat_offsets[e] : item->offset;
                if (off < 0 || off + width > limit)
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

// Checks the manager against itself and the metric catalogue only, so it needs no voice. Counts
// come first, because the record loop depends on them.
bool _cfmgr_records_ok(const KLMR_cfmgr *m)
{
    if (m->no_cfs < 0 || m->no_tgts < 0 || m->no_joins < 0 || m->no_params < 0 ||
        m->no_feats < 0 || m->no_tij < 0)
        return false;
    if ((int64_t)m->no_tgts + m->no_joins != m->no_cfs || m->no_cfs > m->capacity)
        return false;
    if (m->no_feats > m->feat_capacity || m->no_params > m->param_capacity)
        return false;
    // Without a matrix manager the count is 0, so -1 (no matrix) is the only index that passes
    // below.
    int ncmtx = m->cmtxmgr != NULL ? m->cmtxmgr->count : 0;
    for (int i = 0; i < m->no_cfs; i++) {
        const KLMR_cf *cf = &m->cfs[i];
        if (cf->cidx != i || cf->dmidx < 0 || cf->dmidx >= KLMR_DM_NUM)
            return false;
        if (cf->no_feats != KLMR_DM_NO_FEATS[cf->dmidx] ||
            cf->no_params != KLMR_DM_NO_PARAMS[cf->dmidx])
            return false;
        // A join owns entries for two rows, so its span is doubled: three features per side need
        // six entries from feat_idx on.
        int64_t span = (int64_t)cf->no_feats * (i >= m->no_tgts ? 2 : 1);
        if (cf->feat_idx < 0 || cf->feat_idx + span > m->no_feats)
            return false;
        if (cf->param_idx < 0 || (int64_t)cf->param_idx + cf->no_params > m->no_params)
            return false;
        if (cf->cmtx_idx < -1 || cf->cmtx_idx >= ncmtx)
            return false;
        if (cf->dmidx == 13 /* xmatrix */ && cf->cmtx_idx < 0)
            return false;
    }
    return true;
}

extern "C" {

// Chooses the mode once, outside the loop. The manager must be finalised, since the loop calls
// through dmfuncs.
float KLMR_cfmgr_calc_tgtcost(const KLMR_cfmgr *cfmgr, const int32_t *tgt, const int32_t *tk,
                              const float *weights, const int32_t *params)
{
    switch (cfmgr->calc) {
    case KLMR_CF_CALC_SUM:
        return tgt_loop<KLMR_CF_CALC_SUM>(cfmgr, tgt, tk, weights, params);
    case KLMR_CF_CALC_MAX:
        return tgt_loop<KLMR_CF_CALC_MAX>(cfmgr, tgt, tk, weights, params);
    case KLMR_CF_CALC_PRODUCT:
        return tgt_loop<KLMR_CF_CALC_PRODUCT>(cfmgr, tgt, tk, weights, params);
    default:
        return 0.0f;  /* an unknown mode never changes the total */
    }
}

float KLMR_cfmgr_calc_tgtcost_partial(const KLMR_cfmgr *cfmgr, const int32_t *tgt,
                                      const int32_t *tk, const float *weights,
                                      const int32_t *params, float start, float limit)
{
    // A start already above the limit comes back unchanged with no metric run. A start equal to
    // the limit still goes on to the loop, which stops only above it.
    if (cfmgr->no_tgts == 0 || limit < start)
        return start;
    switch (cfmgr->calc) {
    case KLMR_CF_CALC_SUM:
        return partial_loop<KLMR_CF_CALC_SUM>(cfmgr, tgt, tk, weights, params, start, limit);
    case KLMR_CF_CALC_MAX:
        return partial_loop<KLMR_CF_CALC_MAX>(cfmgr, tgt, tk, weights, params, start, limit);
    case KLMR_CF_CALC_PRODUCT:
        return partial_loop<KLMR_CF_CALC_PRODUCT>(cfmgr, tgt, tk, weights, params, start, limit);
    default:
        return start;
    }
}

// Takes no starting total, so limit applies to the join cost alone; a caller with a budget for the
// whole path must subtract what is already spent.
float KLMR_cfmgr_calc_joincost(const KLMR_cfmgr *cfmgr, const int32_t *left, const int32_t *right,
                               const float *weights, const int32_t *params, float limit)
{
    switch (cfmgr->calc) {
    case KLMR_CF_CALC_SUM:
        return join_loop<KLMR_CF_CALC_SUM>(cfmgr, left, right, weights, params, limit);
    case KLMR_CF_CALC_MAX:
        return join_loop<KLMR_CF_CALC_MAX>(cfmgr, left, right, weights, params, limit);
    case KLMR_CF_CALC_PRODUCT:
        return join_loop<KLMR_CF_CALC_PRODUCT>(cfmgr, left, right, weights, params, limit);
    default:
        return 0.0f;
    }
}

// The weight acts only as an on/off switch here; its size does not affect the result. Only target
// indices are visited, so a prune flag on a join has no effect.
int KLMR_cfmgr_calc_prune(const KLMR_cfmgr *cfmgr, const int32_t *tgt, const int32_t *tk,
                          const float *weights, const int32_t *params)
{
    const int n = cfmgr->no_tgts;
    for (int i = 0; i < n; i++) {
        if (!cfmgr->cfs[i].prune || weights[i] == 0.0f)
            continue;
        if (cfi::metric(cfmgr, cfmgr->dmfuncs[i], i, tgt, tk, params) > 0.0f)
            return 1;
    }
    return 0;
}

/* ---- accessors ---- */

int KLMR_cfmgr_no_tgts(const KLMR_voice *voice)
{
    const KLMR_cfmgr *m = mgr(voice);
    return m ? m->no_tgts : 0;
}

int KLMR_cfmgr_no_joins(const KLMR_voice *voice)
{
    const KLMR_cfmgr *m = mgr(voice);
    return m ? m->no_joins : 0;
}

int KLMR_cfmgr_get_calc(const KLMR_voice *voice)
{
    const KLMR_cfmgr *m = mgr(voice);
    return m ? m->calc : 0;
}

int KLMR_cfmgr_set_calc(KLMR_voice *voice, int mode)
{
    KLMR_cfmgr *m = mgr(voice);
    if (m == NULL)
        return 0;
    // The mode is stored as given. With a value outside the three modes, target and join costs are
    // 0 and the partial form returns its start.
    m->calc = mode;
    return 1;
}

// The result points into the manager's own record array, so it must not be used after the manager
// is replaced or deleted.
KLMR_cf *KLMR_cfmgr_cfstr(const KLMR_voice *voice, const char *name, int len)
{
    const KLMR_cfmgr *m = mgr(voice);
    int id = cfi::cf_id(m, name, len);
    return id ? &m->cfs[id - 1] : NULL;
}

// 0 can mean an unknown name or a scale that is really 0.
float KLMR_cfmgr_get_scaling(const KLMR_voice *voice, const char *name, int len)
{
    const KLMR_cfmgr *m = mgr(voice);
    int id = cfi::cf_id(m, name, len);
    return id ? m->scales[id - 1] : 0.0f;
}

// Returns the weight as configured, not the scaled one in int_weights.
float KLMR_cfmgr_get_weights(const KLMR_voice *voice, const char *name, int len)
{
    const KLMR_cfmgr *m = mgr(voice);
    int id = cfi::cf_id(m, name, len);
    return id ? m->ext_weights[id - 1] : 0.0f;
}

KLMR_cmtx *KLMR_cfmgr_cmtx(const KLMR_voice *voice, const char *name, int len)
{
    const KLMR_cfmgr *m = mgr(voice);
    if (m == NULL || m->cmtxmgr == NULL)
        return NULL;
    return KLMR_cmtx_get(m->cmtxmgr, name, len);
}

const char *KLMR_cfmgr_cost_name(const KLMR_voice *voice, int i)
{
    const KLMR_cfmgr *m = mgr(voice);
    if (m == NULL || i < 0 || i >= m->no_cfs)
        return NULL;
    // i counts from 0 and dictionary indices from 1.
    return KLUX_dict_lookup_index(m->names, i + 1);
}

/* ---- lifecycle ---- */

int KLMR_cfmgr_finalise(KLMR_voice *voice)
{
    KLMR_cfmgr *m = mgr(voice);
    if (m == NULL)
        return 0;
    if (m->no_cfs <= 0) {
        KLMR_error_log(voice->error, "Cf: Trying to finalise with no cost functions\n");
        return 0;
    }
    // The order matters: features_ok indexes tables with values that only the record check has
    // bounded.
    if (!_cfmgr_records_ok(m) || !features_ok(voice, m)) {
        KLMR_error_log(voice->error, BROKEN);
        return 0;
    }
    const KLMR_featmgr *fm = voice->featmgr;
    int32_t *offsets = m->feat_offsets;
    // Offsets that already exist are kept; otherwise each entry's column is copied from its
    // feature.
    if (offsets == NULL) {
        offsets = (int32_t *)KLUX_calloc(sizeof(int32_t), (size_t)(m->no_feats > 0 ? m->no_feats : 1));
        if (offsets == NULL)
            return 0;
        for (int k = 0; k < m->no_feats; k++)
            offsets[k] = fm->items[m->feats[k]].offset;
    }
    KLMR_dm_function *fns =
        (KLMR_dm_function *)KLUX_calloc(sizeof(KLMR_dm_function), (size_t)m->no_cfs);
    // Both arrays are obtained before the manager is touched, so a failure leaves it as it was.
    // Only offsets allocated in this call are freed.
    if (fns == NULL) {
        if (offsets != m->feat_offsets)
            KLUX_free(offsets);
        return 0;
    }
    m->feat_offsets = offsets;
    // From here no_params can exceed the number the records use; adding a cost function later
    // allows for that.
    if (m->no_params == 0)
        m->no_params = 1;
    for (int i = 0; i < m->no_cfs; i++) {
        KLMR_cf *cf = &m->cfs[i];
        // The scale comes from the first feature alone: precision 3 gives 1000 and an inverse of
        // 0.001.
        cf->prec_scale = prec_scale(fm->items[m->feats[cf->feat_idx]].precision);
        cf->inv_prec_scale = cf->prec_scale != 0 ? 1.0f / (float)cf->prec_scale : 0.0f;
        fns[i] = KLMR_DM_FUNCTIONS[cf->dmidx];
        // The pointer is rebuilt from the stored index, which is the lasting form of the link.
        cf->cmtx = cf->cmtx_idx >= 0 ? &m->cmtxmgr->cmtxs[cf->cmtx_idx] : NULL;
    }
    // Finalising can run again after cost functions are added, so the earlier table is released
    // before the new one takes its place.
    KLUX_free(m->dmfuncs);
    m->dmfuncs = fns;
    return 1;
}

void KLMR_cfmgr_delete(KLMR_cfmgr *cfmgr)
{
    if (cfmgr == NULL)
        return;
    KLUX_dict_delete(cfmgr->names);
    KLUX_dict_delete(cfmgr->dmlbls);
    KLMR_cmtxmgr_delete(cfmgr->cmtxmgr);
    KLUX_free(cfmgr->cfs);
    KLUX_free(cfmgr->dmfuncs);
    // With owns 0 these arrays lie in the voice image, which belongs to someone else; everything
    // freed outside this block goes in both cases.
    if (cfmgr->owns) {
        KLUX_free(cfmgr->int_weights);
        KLUX_free(cfmgr->ext_weights);
        KLUX_free(cfmgr->scales);
        KLUX_free(cfmgr->feats);
        KLUX_free(cfmgr->params);
        KLUX_free(cfmgr->feat_offsets);
        KLUX_free(cfmgr->tij);
    }
    KLUX_free(cfmgr);
}

}  // extern "C"
