/* The cost-function manager's part of the voice image: sizes, block
 * descriptors, writing, and the read-only manager built over a stored
 * part.  Every count and index read from an image is checked before the
 * manager is handed out. */
#include <math.h>
#include <string.h>

#include "src/cost/cf.h"
#include "src/cost/cf_internal.h"
#include "toolkit/oswrappers.h"

namespace {

// Converts a cost-function manager to and from one contiguous part of a voice image. The layout is
// six counts, the integer arrays and records, the floats, the names, an optional marker with a
// metric label dictionary, and last the cost matrices. The size, descriptor and writing functions
// and parse must agree on it, so a change to one needs matching changes in the others. parse first
// walks the part to locate its sections, then builds a manager whose arrays point into the image,
// so the image must outlive the manager.
const char MARKER[8] = {'D', 'M', 'L', 'O', 'O', 'K', 'U', 'P'};

/* Stands in for the parameter block of a stored manager without
 * parameters (the search reads at least one value per column). */
int32_t NO_PARAMS[1] = {0};

int pad4(int64_t n) { return (int)((n + 3) & ~(int64_t)3); }

// Six header counts, a feature and an offset per feature entry, the parameters, and eight fields
// per record: 3 features, 2 parameters and 2 functions give 6 + 6 + 2 + 16 = 30.
int ints_count(const KLMR_cfmgr *m)
{
    return 6 + 2 * m->no_feats + m->no_params + 8 * m->no_cfs;
}

int floats_count(const KLMR_cfmgr *m)
{
    return 3 * m->no_cfs + m->no_tij;
}

int name_bytes(const KLMR_cfmgr *m)
{
    int total = 0;
    for (int i = 0; i < m->no_cfs; i++)
        total += (int)strlen(KLUX_dict_lookup_index(m->names, i + 1)) + 1;
    return total;
}

int char_block(const KLMR_cfmgr *m)
{
    return pad4(name_bytes(m) + (m->dmlbls != NULL ? 8 : 0));
}

int32_t rd32(const unsigned char *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

/* Bounds of the part being read: size < 0 means unbounded (trusted). */
struct Reader {
    const unsigned char *base;
    int64_t size;
    bool fits(int64_t pos, int64_t n) const
    {
        return pos >= 0 && n >= 0 && (size < 0 || pos + n <= size);
    }
    /* Length of the NUL-terminated text at pos, -1 when it does not end
     * inside the part. */
    int64_t str_len(int64_t pos) const
    {
        const char *s = (const char *)base + pos;
        if (size < 0)
            return (int64_t)strlen(s);
        if (pos >= size)
            return -1;
        const void *nul = memchr(s, 0, (size_t)(size - pos));
        return nul ? (int64_t)((const char *)nul - s) : -1;
    }
};

bool finite_all(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i]))
            return false;
    return true;
}

KLMR_cfmgr *parse(const void *image, int64_t size)
{
    const unsigned char *p = (const unsigned char *)image;
    // The arrays are later used in place as int32_t and float, so the image must start on a 4-byte
    // boundary.
    if (p == NULL || ((uintptr_t)p & 3u) != 0)
        return NULL;
    Reader r{p, size};
    if (!r.fits(0, 24))
        return NULL;
    int32_t nf = rd32(p), nt = rd32(p + 4), nj = rd32(p + 8), np = rd32(p + 12),
            ne = rd32(p + 16), ntij = rd32(p + 20);
    // Columns are split at no_tgts, so the target and join counts must add up to the total; the
    // sum is taken in 64 bits so that it cannot wrap.
    if (nf < 0 || nt < 0 || nj < 0 || np < 0 || ne < 0 || ntij < 0 || (int64_t)nt + nj != nf)
        return NULL;
    int64_t ints = 6 + 2 * (int64_t)ne + np + 8 * (int64_t)nf;
    int64_t floats = 3 * (int64_t)nf + ntij;
    int64_t pos = 4 * (ints + floats);
    if (pos > INT32_MAX || !r.fits(0, pos))
        return NULL;
    /* Names. */
    int64_t names_at = pos;
    for (int32_t i = 0; i < nf; i++) {
        int64_t len = r.str_len(pos);
        if (len <= 0 || len > KLUX_DICT_MAX_WORD)
            return NULL;
        pos += len + 1;
    }
    // Labels are optional: without the marker, the metric indices in the records are not remapped.
    bool labels = r.fits(pos, 8) && memcmp(p + pos, MARKER, 8) == 0;
    if (labels)
        pos += 8;
    // The writer pads relative to the start of the names, which gives the same place because
    // everything before them is a multiple of 4 bytes long.
    pos = pad4(pos);
    if (!r.fits(0, pos))
        return NULL;
    /* Metric labels: a dictionary image. */
    int64_t labels_at = pos;
    int32_t nlabels = 0;
    if (labels) {
        if (!r.fits(pos, 4))
            return NULL;
        nlabels = rd32(p + pos);
        // A label takes at least two bytes, so a count above the part's size cannot be genuine and
        // is refused before the walk.
        if (nlabels < 0 || (size >= 0 && nlabels > size))
            return NULL;
        pos += 4;
        for (int32_t i = 0; i < nlabels; i++) {
            int64_t len = r.str_len(pos);
            if (len <= 0 || len > KLUX_DICT_MAX_WORD)
                return NULL;
            pos += len + 1;
        }
        pos = pad4(pos);
        if (!r.fits(0, pos) || pos > INT32_MAX)
            return NULL;
    }
    /* Cost matrices. */
    KLMR_cmtxmgr *cm = size < 0 ? KLMR_cmtxmgr_new_const(p + pos)
                                : KLMR_cmtxmgr_new_const_sz(p + pos, (int32_t)(size - pos));
    if (cm == NULL)
        return NULL;

    KLMR_cfmgr *m = (KLMR_cfmgr *)KLUX_malloc(sizeof(KLMR_cfmgr));
    if (m == NULL) {
        KLMR_cmtxmgr_delete(cm);
        return NULL;
    }
    // The arrays set below point into the image and are not the manager's to free. The records are
    // copied out instead, because their metric index may be remapped and a matrix pointer filled
    // in.
    m->owns = 0;
    m->calc = 0;
    m->cmtxmgr = cm;
    m->capacity = nf;
    m->no_cfs = nf;
    m->no_tgts = nt;
    m->no_joins = nj;
    m->no_params = np;
    m->no_feats = ne;
    m->no_tij = ntij;
    m->feat_capacity = ne;
    /* Without stored parameters the placeholder block holds one value,
     * which finalise counts. */
    m->param_capacity = np > 0 ? np : 1;
    int32_t *ip = (int32_t *)(void *)(p + 24);
    m->feats = ip;
    m->feat_offsets = ip + ne;
    m->params = np > 0 ? ip + 2 * ne : NO_PARAMS;
    const unsigned char *recs = p + 4 * (6 + 2 * (int64_t)ne + np);
    float *fp = (float *)(void *)(p + 4 * ints);
    m->int_weights = fp;
    m->ext_weights = fp + nf;
    m->scales = fp + 2 * nf;
    m->tij = ntij > 0 ? fp + 3 * nf : NULL;
    m->cfs = (KLMR_cf *)KLUX_calloc(sizeof(KLMR_cf), (size_t)(nf > 0 ? nf : 1));
    m->names = KLUX_dict_new_empty(nf > 0 ? nf : 1);
    bool ok = m->cfs != NULL && m->names != NULL;
    for (int32_t i = 0; ok && i < nf; i++) {
        KLMR_cf *cf = &m->cfs[i];
        const unsigned char *q = recs + 32 * (int64_t)i;
        cf->cidx = rd32(q);
        cf->dmidx = rd32(q + 4);
        cf->no_params = rd32(q + 8);
        cf->param_idx = rd32(q + 12);
        cf->no_feats = rd32(q + 16);
        cf->feat_idx = rd32(q + 20);
        cf->cmtx_idx = rd32(q + 24);
        cf->prune = rd32(q + 28);
    }
    int64_t np_pos = names_at;
    for (int32_t i = 0; ok && i < nf; i++) {
        const char *s = (const char *)p + np_pos;
        int len = (int)strlen(s);
        // Column i is looked up as entry i + 1 from here on, so each name must land on exactly
        // that index.
        ok = KLUX_dict_add_entry(m->names, s, len) == i + 1;  /* no duplicates */
        np_pos += len + 1;
    }
    if (ok && labels) {
        m->dmlbls = size < 0 ? KLUX_dict_new_const(p + labels_at)
                             : KLUX_dict_new_const_sz(p + labels_at, (int)(size - labels_at));
        ok = m->dmlbls != NULL && m->dmlbls->mode == KLUX_DICT_CONST &&
             KLUX_dict_size(m->dmlbls) == nlabels;
        /* Stored metric indices name the stored labels: map each to the
         * first catalogue label that begins with it. */
        for (int32_t i = 0; ok && i < nf; i++) {
            KLMR_cf *cf = &m->cfs[i];
            if (cf->dmidx < 0 || cf->dmidx >= nlabels) {
                ok = false;
                break;
            }
            const char *lbl = KLUX_dict_lookup_index(m->dmlbls, cf->dmidx + 1);
            // Here dmidx changes from a position in the stored labels to one in the running
            // catalogue, so the two orders may differ. A label that the catalogue lacks fails the
            // load.
            cf->dmidx = _dm_lookup(lbl, (int)strlen(lbl));
            ok = cf->dmidx >= 0;
        }
    }
    // Runs after the remapping, so the record check sees the final dmidx. With no tij values, fp
    // is just a non-null pointer: a count of 0 reads nothing.
    if (ok)
        ok = _cfmgr_records_ok(m) && finite_all(m->int_weights, nf) &&
             finite_all(m->tij != NULL ? m->tij : fp, ntij);
    if (ok) {
        // Matrix indices become pointers once the record check has passed; with a negative index,
        // cmtx keeps its zeroed value.
        for (int32_t i = 0; i < nf; i++)
            if (m->cfs[i].cmtx_idx >= 0)
                m->cfs[i].cmtx = &cm->cmtxs[m->cfs[i].cmtx_idx];
        return m;
    }
    KLMR_cfmgr_delete(m);
    return NULL;
}

}  // namespace

extern "C" {

// Counts descriptor pairs, not integers: the 3 basic pairs fill six slots in KLMR_cfmgr_fill_desc,
// and labels add 2 pairs in four more.
int KLMR_cfmgr_desc_sz(const KLMR_cfmgr *cfmgr)
{
    if (cfmgr == NULL)
        return 0;
    return (cfmgr->dmlbls != NULL ? 5 : 3) + KLMR_cmtxmgr_desc_sz(cfmgr->cmtxmgr);
}

// Each pair is an element count and a type code: 1 goes with integers, 2 with floats and 0 with
// bytes. The order must be that of the written data.
int32_t *KLMR_cfmgr_fill_desc(const KLMR_cfmgr *cfmgr, int32_t *out)
{
    if (cfmgr == NULL || out == NULL)
        return out;
    out[0] = ints_count(cfmgr);
    out[1] = 1;
    out[2] = floats_count(cfmgr);
    out[3] = 2;
    out[4] = char_block(cfmgr);
    out[5] = 0;
    out += 6;
    if (cfmgr->dmlbls != NULL) {
        out[0] = 1;
        out[1] = 1;
        // The dictionary's leading 4-byte label count is described as an integer of its own, so it
        // is taken off the byte count.
        out[2] = KLUX_dict_data_sz(cfmgr->dmlbls) - 4;
        out[3] = 0;
        out += 4;
    }
    return KLMR_cmtxmgr_fill_desc(cfmgr->cmtxmgr, out);
}

int KLMR_cfmgr_data_sz(const KLMR_cfmgr *cfmgr)
{
    if (cfmgr == NULL)
        return 0;
    int sz = 4 * ints_count(cfmgr) + 4 * floats_count(cfmgr) + char_block(cfmgr);
    if (cfmgr->dmlbls != NULL)
        sz += KLUX_dict_data_sz(cfmgr->dmlbls);
    return sz + KLMR_cmtxmgr_data_sz(cfmgr->cmtxmgr);
}

// Needs room for KLMR_cfmgr_data_sz bytes at out and returns the position after the last byte
// written. Absent offsets or tij values are written as zeros, so that the sections keep the
// lengths promised by the header counts.
unsigned char *KLMR_cfmgr_fill_data(const KLMR_cfmgr *cfmgr, void *out)
{
    unsigned char *p = (unsigned char *)out;
    if (cfmgr == NULL || p == NULL)
        return p;
    const KLMR_cfmgr *m = cfmgr;
    int32_t head[6] = {m->no_cfs, m->no_tgts, m->no_joins, m->no_params, m->no_feats, m->no_tij};
    memcpy(p, head, sizeof head);
    p += sizeof head;
    if (m->no_feats > 0) {
        memcpy(p, m->feats, 4 * (size_t)m->no_feats);
        p += 4 * (size_t)m->no_feats;
        if (m->feat_offsets != NULL)
            memcpy(p, m->feat_offsets, 4 * (size_t)m->no_feats);
        else
            memset(p, 0, 4 * (size_t)m->no_feats);
        p += 4 * (size_t)m->no_feats;
    }
    for (int k = 0; k < m->no_params; k++) {
        // The header has already announced no_params values, so those beyond the allocated block
        // are filled with zeros, not dropped.
        int32_t v = (m->params != NULL && k < m->param_capacity) ? m->params[k] : 0;
        memcpy(p, &v, 4);
        p += 4;
    }
    for (int i = 0; i < m->no_cfs; i++) {
        const KLMR_cf *cf = &m->cfs[i];
        int32_t rec[8] = {cf->cidx,     cf->dmidx,    cf->no_params, cf->param_idx,
                          cf->no_feats, cf->feat_idx, cf->cmtx_idx,  cf->prune};
        memcpy(p, rec, sizeof rec);
        p += sizeof rec;
    }
    if (m->no_cfs > 0) {
        memcpy(p, m->int_weights, 4 * (size_t)m->no_cfs);
        p += 4 * (size_t)m->no_cfs;
        memcpy(p, m->ext_weights, 4 * (size_t)m->no_cfs);
        p += 4 * (size_t)m->no_cfs;
        memcpy(p, m->scales, 4 * (size_t)m->no_cfs);
        p += 4 * (size_t)m->no_cfs;
    }
    if (m->no_tij > 0) {
        if (m->tij != NULL)
            memcpy(p, m->tij, 4 * (size_t)m->no_tij);
        else
            memset(p, 0, 4 * (size_t)m->no_tij);
        p += 4 * (size_t)m->no_tij;
    }
    unsigned char *chars = p;
    for (int i = 0; i < m->no_cfs; i++) {
        const char *s = KLUX_dict_lookup_index(m->names, i + 1);
        size_t len = strlen(s) + 1;
        memcpy(p, s, len);
        p += len;
    }
    if (m->dmlbls != NULL) {
        memcpy(p, MARKER, 8);
        p += 8;
    }
    int nb = (int)(p - chars);
    memset(p, 0, (size_t)(pad4(nb) - nb));
    p = chars + pad4(nb);
    if (m->dmlbls != NULL)
        p = KLUX_dict_fill_data(m->dmlbls, p);
    return KLMR_cmtxmgr_fill_data(m->cmtxmgr, p);
}

KLMR_cfmgr *KLMR_cfmgr_new_const(const void *image)
{
    return parse(image, -1);
}

KLMR_cfmgr *KLMR_cfmgr_new_const_sz(const void *image, int32_t size)
{
    // A negative size would switch off the bounds in Reader, so it is refused here.
    if (size < 0)
        return NULL;
    return parse(image, size);
}

}  // extern "C"
