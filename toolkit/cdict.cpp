/* Compact dictionary: a pointer-free dictionary block for files. */
#include "toolkit/cdict.h"

#include <stdio.h>
#include <string.h>

#include "toolkit/KLUX_string.h"
#include "toolkit/misc.h"
#include "toolkit/oswrappers.h"

namespace {

// Packs a hash dictionary into one block: a table from index to text, a table of bucket offsets,
// then the records bucket by bucket. KLUX_cdict_new measures and fills the block, KLUX_cdict_write
// copies it behind a header of six integers, and KLUX_cdict_read rebuilds it from a file. Both
// makers finish with check_block, so the lookups can walk records with few checks of their own.
// Block fields are held little-endian in memory, while header integers use the machine's order.
// Lookup goes from word to index through the hash and from index to word through the first table.
const int kHeaderInts = 6;
const int kHeaderBytes = 4 * kHeaderInts;

/* Bytes needed for v: 1 below 256, 2 below 65536, else 4. */
int32_t width_of(int64_t v) { return v < 256 ? 1 : (v < 65536 ? 2 : 4); }

// get_le and put_le would accept other widths, but width_of produces just these three, so a header
// with another one is refused.
bool valid_width(int32_t w) { return w == 1 || w == 2 || w == 4; }

/* Unsigned little-endian value of w bytes. */
uint32_t get_le(const unsigned char *p, int32_t w)
{
    // Starts at the highest byte, so the result does not depend on the machine's byte order: bytes
    // 34 12 (hex) give 0x12, then 0x1234.
    uint32_t v = 0;
    for (int32_t i = w - 1; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

void put_le(unsigned char *p, uint32_t v, int32_t w)
{
    // Bytes of v above w are dropped silently, so callers must take w from width_of of the largest
    // value to be stored.
    for (int32_t i = 0; i < w; i++) {
        p[i] = (unsigned char)(v & 0xFFu);
        v >>= 8;
    }
}

void reverse(unsigned char *p, int32_t w)
{
    // A width of 1 leaves the loop at once, so callers need no special case for single-byte
    // fields.
    for (int32_t i = 0, j = w - 1; i < j; i++, j--) {
        unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

int32_t load_int32(const unsigned char *p, int swap)
{
    // The copy leaves the source bytes untouched and lets p have any alignment.
    unsigned char b[4];
    memcpy(b, p, 4);
    if (swap)
        reverse(b, 4);
    int32_t v;
    memcpy(&v, b, 4);
    return v;
}

void store_int32(unsigned char *p, int32_t v, int swap)
{
    memcpy(p, &v, 4);
    if (swap)
        reverse(p, 4);
}

int64_t table_bytes(const KLUX_cdict *c)
{
    // Widened before multiplying, because counts read from a file can push the products past 32
    // bits.
    return (int64_t)c->nwords * c->bszlkp + (int64_t)c->nbuckets * c->bszbct;
}

/* Bytes of the data area (after the two tables). */
int64_t data_bytes(const KLUX_cdict *c) { return (int64_t)c->datasz - table_bytes(c); }

/* 0 when the n bytes are equal, else 1 (no stop at a NUL). */
int _strncmp(const unsigned char *a, const char *b, int n) { return memcmp(a, b, (size_t)n) == 0 ? 0 : 1; }

/* Byte-reverses every multi-byte field of the block in place: lookup entries,
 * bucket offsets and, walking the records, each record's index.  The walk
 * stays inside the data area whatever the bytes hold. */
void swap_block(KLUX_cdict *c)
{
    for (int32_t i = 0; i < c->nwords; i++)
        reverse(c->lookup + (int64_t)i * c->bszlkp, c->bszlkp);
    for (int32_t b = 0; b < c->nbuckets; b++)
        reverse(c->buckets + (int64_t)b * c->bszbct, c->bszbct);
    const int64_t size = data_bytes(c);
    int64_t pos = 0;
    // Record lengths and text are single bytes, so this walk finds the same records whether the
    // fields are already reversed or not.
    while (pos < size) {
        int64_t len = c->data[pos];
        if (len == 0) {
            pos += 1; /* a bucket's end */
            continue;
        }
        // Skips the length byte, the text and its zero byte to reach the index field.
        int64_t at = pos + 1 + len + 1;
        if (at + c->bszdat > size)
            return;
        reverse(c->data + at, c->bszdat);
        pos = at + c->bszdat;
    }
}

/* Checks that the block is exactly what the writer produces: buckets laid
 * out in order, each a run of well-formed records ending in a zero byte,
 * every record's index in 1 ... nwords and the lookup entry of that index
 * pointing at the record's text, one record per word. */
bool check_block(const KLUX_cdict *c)
{
    // Expects little-endian fields, so any byte swapping must be done before this runs.
    const int64_t size = data_bytes(c);
    int64_t pos = 0;
    int64_t records = 0;
    for (int32_t b = 0; b < c->nbuckets; b++) {
        // Each offset must equal the running position, which rules out gaps, overlaps and
        // reordered buckets.
        if ((int64_t)get_le(c->buckets + (int64_t)b * c->bszbct, c->bszbct) != pos)
            return false;
        for (;;) {
            if (pos >= size)
                return false;
            int64_t len = c->data[pos];
            if (len == 0) {
                pos += 1;
                break;
            }
            int64_t nul = pos + 1 + len;
            if (nul + 1 + c->bszdat > size || c->data[nul] != 0)
                return false;
            uint32_t idx = get_le(c->data + nul + 1, c->bszdat);
            if (idx < 1 || idx > (uint32_t)c->nwords)
                return false;
            // The lookup entry is the offset of the text, one past the length byte at pos.
            if ((int64_t)get_le(c->lookup + (int64_t)(idx - 1) * c->bszlkp, c->bszlkp) != pos + 1)
                return false;
            records += 1;
            pos = nul + 1 + c->bszdat;
        }
    }
    /* Distinct records point at distinct texts, so records == nwords means
     * every index has exactly one record. */
    return pos == size && records == c->nwords;
}

void set_views(KLUX_cdict *c)
{
    // The three views point into block and own nothing. Block, counts and widths must be set
    // first, and a copied struct needs this call again once its block changes.
    c->lookup = c->block;
    c->buckets = c->block + (int64_t)c->nwords * c->bszlkp;
    c->data = c->buckets + (int64_t)c->nbuckets * c->bszbct;
}

} // namespace

extern "C" {

KLUX_cdict *KLUX_cdict_new(const KLUX_dict *d)
{
    if (d == NULL || d->hash == NULL)
        return NULL;
    const KLUX_hash *t = d->hash;
    const int32_t nwords = t->count;
    const int32_t bszdat = width_of(nwords);

    /* Sizes first, every sum in 64 bits. */
    int64_t area = t->nbuckets;
    // Counts the entries actually chained in the buckets, to be compared with the table's own
    // count before anything is allocated.
    int64_t seen = 0;
    for (int32_t b = 0; b < t->nbuckets; b++) {
        for (const KLUX_hash_entry *e = t->buckets[b]; e != NULL; e = e->next) {
            // A length of 0 would read back as the end of a bucket, and the length must fit its
            // single byte.
            if (e->len < 1 || e->len > KLUX_CDICT_MAX_WORD)
                return NULL;
            // The value becomes a 1-based slot in the lookup table, so this range keeps the later
            // writes inside it.
            if (e->value < 1 || e->value > nwords)
                return NULL;
            // Length byte, text, zero byte and index: "cat" in a one-word dictionary takes 3 + 2 +
            // 1 = 6 bytes. With one bucket the area is 7 bytes and the whole block 9.
            area += e->len + 2 + bszdat;
            seen += 1;
        }
    }
    if (seen != nwords || area > INT32_MAX)
        return NULL;
    // Every offset is below area, so one width serves both tables; an area of 300 bytes needs
    // 2-byte entries.
    const int32_t width = width_of(area);
    const int64_t datasz = area + (int64_t)nwords * width + (int64_t)t->nbuckets * width;
    if (datasz > INT32_MAX - kHeaderBytes)
        return NULL;

    KLUX_cdict *c = (KLUX_cdict *)KLUX_malloc(sizeof(KLUX_cdict));
    if (c == NULL)
        return NULL;
    c->block = (unsigned char *)KLUX_malloc((size_t)datasz);
    if (c->block == NULL) {
        KLUX_free(c);
        return NULL;
    }
    c->nwords = nwords;
    c->bszdat = bszdat;
    c->bszbct = width;
    c->bszlkp = width;
    c->nbuckets = t->nbuckets;
    c->datasz = (int32_t)datasz;
    set_views(c);

    int64_t pos = 0;
    for (int32_t b = 0; b < t->nbuckets; b++) {
        // Must follow the same bucket and chain order as the measuring pass, or the records would
        // not fill the area exactly.
        put_le(c->buckets + (int64_t)b * width, (uint32_t)pos, width);
        for (const KLUX_hash_entry *e = t->buckets[b]; e != NULL; e = e->next) {
            c->data[pos] = (unsigned char)e->len;
            memcpy(c->data + pos + 1, e->name, (size_t)e->len);
            c->data[pos + 1 + e->len] = 0;
            put_le(c->data + pos + 2 + e->len, (uint32_t)e->value, bszdat);
            put_le(c->lookup + (int64_t)(e->value - 1) * width, (uint32_t)(pos + 1), width);
            pos += e->len + 2 + bszdat;
        }
        // An empty bucket is just this zero byte.
        c->data[pos++] = 0;
    }
    /* Duplicate values would leave a lookup entry unset: refuse them. */
    if (!check_block(c)) {
        KLUX_cdict_delete(c);
        return NULL;
    }
    return c;
}

int KLUX_cdict_write_sz(const KLUX_cdict *c)
{
    return c != NULL ? kHeaderBytes + c->datasz : 0;
}

unsigned char *KLUX_cdict_write(const KLUX_cdict *c, void *out, int swap)
{
    // The caller must supply KLUX_cdict_write_sz bytes at out; the result points just past the
    // last byte written.
    if (c == NULL || out == NULL)
        return NULL;
    unsigned char *o = (unsigned char *)out;
    const int32_t head[kHeaderInts] = {c->nwords, c->bszdat, c->bszbct,
                                       c->bszlkp, c->nbuckets, c->datasz};
    for (int i = 0; i < kHeaderInts; i++)
        store_int32(o + 4 * i, head[i], swap);
    memcpy(o + kHeaderBytes, c->block, (size_t)c->datasz);
    if (swap) {
        /* Reverse the fields of the written copy, not of the record. */
        KLUX_cdict copy = *c;
        copy.block = o + kHeaderBytes;
        // The copy keeps native counts and widths, which swap_block needs to walk the output; only
        // its pointers move to the written bytes.
        set_views(&copy);
        swap_block(&copy);
    }
    return o + kHeaderBytes + c->datasz;
}

int KLUX_cdict_read(FILE *file, KLUX_cdict **c, int swap)
{
    // Cleared first, so the caller sees NULL after any failure.
    if (c != NULL)
        *c = NULL;
    if (file == NULL || c == NULL)
        return 0;
    unsigned char head[kHeaderBytes];
    if (fread(head, 1, kHeaderBytes, file) != (size_t)kHeaderBytes)
        return 0;
    KLUX_cdict h;
    memset(&h, 0, sizeof h);
    h.nwords = load_int32(head + 0, swap);
    h.bszdat = load_int32(head + 4, swap);
    h.bszbct = load_int32(head + 8, swap);
    h.bszlkp = load_int32(head + 12, swap);
    h.nbuckets = load_int32(head + 16, swap);
    h.datasz = load_int32(head + 20, swap);
    if (h.nwords < 0 || h.nbuckets < 1 || h.datasz < 0 || h.datasz > INT32_MAX - kHeaderInts)
        return 0;
    if (!valid_width(h.bszdat) || !valid_width(h.bszbct) || !valid_width(h.bszlkp))
        return 0;
    /* Each bucket needs at least its zero byte after the tables. */
    if (table_bytes(&h) + h.nbuckets > (int64_t)h.datasz)
        return 0;
    /* Refuse a size the file cannot hold before allocating it. */
    long here = ftell(file);
    // A stream that cannot seek skips this test, and the short read below catches missing data
    // instead.
    if (here >= 0 && fseek(file, 0, SEEK_END) == 0) {
        long end = ftell(file);
        // The position must return to the start of the block before it is read.
        if (fseek(file, here, SEEK_SET) != 0)
            return 0;
        if (end >= 0 && (int64_t)(end - here) < (int64_t)h.datasz)
            return 0;
    }

    KLUX_cdict *r = (KLUX_cdict *)KLUX_malloc(sizeof(KLUX_cdict));
    if (r == NULL)
        return 0;
    *r = h;
    r->block = (unsigned char *)KLUX_malloc((size_t)h.datasz);
    if (r->block == NULL) {
        KLUX_free(r);
        return 0;
    }
    set_views(r);
    if (fread(r->block, 1, (size_t)h.datasz, file) != (size_t)h.datasz) {
        KLUX_cdict_delete(r);
        return 0;
    }
    // Brings the fields to little-endian order, which check_block and all later lookups rely on.
    if (swap)
        swap_block(r);
    if (!check_block(r)) {
        KLUX_cdict_delete(r);
        return 0;
    }
    *c = r;
    return kHeaderInts + h.datasz;
}

int KLUX_cdict_word(const KLUX_cdict *c, const char *s, int len)
{
    if (c == NULL || s == NULL || len <= 0 || len > KLUX_CDICT_MAX_WORD)
        return 0;
    // The mask keeps the bucket number below nbuckets; with 8 buckets it takes the low three bits
    // of the hash. The builder keeps the bucket order of the source table, so a word is found only
    // if that table filed it under the same number.
    uint32_t b = KLUX_hash_value(s, len) & (uint32_t)(c->nbuckets - 1);
    const int64_t size = data_bytes(c);
    int64_t pos = get_le(c->buckets + (int64_t)b * c->bszbct, c->bszbct);
    while (pos < size && c->data[pos] != 0) {
        int64_t l = c->data[pos];
        int64_t next = pos + 2 + l + c->bszdat;
        if (next > size)
            return 0;
        // Comparing lengths first keeps memcmp within the caller's len bytes, as s need not end in
        // NUL. Indices start at 1, leaving 0 to mean not found.
        if (l == len && _strncmp(c->data + pos + 1, s, len) == 0)
            return (int)get_le(c->data + pos + 2 + l, c->bszdat);
        pos = next;
    }
    return 0;
}

const char *KLUX_cdict_idx(const KLUX_cdict *c, int i)
{
    if (c == NULL || i < 1 || i > c->nwords)
        return KLUX_EMPTY_STRING;
    // The returned text lies inside the block, ends at the record's zero byte and stays valid
    // until the dictionary is deleted.
    uint32_t off = get_le(c->lookup + (int64_t)(i - 1) * c->bszlkp, c->bszlkp);
    if ((int64_t)off >= data_bytes(c))
        return KLUX_EMPTY_STRING;
    return (const char *)(c->data + off);
}

int KLUX_cdict_sz(const KLUX_cdict *c)
{
    return c != NULL ? c->nwords : 0;
}

void KLUX_cdict_delete(KLUX_cdict *c)
{
    if (c == NULL)
        return;
    // The table and data views lie inside this one allocation, so they are not freed separately.
    KLUX_free(c->block);
    KLUX_free(c);
}

int KLUXPy_cdict_write(const KLUX_cdict *c, struct KLUX_fixedbuf *dest)
{
    // Calling with no destination asks for the size needed; a second call with a large enough
    // buffer writes and returns 0.
    if (dest == NULL)
        return KLUX_cdict_write_sz(c);
    if (c == NULL || dest->data == NULL || dest->len < KLUX_cdict_write_sz(c))
        return -1;
    KLUX_cdict_write(c, dest->data, 0);
    return 0;
}

KLUX_cdict *KLUXPy_cdict_load(const char *path)
{
    if (path == NULL)
        return NULL;
    FILE *f = fopen(path, "rb");
    if (f == NULL)
        return NULL;
    KLUX_cdict *c = NULL;
    // The result is not tested because c stays NULL on failure. On success the caller owns the
    // dictionary.
    KLUX_cdict_read(f, &c, 0);
    fclose(f);
    return c;
}

int TEMP_cdict_print(const KLUX_cdict *c)
{
    if (c == NULL)
        return 0;
    printf("size: %d bctsz: %d datasz: %d\n", c->nwords, c->nbuckets, c->datasz);
    printf("bszlkp: %d bszbct: %d bszdat: %d\n", c->bszlkp, c->bszbct, c->bszdat);
    printf("LOOKUP\n");
    for (int32_t i = 1; i <= c->nwords; i++)
        printf("%s %d\n", KLUX_cdict_idx(c, i), i);
    printf("BUCKET OFFSETS\n");
    for (int32_t b = 0; b < c->nbuckets; b++)
        printf("%d %d\n", b + 1, (int)get_le(c->buckets + (int64_t)b * c->bszbct, c->bszbct));
    printf("BUCKET CONTENTS\n");
    const int64_t size = data_bytes(c);
    for (int32_t b = 0; b < c->nbuckets; b++) {
        printf("BUCKET %d", b);
        int64_t pos = get_le(c->buckets + (int64_t)b * c->bszbct, c->bszbct);
        // Follows the same record steps and bounds test as KLUX_cdict_word, so the listing shows
        // what a lookup would visit, in order.
        while (pos < size && c->data[pos] != 0) {
            int64_t l = c->data[pos];
            int64_t next = pos + 2 + l + c->bszdat;
            if (next > size)
                break;
            printf(" %s:%d", (const char *)(c->data + pos + 1),
                   (int)get_le(c->data + pos + 2 + l, c->bszdat));
            pos = next;
        }
        printf("\n");
    }
    return c->nwords;
}

} // extern "C"
