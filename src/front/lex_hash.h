/* Chained hash table holding the entries of one lexicon.
 *
 * Dynamic form (1): nodes carry the entry itself (word, pronunciation, tag
 * index, frequency class, default flag) and belong to the table.  Image
 * form (0): small nodes only name an entry index into the arrays of a
 * lexicon built over a voice image; they belong to that lexicon.
 *
 * Buckets come from the toolkit's string hash (KLUX_hash_value) masked with
 * nbuckets - 1.  Chains are singly linked and grow at their end, so a chain
 * keeps insertion order.
 *
 * Equality of a stored entry s and a query q: same word length and
 *   q.tag >= 1: same tag index and same word bytes;
 *   q.tag == 0: s's default flag is non-zero and same word bytes;
 *   otherwise (-1, a tag the lexicon does not hold): never. */
#ifndef TESSALINE_SRC_LEX_HASH_H
#define TESSALINE_SRC_LEX_HASH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLMR_lexicon KLMR_lexicon;

#define KLMR_LEX_HASH_DYNAMIC 1
#define KLMR_LEX_HASH_IMAGE 0

/* Dynamic node: one lexicon entry. */
typedef struct KLMR_lex_hash_node {
  struct KLMR_lex_hash_node *next;
  char *word;      /* owned, NUL-terminated */
  int32_t wlen;    /* bytes of word, 1 or more */
  char *pron;      /* owned, NUL-terminated */
  int32_t tag;     /* 1-based index in the owner's tag dictionary */
  int32_t freq;    /* frequency class */
  int32_t dflt;    /* non-zero: answers lookups without a tag */
} KLMR_lex_hash_node;

/* Image node: names entry `index` of a lexicon's arrays. */
typedef struct KLMR_lex_hash_cnode {
  struct KLMR_lex_hash_cnode *next;
  int32_t index;
} KLMR_lex_hash_cnode;

typedef struct KLMR_lex_hash {
  KLMR_lexicon *lex;              /* owner lexicon (set by the lexicon) */
  int32_t form;                   /* 1 dynamic, 0 image */
  KLMR_lex_hash_node **buckets;   /* form 1: nbuckets chain heads */
  KLMR_lex_hash_cnode **cbuckets; /* form 0: nbuckets chain heads */
  int32_t nbuckets;               /* power of two, at least 2 */
  int32_t count;                  /* nodes inserted minus nodes removed */
} KLMR_lex_hash;

/* Table of the smallest power of two >= n buckets (at least 2); form 1
 * dynamic, any other value image.  NULL when memory runs out. */
KLMR_lex_hash *KLMR_lex_hash_new(int n, int form);
/* Dynamic form: frees every node with its word and pronunciation; then the
 * bucket arrays and the record.  NULL allowed. */
void KLMR_lex_hash_delete(KLMR_lex_hash *h);

/* Dynamic form only: appends node to its chain (the table then owns it) and
 * returns 1; 0 when an equal node is present or the table is not dynamic. */
int KLMR_lex_hash_insert_uniq(KLMR_lex_hash *h, KLMR_lex_hash_node *node);
/* Dynamic form: first node of the query's chain equal to the query (word,
 * wlen and tag of query are read), or NULL. */
KLMR_lex_hash_node *KLMR_lex_hash_match(const KLMR_lex_hash *h, const KLMR_lex_hash_node *query);
/* Dynamic form only: unlinks (does not free) the first node equal to node;
 * 1, or 0 when none. */
int KLMR_lex_hash_tok_remove(KLMR_lex_hash *h, const KLMR_lex_hash_node *node);

/* Image form only: appends node (entry node->index of lex) to its chain and
 * returns 1; 0 when an equal entry is present or the table is dynamic. */
int KLMR_lex_hash_insert_uniq_const(KLMR_lex_hash *h, const KLMR_lexicon *lex,
                                    KLMR_lex_hash_cnode *node);
/* Image form: first node whose entry in the owner's arrays equals entry
 * node->index of lex (the owner while loading, a search's pseudo-lexicon
 * for queries), or NULL. */
KLMR_lex_hash_cnode *KLMR_lex_hash_match_const(const KLMR_lex_hash *h, const KLMR_lexicon *lex,
                                               const KLMR_lex_hash_cnode *node);

/* Dynamic-form iteration: buckets in increasing index, chains head to tail.
 * first: the first node and its bucket (NULL and nbuckets when empty); next:
 * the successor of node in bucket *bucket, updating *bucket, NULL at the end.
 * Image-form tables iterate as empty. */
KLMR_lex_hash_node *KLMR_lex_hash_first(const KLMR_lex_hash *h, int *bucket);
KLMR_lex_hash_node *KLMR_lex_hash_next(const KLMR_lex_hash *h, const KLMR_lex_hash_node *node,
                                       int *bucket);

/* Prints the table to standard output bucket by bucket: dynamic nodes as
 * their word on a line, image nodes as "word index".  Returns nbuckets (0
 * for NULL). */
int TEMP_print_lex_hash(const KLMR_lex_hash *h);

#ifdef __cplusplus
}
#endif

#endif
