/* Dictionary: word <-> 1-based index, dynamic or over a dictionary image. */
#include "toolkit/dict.h"

#include <limits.h>
#include <string.h>

#include "toolkit/KLUX_string.h"
#include "toolkit/cdict.h"
#include "toolkit/oswrappers.h"

namespace {

/* Words added to a full dynamic dictionary grow its words array by this. */
const int32_t kWordsStep = 100;

/* Largest total for which the image size 4 + round4(total) fits an int32. */
const int64_t kMaxTotal = (int64_t)INT32_MAX - 7;

int64_t round4(int64_t v) { return (v + 3) & ~(int64_t)3; }

/* index * loc (index when loc is 0); 0 when the product leaves the int range. */
int to_id(const KLUX_dict *d, int64_t index)
{
    int64_t id = d->loc != 0 ? index * (int64_t)d->loc : index;
    if (id < INT_MIN || id > INT_MAX)
        return 0;
    return (int)id;
}

/* The index that id i names (i * loc, or i when loc is 0). */
int64_t to_index(const KLUX_dict *d, int i)
{
    return d->loc != 0 ? (int64_t)i * (int64_t)d->loc : (int64_t)i;
}

void store_int32(unsigned char *out, int32_t v) { memcpy(out, &v, 4); }

/* A new, empty dictionary record in mode with room for n words: a hash table
 * for n words (dynamic: the table owns copies of its words), a words array
 * of max(n, 1) slots and, with_entries, as many hash entries.  NULL when
 * memory runs out. */
KLUX_dict *new_record(int32_t n, int mode, bool with_entries)
{
    KLUX_dict *d = (KLUX_dict *)KLUX_malloc(sizeof(KLUX_dict));
    if (d == NULL)
        return NULL;
    size_t slots = n > 0 ? (size_t)n : 1;
    d->hash = KLUX_hash_new(n, mode == KLUX_DICT_DYNAMIC ? 1 : 0);
    if (d->hash != NULL)
        d->words = (const char **)KLUX_calloc(sizeof(const char *), slots);
    if (with_entries && d->words != NULL)
        d->entries = (KLUX_hash_entry *)KLUX_calloc(sizeof(KLUX_hash_entry), slots);
    if (d->hash == NULL || d->words == NULL || (with_entries && d->entries == NULL)) {
        KLUX_hash_delete(d->hash);
        KLUX_free(d->words);
        KLUX_free(d->entries);
        KLUX_free(d);
        return NULL;
    }
    d->mode = mode;
    d->loc = 0;
    d->capacity = n;
    d->count = 0;
    d->image_words = NULL;
    d->total = 0;
    d->compact = NULL; /* entries stays NULL without with_entries: KLUX_malloc zero-fills */
    return d;
}

/* Builds a const dictionary over image.  limit < 0: the image is trusted to
 * hold its words; otherwise nothing at or past image + limit is read. */
KLUX_dict *build_const(const void *image, int64_t limit)
{
    if (image == NULL || (limit >= 0 && limit < 4))
        return NULL;
    const char *base = (const char *)image;
    int32_t n;
    memcpy(&n, base, 4);

    bool invalid = false;
    int32_t want = n;
    if (want < 0) {
        /* A negative count is corrupt: an empty, invalid dictionary. */
        want = 0;
        invalid = true;
    }
    if (limit >= 0 && (int64_t)want > limit - 4) {
        /* Every word takes at least its NUL byte: the count cannot fit. */
        want = (int32_t)(limit - 4);
        invalid = true;
    }

    KLUX_dict *d = new_record(want, KLUX_DICT_CONST, true);
    if (d == NULL)
        return NULL;
    d->image_words = base + 4;

    const char *p = base + 4;
    for (int32_t i = 0; i < want; i++) {
        /* Measure the word with a bound before anything uses it: at most
         * 5000 bytes plus the NUL, and never past the data present. */
        size_t span = KLUX_DICT_MAX_WORD + 1;
        if (limit >= 0) {
            int64_t left = limit - (int64_t)(p - base);
            if ((int64_t)span > left)
                span = (size_t)left;
        }
        const char *nul = span > 0 ? (const char *)memchr(p, 0, span) : NULL;
        if (nul == NULL) {
            /* A word over 5000 bytes, or one cut off by the end of the data. */
            invalid = true;
            break;
        }
        int32_t len = (int32_t)(nul - p);
        if ((int64_t)d->total + len + 1 > kMaxTotal) {
            invalid = true;
            break;
        }
        KLUX_hash_entry *e = &d->entries[i];
        e->next = NULL;
        e->name = p;
        e->len = len;
        e->value = i + 1;
        if (!KLUX_hash_insert_uniq_const(d->hash, e)) {
            /* The same word twice: the image is malformed. */
            invalid = true;
            break;
        }
        d->words[i] = p;
        d->count += 1;
        d->total += len + 1;
        p = nul + 1;
    }
    if (!invalid && limit >= 0 && 4 + round4(d->total) > limit)
        invalid = true; /* the padding after the words is missing */
    if (invalid)
        d->mode = KLUX_DICT_INVALID;
    return d;
}

} // namespace

extern "C" {

KLUX_dict *KLUX_dict_new_empty(int n)
{
    if (n <= 0)
        n = kWordsStep;
    return new_record(n, KLUX_DICT_DYNAMIC, false);
}

int KLUX_dict_add_entry(KLUX_dict *d, const char *s, int len)
{
    if (d == NULL || d->mode != KLUX_DICT_DYNAMIC || d->hash == NULL || s == NULL || len < 1)
        return 0;
    const KLUX_hash_entry *old = KLUX_hash_match(d->hash, s, len);
    if (old != NULL)
        return to_id(d, old->value);
    if (d->count == INT32_MAX || (int64_t)d->total + len + 1 > kMaxTotal)
        return 0;
    if (d->count + 1 > d->capacity) {
        if (d->capacity > INT32_MAX - kWordsStep)
            return 0;
        int32_t cap = d->capacity + kWordsStep;
        const char **words = (const char **)KLUX_calloc(sizeof(const char *), (size_t)cap);
        if (words == NULL)
            return 0;
        if (d->count > 0)
            memcpy(words, d->words, sizeof(const char *) * (size_t)d->count);
        KLUX_free(d->words);
        d->words = words;
        d->capacity = cap;
    }
    const char *copy = KLUX_hash_insert_uniq(d->hash, s, len, d->count + 1);
    if (copy == NULL)
        return 0;
    d->words[d->count] = copy;
    d->count += 1;
    d->total += len + 1;
    return to_id(d, d->count);
}

int KLUX_dict_lookup_word(const KLUX_dict *d, const char *s, int len)
{
    if (d == NULL || s == NULL)
        return 0;
    if (d->compact != NULL)
        return to_id(d, KLUX_cdict_word(d->compact, s, len));
    const KLUX_hash_entry *e = KLUX_hash_match(d->hash, s, len);
    return e != NULL ? to_id(d, e->value) : 0;
}

const char *KLUX_dict_lookup_index(const KLUX_dict *d, int i)
{
    if (d == NULL)
        return KLUX_EMPTY_STRING;
    if (d->compact != NULL)
        return KLUX_cdict_idx(d->compact, i);
    int64_t b = to_index(d, i);
    if (b < 1 || b > d->count || d->words == NULL)
        return KLUX_EMPTY_STRING;
    return d->words[b - 1];
}

int KLUX_dict_size(const KLUX_dict *d)
{
    if (d == NULL)
        return 0;
    if (d->compact != NULL)
        return KLUX_cdict_sz(d->compact);
    return d->count;
}

int KLUX_dict_set_loc(KLUX_dict *d, int loc)
{
    if (d != NULL)
        d->loc = loc;
    return 1;
}

int KLUX_dict_delete(KLUX_dict *d)
{
    if (d == NULL)
        return 1;
    if (d->compact != NULL) {
        KLUX_cdict_delete(d->compact);
        KLUX_free(d);
        return 1;
    }
    /* A dynamic hash frees its key copies (the words); a const one links
     * entries that live in the entries array. */
    KLUX_hash_delete(d->hash);
    KLUX_free(d->words);
    KLUX_free(d->entries);
    KLUX_free(d);
    return 1;
}

int KLUX_dict_write_sz(const KLUX_dict *d)
{
    KLUX_cdict *c = KLUX_cdict_new(d);
    if (c == NULL)
        return 0;
    int sz = KLUX_cdict_write_sz(c);
    KLUX_cdict_delete(c);
    return sz;
}

unsigned char *KLUX_dict_write(const KLUX_dict *d, void *out, int swap)
{
    if (out == NULL)
        return NULL;
    KLUX_cdict *c = KLUX_cdict_new(d);
    if (c == NULL)
        return NULL;
    unsigned char *end = KLUX_cdict_write(c, out, swap);
    KLUX_cdict_delete(c);
    return end;
}

int KLUX_dict_read(FILE *file, KLUX_dict **d, int swap)
{
    if (d != NULL)
        *d = NULL;
    if (file == NULL || d == NULL)
        return 0;
    KLUX_cdict *c = NULL;
    int n = KLUX_cdict_read(file, &c, swap);
    if (n == 0 || c == NULL)
        return 0;
    KLUX_dict *r = (KLUX_dict *)KLUX_malloc(sizeof(KLUX_dict));
    if (r == NULL) {
        KLUX_cdict_delete(c);
        return 0;
    }
    r->mode = KLUX_DICT_CONST;
    r->count = c->nwords;
    r->compact = c;
    /* The words' total keeps data_sz and fill_data meaningful. */
    int64_t total = 0;
    for (int32_t i = 1; i <= c->nwords; i++)
        total += (int64_t)strlen(KLUX_cdict_idx(c, i)) + 1;
    r->total = total > kMaxTotal ? (int32_t)kMaxTotal : (int32_t)total;
    *d = r;
    return n;
}

int KLUX_dict_desc_sz(const KLUX_dict *d)
{
    (void)d;
    return 2;
}

int32_t *KLUX_dict_fill_desc(const KLUX_dict *d, int32_t *out)
{
    if (out == NULL)
        return NULL;
    int32_t total = d != NULL ? d->total : 0;
    out[0] = 1;
    out[1] = 1;
    out[2] = (int32_t)round4(total);
    out[3] = 0;
    return out + 4;
}

int KLUX_dict_data_sz(const KLUX_dict *d)
{
    int32_t total = d != NULL ? d->total : 0;
    return (int)(4 + round4(total));
}

unsigned char *KLUX_dict_fill_data(const KLUX_dict *d, void *out)
{
    if (out == NULL)
        return NULL;
    unsigned char *o = (unsigned char *)out;
    const int64_t size = KLUX_dict_data_sz(d);
    int32_t n = KLUX_dict_size(d);
    store_int32(o, n);
    int64_t pos = 4;
    for (int32_t i = 1; i <= n; i++) {
        /* Index i itself, whatever the sign: the image stores plain order. */
        const char *w;
        if (d->compact != NULL)
            w = KLUX_cdict_idx(d->compact, i);
        else
            w = d->words[i - 1];
        int64_t len = (int64_t)strlen(w);
        if (pos + len + 1 > size)
            break; /* cannot happen while total is consistent */
        memcpy(o + pos, w, (size_t)len);
        o[pos + len] = 0;
        pos += len + 1;
    }
    memset(o + pos, 0, (size_t)(size - pos));
    return o + size;
}

KLUX_dict *KLUX_dict_new_const(const void *image)
{
    return build_const(image, -1);
}

KLUX_dict *KLUX_dict_new_const_sz(const void *image, int size)
{
    if (size < 4)
        return NULL;
    return build_const(image, size);
}

} // extern "C"
