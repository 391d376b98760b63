/* Cost matrices: declaration, filling, lookup and the image section. */
#include "src/cost/cmtx.h"

#include <string.h>

#include "src/cost/cf.h"
#include "src/cost/cf_internal.h"
#include "src/utt/error.h"
#include "toolkit/oswrappers.h"

namespace {

// Adding 3 and clearing the low two bits rounds up to a multiple of 4: 5 gives 8, while 8 stays 8.
int pad4(int n) { return (n + 3) & ~3; }

/* Position of the pair (i, j), i != j, in a layer's triangle. */
inline int32_t tri_pos(int i, int j)
{
    // Ordering the pair makes the position symmetric: (3, 1) and (1, 3) both become lo 1, hi 3 and
    // give 1 + 3 * 2 / 2 = 4. Row hi starts after the hi * (hi - 1) / 2 cells of the shorter rows
    // before it.
    int lo = i < j ? i : j, hi = i < j ? j : i;
    return (int32_t)(lo + (int64_t)hi * (hi - 1) / 2);
}

KLMR_cmtxmgr *voice_cmtxmgr(KLMR_voice *voice)
{
    if (voice == NULL || voice->cfmgr == NULL)
        return NULL;
    return voice->cfmgr->cmtxmgr;
}

/* The voice's matrix manager for a building call; logs when there is none. */
KLMR_cmtxmgr *building_cmtxmgr(KLMR_voice *voice)
{
    // The voice must not be NULL here, because the message below goes through its error buffer;
    // both callers test it first.
    KLMR_cmtxmgr *m = voice_cmtxmgr(voice);
    if (m == NULL)
        KLMR_error_log(voice->error, "Cf: Matrixs not set up\n");
    return m;
}

// Unpadded size of the name block, each name with its NUL. Dictionary indexes start at 1, so
// matrix i has entry i + 1.
int name_bytes(const KLMR_cmtxmgr *m)
{
    int total = 0;
    for (int i = 0; i < m->count; i++)
        total += (int)strlen(KLUX_dict_lookup_index(m->names, i + 1)) + 1;
    return total;
}

int data_bytes(const KLMR_cmtxmgr *m)
{
    int total = 0;
    for (int i = 0; i < m->count; i++)
        total += m->cmtxs[i].nx * m->cmtxs[i].tsz;
    return total;
}

/* True when an n x n matrix of nx layers holds more than the cell limit.
 * n * n is compared first: with it at most the limit, the product with
 * any int32 nx stays far inside int64. */
bool too_many_cells(int32_t n, int32_t nx)
{
    // The limit counts the full square, not the stored triangle: n = 1000 passes with 5 layers
    // (5000000) and fails with 6.
    int64_t square = (int64_t)n * n;
    return square > KLMR_CMTX_MAX_CELLS || square * nx > KLMR_CMTX_MAX_CELLS;
}

int32_t rd32(const unsigned char *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

/* Reads the section at image (bounded by size unless size < 0) into a new
 * manager (build != 0) or only measures it.  Returns the section size, or
 * -1 when it is broken or does not fit. */
int32_t parse(const void *image, int64_t size, KLMR_cmtxmgr **out)
{
    // Clearing the result first means every failure return leaves NULL, which is what the two
    // new_const functions hand on, since they ignore the returned size.
    if (out)
        *out = NULL;
    const unsigned char *p = (const unsigned char *)image;
    if (p == NULL || ((uintptr_t)p & 3u) != 0)
        return -1;
    bool bounded = size >= 0;
    if (bounded && size < 4)
        return -1;
    int32_t count = rd32(p);
    // A matrix needs at least 8 bytes of dimensions and a NUL, so a count that cannot fit in size
    // is refused before it drives an allocation.
    if (count < 0 || (bounded && (int64_t)count * 9 > size))
        return -1;
    int64_t pos = 4;
    /* Names. */
    const char **names = NULL;
    if (count > 0) {
        names = (const char **)KLUX_calloc(sizeof(char *), (size_t)count);
        if (names == NULL)
            return -1;
    }
    for (int32_t i = 0; i < count; i++) {
        const char *s = (const char *)p + pos;
        size_t len;
        if (bounded) {
            // The remaining length cannot be negative: size is at least 4 and each earlier NUL was
            // found inside it.
            const void *nul = memchr(s, 0, (size_t)(size - pos));
            if (nul == NULL) {
                KLUX_free(names);
                return -1;
            }
            len = (size_t)((const char *)nul - s);
        } else {
            len = strlen(s);
        }
        if (len == 0 || len > KLUX_DICT_MAX_WORD) {
            KLUX_free(names);
            return -1;
        }
        // The array only borrows pointers into the image; it keeps the names until the whole
        // layout has been checked and the dictionary can be filled.
        names[i] = s;
        pos += (int64_t)len + 1;
    }
    // Padding is counted from the start of the image, while the writer counts from the first name.
    // Both agree because the count word before the names is 4 bytes.
    pos = (pos + 3) & ~(int64_t)3;
    if (bounded && pos + 8 * (int64_t)count > size) {
        KLUX_free(names);
        return -1;
    }
    const unsigned char *dims = p + pos;
    pos += 8 * (int64_t)count;
    int64_t data_start = pos;
    int64_t total = 0;
    for (int32_t i = 0; i < count; i++) {
        int32_t n = rd32(dims + 8 * i), nx = rd32(dims + 8 * i + 4);
        // A matrix with n = 1 is valid and has an empty triangle, so it adds no data bytes.
        if (n <= 0 || nx <= 0 || too_many_cells(n, nx)) {
            KLUX_free(names);
            return -1;
        }
        total += (int64_t)nx * ((int64_t)n * (n - 1) / 2);
    }
    pos = (data_start + total + 3) & ~(int64_t)3;
    // The size is returned as int32, so a larger section is refused even when no bound was given.
    if ((bounded && pos > size) || pos > INT32_MAX) {
        KLUX_free(names);
        return -1;
    }
    if (out == NULL) {
        KLUX_free(names);
        return (int32_t)pos;
    }
    KLMR_cmtxmgr *m = (KLMR_cmtxmgr *)KLUX_malloc(sizeof(KLMR_cmtxmgr));
    if (m != NULL) {
        // The matrix bytes stay in the image, so deleting this manager must not free them.
        m->owns = 0;
        m->capacity = count;
        m->names = KLUX_dict_new_empty(count > 0 ? count : 1);
        m->cmtxs = (KLMR_cmtx *)KLUX_calloc(sizeof(KLMR_cmtx), (size_t)(count > 0 ? count : 1));
    }
    if (m == NULL || m->names == NULL || m->cmtxs == NULL) {
        KLMR_cmtxmgr_delete(m);
        KLUX_free(names);
        return -1;
    }
    int64_t off = data_start;
    for (int32_t i = 0; i < count; i++) {
        int id = KLUX_dict_add_entry(m->names, names[i], (int)strlen(names[i]));
        // Records are found by dictionary id minus one, so entry i has to receive id i + 1.
        if (id != i + 1) {  /* a duplicate name */
            KLMR_cmtxmgr_delete(m);
            KLUX_free(names);
            return -1;
        }
        KLMR_cmtx *c = &m->cmtxs[i];
        c->n = rd32(dims + 8 * i);
        c->nx = rd32(dims + 8 * i + 4);
        c->tsz = (int32_t)((int64_t)c->n * (c->n - 1) / 2);
        // The data of successive matrices is not padded: one with n = 3 and nx = 2 takes 6 bytes,
        // and the next begins right after it.
        c->data = (uint8_t *)(p + off);
        off += (int64_t)c->nx * c->tsz;
        m->count = i + 1;
    }
    KLUX_free(names);
    *out = m;
    return (int32_t)pos;
}

}  // namespace

extern "C" {

KLMR_cmtxmgr *KLMR_cmtxmgr_new(int capacity)
{
    if (capacity < 0)
        capacity = 0;
    KLMR_cmtxmgr *m = (KLMR_cmtxmgr *)KLUX_malloc(sizeof(KLMR_cmtxmgr));
    if (m == NULL)
        return NULL;
    m->owns = 1;
    m->capacity = capacity;
    // At least one entry is requested to avoid a zero-sized allocation; adding still compares with
    // capacity, so a manager of capacity 0 accepts no matrix.
    m->names = KLUX_dict_new_empty(capacity > 0 ? capacity : 1);
    m->cmtxs = (KLMR_cmtx *)KLUX_calloc(sizeof(KLMR_cmtx), (size_t)(capacity > 0 ? capacity : 1));
    if (m->names == NULL || m->cmtxs == NULL) {
        KLMR_cmtxmgr_delete(m);
        return NULL;
    }
    return m;
}

int KLMR_cmtxmgr_add_cmtx(KLMR_voice *voice, const char *name, int len, int nx, int n)
{
    if (voice == NULL)
        return 0;
    KLMR_buf *err = voice->error;
    KLMR_cmtxmgr *m = building_cmtxmgr(voice);
    if (m == NULL)
        return 0;
    len = cfi::text_len(name, len);
    // This copy is cut to 511 bytes for messages; the dictionary calls below use the full name and
    // its length.
    cfi::Text nm(name, len);
    if (n <= 0 || nx <= 0) {
        KLMR_error_log(err, "Cf: Matrix can't have negative dimensions\n");
        return 0;
    }
    if (too_many_cells(n, nx)) {
        KLMR_error_log3(err, "Cf: Matrix: ", nm.buf, " is too large\n");
        return 0;
    }
    if (len > 0 && KLUX_dict_lookup_word(m->names, name, len) != 0) {
        KLMR_error_log3(err, "Cf: Matrix: ", nm.buf, " already added\n");
        return 0;
    }
    if (m->count >= m->capacity) {
        KLMR_error_log3(err, "Cf: Matrix: can't add ", nm.buf, " matrix manager is full\n");
        return 0;
    }
    int32_t tsz = (int32_t)((int64_t)n * (n - 1) / 2);
    // The data is allocated before the name is entered, so running out of memory here leaves no
    // name without a record. The extra byte keeps the request non-zero for n = 1.
    uint8_t *data = (uint8_t *)KLUX_calloc(1, (size_t)nx * (size_t)tsz + 1);
    if (data == NULL) {
        KLMR_error_log3(err, "Cf: Matrix: can't add ", nm.buf, "\n");
        return 0;
    }
    int id = len > 0 ? KLUX_dict_add_entry(m->names, name, len) : 0;
    // The new id must point at the next free record, because KLMR_cmtx_get turns an id straight
    // into an array index.
    if (id != m->count + 1) {  /* empty name or no memory */
        KLUX_free(data);
        KLMR_error_log3(err, "Cf: Matrix: can't add ", nm.buf, "\n");
        return 0;
    }
    KLMR_cmtx *c = &m->cmtxs[m->count];
    c->nx = nx;
    c->n = n;
    c->tsz = tsz;
    c->data = data;
    m->count++;
    return 1;
}

int KLMR_cmtxmgr_set_cost(KLMR_voice *voice, const char *name, int len, int x, int i, int j,
                          float cost)
{
    if (voice == NULL)
        return 0;
    KLMR_buf *err = voice->error;
    KLMR_cmtxmgr *m = building_cmtxmgr(voice);
    if (m == NULL)
        return 0;
    len = cfi::text_len(name, len);
    KLMR_cmtx *c = KLMR_cmtx_get(m, name, len);
    if (c == NULL) {
        cfi::Text nm(name, len);
        KLMR_error_log3(err, "Cf: Matrix: ", nm.buf, " doesn't exist\n");
        return 0;
    }
    if (x < 0 || x >= c->nx) {
        KLMR_error_log(err, "Cf: Matrix too small for x value\n");
        return 0;
    }
    if (i < 0 || j < 0 || i >= c->n || j >= c->n) {
        KLMR_error_log(err, "Cf: Matrix too small for c1/c2 value\n");
        return 0;
    }
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(cost >= 0.0f && cost <= 1.0f)) {
        KLMR_error_log(err, "Cf: Matrix cost value must be between 0-1\n");
        return 0;
    }
    // The diagonal has no cell of its own: tri_pos(1, 1) would give 1, the cell of the pair (0,
    // 2), and overwrite its cost.
    if (i == j)
        return 0;
    // The fraction is dropped, not rounded: 0.999 is stored as 99.
    int v = (int)(cost * 100.0f);
    if (v > 100)
        v = 100;
    // With n = 4 a layer has 6 cells, so layer 2 and pair (1, 3) reach byte 2 * 6 + 4 = 16.
    c->data[(int64_t)x * c->tsz + tri_pos(i, j)] = (uint8_t)v;
    return 1;
}

KLMR_cmtx *KLMR_cmtx_get(const KLMR_cmtxmgr *manager, const char *name, int len)
{
    if (manager == NULL || manager->names == NULL || name == NULL)
        return NULL;
    len = cfi::text_len(name, len);
    int id = KLUX_dict_lookup_word(manager->names, name, len);
    if (id < 1 || id > manager->count)
        return NULL;
    // The result points into the manager's own array and is valid only as long as the manager.
    return &manager->cmtxs[id - 1];
}

float KLMR_cmtx_cost(const KLMR_cmtx *matrix, int x, int i, int j)
{
    // This test must come before tri_pos, which for equal symbols yields another pair's cell.
    if (i == j)
        return 0.0f;
    return (float)matrix->data[x * matrix->tsz + tri_pos(i, j)] / 100.0f;
}

float KLMR_cmtx_cost_check(const KLMR_cmtx *matrix, int x, int i, int j)
{
    // Stored bytes are unsigned, so -1 cannot be mistaken for a real cost.
    if (matrix == NULL || x < 0 || i < 0 || j < 0 || x >= matrix->nx || i >= matrix->n ||
        j >= matrix->n)
        return -1.0f;
    if (i == j)
        return 0.0f;
    return (float)matrix->data[(int64_t)x * matrix->tsz + tri_pos(i, j)] / 100.0f;
}

int KLMR_cmtxmgr_desc_sz(const KLMR_cmtxmgr *) { return 4; }

int32_t *KLMR_cmtxmgr_fill_desc(const KLMR_cmtxmgr *manager, int32_t *out)
{
    if (out == NULL)
        return NULL;
    int count = manager ? manager->count : 0;
    // Four pairs describe the count, names, dimensions and data in the order they are written: a
    // length, then 1 for int32 parts or 0 for byte parts.
    out[0] = 1;
    out[1] = 1;
    out[2] = manager ? pad4(name_bytes(manager)) : 0;
    out[3] = 0;
    out[4] = 2 * count;
    out[5] = 1;
    out[6] = manager ? pad4(data_bytes(manager)) : 0;
    out[7] = 0;
    return out + 8;
}

int KLMR_cmtxmgr_data_sz(const KLMR_cmtxmgr *manager)
{
    if (manager == NULL)
        return 4;
    // Must equal what KLMR_cmtxmgr_fill_data writes. One matrix "ab" with n = 3 and nx = 2 takes 4
    // + 4 + 8 + 8 = 24 bytes.
    return 4 + pad4(name_bytes(manager)) + 8 * manager->count + pad4(data_bytes(manager));
}

unsigned char *KLMR_cmtxmgr_fill_data(const KLMR_cmtxmgr *manager, void *out)
{
    unsigned char *p = (unsigned char *)out;
    if (p == NULL)
        return NULL;
    int32_t count = manager ? manager->count : 0;
    memcpy(p, &count, 4);
    p += 4;
    if (count == 0)
        return p;
    unsigned char *start = p;
    for (int i = 0; i < count; i++) {
        const char *s = KLUX_dict_lookup_index(manager->names, i + 1);
        size_t len = strlen(s) + 1;
        memcpy(p, s, len);
        p += len;
    }
    int nb = (int)(p - start);
    // The padding is zeroed explicitly, so old buffer contents do not reach the image.
    memset(p, 0, (size_t)(pad4(nb) - nb));
    p = start + pad4(nb);
    for (int i = 0; i < count; i++) {
        // The section holds n before nx, the reverse of the struct, so the record cannot be copied
        // as a block.
        memcpy(p, &manager->cmtxs[i].n, 4);
        memcpy(p + 4, &manager->cmtxs[i].nx, 4);
        p += 8;
    }
    start = p;
    for (int i = 0; i < count; i++) {
        size_t len = (size_t)manager->cmtxs[i].nx * (size_t)manager->cmtxs[i].tsz;
        if (len > 0)
            memcpy(p, manager->cmtxs[i].data, len);
        p += len;
    }
    nb = (int)(p - start);
    memset(p, 0, (size_t)(pad4(nb) - nb));
    return start + pad4(nb);
}

KLMR_cmtxmgr *KLMR_cmtxmgr_new_const(const void *image)
{
    KLMR_cmtxmgr *m = NULL;
    parse(image, -1, &m);
    return m;
}

KLMR_cmtxmgr *KLMR_cmtxmgr_new_const_sz(const void *image, int32_t size)
{
    KLMR_cmtxmgr *m = NULL;
    // A negative size has to be refused here, because parse takes it to mean that there is no
    // bound.
    if (size < 0)
        return NULL;
    parse(image, size, &m);
    return m;
}

void KLMR_cmtxmgr_delete(KLMR_cmtxmgr *manager)
{
    if (manager == NULL)
        return;
    KLUX_dict_delete(manager->names);
    if (manager->cmtxs != NULL) {
        // Only a built manager owns its matrix bytes; otherwise these pointers lie inside the
        // image.
        if (manager->owns)
            for (int i = 0; i < manager->count; i++)
                KLUX_free(manager->cmtxs[i].data);
        KLUX_free(manager->cmtxs);
    }
    KLUX_free(manager);
}

}  // extern "C"
