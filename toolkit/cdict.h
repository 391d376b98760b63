/* Compact dictionary: a frozen, pointer-free dictionary in one block, meant
 * for files, with every number stored in the fewest bytes (1, 2 or 4,
 * unsigned little-endian) that hold it.
 *
 * File image: six int32 (nwords, bszdat, bszbct, bszlkp, nbuckets, datasz),
 * then datasz bytes: the lookup table (nwords entries of bszlkp bytes: offset
 * in the data area of the text of word i), the bucket table (nbuckets entries
 * of bszbct bytes: offset of the bucket's first record) and the data area:
 * per bucket its records [uint8 len][len bytes][NUL][index in bszdat bytes]
 * followed by one zero byte. */
#ifndef TESSALINE_TOOLKIT_CDICT_H
#define TESSALINE_TOOLKIT_CDICT_H

#include <stdint.h>
#include <stdio.h>

#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KLUX_fixedbuf;

/* Longest word a compact dictionary holds. */
#define KLUX_CDICT_MAX_WORD 254

typedef struct KLUX_cdict {
    int32_t nwords;         /* number of words */
    int32_t bszdat;         /* bytes per stored word index */
    int32_t bszbct;         /* bytes per bucket offset */
    int32_t bszlkp;         /* bytes per lookup-table entry */
    int32_t nbuckets;       /* buckets of the source hash table */
    int32_t datasz;         /* bytes of block */
    unsigned char *block;   /* datasz bytes (owned) */
    unsigned char *lookup;  /* lookup table inside block */
    unsigned char *buckets; /* bucket table inside block */
    unsigned char *data;    /* data area inside block */
} KLUX_cdict;

/* Compact form of d built from its hash table; NULL when a word is empty or
 * longer than 254 bytes, the sizes overflow or memory runs out. */
KLUX_cdict *KLUX_cdict_new(const KLUX_dict *d);

/* 24 + datasz. */
int KLUX_cdict_write_sz(const KLUX_cdict *c);

/* Writes the file image at out (with swap the header ints, lookup entries,
 * bucket offsets and record indices byte-reversed) and returns the position
 * after it; NULL for a NULL record or out. */
unsigned char *KLUX_cdict_write(const KLUX_cdict *c, void *out, int swap);

/* Reads a file image from file into a new record *c (with swap every
 * multi-byte field is byte-reversed); returns 6 + datasz.  A short, corrupt
 * or inconsistent image gives 0 and *c NULL. */
int KLUX_cdict_read(FILE *file, KLUX_cdict **c, int swap);

/* Index of the len bytes at s (exact length and bytes), 0 when absent or
 * len <= 0. */
int KLUX_cdict_word(const KLUX_cdict *c, const char *s, int len);

/* Text of the word with index i, KLUX_EMPTY_STRING when i < 1 or i > nwords. */
const char *KLUX_cdict_idx(const KLUX_cdict *c, int i);

/* nwords (0 for NULL). */
int KLUX_cdict_sz(const KLUX_cdict *c);

/* Frees the block and the record; NULL is allowed. */
void KLUX_cdict_delete(KLUX_cdict *c);

/* Scripting-binding helpers: with dest NULL, write_sz; otherwise writes the
 * image without swap into dest's data (which must hold write_sz bytes) and
 * returns 0 (-1 when it does not fit).  load reads a compact dictionary
 * without swap from the file at path; NULL when it cannot be opened or read. */
int KLUXPy_cdict_write(const KLUX_cdict *c, struct KLUX_fixedbuf *dest);
KLUX_cdict *KLUXPy_cdict_load(const char *path);

/* Debug listing to standard output; returns nwords. */
int TEMP_cdict_print(const KLUX_cdict *c);

#ifdef __cplusplus
}
#endif

#endif
