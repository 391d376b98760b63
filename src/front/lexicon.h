/* Pronunciation lexicons and the voice's ordered list of them.
 *
 * A lexicon maps (word, entry tag) to one pronunciation with a frequency
 * class and a default flag; an entry whose default flag is set also answers
 * lookups that give no tag.  Forms: dynamic (1, built by adding entries),
 * image (0, read-only over a voice image) and invalid (2, an image whose
 * texts broke the length limit or did not fit their section; it answers no
 * lookup).  Only system lexicons (user flag 0) are written into an image.
 *
 * Image part of the manager (little-endian int32):
 *   S, then S lexicon records, each:
 *   n; n tag indices; n frequency classes; n default flags; n word lengths;
 *   W (word bytes, NULs included); P (pronunciation bytes, NULs included);
 *   the name with its NUL; the words (W bytes); the pronunciations (P
 *   bytes); zero bytes to a multiple of 4; the tag dictionary image. */
#ifndef TESSALINE_SRC_LEXICON_H
#define TESSALINE_SRC_LEXICON_H

#include <stdint.h>

#include "src/front/lex_hash.h"
#include "src/voice/voice.h"
#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_LEXICON_IMAGE 0
#define KLMR_LEXICON_DYNAMIC 1
#define KLMR_LEXICON_INVALID 2

/* Longest word or pronunciation (bytes, without NUL) an image may hold. */
#define KLMR_LEXICON_MAX_TEXT 5000
/* Buckets requested for a new dynamic lexicon (gives 8192). */
#define KLMR_LEXICON_HASH_SZ 5000
/* Initial capacity of a new lexicon's tag dictionary. */
#define KLMR_LEXICON_TAGS_SZ 10

struct KLMR_lexicon {
  const char *name;              /* owned (dynamic) or in the image */
  int32_t no_entries;
  KLMR_lex_hash *hash;
  int32_t form;                  /* 1 dynamic, 0 image, 2 invalid */
  int32_t user;                  /* 1 user lexicon, 0 system lexicon */
  KLUX_dict *tags;               /* entry tags used in this lexicon */
  struct KLMR_lexicon *next;     /* next in the manager's list */
  KLMR_lex_hash_cnode *nodes;    /* image: one hash node per entry (owned) */
  const int32_t *tag_idx;        /* image: n tag indices */
  const int32_t *freq;           /* image: n frequency classes */
  const int32_t *dflt;           /* image: n default flags */
  const char **words;            /* image: n word pointers (array owned) */
  const int32_t *wlens;          /* image: n word lengths */
  const char **prons;            /* image: n pronunciation pointers (array owned) */
  int32_t word_bytes;            /* sum of word lengths + 1 */
  const char *word_data;         /* image: the word bytes */
  int32_t pron_bytes;            /* sum of pronunciation lengths + 1 */
  const char *pron_data;         /* image: the pronunciation bytes */
};

typedef struct KLMR_lexmgr {
  KLMR_lexicon *first;
  int32_t no_lex;
  int32_t no_system;
} KLMR_lexmgr;

/* Result of a lookup, owned by the caller.  Texts point into the lexicon
 * that answered and stay valid while it is unchanged; after a miss the four
 * texts are "" and both ints 0. */
typedef struct KLMR_lexicon_search {
  const char *lexname;
  const char *word;
  const char *pron;
  const char *entry;
  int32_t freq;
  int32_t dflt;
  /* Query area used for image lexicons. */
  const char *qword;
  int32_t qtag;
  int32_t qwlen;
  /* Pseudo-lexicon whose word, tag-index and word-length arrays are
   * one-element views on the query area (owned). */
  KLMR_lexicon *pseudo;
} KLMR_lexicon_search;

KLMR_lexicon_search *KLMR_lexicon_search_new(void);
void KLMR_lexicon_search_delete(KLMR_lexicon_search *s); /* NULL allowed */

/* ---- one lexicon ---- */
KLMR_lexicon *KLMR_lexicon_new_empty(const char *name, int len);  /* dynamic user lexicon */
KLMR_lexicon *KLMR_lexicon_new_system(const char *name, int len); /* dynamic system lexicon */
/* Image-form system lexicon over one lexicon record (trusted image). */
KLMR_lexicon *KLMR_lexicon_new_const(const void *image);
/* Same, reading nothing beyond size bytes at image: NULL when the record's
 * counts, texts or tag dictionary do not fit (or image is not 4-aligned);
 * a text over 5000 bytes, a word whose stored length disagrees with its
 * bytes, or words and pronunciations that overrun their sections give an
 * invalid lexicon. */
KLMR_lexicon *KLMR_lexicon_new_const_sz(const void *image, int size);
void KLMR_lexicon_delete(KLMR_lexicon *lex); /* NULL allowed */

int KLMR_lexicon_add_entry(KLMR_lexicon *lex, const char *word, int wlen, const char *tag,
                           int taglen, const char *pron, int plen, int default_flag, int freq);
int KLMR_lexicon_delete_entry(KLMR_lexicon *lex, const char *word, int wlen, const char *tag,
                              int taglen);
int KLMR_lexicon_lookup(KLMR_lexicon *lex, KLMR_lexicon_search *search, const char *word,
                        int wlen, const char *tag, int taglen);
int KLMR_lexicon_sz(const KLMR_lexicon *lex);
const char *KLMR_lexicon_lexname(const KLMR_lexicon *lex);
KLMR_lexicon *KLMR_lexicon_next_lexicon(const KLMR_lexicon *lex);
int KLMR_lexicon_set_next_lexicon(KLMR_lexicon *lex, KLMR_lexicon *next);
int KLMR_lexicon_clear_next_lexicon(KLMR_lexicon *lex);
/* Prints every entry of a dynamic lexicon as "word bucket running-number";
 * returns the number printed. */
int TEMP_print_lex(const KLMR_lexicon *lex);

int KLMR_lexicon_desc_sz(const KLMR_lexicon *lex);
int32_t *KLMR_lexicon_fill_desc(const KLMR_lexicon *lex, int32_t *out);
int KLMR_lexicon_data_sz(const KLMR_lexicon *lex);
unsigned char *KLMR_lexicon_fill_data(const KLMR_lexicon *lex, void *out);

/* ---- the manager ---- */
KLMR_lexmgr *KLMR_lexmgr_new_empty(void);
KLMR_lexmgr *KLMR_lexmgr_new_const(const void *image); /* trusted image */
/* Reads nothing beyond size bytes; NULL when a count or record does not fit
 * its section (the caller treats that as an overrun). */
KLMR_lexmgr *KLMR_lexmgr_new_const_sz(const void *image, int size);
void KLMR_lexmgr_delete(KLMR_lexmgr *mgr); /* NULL allowed; deletes all lexicons */
KLMR_lexmgr *KLMR_lexmgr_add_lexmgr(KLMR_voice *voice);

int KLMR_lexmgr_desc_sz(const KLMR_lexmgr *mgr);
int32_t *KLMR_lexmgr_fill_desc(const KLMR_lexmgr *mgr, int32_t *out);
int KLMR_lexmgr_data_sz(const KLMR_lexmgr *mgr);
unsigned char *KLMR_lexmgr_fill_data(const KLMR_lexmgr *mgr, void *out);

int KLMR_lexmgr_no_lex(const KLMR_voice *voice);
const char *KLMR_lexmgr_lexname(const KLMR_voice *voice, int i);
KLMR_lexicon *KLMR_lexmgr_find(const KLMR_voice *voice, const char *name, int len);
int KLMR_lexmgr_lookup(const KLMR_voice *voice, KLMR_lexicon_search *search, const char *word,
                       int wlen, const char *tag, int taglen);
int KLMR_lexmgr_lookup_strict(const KLMR_voice *voice, KLMR_lexicon_search *search,
                              const char *word, int wlen, const char *tag, int taglen,
                              const char *lexname, int nlen);
KLMR_lexicon *KLMR_lexmgr_add_lexicon_front(KLMR_voice *voice, const char *name, int len);
KLMR_lexicon *KLMR_lexmgr_add_lexicon_back(KLMR_voice *voice, const char *name, int len);
int KLMR_lexmgr_move_front(KLMR_voice *voice, const char *name, int len);
int KLMR_lexmgr_move_back(KLMR_voice *voice, const char *name, int len);
int KLMR_lexmgr_delete_lexicon(KLMR_voice *voice, const char *name, int len);
int KLMR_lexmgr_set_system(KLMR_voice *voice, const char *name, int len);
int KLMR_lexmgr_user_lexicon(const KLMR_voice *voice, const char *name, int len);

#ifdef __cplusplus
}
#endif

#endif
