/* Chained hash table keyed by byte strings. */
#include "toolkit/hash.h"

#include <string.h>

#include "toolkit/oswrappers.h"

namespace {

/* Smallest power of two >= n, at least 2; 0 when it would not fit an int32. */
int32_t round_buckets(int n)
{
    int32_t nb = 2;
    while (nb < n) {
        // At 2^30 another doubling would overflow int32, so the search gives up there. Otherwise n
        // = 5 steps through 2 and 4 to 8.
        if (nb > (INT32_MAX >> 1))
            return 0;
        nb <<= 1;
    }
    return nb;
}

bool same_key(const KLUX_hash_entry *e, const char *s, int len)
{
    // Comparing lengths first keeps memcmp within both keys. Bytes are compared by count, so a NUL
    // inside a key is significant.
    if (e->len != len)
        return false;
    return len <= 0 || memcmp(e->name, s, (size_t)len) == 0;
}

KLUX_hash_entry **chain_end(KLUX_hash *t, uint32_t h)
{
    // The mask picks a bucket only because nbuckets is a power of two: with 8 buckets, hash 13
    // gives 13 & 7 = 5. The result is the address of the null link, so callers store through it
    // alike for an empty bucket and for a chain's tail.
    KLUX_hash_entry **pp = &t->buckets[h & (uint32_t)(t->nbuckets - 1)];
    while (*pp != NULL)
        pp = &(*pp)->next;
    return pp;
}

} // namespace

extern "C" {

KLUX_hash *KLUX_hash_new(int n, int mode)
{
    int32_t nb = round_buckets(n);
    if (nb == 0)
        return NULL;
    KLUX_hash *t = (KLUX_hash *)KLUX_malloc(sizeof(KLUX_hash));
    if (t == NULL)
        return NULL;
    t->buckets = (KLUX_hash_entry **)KLUX_calloc(sizeof(KLUX_hash_entry *), (size_t)nb);
    if (t->buckets == NULL) {
        KLUX_free(t);
        return NULL;
    }
    // Mode 1 accepts only KLUX_hash_insert_uniq and mode 0 only KLUX_hash_insert_uniq_const; it
    // also decides whether deletion frees the entries.
    t->mode = mode;
    t->nbuckets = nb;
    t->count = 0;
    return t;
}

// Returns the table's own copy of the key, which lives until KLUX_hash_delete. NULL covers a
// duplicate as well as bad arguments or failed memory.
const char *KLUX_hash_insert_uniq(KLUX_hash *t, const char *s, int len, int value)
{
    if (t == NULL || t->mode != 1 || s == NULL || len < 1 || t->count == INT32_MAX)
        return NULL;
    if (KLUX_hash_match(t, s, len) != NULL)
        return NULL;
    KLUX_hash_entry *e = (KLUX_hash_entry *)KLUX_malloc(sizeof(KLUX_hash_entry));
    if (e == NULL)
        return NULL;
    char *copy = (char *)KLUX_malloc((size_t)len + 1); /* zero-filled: NUL included */
    if (copy == NULL) {
        KLUX_free(e);
        return NULL;
    }
    memcpy(copy, s, (size_t)len);
    e->next = NULL;
    e->name = copy;
    e->len = len;
    e->value = value;
    *chain_end(t, KLUX_hash_value(s, len)) = e;
    t->count += 1;
    return copy;
}

int KLUX_hash_insert_uniq_const(KLUX_hash *t, KLUX_hash_entry *e)
{
    if (t == NULL || e == NULL || t->mode != 0 || e->name == NULL || t->count == INT32_MAX)
        return 0;
    if (KLUX_hash_match(t, e->name, e->len) != NULL)
        return 0;
    // The caller's entry itself is linked in and its next field overwritten, so it must outlive
    // its use in the table and cannot sit in two tables at once.
    e->next = NULL;
    *chain_end(t, KLUX_hash_value(e->name, e->len)) = e;
    t->count += 1;
    return 1;
}

KLUX_hash_entry *KLUX_hash_match(const KLUX_hash *t, const char *s, int len)
{
    if (t == NULL || s == NULL)
        return NULL;
    uint32_t h = KLUX_hash_value(s, len);
    for (KLUX_hash_entry *e = t->buckets[h & (uint32_t)(t->nbuckets - 1)]; e != NULL; e = e->next)
        if (same_key(e, s, len))
            return e;
    return NULL;
}

void KLUX_hash_delete(KLUX_hash *t)
{
    if (t == NULL)
        return;
    if (t->mode == 1) {
        for (int32_t b = 0; b < t->nbuckets; b++) {
            KLUX_hash_entry *e = t->buckets[b];
            while (e != NULL) {
                // The link is read before its entry is freed. Mode 0 skips this loop, since those
                // entries belong to the caller.
                KLUX_hash_entry *next = e->next;
                KLUX_free((void *)e->name);
                KLUX_free(e);
                e = next;
            }
        }
    }
    KLUX_free(t->buckets);
    KLUX_free(t);
}

uint32_t KLUX_hash_function(const char *s, int len, unsigned char *out, int nbits)
{
    if (nbits <= 0 || out == NULL)
        return 0;
    uint32_t h = KLUX_hash_value(s, len);
    int nbytes = (int)(((unsigned)nbits + 7u) / 8u);
    uint32_t sum = 0;
    for (int i = 0; i < nbytes; i++) {
        // The shift wraps at 32, so a fifth byte starts again from the hash's lowest byte.
        uint32_t byte = (h >> ((8u * (unsigned)i) % 32u)) & 0xFFu;
        if (i == nbytes - 1) {
            int rest = nbits - 8 * i; /* 1 ... 8 bits left */
            byte &= (1u << rest) - 1u;
        }
        // Zero bytes become 1, so the output holds none and the sum is never 0 once something is
        // written. For nbits = 12 and hash 0x3A00, the bytes are 1 and 0x0A, and the sum is
        // 0x0A01. No terminator is added.
        if (byte == 0)
            byte = 1;
        out[i] = (unsigned char)byte;
        if (i < 4)
            sum += byte << (8 * i);
    }
    return sum;
}

} // extern "C"
