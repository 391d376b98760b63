/* Archiphone rules: context rewrite rules that turn each archiphone of an
 * utterance into zero to four real phones.
 *
 * A voice lists its archiphones after all real phones: archiphone k
 * (k = 0 ...) has phone id (real phone count + 1 + k) and owns rule record
 * k.  A record keeps one block of rule slots per rule type, laid out type
 * after type.  Rule types (the patterns in KLMR_APHONE_REGX, X being the
 * archiphone and "|" a word boundary):
 *
 *   0  "\S+ [A-Z]+ \| \S+"   word-final; previous phone = token 0, next = token 3
 *   1  "\S+ [A-Z]+ \|"       word-final; previous phone = token 0
 *   2  "[A-Z]+ \| \S+"       word-final; next phone = token 2
 *   3  "\S+ \| [A-Z]+ \S+"   word-initial; previous = token 0, next = token 3
 *   4  "\S+ \| [A-Z]+"       word-initial; previous = token 0
 *   5  "\| [A-Z]+ \S+"       word-initial; next = token 2
 *   6  "[A-Z]+"              anywhere; always matches
 *
 * A rule is 12 int32: four context tokens (phone id, -1 for "|", 0 for
 * anything else or absent), then four (phone id, stress) result pairs; a
 * result phone id 0 ends the result.
 *
 * Image part, per archiphone in id order: id, total slots, 7 first slots,
 * 7 rules-in-use counts, then total * 12 rule ints.  Capacities are not
 * stored, so a loaded voice takes no new rules. */
#ifndef TESSALINE_SRC_APHONE_H
#define TESSALINE_SRC_APHONE_H

#include <stdint.h>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_APHONE_NO_RULES 7 /* rule types */
#define KLMR_APHONE_RULE_SZ 12 /* int32 per rule */
#define KLMR_APHONE_NO_CONTEXT 4
#define KLMR_APHONE_NO_RESULT 4

/* One archiphone's rule record. */
typedef struct KLMR_voice_aphone {
  int32_t id;                         /* archiphone phone id */
  int32_t total;                      /* rule slots */
  int32_t first[KLMR_APHONE_NO_RULES]; /* first slot of each type */
  int32_t used[KLMR_APHONE_NO_RULES];  /* rules in use per type */
  int32_t cap[KLMR_APHONE_NO_RULES];   /* capacity per type (0 over an image) */
  int32_t *rules;                     /* total * 12 int32; owned only while building */
} KLMR_voice_aphone;

/* Rule-text patterns per type (data for rule-writing tools and the dump). */
extern const char *const KLMR_APHONE_REGX[KLMR_APHONE_NO_RULES];
/* The result of no matching rule: five zero ints. */
extern const int32_t KLMR_APHONE_NOMATCH[5];

const char *KLMR_voice_aphone_regex(int i); /* NULL outside 0-6 */
int KLMR_voice_aphone_no_rules(void);       /* 7 */

/* ---- building ---- */
/* Zeroed records for n archiphones (n >= 0); free with KLMR_voice_aphone_delete. */
KLMR_voice_aphone *KLMR_voice_aphone_new(int n);
/* Sets up archiphone name's record with capacities c0..c6 per type
 * (replacing any earlier rules).  1 done; 0 when refused. */
int KLMR_voice_add_aphone(KLMR_voice *v, const char *name, int len, int c0, int c1, int c2,
                          int c3, int c4, int c5, int c6);
/* Adds a rule of type (0-6) to archiphone name: context is up to four
 * whitespace-separated tokens ("|" or phone names), result up to four
 * phone names each optionally followed by a stress digit. */
int KLMR_voice_add_rule(KLMR_voice *v, const char *name, int nlen, int type, const char *context,
                        int clen, const char *result, int rlen);

/* ---- rewriting (utterance at KLMR_SPURT_PRON_END, no syllables) ---- */
/* Rewrites every archiphone of the utterance; returns the phone count, 0
 * when refused (message logged, error type set). */
int KLMR_voice_aphone_apply_all(KLMR_spurt *spurt);

/* ---- voice image ---- */
int KLMR_voice_aphone_desc_sz(const KLMR_voice *v);                     /* 1 */
int32_t *KLMR_voice_aphone_fill_desc(const KLMR_voice *v, int32_t *out); /* next free */
int KLMR_voice_aphone_data_sz(const KLMR_voice *v);
unsigned char *KLMR_voice_aphone_fill_data(const KLMR_voice *v, void *out); /* position after */
/* Records for the voice's archiphone count with the rule arrays pointing
 * into image.  Reads as far as the blocks say: use the _sz form when the
 * size of what follows image is known. */
KLMR_voice_aphone *KLMR_voice_aphone_new_const(KLMR_voice *v, const void *image);
/* As above, reading nothing beyond size bytes; NULL (and nothing built)
 * when the part does not fit or its blocks are inconsistent. */
KLMR_voice_aphone *KLMR_voice_aphone_new_const_sz(KLMR_voice *v, const void *image, int size);

/* Frees v->aphones (and, for a building voice, each rule array); sets it NULL. */
void KLMR_voice_aphone_delete(KLMR_voice *v);

/* Debug dump of every archiphone's rules to standard output; returns the
 * number of archiphones printed. */
int TEMP_aphone_print(const KLMR_voice *v);

#ifdef __cplusplus
}
#endif

#endif
