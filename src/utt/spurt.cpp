/* Utterance record: creation, clearing, voice change, deletion and the
 * debug listing. */
#include <stdio.h>
#include <string.h>

#include "src/audio/compression.h"
#include "src/signal/track.h"
#include "src/utt/error.h"
#include "src/features/features.h"
#include "src/audio/abuf.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/utt/spurt_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

const int kErrSize = 512;
const int kTextSize = 4000;

KLUX_dict *new_own_dict() {
  KLUX_dict *d = KLUX_dict_new_empty(KLMR_SPURT_DICT_INIT);
  if (d) KLUX_dict_set_loc(d, -1);
  return d;
}

template <typename T>
T *new_array(int n) {
  return static_cast<T *>(KLUX_calloc(sizeof(T), (size_t)n));
}

/* Frees and re-makes an array at its initial capacity when it grew past
 * its keep size; 0 when memory runs out (the old block is then kept). */
template <typename T>
int shrink_array(T **arr, int32_t *cap, int keep, int init) {
  if (*cap <= keep) return 1;
  T *fresh = new_array<T>(init);
  if (!fresh) return 0;
  KLUX_free(*arr);
  *arr = fresh;
  *cap = init;
  return 1;
}

/* Copies at most the first three bytes of the voice's LANGUAGE_ID, never
 * reading past its NUL. */
void read_language(KLMR_spurt *spurt) {
  memset(spurt->lang, 0, sizeof spurt->lang);
  const KLMR_voice_header *h = spurt->voice ? spurt->voice->header : NULL;
  if (!h) return;
  const char *v = KLMR_voice_header_keyval(h, "LANGUAGE_ID", 11);
  if (!v) return;
  for (int i = 0; i < 3 && v[i]; i++) spurt->lang[i] = v[i];
}

FILE *open_voice_file(KLMR_spurt *spurt, const char *what) {
  const KLMR_voice *v = spurt->voice;
  if (!v->path || !v->path[0]) {
    KLMR_error_log3(spurt->error, "SPURT: No voice file path for ", what, "\n");
    return NULL;
  }
  FILE *f = fopen(v->path, "rb");
  if (!f) {
    KLMR_error_log3(spurt->error, "SPURT: Can't open voice file: ", v->path, "\n");
  }
  return f;
}

/* Handles of the voice file for token rows and audio kept on disk; a file
 * that cannot be opened leaves its handle NULL (no file mode). */
void open_voice_files(KLMR_spurt *spurt) {
  if (spurt->tdat_file) fclose(spurt->tdat_file);
  if (spurt->audio_file) fclose(spurt->audio_file);
  spurt->tdat_file = NULL;
  spurt->audio_file = NULL;
  if (spurt->voice->tdat_on_disk) spurt->tdat_file = open_voice_file(spurt, "token data");
  if (spurt->voice->audio_on_disk) spurt->audio_file = open_voice_file(spurt, "audio");
}

/* Audio state of the audio step: made on demand, tied to the voice's
 * codec and rate. */
void free_audio_state(KLMR_spurt *spurt) {
  if (spurt->speexdec) KLMR_speexdec_delete(spurt->speexdec);
  if (spurt->celtdec) KLMR_celtdec_delete(spurt->celtdec);
  spurt->speexdec = NULL;
  spurt->celtdec = NULL;
  KLMR_abuf_delete(spurt->decbuf);
  spurt->decbuf = NULL;
  KLMR_track **tracks[] = {&spurt->trk_output, &spurt->trk_decode, &spurt->trk_unit,
                           &spurt->trk_prevwarp, &spurt->trk_curwarp};
  for (KLMR_track **t : tracks) {
    KLMR_track_delete(*t);
    *t = NULL;
  }
  spurt->dec_offset = 0;
  spurt->dec_first = 0;
  KLUX_free(spurt->audio_prev);
  spurt->audio_prev = NULL;
  spurt->audio_prev_col = -1;
}

void free_diag(KLMR_spurt *spurt) {
  KLMR_diag_delete(spurt->diag);
  spurt->diag = NULL;
}

/* Diagnostic level of the voice's feature manager (0: no records kept). */
int diag_level(const KLMR_spurt *spurt) {
  const KLMR_voice *v = spurt->voice;
  return v && v->featmgr ? v->featmgr->diag_lvl : 0;
}

/* Number of diagnostic records: one per column of every row of the
 * matrix (unit capacity x feature width); 0 when that does not fit. */
int diag_records(const KLMR_spurt *spurt) {
  int64_t n = (int64_t)spurt->unit_cap * _spurt_fx_width(spurt);
  return n > 0 && n <= INT32_MAX ? (int)n : 0;
}

/* Makes the diagnostic array when missing and clears every record, so no
 * record of an earlier sentence survives; 0 when memory runs out. */
int make_diag(KLMR_spurt *spurt) {
  int n = diag_records(spurt);
  if (n <= 0) return 0;
  if (!spurt->diag) spurt->diag = KLMR_diag_new(n);
  if (!spurt->diag) return 0;
  KLMR_diag_clear(spurt->diag, n);
  return 1;
}

void reset_content(KLMR_spurt *spurt) {
  spurt->no_tags = spurt->no_atts = spurt->no_words = 0;
  spurt->no_tinst = spurt->no_syls = spurt->no_phones = 0;
  spurt->no_units = 0;
  KLMR_buf_clear(spurt->error);
  KLMR_buf_clear(spurt->info);
  KLMR_buf_clear(spurt->hts);
  KLMR_buf_clear(spurt->spurtxml);
  spurt->build = spurt->voice->build;
  spurt->error_type = 0;
  spurt->status = KLMR_SPURT_EMPTY;
  spurt->audio_begin_set = 0;
  spurt->audio_begin_trans = spurt->audio_begin_wav = 0;
  spurt->audio_prev_col = -1;
  spurt->sup = NULL;
  spurt->pre_pau = spurt->pst_pau = 0.0f;
  spurt->pre_break = 0;
  spurt->pst_break = -1;
  spurt->pre_first = spurt->pre_no = 0;
  spurt->pending_first = spurt->pending_no = 0;
}

void print_inst(const KLMR_spurt *spurt, int i, int with_state) {
  if (i < 0 || i >= spurt->no_tinst) return;
  const KLMR_spurt_tinst *ti = &spurt->tinst[i];
  if (ti->tag < 0 || ti->tag >= spurt->no_tags) return;
  const KLMR_spurt_tag *t = &spurt->tags[ti->tag];
  if (with_state)
    printf("\t\t%s %d\n", _lookup_xml_name(spurt, t->name), ti->state);
  else
    printf("\t\t%s\n", _lookup_xml_name(spurt, t->name));
  for (int a = 0; a < t->att_no; a++) {
    int slot = t->att_first + 2 * a;
    if (slot < 0 || slot + 1 >= spurt->no_atts) break;
    printf("\t\t\t%s=%s\n", _lookup_xml_attrib(spurt, spurt->atts[slot]),
           KLUX_dict_lookup_index(spurt->vdict, spurt->atts[slot + 1]));
  }
}

const char *syl_name(const KLMR_spurt *spurt, int id) {
  if (id >= 1) return KLUX_dict_lookup_index(spurt->voice->sdict, id);
  return KLUX_dict_lookup_index(spurt->sdict, id);
}

}  // namespace

int _spurt_units_for(const KLMR_spurt *spurt, int n) {
  int k = spurt->units_per_phone;
  return k > 0 ? k * n + 2 : n + 1;
}

int _spurt_unit_cap(const KLMR_spurt *spurt) { return _spurt_units_for(spurt, spurt->phone_cap); }

/* The feature manager decides the row width (total width while the voice
 * is built, run width otherwise).  Until the voice carries a finalised
 * feature model there is no feature matrix. */
int _spurt_fx_width(const KLMR_spurt *spurt) {
  KLMR_voice *v = spurt->voice;
  if (!v || !v->featmgr || !v->features_finalised) return 0;
  int w = spurt->build == 1 ? KLMR_featmgr_width(v) : KLMR_featmgr_runwidth(v);
  return w > 0 ? w : 0;
}

int _spurt_fx_remake(KLMR_spurt *spurt, int with_diag) {
  KLUX_free(spurt->fx);
  spurt->fx = NULL;
  free_diag(spurt);
  int w = _spurt_fx_width(spurt);
  if (w <= 0) return 1;
  spurt->fx = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), (size_t)spurt->unit_cap * (size_t)w));
  if (!spurt->fx) return 0;
  return with_diag ? make_diag(spurt) : 1;
}

const char *_lookup_xml_name(const KLMR_spurt *spurt, int id) {
  if (id <= 0) return KLUX_dict_lookup_index(spurt->xdict, id);
  return spurt->voice->xdict ? KLUX_dict_lookup_index(spurt->voice->xdict, id) : KLUX_EMPTY_STRING;
}

const char *_lookup_xml_attrib(const KLMR_spurt *spurt, int id) {
  if (id <= 0) return KLUX_dict_lookup_index(spurt->adict, id);
  return spurt->voice->adict ? KLUX_dict_lookup_index(spurt->voice->adict, id) : KLUX_EMPTY_STRING;
}

const char *_lookup_word(const KLMR_spurt *spurt, int id) {
  if (id >= 1) return spurt->voice->wdict ? KLUX_dict_lookup_index(spurt->voice->wdict, id) : KLUX_EMPTY_STRING;
  return KLUX_dict_lookup_index(spurt->wdict, id);
}

extern "C" {

KLMR_spurt *KLMR_spurt_new(KLMR_voice *voice) {
  if (!voice) return NULL;
  KLMR_spurt *s = static_cast<KLMR_spurt *>(KLUX_calloc(sizeof(KLMR_spurt), 1));
  if (!s) return NULL;
  s->voice = voice;
  s->htsspurt = NULL;

  s->wdict = new_own_dict();
  s->sdict = new_own_dict();
  s->pdict = voice->pdict;
  s->xdict = new_own_dict();
  s->adict = new_own_dict();
  s->vdict = new_own_dict();

  s->tag_cap = KLMR_SPURT_TAG_INIT;
  s->att_cap = KLMR_SPURT_ATT_INIT;
  s->word_cap = KLMR_SPURT_WORD_INIT;
  s->tinst_cap = KLMR_SPURT_INST_INIT;
  s->syl_cap = KLMR_SPURT_SYL_INIT;
  s->phone_cap = KLMR_SPURT_PHONE_INIT;
  s->tags = new_array<KLMR_spurt_tag>(s->tag_cap);
  s->atts = new_array<int32_t>(s->att_cap);
  s->words = new_array<KLMR_spurt_words>(s->word_cap);
  s->tinst = new_array<KLMR_spurt_tinst>(s->tinst_cap);
  s->syls = new_array<KLMR_spurt_syl>(s->syl_cap);
  s->phones = new_array<KLMR_spurt_phone>(s->phone_cap);

  s->error = KLMR_buf_new(kErrSize, -1);
  s->info = KLMR_buf_new(kErrSize, -1);
  s->hts = KLMR_buf_new(kTextSize, -1);
  s->spurtxml = KLMR_buf_new(kTextSize, -1);

  s->units_per_phone = voice->unittype;
  s->unit_cap = _spurt_unit_cap(s);
  s->no_units = 0;
  s->build = voice->build;

  s->xml = KLUX_tpxml_new();
  s->word = KLUX_dystr_new(NULL, 64);

  if (!s->wdict || !s->sdict || !s->xdict || !s->adict || !s->vdict || !s->tags || !s->atts ||
      !s->words || !s->tinst || !s->syls || !s->phones || !s->error || !s->info || !s->hts ||
      !s->spurtxml || !s->xml || !s->word || !_spurt_fx_remake(s, diag_level(s) != 0)) {
    KLMR_spurt_delete(s);
    return NULL;
  }

  reset_content(s);
  /* The audio state is made on demand by the audio step. */
  s->ltcmgr = KLMR_ltcmgr_new(s);
  s->prnmgr = KLMR_prnmgr_new(voice);
  s->pmdmgr = KLMR_pmdmgr_new();

  open_voice_files(s);
  read_language(s);

  KLUX_tpxml_set_character_data_handler(s->xml, _charHandler);
  KLUX_tpxml_set_element_handler(s->xml, _startElement, _endElement);
  KLUX_tpxml_set_userdata(s->xml, s);
  return s;
}

KLMR_spurt *KLMR_spurt_clear(KLMR_spurt *s) {
  if (!s) return s;
  KLUX_dict **own[] = {&s->wdict, &s->sdict, &s->pdict, &s->xdict, &s->adict, &s->vdict};
  for (KLUX_dict **d : own) {
    if (*d && (*d)->loc == -1 && KLUX_dict_size(*d) > KLMR_SPURT_DICT_KEEP) {
      KLUX_dict *fresh = new_own_dict();
      if (fresh) {
        KLUX_dict_delete(*d);
        *d = fresh;
      }
    }
  }

  shrink_array(&s->tags, &s->tag_cap, KLMR_SPURT_TAG_KEEP, KLMR_SPURT_TAG_INIT);
  shrink_array(&s->words, &s->word_cap, KLMR_SPURT_WORD_KEEP, KLMR_SPURT_WORD_INIT);
  shrink_array(&s->tinst, &s->tinst_cap, KLMR_SPURT_INST_KEEP, KLMR_SPURT_INST_INIT);
  shrink_array(&s->atts, &s->att_cap, KLMR_SPURT_ATT_KEEP, KLMR_SPURT_ATT_INIT);
  shrink_array(&s->syls, &s->syl_cap, KLMR_SPURT_SYL_KEEP, KLMR_SPURT_SYL_INIT);
  shrink_array(&s->phones, &s->phone_cap, KLMR_SPURT_PHONE_KEEP, KLMR_SPURT_PHONE_INIT);
  int old_cap = s->unit_cap;
  s->unit_cap = _spurt_unit_cap(s);

  memset(s->tags, 0, sizeof(*s->tags) * (size_t)s->tag_cap);
  memset(s->atts, 0, sizeof(*s->atts) * (size_t)s->att_cap);
  memset(s->words, 0, sizeof(*s->words) * (size_t)s->word_cap);
  memset(s->tinst, 0, sizeof(*s->tinst) * (size_t)s->tinst_cap);
  memset(s->syls, 0, sizeof(*s->syls) * (size_t)s->syl_cap);
  memset(s->phones, 0, sizeof(*s->phones) * (size_t)s->phone_cap);

  /* The matrix follows the voice's build flag (its width) and the unit
   * capacity: re-made when either changed, else zeroed.  The diagnostic
   * array follows the feature manager's diagnostic level: re-made with
   * the matrix, else made when missing and cleared, and deleted when the
   * level is 0. */
  if (s->fx) {
    int build_changed = s->build != s->voice->build;
    s->build = s->voice->build;
    int diag = diag_level(s) != 0;
    if (build_changed || old_cap != s->unit_cap) {
      _spurt_fx_remake(s, diag);
    } else {
      if (diag)
        make_diag(s);
      else
        free_diag(s);
      memset(s->fx, 0, sizeof(int32_t) * (size_t)s->unit_cap * (size_t)_spurt_fx_width(s));
    }
  }

  KLUX_tpxml_reset(s->xml);
  reset_content(s);
  return s;
}

int KLMR_spurt_reset_voice(KLMR_spurt *s, KLMR_voice *voice) {
  if (!s || !voice || !s->voice) return 0;
  s->voice = voice;
  s->pdict = voice->pdict;
  s->units_per_phone = voice->unittype;
  s->unit_cap = _spurt_unit_cap(s);
  s->build = voice->build;
  read_language(s);
  /* Words, phones and syllables hold ids of the old voice's dictionaries,
   * and decoders are made for its codec: none of that survives the switch. */
  free_audio_state(s);
  _spurt_fx_remake(s, diag_level(s) != 0);
  KLMR_prnmgr_delete(s->prnmgr);
  s->prnmgr = KLMR_prnmgr_new(voice);
  /* A previous voice without cost model left no lattice manager. */
  if (s->ltcmgr)
    KLMR_ltcmgr_reset_voice(s->ltcmgr, voice);
  else
    s->ltcmgr = KLMR_ltcmgr_new(s);
  KLMR_spurt_clear(s);
  open_voice_files(s);
  return 1;
}

void KLMR_spurt_delete(KLMR_spurt *s) {
  if (!s) return;
  KLUX_dict_delete(s->wdict);
  KLUX_dict_delete(s->sdict);
  if (s->pdict && s->pdict->loc == -1) KLUX_dict_delete(s->pdict);
  KLUX_dict_delete(s->xdict);
  KLUX_dict_delete(s->adict);
  KLUX_dict_delete(s->vdict);
  KLUX_free(s->tags);
  KLUX_free(s->atts);
  KLUX_free(s->words);
  KLUX_free(s->tinst);
  KLUX_free(s->syls);
  KLUX_free(s->phones);
  KLMR_buf_delete(s->error);
  KLMR_buf_delete(s->info);
  KLMR_buf_delete(s->hts);
  KLMR_buf_delete(s->spurtxml);
  KLUX_free(s->fx);
  free_diag(s);
  KLMR_ltcmgr_delete(s->ltcmgr);
  KLMR_prnmgr_delete(s->prnmgr);
  KLMR_pmdmgr_delete(s->pmdmgr);
  free_audio_state(s);
  if (s->tdat_file) fclose(s->tdat_file);
  if (s->audio_file) fclose(s->audio_file);
  KLUX_dystr_delete(s->word);
  KLUX_tpxml_delete(s->xml);
  KLUX_free(s);
}

void TEMP_print_spurt(KLMR_spurt *s) {
  if (!s) return;
  printf("Pause 1 Tags\n");
  for (int i = 0; i < s->pre_no; i++) print_inst(s, s->pre_first + i, 0);
  printf("Words:\n");
  for (int w = 0; w < s->no_words; w++) {
    const KLMR_spurt_words *wd = &s->words[w];
    printf("\t%s %d\n", _lookup_word(s, wd->wid), wd->freq);
    int p0 = wd->phone_first, p1 = wd->phone_first + wd->phone_no;
    if (p0 < 0) p0 = 0;
    if (p1 > s->no_phones) p1 = s->no_phones;
    printf("\t\t");
    for (int p = p0; p < p1; p++)
      printf("%s%d%d/", KLUX_dict_lookup_index(s->pdict, s->phones[p].pidx), s->phones[p].stress,
             s->phones[p].sylpos);
    printf("\n\t\t");
    for (int p = p0; p < p1; p++) printf("%.3f/", s->phones[p].dur);
    printf("\n\t\t");
    for (int p = p0; p < p1; p++) printf("%f:%f/", s->phones[p].f0h1, s->phones[p].f0h2);
    printf("\n\t\t");
    for (int p = p0; p < p1; p++) printf("%.3f/", s->phones[p].lognrg);
    printf("\n\t\t");
    for (int j = 0; j < wd->syl_no; j++) {
      int sy = wd->syl_first + j;
      if (sy < 0 || sy >= s->no_syls) break;
      printf("\t%s%d", syl_name(s, s->syls[sy].sid), s->syls[sy].stress);
    }
    printf("\n");
    for (int i = 0; i < wd->tinst_no; i++) print_inst(s, wd->tinst_first + i, 1);
  }
  printf("Pause 2 Tags\n");
  for (int i = 0; i < s->pending_no; i++) print_inst(s, s->pending_first + i, 0);
}

}  // extern "C"
