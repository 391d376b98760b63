/* Letter-to-sound systems of a voice and their manager.
 *
 * A voice holds up to five named systems.  Each carries a lexicon of
 * context-keyed letter fragments (key: left context, "_", letters, "_",
 * right context; a context is one character, "^" word start, "$" word end
 * or "?" any), a backoff phone per letter, a category per phone or
 * phone-with-stress, and stress patterns keyed by category sequences.
 *
 * Image part of the manager (little-endian int32): the names dictionary
 * image, then per system in slot order: maximum fragment length; Kc and the
 * category map; Lc and the backoff map; Pc and Pc x 5 stress-pattern ints;
 * the letter, stress-pattern, phone/stress key and category dictionaries;
 * the fragment lexicon as one lexicon record. */
#ifndef TESSALINE_SRC_LTS_H
#define TESSALINE_SRC_LTS_H

#include <stdint.h>

#include "src/front/lexicon.h"
#include "src/voice/voice.h"
#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_LTS_START_CTX "^"
#define KLMR_LTS_END_CTX "$"
#define KLMR_LTS_WILD_CTX "?"

#define KLMR_LTS_IMAGE 0
#define KLMR_LTS_DYNAMIC 1

#define KLMR_LTSMGR_MAX_SYSTEMS 5
/* Largest maximum fragment length a system accepts. */
#define KLMR_LTS_MAX_FRAG 30
/* Ints of one stress-pattern record: reserved, stresses 1-3, value. */
#define KLMR_LTS_PATTERN_INTS 5
/* Name of the fragment lexicon. */
#define KLMR_LTS_FRAG_LEXNAME "frag"

typedef struct KLMR_lts {
  int32_t form;          /* 1 built in memory (owns its maps), 0 over an image */
  KLUX_dict *letters;    /* letters that have a backoff phone */
  KLUX_dict *patterns;   /* category-sequence keys of the stress patterns */
  KLUX_dict *keys;       /* phone or phone+stress keys that have a category */
  KLUX_dict *cats;       /* category names */
  KLMR_lexicon *frag;    /* fragment lexicon "frag" */
  int32_t maxfrag;       /* maximum fragment length, at most 30 */
  int32_t kc;            /* capacity of the category map */
  int32_t *catmap;       /* [kc] category index of key i + 1 */
  int32_t lc;            /* capacity of the backoff map */
  int32_t *backoff;      /* [lc] voice phone id of letter i + 1 (0 none) */
  int32_t pc;            /* capacity of the stress patterns */
  int32_t *stress;       /* [pc * 5] pattern i + 1 at 5 * i */
} KLMR_lts;

typedef struct KLMR_ltsmgr {
  KLUX_dict *names;      /* system names; slot = index - 1 */
  KLMR_lts **systems;    /* [5] NULL when empty */
} KLMR_ltsmgr;

/* ---- builders (messages go to the voice's error buffer) ---- */
int KLMR_ltsmgr_add_lts(KLMR_voice *voice, const char *name, int nlen, int letters,
                        int patterns, int categories, int maxfrag);
int KLMR_ltsmgr_add_fragment(KLMR_voice *voice, const char *name, int nlen, const char *key,
                             int klen, const char *pron, int plen, int score);
int KLMR_ltsmgr_add_backoff(KLMR_voice *voice, const char *name, int nlen, const char *letter,
                            int llen, const char *phone, int phlen);
int KLMR_ltsmgr_add_sp(KLMR_voice *voice, const char *name, int nlen, const char *key, int klen,
                       const char *category, int clen);
int KLMR_ltsmgr_add_stress_pat(KLMR_voice *voice, const char *name, int nlen, const char *key,
                               int klen, const char *pattern, int count, int value);

/* ---- lifecycle ---- */
KLMR_ltsmgr *KLMR_ltsmgr_new_empty(KLMR_voice *voice);
void KLMR_ltsmgr_delete(KLMR_ltsmgr *mgr); /* NULL allowed */
KLMR_lts *KLMR_lts_new_empty(int letters, int patterns, int categories, int maxfrag);
void KLMR_lts_delete(KLMR_lts *lts); /* NULL allowed */
/* Read-only forms over an image part (trusted image). */
KLMR_lts *KLMR_lts_new_const(const void *image);
KLMR_ltsmgr *KLMR_ltsmgr_new_const(const void *image);
/* Same, reading nothing beyond size bytes at image; NULL when a count, map
 * or component does not fit (or image is not 4-aligned). */
KLMR_lts *KLMR_lts_new_const_sz(const void *image, int size);
KLMR_ltsmgr *KLMR_ltsmgr_new_const_sz(const void *image, int size);

/* ---- image operations ---- */
int KLMR_lts_desc_sz(const KLMR_lts *lts);
int32_t *KLMR_lts_fill_desc(const KLMR_lts *lts, int32_t *out);
int KLMR_lts_data_sz(const KLMR_lts *lts);
unsigned char *KLMR_lts_fill_data(const KLMR_lts *lts, void *out);
int KLMR_ltsmgr_desc_sz(const KLMR_ltsmgr *mgr);
int32_t *KLMR_ltsmgr_fill_desc(const KLMR_ltsmgr *mgr, int32_t *out);
int KLMR_ltsmgr_data_sz(const KLMR_ltsmgr *mgr);
unsigned char *KLMR_ltsmgr_fill_data(const KLMR_ltsmgr *mgr, void *out);

#ifdef __cplusplus
}
#endif

#endif
