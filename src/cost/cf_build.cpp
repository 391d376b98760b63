/* Building a voice's cost model: a new manager, cost functions declared
 * from text, their parameters, weights and scales, per-phone tij costs and
 * prune flags.  Every refusal is logged to the voice's error buffer as a
 * message, a name and a line end, and changes nothing. */
#include <math.h>
#include <string.h>

#include "src/cost/cf.h"
#include "src/cost/cf_internal.h"
#include "src/utt/error.h"
#include "src/features/features.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

// Fills a voice's cost manager step by step from text. Features must be finalised and any matrix
// added before a cost function names it; targets are declared before joins, because evaluation
// tells the kinds apart by index. Parameters, weights and prune flags are then set by name. Each
// cost function's feature entries and parameters follow those of the previous one in shared
// arrays. Adding a cost function or replacing the manager clears the voice's finalised flag, so
// finalising comes after the last declaration.
const int XMATRIX = 13;  /* catalogue index of "xmatrix" */

/* Grows an int32 array to exactly n entries, keeping the first have
 * values and zeroing the rest; NULL without memory (old array kept). */
int32_t *grown(const int32_t *old, int have, int n)
{
    // n must be at least have. The old array is not freed here, because the caller may still give
    // up; it is released when the new one is put in place.
    int32_t *a = (int32_t *)KLUX_calloc(sizeof(int32_t), (size_t)n);
    if (a != NULL && have > 0)
        memcpy(a, old, 4 * (size_t)have);
    return a;
}

// The helpers below read voice->cfmgr without a test, so each caller checks this result for NULL
// before using them.
KLMR_cfmgr *building_mgr(KLMR_voice *voice) { return voice ? voice->cfmgr : NULL; }

/* Looks a named cost function up and logs "Cf: Unknown cost function: "
 * when it is absent; index or -1. */
int known_cf(KLMR_voice *voice, const char *name, int len)
{
    KLMR_cfmgr *m = voice->cfmgr;
    int id = cfi::cf_id(m, name, len);
    if (id == 0) {
        cfi::Text nm(name, len);
        KLMR_error_log3(voice->error, "Cf: Unknown cost function: ", nm.c_str(), "\n");
        return -1;
    }
    return id - 1;
}

/* Phone id of a tij request, 0 (logged) when it names no real phone. */
int tij_phone(KLMR_voice *voice, const char *phone, int len)
{
    KLMR_cfmgr *m = voice->cfmgr;
    len = cfi::text_len(phone, len);
    int id = (len > 0 && voice->pdict != NULL) ? KLUX_dict_lookup_word(voice->pdict, phone, len) : 0;
    // The smaller of the two counts is the limit, so id - 1 is inside tij even if the counts
    // differ: with 40 real phones and 38 costs, id 39 is refused.
    int limit = voice->no_rphones < m->no_tij ? voice->no_rphones : m->no_tij;
    if (id < 1 || id > limit) {
        cfi::Text nm(phone, len);
        KLMR_error_log3(voice->error, "Cf: Invalid phone: ", nm.c_str(), "For tij cost\n");
        return 0;
    }
    return id;
}

}  // namespace

extern "C" {

KLMR_cfmgr *KLMR_cfmgr_new(int capacity, int cmtx_capacity, int with_labels)
{
    if (capacity < 0)
        capacity = 0;
    if (capacity > 1000000)
        return NULL;
    // At least one element is allocated, so a capacity of 0 does not ask for empty arrays, whose
    // NULL could be taken for a lack of memory.
    size_t n = (size_t)(capacity > 0 ? capacity : 1);
    KLMR_cfmgr *m = (KLMR_cfmgr *)KLUX_malloc(sizeof(KLMR_cfmgr));
    if (m == NULL)
        return NULL;
    m->owns = 1;
    m->capacity = capacity;
    m->names = KLUX_dict_new_empty((int)n);
    m->cfs = (KLMR_cf *)KLUX_calloc(sizeof(KLMR_cf), n);
    m->int_weights = (float *)KLUX_calloc(sizeof(float), n);
    m->ext_weights = (float *)KLUX_calloc(sizeof(float), n);
    m->scales = (float *)KLUX_calloc(sizeof(float), n);
    // Three entries per cost function is only the initial room for features and parameters; these
    // two arrays can grow later, while the records, weights and scales stay at capacity.
    m->feat_capacity = 3 * capacity;
    m->feats = (int32_t *)KLUX_calloc(sizeof(int32_t), 3 * n);
    m->param_capacity = 3 * capacity;
    m->params = (int32_t *)KLUX_calloc(sizeof(int32_t), 3 * n);
    m->cmtxmgr = KLMR_cmtxmgr_new(cmtx_capacity);
    // The allocations are tested together, and a partly filled manager goes through the normal
    // delete.
    bool ok = m->names && m->cfs && m->int_weights && m->ext_weights && m->scales && m->feats &&
              m->params && m->cmtxmgr;
    if (ok && with_labels) {
        m->dmlbls = KLUX_dict_new_empty(KLMR_DM_NUM);
        ok = m->dmlbls != NULL;
        // Each label must receive index i + 1, so that a label's dictionary index matches its
        // catalogue row. Any other result abandons the manager.
        for (int i = 0; ok && i < KLMR_DM_NUM; i++)
            ok = KLUX_dict_add_entry(m->dmlbls, KLMR_DM_LBL[i], (int)strlen(KLMR_DM_LBL[i])) == i + 1;
    }
    if (!ok) {
        KLMR_cfmgr_delete(m);
        return NULL;
    }
    return m;
}

KLMR_cfmgr *KLMR_cfmgr_add_cfmgr(KLMR_voice *voice, int capacity, int cmtx_capacity,
                                 int with_labels)
{
    if (voice == NULL)
        return NULL;
    KLMR_cfmgr *m = KLMR_cfmgr_new(capacity, cmtx_capacity, with_labels);
    if (m == NULL)
        return NULL;
    // A negative phone count is treated as none, and then no tij array is allocated.
    int n = voice->no_rphones > 0 ? voice->no_rphones : 0;
    if (n > 0) {
        m->tij = (float *)KLUX_calloc(sizeof(float), (size_t)n);
        if (m->tij == NULL) {
            KLMR_cfmgr_delete(m);
            return NULL;
        }
    }
    m->no_tij = n;
    // The old manager goes only once the new one is complete, so a failure above leaves the voice
    // with a working cost model. Pointers taken from the old manager are invalid from here on.
    KLMR_cfmgr_delete(voice->cfmgr);
    voice->cfmgr = m;
    voice->cfs_finalised = 0;
    return m;
}

// Works in three stages: every check on the texts, then the memory, then the changes to the
// manager. Refusals belong to the first two stages, which is what keeps the manager unchanged; a
// new check should go before the dictionary entry is added.
int KLMR_cfmgr_add_cf(KLMR_voice *voice, const char *name, int len, const char *dm, int dm_len,
                      const char *feats, int feats_len, const char *post, int post_len,
                      const char *cmtx, int cmtx_len)
{
    if (voice == NULL)
        return 0;
    KLMR_buf *err = voice->error;
    KLMR_cfmgr *m = voice->cfmgr;
    if (!voice->features_finalised || m == NULL || voice->featmgr == NULL) {
        KLMR_error_log(err, "Cf: Feature or voice not set up\n");
        return 0;
    }
    len = cfi::text_len(name, len);
    dm_len = cfi::text_len(dm, dm_len);
    feats_len = cfi::text_len(feats, feats_len);
    post_len = cfi::text_len(post, post_len);
    cmtx_len = cfi::text_len(cmtx, cmtx_len);
    cfi::Text nm(name, len);
    // The record and weight arrays have a fixed size, so a full manager refuses instead of
    // growing.
    if (m->no_cfs >= m->capacity) {
        KLMR_error_log3(err, "Cf: cf array is full: ", nm.c_str(), "\n");
        return 0;
    }
    int dmidx = dm != NULL ? _dm_lookup(dm, dm_len) : -1;
    if (dmidx < 0) {
        KLMR_error_log3(err, "Cf: Distance metric not in architecture: ", nm.c_str(), "\n");
        return 0;
    }
    if (len > 0 && KLUX_dict_lookup_word(m->names, name, len) != 0) {
        KLMR_error_log3(err, "Cf: Cf already added: ", nm.c_str(), "\n");
        return 0;
    }
    if (len <= 0) {
        KLMR_error_log3(err, "Cf: Cost function needs a name: ", nm.c_str(), "\n");
        return 0;
    }
    int k = cfi::count_tokens(feats, feats_len);
    // Any post text makes this a join, even one that holds only separators; such a text has no
    // tokens and then fails the count comparison unless the pre side is empty too.
    bool join = post_len != 0;
    if (join) {
        if (cfi::count_tokens(post, post_len) != k) {
            KLMR_error_log3(err, "Cf: Cf join must have same number or pre/pst features: ",
                            nm.c_str(), "\n");
            return 0;
        }
    } else if (m->no_joins > 0) {
        // A target added now would get an index above a join's, and the evaluation loops would run
        // it as a join, because they split the kinds at no_tgts.
        KLMR_error_log3(err, "Cf: Trying to add target cf after join cf: ", nm.c_str(), "\n");
        return 0;
    }
    // k counts the features of one side, which is also how the catalogue counts them for a join.
    if (k != KLMR_DM_NO_FEATS[dmidx]) {
        cfi::Text dmt(dm, dm_len), ft(feats, feats_len);
        KLMR_error_log(err, "Cf: Wrong number of features for distance metric: ");
        KLMR_error_log(err, dmt.c_str());
        KLMR_error_log3(err, " - ", ft.c_str(), "\n");
        return 0;
    }
    KLMR_cmtx *matrix = NULL;
    if (cmtx_len > 0) {
        // The record stores the matrix's position, so the matrix has to exist already.
        matrix = KLMR_cmtx_get(m->cmtxmgr, cmtx, cmtx_len);
        if (matrix == NULL) {
            cfi::Text mt(cmtx, cmtx_len);
            KLMR_error_log3(err, "Cf: Matrix doesn't exist: must be added before cost function",
                            mt.c_str(), "\n");
            return 0;
        }
    }
    // The record check in finalising has the same rule; refusing here reports the cost function by
    // name.
    if (dmidx == XMATRIX && matrix == NULL) {
        KLMR_error_log3(err, "Cf: Distance metric needs a matrix: ", nm.c_str(), "\n");
        return 0;
    }
    /* Feature names: pre features, then post features, at the same
     * metric positions. */
    int32_t fidx[8];
    // nf runs on across both sides while j restarts for each, so a post feature is checked against
    // the same metric position as its pre partner. The token counts were matched above, so fidx
    // receives k or 2 x k values; a metric with more than four features per side would need a
    // larger array.
    int nf = 0;
    for (int side = 0; side < (join ? 2 : 1); side++) {
        const char *text = side ? post : feats;
        int tlen = side ? post_len : feats_len;
        int pos = 0, st, tl, j = 0;
        while (cfi::next_token(text, tlen, &pos, &st, &tl)) {
            // Holds the text from the current token to the end of the list, so a message shows
            // where reading stopped and what follows.
            cfi::Text rest(text + st, tlen - st);
            int f = KLMR_featmgr_fidx(voice, text + st, tl);
            if (f < 0) {
                KLMR_error_log3(err, "Cf: feature not found: ", rest.c_str(), "\n");
                return 0;
            }
            if (KLMR_featmgr_feat_width(voice, f) !=
                KLMR_DM_FEAT_WIDTHS[KLMR_DM_FEAT_IDX[dmidx] + j]) {
                KLMR_error_log3(err, "Cf: feature width mismatch with distance metric: ",
                                rest.c_str(), "\n");
                return 0;
            }
            const KLMR_feat *item = KLMR_feat_feat(voice, f);
            // Features marked in KLMR_FX_BUILD are accepted in joins only.
            if (!join && item != NULL && KLMR_FX_BUILD[item->aidx]) {
                KLMR_error_log3(err, "Cf: Adding build feature to target cost: ", rest.c_str(),
                                "\n");
                return 0;
            }
            fidx[nf++] = f;
            j++;
        }
    }
    /* Room for the entries and parameters. */
    int span = join ? 2 * k : k;
    int np = KLMR_DM_NO_PARAMS[dmidx];
    const KLMR_cf *prev = m->no_cfs > 0 ? &m->cfs[m->no_cfs - 1] : NULL;
    // New entries start where the previous cost function's end, counting both sides if it is a
    // join: a join with feat_idx 6 and two features per side puts the next one at 6 + 2 x 2 = 10.
    int first_feat = prev ? prev->feat_idx + prev->no_feats * (m->no_cfs - 1 >= m->no_tgts ? 2 : 1) : 0;
    int first_param = prev ? prev->param_idx + prev->no_params : 0;
    int need_feats = first_feat + span > m->no_feats + span ? first_feat + span : m->no_feats + span;
    // Finalising raises a parameter count of 0 to 1, so the count can be ahead of first_param.
    // With count 1, first_param 0 and two new parameters, the larger value, 3, is the room needed.
    int need_params = m->no_params + np > first_param + np ? m->no_params + np : first_param + np;
    int32_t *new_feats = NULL, *new_params = NULL;
    // Larger arrays are prepared on the side; the manager keeps its old ones until nothing more
    // can fail.
    if (need_feats > m->feat_capacity &&
        (new_feats = grown(m->feats, m->no_feats, need_feats)) == NULL)
        return 0;
    if (need_params > m->param_capacity &&
        (new_params = grown(m->params, m->no_params, need_params)) == NULL) {
        KLUX_free(new_feats);
        return 0;
    }
    // This is the first change to the manager, so it comes after the allocations. The id must be
    // no_cfs + 1, because everywhere else a name's id minus 1 is taken as its record index.
    int id = KLUX_dict_add_entry(m->names, name, len);
    if (id != m->no_cfs + 1) {
        KLUX_free(new_feats);
        KLUX_free(new_params);
        KLMR_error_log3(err, "Cf: cf array is full: ", nm.c_str(), "\n");
        return 0;
    }
    /* Commit. */
    if (new_feats != NULL) {
        KLUX_free(m->feats);
        m->feats = new_feats;
        m->feat_capacity = need_feats;
    }
    if (new_params != NULL) {
        KLUX_free(m->params);
        m->params = new_params;
        m->param_capacity = need_params;
    }
    KLMR_cf *cf = &m->cfs[m->no_cfs];
    // Clears the precision scales too; they stay 0 until finalising derives them from the first
    // feature.
    memset(cf, 0, sizeof *cf);
    cf->cidx = id - 1;
    cf->dmidx = dmidx;
    cf->no_params = np;
    cf->param_idx = first_param;
    cf->no_feats = k;
    cf->feat_idx = first_feat;
    // Pointer subtraction gives the matrix's index in the manager's array, the form that
    // finalising checks and links from.
    cf->cmtx_idx = matrix ? (int32_t)(matrix - m->cmtxmgr->cmtxs) : -1;
    cf->cmtx = matrix;
    cf->prune = 0;
    for (int e = 0; e < span; e++)
        m->feats[first_feat + e] = fidx[e];
    m->no_feats += span;
    m->no_params += np;
    if (join)
        m->no_joins++;
    else
        m->no_tgts++;
    // In a manager made by KLMR_cfmgr_new the weight at this index is still 0, so evaluation with
    // the manager's own weights skips the new cost function until KLMR_cfmgr_set_weights gives it
    // one.
    m->no_cfs++;
    /* Offsets and metric pointers made by an earlier finalise no longer
     * cover every cost function: the manager needs finalising again. */
    if (m->owns) {
        KLUX_free(m->feat_offsets);
        m->feat_offsets = NULL;
    }
    voice->cfs_finalised = 0;
    return 1;
}

int KLMR_cfmgr_set_params(KLMR_voice *voice, const char *name, int len, const char *text,
                          int text_len)
{
    KLMR_cfmgr *m = building_mgr(voice);
    if (m == NULL)
        return 0;
    KLMR_buf *err = voice->error;
    int i = known_cf(voice, name, len);
    if (i < 0)
        return 0;
    text_len = cfi::text_len(text, text_len);
    const KLMR_cf *cf = &m->cfs[i];
    int np = KLMR_DM_NO_PARAMS[cf->dmidx];
    // An exact count, together with the refusal of unknown and repeated labels below, means that
    // every parameter has received a value once the loop ends.
    if (cfi::count_tokens(text, text_len) != np) {
        cfi::Text t(text, text_len);
        KLMR_error_log(err, "Cf: Wrong number of parameters for distance metric: ");
        KLMR_error_log(err, KLMR_DM_LBL[cf->dmidx]);
        KLMR_error_log3(err, " - ", t.c_str(), "\n");
        return 0;
    }
    // A metric without parameters accepts an empty text and has nothing to store.
    if (np == 0)
        return 1;
    int pidx = KLMR_DM_PARAM_IDX[cf->dmidx];
    // Values are collected here first, so an error in a later token leaves the stored parameters
    // alone. Both arrays hold four, which limits the parameters a metric may have.
    int32_t vals[4] = {0, 0, 0, 0};
    bool given[4] = {false, false, false, false};
    int pos = 0, st, tl;
    while (cfi::next_token(text, text_len, &pos, &st, &tl)) {
        const char *tok = text + st;
        cfi::Text rest(tok, text_len - st);
        const char *eq = (const char *)memchr(tok, '=', (size_t)tl);
        if (eq == NULL) {
            KLMR_error_log3(err, "Cf: Parameter must be label=value: ", rest.c_str(), "\n");
            return 0;
        }
        int llen = (int)(eq - tok);
        int j = -1;
        // Only the typed characters are compared, so a leading part of a label is enough, and the
        // first label in catalogue order that begins with it is chosen. An empty label matches
        // nothing.
        for (int c = 0; llen > 0 && c < np; c++)
            if (strncmp(KLMR_DM_PLBL[pidx + c], tok, (size_t)llen) == 0) {
                j = c;
                break;
            }
        if (j < 0) {
            KLMR_error_log3(err, "Cf: parameter not found in distance metric: ", rest.c_str(),
                            "\n");
            return 0;
        }
        if (given[j]) {
            KLMR_error_log3(err, "Cf: Parameter given twice: ", rest.c_str(), "\n");
            return 0;
        }
        const char *val = eq + 1;
        // What is left after the label and the equals sign: for "abc=12", tl is 6 and llen is 3,
        // which leaves 2.
        int vlen = tl - llen - 1;
        // KLMR_DM_PFEAT names the feature that a parameter belongs to, and that feature's type
        // decides how the value is read. For a join this is an entry on the pre side.
        int f = m->feats[cf->feat_idx + KLMR_DM_PFEAT[pidx + j]];
        const KLMR_feat *item = KLMR_feat_feat(voice, f);
        int type = item != NULL ? KLMR_feat_gettype(item) : KLMR_FX_TYPE_INT;
        int v = 0;
        // A fixed-point value is read with the feature's own precision, a negative precision
        // counting as 0.
        if (type == KLMR_FX_TYPE_FIXED) {
            int nodigit = 1;
            if (vlen > 0)
                KLUX_unpack_noseq(val, vlen, item->precision > 0 ? item->precision : 0, &v,
                                  &nodigit);
        } else if (type == KLMR_FX_TYPE_DICT) {
            // A dictionary feature takes a word and stores its index; an empty value or a feature
            // without a dictionary gives 0.
            v = (vlen > 0 && item->dict != NULL) ? KLUX_dict_lookup_word(item->dict, val, vlen) : 0;
        } else {
            v = vlen > 0 ? KLUX_atoi(val, vlen) : 0;
        }
        vals[j] = v;
        given[j] = true;
    }
    // Reached only when every token was accepted. Finalising derives nothing from parameter
    // values, so its flag stays as it is.
    for (int j = 0; j < np; j++)
        m->params[cf->param_idx + j] = vals[j];
    return 1;
}

// Keeps the configured pair and derives the weight used in evaluation. With weight 2 and scale 4
// the result is 0.5, or 2 / (4 x 1000) = 0.0005 when the first feature is fixed point with
// precision 3, which brings its scaled integers back to real units.
int KLMR_cfmgr_set_weights(KLMR_voice *voice, const char *name, int len, float ext_weight,
                           float scale)
{
    KLMR_cfmgr *m = building_mgr(voice);
    if (m == NULL)
        return 0;
    int i = known_cf(voice, name, len);
    if (i < 0)
        return 0;
    m->ext_weights[i] = ext_weight;
    m->scales[i] = scale;
    float w;
    // Scale 0 switches the cost function off and avoids a division by zero; the configured weight
    // is still kept for reading back.
    if (scale == 0.0f) {
        w = 0.0f;
    } else {
        const KLMR_feat *item = KLMR_feat_feat(voice, m->feats[m->cfs[i].feat_idx]);
        if (item != NULL && KLMR_feat_gettype(item) == KLMR_FX_TYPE_FIXED)
            w = (float)((double)ext_weight / ((double)scale * pow(10.0, item->precision)));
        else
            w = ext_weight / scale;
    }
    m->int_weights[i] = w;
    return 1;
}

int KLMR_cfmgr_set_tij(KLMR_voice *voice, const char *phone, int len, float cost)
{
    KLMR_cfmgr *m = building_mgr(voice);
    if (m == NULL || m->tij == NULL)
        return 0;
    int id = tij_phone(voice, phone, len);
    if (id == 0)
        return 0;
    // Phone ids start at 1 and the array at 0.
    m->tij[id - 1] = cost;
    return 1;
}

// An unknown phone is logged here as well, although nothing is being changed. The 0 returned for
// it looks the same as a cost of 0.
float KLMR_cfmgr_get_tij(KLMR_voice *voice, const char *phone, int len)
{
    KLMR_cfmgr *m = building_mgr(voice);
    if (m == NULL || m->tij == NULL)
        return 0.0f;
    int id = tij_phone(voice, phone, len);
    return id ? m->tij[id - 1] : 0.0f;
}

int KLMR_cfmgr_set_prn(KLMR_voice *voice, const char *name, int len, int flag)
{
    KLMR_cfmgr *m = building_mgr(voice);
    if (m == NULL)
        return 0;
    int i = known_cf(voice, name, len);
    if (i < 0)
        return 0;
    // The flag is kept as given, and any non-zero value turns pruning on. It is read straight from
    // the record, so no new finalising is needed.
    m->cfs[i].prune = flag;
    return 1;
}

int KLMR_cfmgr_get_prn(KLMR_voice *voice, const char *name, int len)
{
    KLMR_cfmgr *m = building_mgr(voice);
    if (m == NULL)
        return 0;
    int i = known_cf(voice, name, len);
    // 0 stands for an unknown name, which is logged, as well as for a flag that is off.
    return i < 0 ? 0 : m->cfs[i].prune;
}

}  // extern "C"
