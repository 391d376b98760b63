/* Dictionary: maps byte strings to 1-based indices and back.
 *
 * A dictionary is dynamic (mode 1: built word by word, owning copies), const
 * (mode 0: built over a dictionary image, pointing into it, or answering
 * through a compact dictionary read from a file) or invalid (mode 2: a const
 * build that stopped at a malformed word; it holds the words before it).
 *
 * The index multiplier loc (the dictionary sign) makes ids distinguishable:
 * voice dictionaries use +1, the utterance's own dictionaries -1, so a stored
 * id names the dictionary it belongs to.  Ids handed out and accepted are
 * index * loc when loc is non-zero.
 *
 * Dictionary image (little-endian): int32 count, then the words in index
 * order each followed by a NUL, then zero bytes up to a multiple of 4. */
#ifndef TESSALINE_TOOLKIT_DICT_H
#define TESSALINE_TOOLKIT_DICT_H

#include <stdint.h>
#include <stdio.h>

#include "toolkit/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KLUX_cdict;

#define KLUX_DICT_CONST 0
#define KLUX_DICT_DYNAMIC 1
#define KLUX_DICT_INVALID 2

/* Longest word a const dictionary accepts from an image. */
#define KLUX_DICT_MAX_WORD 5000

typedef struct KLUX_dict {
    KLUX_hash *hash;             /* word -> entry (value = index) */
    const char **words;          /* word of index i at position i - 1 */
    int32_t mode;                /* 1 dynamic, 0 const, 2 const and invalid */
    int32_t loc;                 /* index multiplier: 0, +1 or -1 */
    int32_t capacity;            /* entries of words */
    int32_t count;               /* words held */
    const char *image_words;     /* const form: first word inside the image */
    int32_t total;               /* sum of (byte length + 1) over the words */
    KLUX_hash_entry *entries;    /* const form: one entry per word (owned) */
    struct KLUX_cdict *compact;  /* compact form answering lookups, or NULL */
} KLUX_dict;

/* Dynamic dictionary of capacity n (n <= 0: 100) over a hash of n buckets. */
KLUX_dict *KLUX_dict_new_empty(int n);

/* Adds the len bytes at s (len >= 1) and returns the id (index * loc when loc
 * is non-zero); an existing word returns its id and changes nothing.  0 when
 * len < 1, the dictionary is not dynamic, or memory or size runs out. */
int KLUX_dict_add_entry(KLUX_dict *d, const char *s, int len);

/* The id of the len bytes at s (exact length), 0 when absent. */
int KLUX_dict_lookup_word(const KLUX_dict *d, const char *s, int len);

/* The word of id i (index i * loc, i when loc is 0), KLUX_EMPTY_STRING when
 * out of range; never NULL.  A dictionary with a compact form answers with
 * the compact form's word of index i. */
const char *KLUX_dict_lookup_index(const KLUX_dict *d, int i);

/* Words held. */
int KLUX_dict_size(const KLUX_dict *d);

/* Sets the index multiplier; returns 1. */
int KLUX_dict_set_loc(KLUX_dict *d, int loc);

/* Frees the dictionary (never the image it points into); returns 1.  NULL is
 * allowed. */
int KLUX_dict_delete(KLUX_dict *d);

/* Compact dictionary file form of a dictionary (see toolkit/cdict.h):
 * write_sz is the file image size (0 when there is no compact form, e.g. a
 * word over 254 bytes); write stores it at out (byte-reversed multi-byte
 * fields with swap) and returns the position after it, NULL on failure;
 * read reads a file image into a new const dictionary *d answering through
 * its compact form and returns the values plus bytes read (6 + datasz), or 0
 * with *d NULL for a missing, truncated or corrupt file. */
int KLUX_dict_write_sz(const KLUX_dict *d);
unsigned char *KLUX_dict_write(const KLUX_dict *d, void *out, int swap);
int KLUX_dict_read(FILE *file, KLUX_dict **d, int swap);

/* Image operations.  A block descriptor is the pair {int32 count, int32
 * type} (type 0 bytes, 1 int32, 2 float32, 3 int16); fill_desc writes the
 * dictionary's 2 pairs at out ({1, 1} and {total rounded up to 4, 0}) and
 * returns the next free pair (out + 4 ints). */
int KLUX_dict_desc_sz(const KLUX_dict *d);
int32_t *KLUX_dict_fill_desc(const KLUX_dict *d, int32_t *out);
/* 4 + total rounded up to a multiple of 4. */
int KLUX_dict_data_sz(const KLUX_dict *d);
/* Writes the image at out and returns out + KLUX_dict_data_sz(d). */
unsigned char *KLUX_dict_fill_data(const KLUX_dict *d, void *out);

/* Const dictionary over the image at image (which must outlive it).  A
 * duplicate word or a word over 5000 bytes stops the build with mode 2; a
 * negative count gives an empty dictionary in mode 2.  NULL for a NULL image
 * or when memory runs out.  The image is trusted to hold its words: use
 * KLUX_dict_new_const_sz where its size is known. */
KLUX_dict *KLUX_dict_new_const(const void *image);

/* As KLUX_dict_new_const, reading nothing beyond the size bytes at image: a
 * count that cannot fit, a word without its NUL inside the data, or padding
 * beyond size stops the build with mode 2.  NULL for a NULL image, a size
 * below 4 or no memory. */
KLUX_dict *KLUX_dict_new_const_sz(const void *image, int size);

#ifdef __cplusplus
}
#endif

#endif
