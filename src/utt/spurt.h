/* The utterance: one record that every synthesis stage reads and extends.
 *
 * A caller makes an utterance once for a voice (KLMR_spurt_new), clears it
 * for every sentence (KLMR_spurt_clear) and runs the stage chain over it.
 * The XML reader fills elements, attribute pairs, words and tag instances;
 * pronunciation appends phones; syllabification adds syllables; prosody,
 * features and the lattice write into the phones and the feature matrix.
 * The status number records how far the chain has come.
 *
 * Id sign rule: ids from the voice's dictionaries are positive, ids from
 * the utterance's own dictionaries are negative, 0 means unknown.
 */
#ifndef TESSALINE_SRC_SPURT_H
#define TESSALINE_SRC_SPURT_H

#include <stdint.h>
#include <stdio.h>

#include "src/utt/KLMR_array.h"
#include "src/utt/KLMR_buf.h"
typedef struct KLMR_abuf KLMR_abuf; /* the audio stage's buffer, opaque here */
typedef struct KLMR_voice KLMR_voice; /* the voice stage's record, opaque here */
#include "toolkit/dict.h"
#include "toolkit/dystr.h"
#include "toolkit/tpxml.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Types of later stages; only pointers to them live here. */
typedef struct KLMR_diag KLMR_diag;
typedef struct KLMR_ltcmgr KLMR_ltcmgr;
typedef struct KLMR_prnmgr KLMR_prnmgr;
typedef struct KLMR_pmdmgr KLMR_pmdmgr;
typedef struct KLMR_speexdec KLMR_speexdec;
typedef struct KLMR_celtdec KLMR_celtdec;
typedef struct KLMR_track KLMR_track;

/* ------------------------------------------------------------ status */
enum {
  KLMR_SPURT_EMPTY = 0,
  KLMR_SPURT_XML_START = 1,
  KLMR_SPURT_XML_END = 2,
  KLMR_SPURT_PRON_START = 3,
  KLMR_SPURT_PRON_END = 4,
  KLMR_SPURT_SYL_START = 5,
  KLMR_SPURT_SYL_END = 6,
  KLMR_SPURT_PROS_START = 7,
  KLMR_SPURT_PROS_END = 8,
  KLMR_SPURT_FEAT_START = 9,
  KLMR_SPURT_FEAT_END = 10,
  KLMR_SPURT_LTC_START = 11,
  KLMR_SPURT_LTC_END = 12
};

/* ------------------------------------------------------------ tag instance states */
enum {
  KLMR_TAG_START = 0,    /* element starts on this word and is still open */
  KLMR_TAG_END = 1,      /* continues from the previous word, ends here */
  KLMR_TAG_MID = 2,      /* continues from the previous word, still open */
  KLMR_TAG_STARTEND = 3, /* starts and ends on this word */
  KLMR_TAG_EMPTY = 4     /* opened and closed between words */
};

/* Number of int32 in a parametric-engine cluster block. */
#define KLMR_SPURT_HTSC_SIZE 16

/* ------------------------------------------------------------ capacities */
#define KLMR_SPURT_TAG_INIT 5
#define KLMR_SPURT_TAG_STEP 5
#define KLMR_SPURT_TAG_KEEP 25
#define KLMR_SPURT_ATT_INIT 20
#define KLMR_SPURT_ATT_STEP 20
#define KLMR_SPURT_ATT_KEEP 100
#define KLMR_SPURT_WORD_INIT 10
#define KLMR_SPURT_WORD_STEP 10
#define KLMR_SPURT_WORD_KEEP 50
#define KLMR_SPURT_INST_INIT 5
#define KLMR_SPURT_INST_STEP 5
#define KLMR_SPURT_INST_KEEP 25
#define KLMR_SPURT_SYL_INIT 20
#define KLMR_SPURT_SYL_STEP 20
#define KLMR_SPURT_SYL_KEEP 100
#define KLMR_SPURT_PHONE_INIT 80
#define KLMR_SPURT_PHONE_STEP 80
#define KLMR_SPURT_PHONE_KEEP 400
/* Own dictionaries holding more than this many entries are replaced on clear. */
#define KLMR_SPURT_DICT_KEEP 200
#define KLMR_SPURT_DICT_INIT 20

/* Total pause (pre or post) is capped at this many seconds. */
#define KLMR_SPURT_MAX_PAUSE 60.0f

/* ------------------------------------------------------------ sub-records */

/* One XML element, in document order. */
typedef struct KLMR_spurt_tag {
  int32_t name;      /* element-name id (XDICT > 0, own dictionary < 0) */
  int32_t att_first; /* index into the attribute ints of the first pair */
  int32_t att_no;    /* number of (name, value) pairs */
} KLMR_spurt_tag;

/* The binding of an element to a word. */
typedef struct KLMR_spurt_tinst {
  int32_t state; /* KLMR_TAG_START ... KLMR_TAG_EMPTY */
  int32_t tag;   /* element index */
} KLMR_spurt_tinst;

typedef struct KLMR_spurt_words {
  int32_t wid;         /* word id (WDICT > 0, own dictionary < 0) */
  int32_t tinst_first; /* first tag instance */
  int32_t tinst_no;    /* tag-instance count */
  int32_t syl_first;   /* first syllable */
  int32_t syl_no;      /* syllable count */
  int32_t phone_first; /* first phone */
  int32_t phone_no;    /* phone count */
  int32_t freq;        /* lexicon frequency class, -1 when not from a lexicon */
} KLMR_spurt_words;

typedef struct KLMR_spurt_syl {
  int32_t word;        /* word index */
  int32_t sid;         /* syllable id (SDICT > 0, own dictionary < 0) */
  int32_t phone_first; /* first phone */
  int32_t phone_no;    /* phone count */
  int32_t stress;
} KLMR_spurt_syl;

/* 35 slots of 32 bits. Times in seconds. */
typedef struct KLMR_spurt_phone {
  int32_t word;      /* word index */
  int32_t syl;       /* syllable index */
  int32_t pidx;      /* voice phone id, 0 unknown */
  uint8_t stress;    /* stress digit value 0..9 */
  uint8_t stress_pad[3];
  int32_t sylpos;    /* -1 syllable end mark, 0 none, 1 nucleus, 2 onset, 3 coda */
  float dur;         /* target duration */
  float start;       /* target start */
  float end;         /* target end */
  float f0h1;        /* target F0, first half */
  float f0h2;        /* target F0, second half */
  float lognrg;      /* target log energy */
  float usel_dur;    /* selected unit's duration */
  float usel_f0a;    /* selected unit's F0 at the start */
  float usel_f0b;    /* selected unit's F0 at the end */
  float usel_nrg;    /* selected unit's energy */
  float dsp_dur;     /* duration (tempo) multiplier, 0 = unchanged */
  float dsp_f0a;     /* F0 multiplier, first half */
  float dsp_f0b;     /* F0 multiplier, second half */
  float dsp_amp;     /* amplitude multiplier */
  int32_t htsc[KLMR_SPURT_HTSC_SIZE]; /* cluster block of the parametric engine */
} KLMR_spurt_phone;

/* ------------------------------------------------------------ the utterance */
typedef struct KLMR_spurt {
  KLUX_tpxml *xml;     /* tokenizer; handlers are the reader's, user data this record */
  KLUX_dystr *word;    /* bytes of the word being read */
  KLMR_voice *voice;   /* not owned, never NULL */
  void *htsspurt;      /* outside parametric engine, not owned */
  KLMR_buf *error;     /* 512 bytes, no maximum */
  KLMR_buf *info;      /* 512 bytes, no maximum */
  KLMR_buf *hts;       /* 4000 bytes: parametric-engine labels */
  KLMR_buf *spurtxml;  /* 4000 bytes: annotated XML */
  int32_t error_type;  /* 0 none, 1 a stage refused or failed */
  int32_t build;       /* copy of the voice's build flag */

  /* Dictionaries: the phone dictionary is the voice's; the others own (sign -1). */
  KLUX_dict *wdict;    /* words */
  KLUX_dict *sdict;    /* syllables */
  KLUX_dict *pdict;    /* phones (voice's) */
  KLUX_dict *xdict;    /* XML element names */
  KLUX_dict *adict;    /* XML attribute names */
  KLUX_dict *vdict;    /* XML attribute values */

  int32_t tag_cap, att_cap, word_cap, tinst_cap, syl_cap, phone_cap;
  int32_t no_tags, no_atts, no_words, no_tinst, no_syls, no_phones;
  KLMR_spurt_tag *tags;
  int32_t *atts;       /* (attribute-name id, attribute-value id) pairs */
  KLMR_spurt_words *words;
  KLMR_spurt_tinst *tinst;
  KLMR_spurt_syl *syls;
  KLMR_spurt_phone *phones;

  int32_t units_per_phone; /* 0 diphone, else units per phone */
  int32_t unit_cap;        /* k*phone_cap + 2 (k > 0) or phone_cap + 1 */
  int32_t no_units;        /* k*n + 2 or n + 1; 0 until the first phone */

  int32_t *fx;         /* unit_cap x feature width, one row per unit; NULL when absent */
  KLMR_diag *diag;     /* unit_cap x feature width records; NULL when absent */
  KLMR_farray *sup;    /* voice builder's per-unit data, not owned */

  KLMR_ltcmgr *ltcmgr; /* owned */
  KLMR_prnmgr *prnmgr; /* owned */
  KLMR_pmdmgr *pmdmgr; /* owned */

  int32_t pre_first, pre_no;         /* instances closed before the first word */
  int32_t pending_first, pending_no; /* instances opened since the last word */
  float pre_pau, pst_pau;            /* seconds */
  int32_t pre_break, pst_break;      /* pst_break is -1 while unset */
  int32_t pre_htsc[KLMR_SPURT_HTSC_SIZE];
  int32_t pst_htsc[KLMR_SPURT_HTSC_SIZE];

  int32_t status;
  char lang[3];        /* first bytes of the voice's LANGUAGE_ID, else zero */

  /* Audio step state, made on demand and owned. */
  KLMR_speexdec *speexdec;
  KLMR_celtdec *celtdec;
  KLMR_abuf *decbuf;
  KLMR_track *trk_output;
  KLMR_track *trk_decode;
  KLMR_track *trk_unit;
  KLMR_track *trk_prevwarp;
  KLMR_track *trk_curwarp;
  int32_t dec_offset;
  int32_t dec_first;   /* first recording sample asked of the decode in decbuf */
  /* The last unit the audio step rendered, as its join left it, and its
   * column (-1 none), so that the next call continues from it (owned). */
  struct KLMR_audmgr_tkctx *audio_prev;
  int32_t audio_prev_col;

  FILE *tdat_file;     /* voice file, when token rows stay on disk */
  FILE *audio_file;    /* voice file, when unit audio stays on disk */

  /* Where this utterance's audio begins in the audio buffer, recorded by
   * the audio step when it renders column 0 (read by the request step). */
  int32_t audio_begin_set;   /* 1 once recorded, 0 after a clear */
  int32_t audio_begin_trans; /* index of the utterance's first transcription entry */
  int32_t audio_begin_wav;   /* its first sample */
} KLMR_spurt;

/* ------------------------------------------------------------ XML vocabulary */
extern const char *const KLMR_XML_TAGS_LBL[5];
extern const char *const KLMR_XML_ATTRIB_LBL[28];
extern const char *const KLMR_XML_BOOKMARK; /* "mark" */
extern const char *const KLMR_XML_NAME;     /* "name" */
extern const char *const KLMR_XML_OFFSET;   /* "offset" */

/* ------------------------------------------------------------ lifecycle */
KLMR_spurt *KLMR_spurt_new(KLMR_voice *voice);
/* Empties the utterance for the next sentence; returns it. */
KLMR_spurt *KLMR_spurt_clear(KLMR_spurt *spurt);
/* Moves the utterance to another voice; 0 when nothing changed, else 1. */
int KLMR_spurt_reset_voice(KLMR_spurt *spurt, KLMR_voice *voice);
void KLMR_spurt_delete(KLMR_spurt *spurt);
void TEMP_print_spurt(KLMR_spurt *spurt);

/* ------------------------------------------------------------ XML reader */
/* Reads XML (len bytes, stops at a NUL) into an empty utterance, from its
 * root: "<spurt" followed by a blank, tab, CR, LF or ">".  Returns the
 * position of the root in xml, or KLUX_EMPTY_STRING when nothing was read
 * (no root: nothing logged, the status stays KLMR_SPURT_EMPTY). */
const char *KLMR_spurt_parse(KLMR_spurt *spurt, const char *xml, int len);
/* Value of attribute attr of an element named tag attached to word (0-based;
 * -1 = any element of the utterance); "" when none. *state receives the
 * tag-instance state of the element found (KLMR_TAG_EMPTY when none). */
const char *KLMR_spurt_search_tag_attrib_type(KLMR_spurt *spurt, int word, const char *tag, int tlen,
                                              const char *attr, int alen, int *state);
/* Same search; *absent := 1 when the reported state is KLMR_TAG_EMPTY. */
const char *KLMR_spurt_search_tag_attrib(KLMR_spurt *spurt, int word, const char *tag, int tlen,
                                         const char *attr, int alen, int *absent);

/* ------------------------------------------------------------ XML writer */
/* Appends the utterance, annotated with what the stages found up to its
 * status, as utterance XML to its annotated-XML buffer (not emptied
 * first).  Does nothing before the utterance is parsed. */
void KLMR_spurt_set_spurtxml(KLMR_spurt *spurt);

/* ------------------------------------------------------------ whole-utterance accessors */
int KLMR_spurt_no_units(KLMR_spurt *spurt);
int KLMR_spurt_no_words(KLMR_spurt *spurt);
int KLMR_spurt_no_phones(KLMR_spurt *spurt);
int KLMR_spurt_no_syls(KLMR_spurt *spurt);
KLMR_buf *KLMR_spurt_error(KLMR_spurt *spurt);
KLMR_buf *KLMR_spurt_info(KLMR_spurt *spurt);
KLMR_buf *KLMR_spurt_hts(KLMR_spurt *spurt);
KLMR_buf *KLMR_spurt_spurtxml(KLMR_spurt *spurt);
int KLMR_spurt_error_type(KLMR_spurt *spurt);
int KLMR_spurt_status(KLMR_spurt *spurt);
int KLMR_spurt_overide_status(KLMR_spurt *spurt, int s);
KLMR_voice *KLMR_spurt_voice(KLMR_spurt *spurt);
float KLMR_spurt_pre_pau(KLMR_spurt *spurt);
float KLMR_spurt_pst_pau(KLMR_spurt *spurt);
int KLMR_spurt_pst_break(KLMR_spurt *spurt);
int32_t *KLMR_spurt_fx(KLMR_spurt *spurt);
KLMR_diag *KLMR_spurt_diag(KLMR_spurt *spurt);
void KLMR_spurt_set_sup(KLMR_spurt *spurt, KLMR_farray *data);

/* ------------------------------------------------------------ per-word accessors */
const char *KLMR_spurt_word(KLMR_spurt *spurt, int i);
int KLMR_spurt_words_no_syl(KLMR_spurt *spurt, int i);
int KLMR_spurt_words_syl_stress(KLMR_spurt *spurt, int i, int j);
int KLMR_spurt_words_syl_no_phones(KLMR_spurt *spurt, int i, int j);
const char *KLMR_spurt_words_syl_phone(KLMR_spurt *spurt, int i, int j, int k);
int KLMR_spurt_words_set_freq(KLMR_spurt *spurt, int i, int v);

/* ------------------------------------------------------------ per-phone accessors */
int KLMR_spurt_pidx(KLMR_spurt *spurt, int i);
const char *KLMR_spurt_pidx_word(KLMR_spurt *spurt, int i);
/* Targets in seconds / Hz / log energy; -1.0 out of range. */
float KLMR_spurt_phone_dur(KLMR_spurt *spurt, int i);
float KLMR_spurt_phone_start(KLMR_spurt *spurt, int i);
float KLMR_spurt_phone_end(KLMR_spurt *spurt, int i);
float KLMR_spurt_phone_f0h1(KLMR_spurt *spurt, int i);
float KLMR_spurt_phone_f0h2(KLMR_spurt *spurt, int i);
float KLMR_spurt_phone_lognrg(KLMR_spurt *spurt, int i);
int KLMR_spurt_phone_set_dur(KLMR_spurt *spurt, int i, float v);
int KLMR_spurt_phone_set_start(KLMR_spurt *spurt, int i, float v);
int KLMR_spurt_phone_set_end(KLMR_spurt *spurt, int i, float v);
int KLMR_spurt_phone_set_f0h1(KLMR_spurt *spurt, int i, float v);
int KLMR_spurt_phone_set_f0h2(KLMR_spurt *spurt, int i, float v);
int KLMR_spurt_phone_word_initial(KLMR_spurt *spurt, int i);
/* i = -1: leading pause's block; i = phone count: trailing pause's. */
int32_t *KLMR_spurt_phone_htsc(KLMR_spurt *spurt, int i);
int KLMR_spurt_syl_nuc(KLMR_spurt *spurt, int s);

/* ------------------------------------------------------------ units */
int KLMR_spurt_uidx_pidx(KLMR_spurt *spurt, int u);
int KLMR_spurt_sunit_idx(KLMR_spurt *spurt, int u);
int KLMR_spurt_uidx_p1(KLMR_spurt *spurt, int u);
int KLMR_spurt_uidx_p2(KLMR_spurt *spurt, int u);
/* Row of unit u in the feature matrix; NULL when absent or out of range. */
int32_t *KLMR_spurt_tgt(KLMR_spurt *spurt, int u);

/* ------------------------------------------------------------ bulk setters */
/* Element i + 1 of each array goes to phone i; element 0 is not read. */
void KLMR_spurt_set_spurttgt(KLMR_spurt *spurt, const float *dur, const float *f0a, const float *f0b);
void KLMR_spurt_set_spurtusel(KLMR_spurt *spurt, const float *dur, const float *f0a, const float *f0b);
/* Writes words, phones and marks into an audio buffer's transcription. */
void KLMR_spurt_set_abuf_trans(KLMR_spurt *spurt, KLMR_abuf *abuf);

/* ------------------------------------------------------------ phone editing (before syllables) */
int KLMR_spurt_insert_phone(KLMR_spurt *spurt, int a, int id, int stress, int after);
int KLMR_spurt_delete_phone(KLMR_spurt *spurt, int a);

#ifdef __cplusplus
}
#endif

#endif
