/* Feature manager: which catalogue features a voice uses, in which order,
 * how wide each is and how its value is encoded; extraction of the
 * utterance's feature rows (one int32 row per unit); collection of token
 * rows while a voice is built; value conversion and diagnostic records;
 * the manager's part of the voice image.
 *
 * Layout of a feature row: the voice's features in item order, feature k
 * at columns offset .. offset + width - 1.  Run features (computed from
 * the utterance) come first, build features (supplied by the voice
 * builder) after them; a synthesis-time row holds only the run part, a
 * row collected while building holds all of it (the token-row layout).
 *
 * Value encodings by catalogue type (fx_catalog.h): fixed point = the
 * truncated value x 10^precision (saturated to int32); integer; index
 * (unused); dictionary = id in the feature's value dictionary, 0 unknown;
 * boolean 0/1. */
#ifndef TESSALINE_SRC_FEATURES_H
#define TESSALINE_SRC_FEATURES_H

#include <stdint.h>

#include "src/features/fx/fx_catalog.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Dictionary kinds of dictionary features (value dictionary of the voice). */
enum {
  KLMR_FEAT_DICT_NONE = 0,     /* not a dictionary feature */
  KLMR_FEAT_DICT_PHONE = 1,    /* the voice's phone dictionary */
  KLMR_FEAT_DICT_WORD = 2,     /* WDICT */
  KLMR_FEAT_DICT_SYLLABLE = 3, /* SDICT */
  KLMR_FEAT_DICT_OTHER = 4     /* MDICT (phone-property strings) */
};

/* Rows of a unit type's build-time token block, and its growth step. */
#define KLMR_FEAT_BUILD_ROWS 200

/* One declared feature. */
typedef struct KLMR_feat {
  int32_t fidx;      /* feature index = position in the items array */
  int32_t aidx;      /* catalogue entry (architecture index) 0..160 */
  int32_t bidx;      /* build column (first column within the build part), -1 for a run feature */
  int32_t offset;    /* first column in a feature row */
  int32_t precision; /* decimal digits of a fixed-point value */
  KLUX_dict *dict;   /* value dictionary (the voice's), dictionary features only */
  int32_t dict_kind; /* KLMR_FEAT_DICT_*; 0 for every type but dictionary */
} KLMR_feat;

typedef struct KLMR_featmgr {
  KLUX_dict *names;     /* declared name -> feature index + 1 (loc 0) */
  KLMR_feat *items;     /* capacity entries */
  int32_t capacity;
  int32_t no_feats;
  int32_t no_run_feats;
  int32_t no_build_feats;
  int32_t runwidth;     /* sum of the run features' widths */
  int32_t width;        /* sum of all widths: length of a token row */
  int32_t diag_lvl;     /* non-zero: utterances keep diagnostic records */
} KLMR_featmgr;

/* One diagnostic record per feature column.  Only the value field of the
 * record's type, the label and the type are written. */
typedef struct KLMR_diag {
  int32_t ival;      /* types 2, 3, 5 */
  float fval;        /* type 1 */
  const char *text;  /* type 4: the value dictionary's own text or "-" */
  const char *label; /* catalogue label (constant) */
  int32_t type;      /* catalogue type */
} KLMR_diag;

/* ---- creation, deletion ---- */
KLMR_featmgr *KLMR_featmgr_new(int capacity);
/* New manager stored as the voice's feature manager (an earlier one is
 * deleted); NULL for a NULL voice or without memory. */
KLMR_featmgr *KLMR_featmgr_add_featmgr(KLMR_voice *voice, int capacity);
/* Frees items, name dictionary and record; value dictionaries are the
 * voice's.  NULL allowed. */
void KLMR_featmgr_delete(KLMR_featmgr *fm);

/* ---- image part ----
 * int32 n; n pairs {precision, dictionary kind}; n NUL-terminated
 * catalogue labels; zero bytes to a multiple of 4. */
int KLMR_featmgr_desc_sz(const KLMR_featmgr *fm); /* 2 */
int32_t *KLMR_featmgr_fill_desc(const KLMR_featmgr *fm, int32_t *out);
int KLMR_featmgr_data_sz(const KLMR_featmgr *fm);
unsigned char *KLMR_featmgr_fill_data(const KLMR_featmgr *fm, void *out);
/* Manager declared from the image's labels, kinds and precisions.  The
 * image is trusted to hold its labels: use the _sz form when the size of
 * what follows image is known. */
KLMR_featmgr *KLMR_featmgr_new_const(KLMR_voice *voice, const void *image);
/* As above, reading nothing beyond size bytes.  NULL (nothing built, the
 * voice's error flag set, a message in its error buffer) when the section
 * does not fit or any stored label is refused. */
KLMR_featmgr *KLMR_featmgr_new_const_sz(KLMR_voice *voice, const void *image, int32_t size);
/* Byte size of the stored section at image (what a loader advances by,
 * whether or not its labels were accepted); -1 when it does not fit in
 * size bytes. */
int32_t KLMR_featmgr_image_sz(const void *image, int32_t size);

/* ---- declaring features (building voice) ---- */
/* 0 when the voice is not being built, else 1 (refusals are only logged
 * to the voice's error buffer).  kind_text: "" other, "phone", "word",
 * "syllable" or a leading part of one of them. */
int KLMR_featmgr_set_feat(KLMR_voice *voice, const char *name, int name_len, const char *kind_text,
                          int kind_len, int precision);

/* ---- queries on a voice (0 / "" / -1 / NULL without voice or manager) ---- */
int KLMR_featmgr_no_feats(KLMR_voice *voice);
int KLMR_featmgr_no_run_feats(KLMR_voice *voice);
int KLMR_featmgr_width(KLMR_voice *voice);    /* total width */
int KLMR_featmgr_runwidth(KLMR_voice *voice); /* width of the run part */
const char *KLMR_featmgr_featname(KLMR_voice *voice, int f);
int KLMR_featmgr_feat_width(KLMR_voice *voice, int f);
int KLMR_featmgr_supidx(KLMR_voice *voice, int f);
int KLMR_featmgr_fidx(KLMR_voice *voice, const char *name, int len);
KLMR_feat *KLMR_feat_featstr(KLMR_voice *voice, const char *name, int len);
KLMR_feat *KLMR_feat_feat(KLMR_voice *voice, int f); /* NULL when f is not a feature index */
void KLMR_featmgr_set_diag_lvl(KLMR_voice *voice, int level);
/* Total width in build mode (utterance build flag 1), else run width. */
int KLMR_featmgr_spurt_width(KLMR_spurt *spurt);

/* ---- item operations ---- */
int KLMR_feat_gettype(const KLMR_feat *item);
int32_t KLMR_feat_ext2int_float(const KLMR_feat *item, float x);
float KLMR_feat_int2ext_float(const KLMR_feat *item, int32_t v);
int32_t KLMR_feat_ext2int_dict(const KLMR_feat *item, const char *text);
const char *KLMR_feat_int2ext_dict(const KLMR_feat *item, int32_t v);
void KLMR_featmgr_set_diag(const KLMR_feat *item, KLMR_diag *record, int32_t v);

/* ---- extraction ---- */
/* Rows of all units (utterance at KLMR_SPURT_PROS_END -> FEAT_END);
 * refusals are logged and set the utterance's error type. */
void KLMR_featmgr_fx(KLMR_spurt *spurt);
/* New zeroed row of the total width (caller frees with KLUX_free) with
 * unit's run features (unit may be negative) and, for unit >= 0 in build
 * mode, its build features.  NULL without voice, manager or memory. */
int32_t *KLMR_featmgr_fx_lidx(KLMR_spurt *spurt, int unit);

/* ---- diagnostics ---- */
KLMR_diag *KLMR_diag_new(int n);
void KLMR_diag_clear(KLMR_diag *d, int n);
void KLMR_diag_delete(KLMR_diag *d);
KLMR_diag *KLMR_diag_val(KLMR_diag *d, int i);
void KLMR_featmgr_tk_ext(KLMR_voice *voice, const int32_t *row, KLMR_diag *d);
void KLMR_featmgr_tdat_ext(KLMR_voice *voice, int p1, int p2, int k, KLMR_diag *d);
void KLMR_featmgr_spurt_ext(KLMR_spurt *spurt, int unit, KLMR_diag *d);
void KLMR_featmgr_spurt_tk_ext(KLMR_spurt *spurt, int unit, KLMR_diag *d);

/* ---- other ---- */
void TEMP_print_feature_architecture(KLMR_voice *voice);
float KLMR_hz2midi(int n, float hz);

#ifdef __cplusplus
}

/* Declares one feature (also used by the image reader): kind is the
 * dictionary kind number.  1 accepted, 0 refused (message in the voice's
 * error buffer, manager unchanged). */
int _featmgr_set_feat(KLMR_voice *voice, KLMR_featmgr *fm, const char *name, int len, int kind,
                      int precision);
#endif

#endif
