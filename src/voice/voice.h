/* The voice: dictionaries, phone table, archiphone rules, the unit-type
 * grid with its token database, per-type prosody statistics, next-best
 * links, the raw prosody model, and the slots of the components a voice
 * owns (lexicons, letter-to-sound, features, cost functions, audio,
 * parametric labels, audio library).
 *
 * Kinds: 0 loaded (read-only, arrays point into the image), 1 building
 * (KLMR_voice_new_empty; everything owned and growable), 2 modifiable (a
 * loaded voice whose phone-table values may change in place).
 *
 * Token database.  Unit types form a grid: row = phone id 0 .. real phone
 * count, column = 0 .. grid columns - 1; type t = row * columns + col.
 * Type t owns tk_counts[t] token rows starting at row tk_first[t]; a row is
 * KLMR_featmgr_width int32.  A type without tokens may borrow: hard
 * next-best tk_first[t] = -n (type n stands in), or soft next-best lists
 * (softnb_counts[t] types at softnb_lists[softnb_offsets[t] ...]), which,
 * when present, replace the hard links for every type.  A type's
 * candidates k = 0, 1, ... are its own tokens, then those of its listed
 * types in order. */
#ifndef TESSALINE_SRC_VOICE_H
#define TESSALINE_SRC_VOICE_H

#include <stdint.h>

#include "src/utt/KLMR_buf.h"
#include "src/voice/voice_header.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLUX_dict KLUX_dict;
/* Components completed by their own headers. */
typedef struct KLMR_voice_aphone KLMR_voice_aphone;
typedef struct KLMR_lexmgr KLMR_lexmgr;
typedef struct KLMR_ltsmgr KLMR_ltsmgr;
typedef struct KLMR_featmgr KLMR_featmgr;
typedef struct KLMR_cfmgr KLMR_cfmgr;
typedef struct KLMR_audmgr KLMR_audmgr;
typedef struct KLMR_htsmgr KLMR_htsmgr;
typedef struct KLMR_abuf_library KLMR_abuf_library;

enum {
  KLMR_VOICE_LOADED = 0,
  KLMR_VOICE_BUILDING = 1,
  KLMR_VOICE_MODIFIABLE = 2
};

#define KLMR_VOICE_PHONE_TABLE_SZ 300  /* initial phone-table entries */
#define KLMR_VOICE_RAW_PROS_SZ 136     /* floats of the raw prosody model */
#define KLMR_VOICE_TYPE_STATS_SZ 66    /* floats of statistics per type */
#define KLMR_VOICE_ERROR_BUF_SZ 512

/* Phone-table entry: 18 int32, stored in images as they are.  Entry
 * id - 1 describes phone id; the four parameters of phone id live in
 * entry id (the entry that follows the phone's own). */
typedef struct KLMR_voice_phone {
  int32_t prop[3];      /* ints 0-2: MDICT ids of the property strings */
  int32_t archiphone;   /* int 3 */
  int32_t syllabic;     /* int 4: can be a syllable nucleus */
  int32_t value[6];     /* ints 5-10: phone values 5..10 (value[0] is value 5) */
  int32_t avg_dur;      /* int 11: seconds * 10000, truncated */
  int32_t sapi_phone;   /* int 12 */
  int32_t sapi_viseme;  /* int 13 */
  int32_t param[4];     /* ints 14-17: parameters of kinds 0-3 of the PREVIOUS phone id */
} KLMR_voice_phone;

typedef struct KLMR_voice {
  int32_t kind;                 /* KLMR_VOICE_LOADED / _BUILDING / _MODIFIABLE */
  KLMR_voice_header *header;
  void *htsvoice;               /* outside parametric engine, not owned */
  int32_t build;                /* 1 from new_empty until buildfinished */
  int32_t model_finalised;
  int32_t features_finalised;
  int32_t cfs_finalised;
  int32_t tdat_finalised;
  int32_t consumed;             /* bytes consumed by the loader */
  int32_t error_flag;           /* 1 after a load or build error */
  int32_t tdat_on_disk;
  int32_t audio_on_disk;
  uint8_t *data;                /* the voice image (owned) */
  uint8_t *data_psttdat;        /* image block after the token rows (owned) */
  uint8_t *data_pstaudio;       /* image block after the audio (owned) */
  int32_t memmap;               /* flag for the caller only */
  int64_t audio_offset;         /* file offset of the unit audio (bytes) */
  int64_t tdat_offset;          /* file offset of the token rows (bytes) */
  char *path;                   /* voice file, when rows or audio stay on disk */
  KLMR_buf *error;              /* error log (a loaded voice has one too) */
  KLUX_dict *wdict;             /* words */
  KLUX_dict *sdict;             /* syllable names */
  KLUX_dict *pdict;             /* phone names: id = index */
  KLUX_dict *xdict;             /* accepted XML element names */
  KLUX_dict *adict;             /* accepted XML attribute names */
  KLUX_dict *mdict;             /* phone-property strings */
  KLUX_dict *odict;             /* legal syllable onsets */
  KLMR_voice_phone *phones;     /* phone table */
  KLMR_voice_aphone *aphones;   /* archiphone rules */
  int32_t unittype;             /* 0 diphone, else units per phone */
  int32_t no_phones;            /* phone-table entries in use */
  int32_t no_rphones;           /* real phones */
  int32_t no_sunits;            /* grid columns */
  int32_t no_aphones;           /* archiphones (ids follow the real phones) */
  int32_t no_types;             /* (no_rphones + 1) * no_sunits */
  int32_t *tk_first;            /* [types] first row, -(hard next-best), or 0 */
  int32_t *tk_counts;           /* [types] tokens per type */
  int32_t tk_total;             /* sum of tk_counts */
  int32_t *tk_rows;             /* tk_total * width int32, NULL when on disk */
  int32_t **tk_build;           /* building: [types] rows collected per type */
  int32_t *tk_build_cap;        /* building: [types] capacity of tk_build[t], in rows */
  int32_t type_stats_flag;
  float *type_stats;            /* [types * 66]: f0p1 nrgp1 durp1 f0p2 nrgp2 durp2 */
  int32_t *softnb_offsets;      /* [types] */
  int32_t *softnb_counts;       /* [types] */
  int32_t softnb_total;
  int32_t *softnb_lists;        /* [softnb_total] */
  float *raw_pros;              /* [136] raw prosody model */
  KLMR_lexmgr *lexmgr;
  KLMR_ltsmgr *ltsmgr;
  KLMR_featmgr *featmgr;
  KLMR_cfmgr *cfmgr;
  KLMR_audmgr *audmgr;
  KLMR_htsmgr *htsmgr;
  KLMR_abuf_library *audiolib;
  /* Owned copy of the raw prosody model that the loader makes for images
   * older than 2.25 (raw_pros then points at it); NULL otherwise. */
  float *raw_pros_copy;
  int32_t psttdat_sz;           /* bytes of data_psttdat */
  int32_t pstaudio_sz;          /* bytes of data_pstaudio */
} KLMR_voice;

/* ---- token database (row and column name the unit type) ---- */
int KLMR_voice_no_tkns(const KLMR_voice *v, int row, int col);
int KLMR_voice_no_tkns_nb(const KLMR_voice *v, int row, int col);
int KLMR_voice_tk_isnb(const KLMR_voice *v, int row, int col, int k);
/* Offset in ints of candidate k's row from the start of the token rows;
 * with soft lists and run != NULL stores the rows left in the holding
 * type's block from that candidate on.  -1 when there is no candidate k. */
int KLMR_voice_tknsidx_nb(const KLMR_voice *v, int row, int col, int k, int *run);
int32_t *KLMR_voice_tk(const KLMR_voice *v, int row, int col, int k);
int32_t *KLMR_voice_tk_nb(const KLMR_voice *v, int row, int col, int k);
int KLMR_voice_set_nextbest(KLMR_voice *v, int row, int col, int row2, int col2);

int KLMR_voice_softnb_setup_no_nb(KLMR_voice *v);
int KLMR_voice_softnb_set_no_nb(KLMR_voice *v, int row, int col, int n);
int KLMR_voice_softnb_get_no_nb(const KLMR_voice *v, int row, int col);
int KLMR_voice_softnb_setup_nb(KLMR_voice *v);
int KLMR_voice_softnb_set(KLMR_voice *v, int row, int col, int row2, int col2, int i);
int KLMR_voice_softnb_get(const KLMR_voice *v, int row, int col, int i);

/* Blocks 0..5 (11 floats each) of the type's statistics; NULL when absent. */
float *KLMR_voice_type_stats_f0p1(const KLMR_voice *v, int row, int col);
float *KLMR_voice_type_stats_nrgp1(const KLMR_voice *v, int row, int col);
float *KLMR_voice_type_stats_durp1(const KLMR_voice *v, int row, int col);
float *KLMR_voice_type_stats_f0p2(const KLMR_voice *v, int row, int col);
float *KLMR_voice_type_stats_nrgp2(const KLMR_voice *v, int row, int col);
float *KLMR_voice_type_stats_durp2(const KLMR_voice *v, int row, int col);
int KLMR_voice_type_stats_set(KLMR_voice *v);

/* ---- phones ---- */
int KLMR_voice_phone2pidx(const KLMR_voice *v, const char *name, int len);
const char *KLMR_voice_pidx2phone(const KLMR_voice *v, int id);  /* "-" when not a phone */
int KLMR_voice_phone_syllabic(const KLMR_voice *v, const char *name, int len);
int KLMR_voice_set_phone_avg_dur(KLMR_voice *v, const char *name, int len, float seconds);
int KLMR_voice_set_phone_sapi(KLMR_voice *v, const char *name, int len,
                              int sapi_phone, int sapi_viseme);
int KLMR_voice_get_sapi_phone(const KLMR_voice *v, const char *name, int len);
int KLMR_voice_get_sapi_viseme(const KLMR_voice *v, const char *name, int len);
int KLMR_voice_set_phone_param(KLMR_voice *v, const char *name, int len, int kind, int value);
int KLMR_voice_get_phone_param(const KLMR_voice *v, const char *name, int len, int kind);

/* ---- build mode ---- */
KLMR_voice *KLMR_voice_new_empty(void);
int KLMR_voice_set_unittype(KLMR_voice *v, int u);
/* Defines (building voice) or redefines (building or modifiable) a phone;
 * a phone is counted once, when it is added. */
int KLMR_voice_set_phone(KLMR_voice *v, const char *name, int nlen,
                         const char *prop1, int l1, const char *prop2, int l2,
                         const char *prop3, int l3, int archiphone, int syllabic,
                         int v5, int v6, int v7, int v8, int v9, int v10);
int KLMR_voice_add_xml(KLMR_voice *v, const char *name, int len);
int KLMR_voice_add_xmlatt(KLMR_voice *v, const char *name, int len);
int KLMR_voice_set_onset(KLMR_voice *v, const char *onset, int len);
int KLMR_voice_finalise_model(KLMR_voice *v);
int KLMR_voice_finalise_features(KLMR_voice *v);
int KLMR_voice_finalise_cfs(KLMR_voice *v);
int KLMR_voice_finalise_tdat(KLMR_voice *v);
int KLMR_voice_buildfinished(KLMR_voice *v);
int KLMR_voice_copy_lookups(KLMR_voice *dst, const KLMR_voice *src);

/* ---- other accessors ---- */
int KLMR_voice_type(const KLMR_voice *v);            /* kind; -1 for NULL */
KLMR_voice_header *KLMR_voice_get_header(const KLMR_voice *v);
KLMR_buf *KLMR_voice_error(const KLMR_voice *v);
int KLMR_voice_no_rphones(const KLMR_voice *v);
int KLMR_voice_no_sunits(const KLMR_voice *v);
int KLMR_voice_unittype(const KLMR_voice *v);
float *KLMR_get_raw_pros(const KLMR_voice *v);
uint8_t *KLMR_voice_data(const KLMR_voice *v);
uint8_t *KLMR_voice_data_psttdat(const KLMR_voice *v);
uint8_t *KLMR_voice_data_pstaudio(const KLMR_voice *v);
int KLMR_voice_data_memmap(const KLMR_voice *v);
int KLMR_voice_data_set_memmap(KLMR_voice *v);

/* ---- lifecycle ---- */
int KLMR_voice_make_modifiable(KLMR_voice *v);
void KLMR_voice_delete(KLMR_voice *v);               /* NULL allowed */
int TEMP_print_voice(const KLMR_voice *v);           /* phone count */

#ifdef __cplusplus
}
#endif

#endif
