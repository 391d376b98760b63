/* Cost-model diagnostics: target and join costs broken into their parts,
 * the tij part of a join, the names of the target cost functions and a
 * printout of the whole cost model. */
#include <stdio.h>
#include <string.h>

#include "src/cost/cf.h"
#include "src/cost/cf_internal.h"
#include "src/features/features.h"
#include "src/search/lattice.h"

namespace {

// Recomputes costs outside the search so that their parts can be inspected. The target and join
// entry points pass their kind and output arrays to diag, which walks one half of the
// cost-function columns: targets fill 0 to no_tgts - 1 and joins follow up to no_cfs - 1. The tij
// entry points work apart from it, combining a phone's tij value with the lattice's bias and a
// natural-join test. Until the manager has its metric functions and feature offsets, diag returns
// zero.
enum Kind { TARGET, JOIN };

/* Evaluates every cost function of the kind and reports each part; the
 * total combines as the search does (a zero weight contributes nothing). */
float diag(KLMR_voice *voice, Kind kind, const int32_t *ra, const int32_t *rb, const float *w,
           const int32_t *p, KLUX_floatarray *values, KLUX_floatarray *wts, KLMR_farray *lvalues,
           KLMR_farray *lwts)
{
    // Cleared before any check, so a rejected call leaves these arrays empty instead of holding an
    // earlier result. The KLMR_farray outputs are written by index and are not cleared here.
    if (values != NULL)
        KLUX_floatarray_clear(values);
    if (wts != NULL)
        KLUX_floatarray_clear(wts);
    if (voice == NULL || voice->cfmgr == NULL || ra == NULL || rb == NULL)
        return 0.0f;
    const KLMR_cfmgr *m = voice->cfmgr;
    if (m->feat_offsets == NULL || m->dmfuncs == NULL)  /* not finalised */
        return 0.0f;
    int from = kind == TARGET ? 0 : m->no_tgts;
    int to = kind == TARGET ? m->no_tgts : m->no_cfs;
    if (kind == JOIN && m->no_joins == 0)
        return 0.0f;
    // Weights are indexed by absolute column, whoever supplies them, so a join call needs an array
    // that also covers the target columns before it.
    if (w == NULL)
        w = m->int_weights;
    if (p == NULL)
        p = m->params;
    float total = 0.0f;
    for (int i = from; i < to; i++) {
        float v = cfi::metric(m, m->dmfuncs[i], i, ra, rb, p);
        float wi = w[i];
        if (values != NULL)
            KLUX_floatarray_add(values, v);
        if (wts != NULL)
            KLUX_floatarray_add(wts, wi);
        // The output index restarts at zero for either kind: with 3 targets, join column 3 goes to
        // slot 0.
        if (lvalues != NULL)
            KLMR_farray_set(lvalues, 0, i - from, v);
        if (lwts != NULL)
            KLMR_farray_set(lwts, 0, i - from, wi);
        // Value and weight are recorded before this skip, so an unweighted function still shows up
        // in the output.
        if (wi == 0.0f)
            continue;
        float c = v * wi;
        switch (m->calc) {
        case KLMR_CF_CALC_SUM:
            total += c;
            break;
        case KLMR_CF_CALC_MAX:
            if (c > total)
                total = c;
            break;
        case KLMR_CF_CALC_PRODUCT:
            // Multiplying into the initial zero would keep the total at zero, so the first factor
            // is added: parts 2 and 3 give 0 + 2 = 2, then 2 * 3 = 6.
            if (total == 0.0f)
                total += c;
            else
                total *= c;
            break;
        default:
            break;
        }
    }
    return total;
}

int feat_offset(KLMR_voice *voice, const char *name)
{
    const KLMR_feat *f = KLMR_feat_featstr(voice, name, (int)strlen(name));
    return f != NULL ? f->offset : -1;
}

}  // namespace

extern "C" {

float KLMR_cfmgr_calc_tgtcost_diag(KLMR_voice *voice, const int32_t *tgt, const int32_t *tk,
                                   const float *weights, const int32_t *params,
                                   KLUX_floatarray *values, KLUX_floatarray *wts)
{
    return diag(voice, TARGET, tgt, tk, weights, params, values, wts, NULL, NULL);
}

float KLMR_cfmgr_calc_tgtcost_diag_legacy(KLMR_voice *voice, const int32_t *tgt,
                                          const int32_t *tk, const float *weights,
                                          const int32_t *params, KLMR_farray *values,
                                          KLMR_farray *wts)
{
    return diag(voice, TARGET, tgt, tk, weights, params, NULL, NULL, values, wts);
}

float KLMR_cfmgr_calc_joincost_diag(KLMR_voice *voice, const int32_t *left, const int32_t *right,
                                    const float *weights, const int32_t *params,
                                    KLUX_floatarray *values, KLUX_floatarray *wts)
{
    return diag(voice, JOIN, left, right, weights, params, values, wts, NULL, NULL);
}

float KLMR_cfmgr_calc_joincost_diag_legacy(KLMR_voice *voice, const int32_t *left,
                                           const int32_t *right, const float *weights,
                                           const int32_t *params, KLMR_farray *values,
                                           KLMR_farray *wts)
{
    return diag(voice, JOIN, left, right, weights, params, NULL, NULL, values, wts);
}

// Names come in the column order of the target cost values, so names[i] labels values[i]. Both
// name arrays may be null and receive the same dictionary pointers, not copies. With 5 targets and
// a capacity of 3, the first 3 are given and 3 is returned.
int KLMR_cfmgr_calc_tgtcost_labels(KLMR_voice *voice, const int32_t *tgt, const int32_t *tk,
                                   const float *, const int32_t *, const char **names,
                                   const char **names2, int capacity)
{
    if (voice == NULL || voice->cfmgr == NULL || tgt == NULL || tk == NULL)
        return 0;
    const KLMR_cfmgr *m = voice->cfmgr;
    int n = m->no_tgts < capacity ? m->no_tgts : capacity;
    if (n < 0)
        n = 0;
    for (int i = 0; i < n; i++) {
        const char *s = KLUX_dict_lookup_index(m->names, i + 1);
        if (names != NULL)
            names[i] = s;
        if (names2 != NULL)
            names2[i] = s;
    }
    return n;
}

// The result is tij plus bias, unless the units form a natural join, which replaces the sum by
// zero or KLMR_DM_INFINITE. The entries of out are tij, bias and a natural flag, in that order;
// the first two are reported even when overridden, so they need not add up to the result.
float KLMR_cfmgr_calc_tijcost_tk_diag(KLMR_spurt *spurt, const int32_t *left,
                                      const int32_t *right, int phone, int state,
                                      KLUX_floatarray *out)
{
    if (out != NULL)
        KLUX_floatarray_clear(out);
    if (spurt == NULL || spurt->voice == NULL || spurt->voice->cfmgr == NULL)
        return 0.0f;
    KLMR_voice *voice = spurt->voice;
    const KLMR_cfmgr *m = voice->cfmgr;
    float tij = 0.0f;
    // Phones count from 1, so phone 1 reads tij[0]; a phone outside the table costs 0.
    if (m->tij != NULL && phone >= 1 && phone <= m->no_tij)
        tij = m->tij[phone - 1];
    /* The tij bias and the natural-join switch come from the lattice's
     * control block; without a lattice the control is all zero. */
    const KLMR_vtbctrl *vtb = KLMR_ltcmgr_vtbctrl(spurt);
    int32_t bias = vtb != NULL ? vtb->tij_bias : 0;
    float bias_part = 0.0f;
    // The sign of the bias picks the states it penalises: -4 adds 4 at states other than 0,
    // whereas 4 adds 4 at state 0, except for phone 0.
    if (voice->unittype == 2 && bias != 0) {
        if (bias < 0 && state != 0)
            bias_part = -(float)bias;
        else if (bias > 0 && state == 0 && phone != 0)
            bias_part = (float)bias;
    }
    bool natural = false;
    if (left != NULL && right != NULL) {
        int srce = feat_offset(voice, "srce"), srcs = feat_offset(voice, "srcs"),
            sptid = feat_offset(voice, "sptid");
        // A missing feature has offset -1, which must not index the units, so the offsets are
        // tested first.
        natural = srce >= 0 && srcs >= 0 && sptid >= 0 && left[srce] == right[srcs] &&
                  left[sptid] == right[sptid];
    }
    float result;
    if (natural)
        result = (vtb != NULL && vtb->forbid_natural) ? KLMR_DM_INFINITE : 0.0f;
    else
        result = tij + bias_part;
    if (out != NULL) {
        KLUX_floatarray_add(out, tij);
        KLUX_floatarray_add(out, bias_part);
        KLUX_floatarray_add(out, natural ? 1.0f : 0.0f);
    }
    return result;
}

// Resolves both units through KLMR_voice_tk and passes on p2 and s2, so the tij value and the bias
// are those of the right-hand unit.
float KLMR_cfmgr_calc_tijcost_diag(KLMR_spurt *spurt, int p1, int s1, int tk1, int p2, int s2,
                                   int tk2, KLUX_floatarray *out)
{
    if (spurt == NULL || spurt->voice == NULL) {
        if (out != NULL)
            KLUX_floatarray_clear(out);
        return 0.0f;
    }
    const int32_t *left = KLMR_voice_tk(spurt->voice, p1, s1, tk1);
    const int32_t *right = KLMR_voice_tk(spurt->voice, p2, s2, tk2);
    return KLMR_cfmgr_calc_tijcost_tk_diag(spurt, left, right, p2, s2, out);
}

int TEMP_print_cost_architecture(KLMR_voice *voice)
{
    if (voice == NULL || voice->cfmgr == NULL)
        return 0;
    const KLMR_cfmgr *m = voice->cfmgr;
    for (int i = 0; i < m->no_cfs; i++) {
        const KLMR_cf *cf = &m->cfs[i];
        bool join = i >= m->no_tgts;
        const char *dml = (cf->dmidx >= 0 && cf->dmidx < KLMR_DM_NUM) ? KLMR_DM_LBL[cf->dmidx] : "-";
        printf("%s cidx:%d dmidx:%d %s p:%d f:%d pridx:%d ffidx:%d extw:%.3f scale: %.3f intw: %.7f\n",
               KLUX_dict_lookup_index(m->names, i + 1), cf->cidx, cf->dmidx, dml, cf->no_params,
               cf->no_feats, cf->param_idx, cf->feat_idx, (double)m->ext_weights[i],
               (double)m->scales[i], (double)m->int_weights[i]);
        printf("%s", join ? "\tJoin Cost: " : "\tTarget Cost: ");
        printf("%s\n", cf->cmtx_idx >= 0 ? "Matrix" : "No Matrix");
        // KLMR_DM_PARAM_IDX gives the metric's first label in a shared table, and j steps through
        // labels and values together. The range test keeps an unknown metric from indexing these
        // tables.
        if (cf->dmidx >= 0 && cf->dmidx < KLMR_DM_NUM)
            for (int j = 0; j < cf->no_params; j++)
                printf("%s=%d\n", KLMR_DM_PLBL[KLMR_DM_PARAM_IDX[cf->dmidx] + j],
                       m->params[cf->param_idx + j]);
        printf("%s", join ? "Pre Feats: " : "Tgt Feats: ");
        for (int j = 0; j < cf->no_feats; j++)
            printf("%s ", KLMR_featmgr_featname(voice, m->feats[cf->feat_idx + j]));
        printf("\n");
        if (join) {
            // A join stores two feature lists of no_feats entries back to back: with feat_idx 10
            // and no_feats 2, entries 10 and 11 are printed above and 12 and 13 here.
            printf("Pst Feats: ");
            for (int j = 0; j < cf->no_feats; j++)
                printf("%s ", KLMR_featmgr_featname(voice, m->feats[cf->feat_idx + cf->no_feats + j]));
            printf("\n");
        }
    }
    printf("Tij costs:\n");
    if (m->tij != NULL) {
        // Bounded by both counts, so neither the tij table nor the phone range is overrun.
        int n = m->no_tij < voice->no_rphones ? m->no_tij : voice->no_rphones;
        for (int p = 1; p <= n; p++)
            printf("%s:%.3f ", KLMR_voice_pidx2phone(voice, p), (double)m->tij[p - 1]);
    }
    printf("\n");
    return m->no_cfs;
}

}  // extern "C"
