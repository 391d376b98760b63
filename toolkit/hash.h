/* Chained hash table keyed by byte strings, and the toolkit's string hash.
 *
 * A dynamic table (mode 1) copies every key and owns its entries; a const
 * table (mode 0) links entries owned by the caller, typically records whose
 * names point into a loaded voice image.  Chains grow at their end and the
 * bucket count is fixed at creation (no rehashing). */
#ifndef TESSALINE_TOOLKIT_HASH_H
#define TESSALINE_TOOLKIT_HASH_H

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLUX_hash_entry {
    struct KLUX_hash_entry *next; /* NULL at the chain end */
    const char *name;             /* NUL-terminated key bytes */
    int32_t len;                  /* byte length of name */
    int32_t value;                /* the dictionary keeps the 1-based index here */
} KLUX_hash_entry;

typedef struct KLUX_hash {
    int32_t mode;               /* 1 dynamic (owns entries and copies), 0 const */
    KLUX_hash_entry **buckets;  /* chain heads */
    int32_t nbuckets;           /* power of two, at least 2 */
    int32_t count;              /* entries linked */
} KLUX_hash;

/* Multiplier of the string hash. */
#define KLUX_HASH_MULT 17109811u

/* The toolkit's string hash of the len bytes at s (len <= 0: up to the NUL).
 * Bytes are taken in pairs as signed 8-bit values; an odd last byte pairs
 * with 0; the byte length is mixed in last.  Used for the dictionary's
 * buckets, the compact dictionary and the lexicon hash (mask the result with
 * nbuckets - 1). */
static inline uint32_t KLUX_hash_value(const char *s, int len)
{
    uint32_t h = 0;
    int i;
    if (s == NULL)
        len = 0;
    else if (len <= 0)
        len = (int)strlen(s);
    for (i = 0; i + 1 < len; i += 2) {
        int32_t b0 = (int32_t)(signed char)s[i];
        int32_t b1 = (int32_t)(signed char)s[i + 1];
        h = (h + (uint32_t)(b0 * 256 + b1)) * KLUX_HASH_MULT;
    }
    if (i < len) {
        int32_t b0 = (int32_t)(signed char)s[i];
        h = (h + (uint32_t)(b0 * 256)) * KLUX_HASH_MULT;
    }
    return (h + (uint32_t)len) * KLUX_HASH_MULT;
}

/* Table with the smallest power of two >= n buckets (at least 2); mode 1
 * dynamic, 0 const.  NULL when memory runs out. */
KLUX_hash *KLUX_hash_new(int n, int mode);

/* Dynamic tables: links a new entry holding a private NUL-terminated copy of
 * the len bytes (len >= 1) and value at the end of its chain and returns the
 * copy; NULL for a const table, a len < 1, a key already present or no
 * memory. */
const char *KLUX_hash_insert_uniq(KLUX_hash *t, const char *s, int len, int value);

/* Const tables: links the caller's entry e (name, len, value set) at the end
 * of its chain; 1, or 0 when the table is dynamic or already holds the key. */
int KLUX_hash_insert_uniq_const(KLUX_hash *t, KLUX_hash_entry *e);

/* First entry whose stored length equals len and whose bytes equal s's; a
 * len <= 0 hashes s up to its NUL but matches only an entry stored with that
 * same length.  NULL when absent. */
KLUX_hash_entry *KLUX_hash_match(const KLUX_hash *t, const char *s, int len);

/* Frees the table; a dynamic table also frees its entries and key copies.
 * NULL is allowed. */
void KLUX_hash_delete(KLUX_hash *t);

/* Writes the hash of s as ceil(nbits / 8) bytes at out (byte i = bits 8i ...
 * 8i + 7, the shift taken modulo 32, the last byte masked to the bits left of
 * nbits, a zero byte written as 1) and returns the sum of byte i << 8i
 * (32-bit).  nbits <= 0 writes nothing and returns 0. */
uint32_t KLUX_hash_function(const char *s, int len, unsigned char *out, int nbits);

#ifdef __cplusplus
}
#endif

#endif
