/* Labels for an outside HMM-based parametric synthesis engine.
 *
 * A voice may hold a label manager: an ordered list of fields, each a
 * prefix text followed by the value of one of the voice's features.
 * KLMR_spurt_set_hts writes one label line per phone (plus the pauses)
 * from the utterance's feature rows into the utterance's label buffer.
 * The voice and the utterance also carry one opaque pointer each for the
 * outside engine; nothing here reads what they point to. */
#ifndef TESSALINE_SRC_FEATURES_HTS_H
#define TESSALINE_SRC_FEATURES_HTS_H

#include <stdint.h>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Field kinds. */
enum {
  KLMR_HTS_DICT = 0,  /* the feature's value text */
  KLMR_HTS_NUMBER = 1, /* integer or index feature */
  KLMR_HTS_BOOL = 2,
  KLMR_HTS_DUMMY = 3  /* name begins with "X": always the dummy value */
};

/* One label field. */
typedef struct KLMR_htsfeat {
  int32_t kind;      /* KLMR_HTS_* */
  int32_t fidx;      /* feature index in the voice's feature manager (not for dummies) */
  char *name;        /* own copy of the declared name */
  char *prefix;      /* own copy of the text written before the value */
  int32_t a, b;      /* caller's parameters, numbers only; not read by the writer */
  KLUX_dict *map;    /* value-mapping dictionary, NULL until the first mapping */
  char **mapped;     /* mapped texts, entry id - 1 for mapping id id (own copies) */
  int32_t mapped_cap;
} KLMR_htsfeat;

typedef struct KLMR_htsmgr {
  int32_t owned;          /* 1 when made by KLMR_htsmgr_new_empty: only then deleted */
  KLMR_featmgr *featmgr;  /* the voice's feature manager at creation, not owned */
  KLMR_htsfeat *fields;   /* capacity entries, zeroed */
  int32_t no_fields;
  int32_t capacity;
} KLMR_htsmgr;

/* Text written for dummy fields and for empty or "-" values; initially
 * "xx".  Callers may point it at another text (shared by all utterances). */
extern const char *KLMR_HTS_DUMMYVAL;

KLMR_htsmgr *KLMR_htsmgr_new_empty(KLMR_featmgr *featmgr, int capacity);
/* New manager over the voice's feature manager stored as the voice's label
 * manager (a previous one is deleted); NULL for a NULL voice, a negative
 * capacity or without memory. */
KLMR_htsmgr *KLMR_htsmgr_add_htsmgr(KLMR_voice *voice, int capacity);
/* Appends a field over feature name (at most name_len bytes) with the
 * given prefix; 1, or 0 when full, unknown feature or fixed-point type. */
int KLMR_htsmgr_set_feat(KLMR_voice *voice, const char *name, int name_len, const char *prefix,
                         int prefix_len, int a, int b);
/* Field (0-based) writes text to where its value text is from; 1, or 0. */
int KLMR_htsmgr_set_mapping(KLMR_voice *voice, int field, const char *from, int from_len,
                            const char *to, int to_len);
/* Frees an owned manager and everything of its fields; NULL allowed. */
void KLMR_htsmgr_delete(KLMR_htsmgr *mgr);
void KLMR_voice_delete_htsmgr(KLMR_voice *voice);

/* Writes the label lines into the utterance's label buffer (emptied
 * first).  Mode 0: times and phone name; 2: fields only; 1 and any other:
 * times and fields.  Times are 100-ns units.  1 when every line was
 * written, else 0. */
int KLMR_spurt_set_hts(KLMR_spurt *spurt, int mode);

void *KLMR_voice_get_htsvoice(KLMR_voice *voice);
int KLMR_voice_set_htsvoice(KLMR_voice *voice, void *p);
void *KLMR_spurt_get_htsspurt(KLMR_spurt *spurt);
int KLMR_spurt_set_htsspurt(KLMR_spurt *spurt, void *p);

void TEMP_print_hts_architecture(void);

#ifdef __cplusplus
}
#endif

#endif
