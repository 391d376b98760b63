/* Utterance accessors: counts, buffers, per-word, per-phone and per-unit
 * fields.  Out-of-range indices answer the sentinel of their type and never
 * read past the arrays. */
#include <string.h>

#include "src/utt/error.h"
#include "src/audio/abuf.h"
#include "src/audio/trans_marks.h"
#include "src/utt/spurt_private.h"
#include "toolkit/KLUX_string.h"

namespace {

// Shared gate for the phone getters: a null utterance and an index outside 0..no_phones-1 both
// give NULL, so callers need only one test.
const KLMR_spurt_phone *phone_at(const KLMR_spurt *s, int i) {
  if (!s || i < 0 || i >= s->no_phones) return NULL;
  return &s->phones[i];
}

// Writable twin of phone_at for the setters. The pointer goes straight into the phone array, so it
// must not be kept across a call that grows that array.
KLMR_spurt_phone *phone_mut(KLMR_spurt *s, int i) {
  if (!s || i < 0 || i >= s->no_phones) return NULL;
  return &s->phones[i];
}

const KLMR_spurt_words *word_at(const KLMR_spurt *s, int i) {
  if (!s || i < 0 || i >= s->no_words) return NULL;
  return &s->words[i];
}

/* Syllable j of word i, when both exist. */
const KLMR_spurt_syl *word_syl(const KLMR_spurt *s, int i, int j) {
  const KLMR_spurt_words *w = word_at(s, i);
  if (!w || j < 0 || j >= w->syl_no) return NULL;
  // Syllables are numbered across the utterance, so syl_first 4 and j 1 give index 5. The second
  // bound keeps a word's range inside the array; while no_syls is 0, every lookup ends here with
  // NULL.
  int k = w->syl_first + j;
  if (k < 0 || k >= s->no_syls) return NULL;
  return &s->syls[k];
}

/* Id of phone index p, 0 when p is not a phone. */
int phone_id(const KLMR_spurt *s, int p) {
  const KLMR_spurt_phone *ph = phone_at(s, p);
  return ph ? ph->pidx : 0;
}

}  // namespace

extern "C" {

/* ---------------------------------------------------------- whole utterance */

int KLMR_spurt_no_units(KLMR_spurt *s) {
  if (!s) return 0;
  // With no count stored, the answer is what the unit formula gives for zero phones: 0 + 1 = 1 for
  // diphones, k*0 + 2 = 2 otherwise.
  if (s->no_units == 0) return s->units_per_phone == 0 ? 1 : 2;
  return s->no_units;
}

// The one-line getters return the stored value or pointer itself, not a copy, and a neutral value
// for a null utterance.
int KLMR_spurt_no_words(KLMR_spurt *s) { return s ? s->no_words : 0; }
int KLMR_spurt_no_phones(KLMR_spurt *s) { return s ? s->no_phones : 0; }
int KLMR_spurt_no_syls(KLMR_spurt *s) { return s ? s->no_syls : 0; }
KLMR_buf *KLMR_spurt_error(KLMR_spurt *s) { return s ? s->error : NULL; }
KLMR_buf *KLMR_spurt_info(KLMR_spurt *s) { return s ? s->info : NULL; }
KLMR_buf *KLMR_spurt_hts(KLMR_spurt *s) { return s ? s->hts : NULL; }
KLMR_buf *KLMR_spurt_spurtxml(KLMR_spurt *s) { return s ? s->spurtxml : NULL; }
int KLMR_spurt_error_type(KLMR_spurt *s) { return s ? s->error_type : 0; }
int KLMR_spurt_status(KLMR_spurt *s) { return s ? s->status : KLMR_SPURT_EMPTY; }

// Stores any value without checking the transition. Status decides which calls are accepted:
// KLMR_spurt_parse needs KLMR_SPURT_EMPTY, and KLMR_spurt_words_set_freq needs one of two later
// states.
int KLMR_spurt_overide_status(KLMR_spurt *s, int st) {
  if (!s) return 0;
  s->status = st;
  return st;
}

KLMR_voice *KLMR_spurt_voice(KLMR_spurt *s) { return s ? s->voice : NULL; }
float KLMR_spurt_pre_pau(KLMR_spurt *s) { return s ? s->pre_pau : 0.0f; }
float KLMR_spurt_pst_pau(KLMR_spurt *s) { return s ? s->pst_pau : 0.0f; }
// -1 is also what the XML reader tests for as "no break type recorded yet".
int KLMR_spurt_pst_break(KLMR_spurt *s) { return s ? s->pst_break : -1; }
// Growing the phone array re-makes this matrix, so fetch the pointer again after
// KLMR_spurt_insert_phone.
int32_t *KLMR_spurt_fx(KLMR_spurt *s) { return s ? s->fx : NULL; }
KLMR_diag *KLMR_spurt_diag(KLMR_spurt *s) { return s ? s->diag : NULL; }

// Only the pointer is stored. Nothing is copied, and the previous array is not freed here.
void KLMR_spurt_set_sup(KLMR_spurt *s, KLMR_farray *data) {
  if (s) s->sup = data;
}

/* ---------------------------------------------------------- words */

const char *KLMR_spurt_word(KLMR_spurt *s, int i) {
  const KLMR_spurt_words *w = word_at(s, i);
  return w ? _lookup_word(s, w->wid) : KLUX_EMPTY_STRING;
}

int KLMR_spurt_words_no_syl(KLMR_spurt *s, int i) {
  const KLMR_spurt_words *w = word_at(s, i);
  return w ? w->syl_no : 0;
}

int KLMR_spurt_words_syl_stress(KLMR_spurt *s, int i, int j) {
  const KLMR_spurt_syl *sy = word_syl(s, i, j);
  return sy ? sy->stress : 0;
}

int KLMR_spurt_words_syl_no_phones(KLMR_spurt *s, int i, int j) {
  const KLMR_spurt_syl *sy = word_syl(s, i, j);
  return sy ? sy->phone_no : 0;
}

const char *KLMR_spurt_words_syl_phone(KLMR_spurt *s, int i, int j, int k) {
  const KLMR_spurt_syl *sy = word_syl(s, i, j);
  // k is checked against the syllable's own count first; otherwise a large k would run on into the
  // phones of the next syllable.
  if (!sy || k < 0 || k >= sy->phone_no) return KLUX_EMPTY_STRING;
  const KLMR_spurt_phone *ph = phone_at(s, sy->phone_first + k);
  if (!ph) return KLUX_EMPTY_STRING;
  return KLUX_dict_lookup_index(s->pdict, ph->pidx);
}

// Null is answered before anything else because the messages below go to the utterance's own error
// buffer.
int KLMR_spurt_words_set_freq(KLMR_spurt *s, int i, int v) {
  if (!s) return 0;
  if (s->status != KLMR_SPURT_XML_END && s->status != KLMR_SPURT_PRON_START) {
    KLMR_error_log(s->error, "PROSODY: word freq, spurt status error, expects KLMR_SPURT_XML_END\n");
    return 0;
  }
  // The bounds are tested here rather than through word_at so that a bad index is logged and not
  // just refused.
  if (i < 0 || i >= s->no_words) {
    KLMR_error_log(s->error, "PROSODY: word freq, Word out of bounds\n");
    return 0;
  }
  s->words[i].freq = v;
  return 1;
}

/* ---------------------------------------------------------- phones */

int KLMR_spurt_pidx(KLMR_spurt *s, int i) { return phone_id(s, i); }

// A missing phone and a phone whose word index is out of range both answer the hyphen, unlike
// KLMR_spurt_word, which answers the empty string.
const char *KLMR_spurt_pidx_word(KLMR_spurt *s, int i) {
  const KLMR_spurt_phone *ph = phone_at(s, i);
  if (!ph) return KLUX_HYPHEN;
  const KLMR_spurt_words *w = word_at(s, ph->word);
  if (!w) return KLUX_HYPHEN;
  return _lookup_word(s, w->wid);
}

// Generates one getter per float field. A stored -1.0 reads the same as a bad index.
#define PHONE_GET(fn, field)                       \
  float fn(KLMR_spurt *s, int i) {                 \
    const KLMR_spurt_phone *ph = phone_at(s, i);   \
    return ph ? ph->field : -1.0f;                 \
  }
// Generates one setter per field: 1 when stored, 0 for a bad index. The value is not range-checked
// and related fields are left alone, so a new dur does not move start or end.
#define PHONE_SET(fn, field)                       \
  int fn(KLMR_spurt *s, int i, float v) {          \
    KLMR_spurt_phone *ph = phone_mut(s, i);        \
    if (!ph) return 0;                             \
    ph->field = v;                                 \
    return 1;                                      \
  }

PHONE_GET(KLMR_spurt_phone_dur, dur)
PHONE_GET(KLMR_spurt_phone_start, start)
PHONE_GET(KLMR_spurt_phone_end, end)
PHONE_GET(KLMR_spurt_phone_f0h1, f0h1)
PHONE_GET(KLMR_spurt_phone_f0h2, f0h2)
PHONE_GET(KLMR_spurt_phone_lognrg, lognrg)
PHONE_SET(KLMR_spurt_phone_set_dur, dur)
PHONE_SET(KLMR_spurt_phone_set_start, start)
PHONE_SET(KLMR_spurt_phone_set_end, end)
PHONE_SET(KLMR_spurt_phone_set_f0h1, f0h1)
PHONE_SET(KLMR_spurt_phone_set_f0h2, f0h2)

int KLMR_spurt_phone_word_initial(KLMR_spurt *s, int i) {
  const KLMR_spurt_phone *ph = phone_at(s, i);
  if (!ph) return -1;
  const KLMR_spurt_words *w = word_at(s, ph->word);
  // The phone is initial only if its word's range begins at it. Word 0 is a valid positive answer,
  // so callers must compare with -1 and not test for zero.
  if (!w || w->phone_first != i) return -1;
  return ph->word;
}

int32_t *KLMR_spurt_phone_htsc(KLMR_spurt *s, int i) {
  if (!s) return NULL;
  // The positions just before the first and just after the last phone name the contexts of the two
  // pauses, so both are handled before the range check that would refuse them.
  if (i == -1) return s->pre_htsc;
  if (i == s->no_phones) return s->pst_htsc;
  if (i < 0 || i > s->no_phones) return NULL;
  return s->phones[i].htsc;
}

int KLMR_spurt_syl_nuc(KLMR_spurt *s, int sy) {
  if (!s || sy < 0 || sy >= s->no_syls) return -1;
  const KLMR_spurt_syl *syl = &s->syls[sy];
  // Walks the syllable's phones for the first with sylpos 1 and returns its utterance-wide index:
  // phone_first 7 with the nucleus second gives 8. A range that leaves the phone array ends the
  // search with -1.
  for (int k = 0; k < syl->phone_no; k++) {
    int p = syl->phone_first + k;
    const KLMR_spurt_phone *ph = phone_at(s, p);
    if (!ph) break;
    if (ph->sylpos == 1) return p;
  }
  return -1;
}

/* ---------------------------------------------------------- units
 * Diphone voices: unit u joins phone u - 1 and phone u (units 0 and n touch
 * the pauses).  k units per phone: unit 0 leads, units 1 + k*i ... k*i + k
 * belong to phone i, unit k*n + 1 trails.  Phone ids are read only for
 * phones that exist; any other unit answers 0, and a negative unit names
 * no phone (-1) and no part of one. */

int KLMR_spurt_uidx_pidx(KLMR_spurt *s, int u) {
  if (!s) return -1;
  int k = s->units_per_phone;
  if (u <= 0) return -1;
  // With k = 5, units 1 to 5 give phone 0 and unit 6 gives phone 1. There is no upper check: for 3
  // phones the trailing unit 16 gives 3, one past the last phone.
  return k == 0 ? u - 1 : (u - 1) / k;
}

int KLMR_spurt_sunit_idx(KLMR_spurt *s, int u) {
  if (!s) return -1;
  int k = s->units_per_phone;
  // Diphone voices have no parts, so the answer is 1 whatever u is; this test comes before the one
  // for negative units.
  if (k == 0) return 1;
  if (u < 0) return -1;
  // The leading unit counts as a last part. With k = 5, unit 0 gives 4, unit 1 gives 0, unit 5
  // gives 4 and unit 6 gives 0 again.
  return u == 0 ? k - 1 : (u - 1) % k;
}

int KLMR_spurt_uidx_p1(KLMR_spurt *s, int u) {
  if (!s || u <= 0) return 0;
  int k = s->units_per_phone;
  if (k == 0) return phone_id(s, u - 1);
  if (u == k * s->no_phones + 1) return 0;
  return phone_id(s, (u - 1) / k);
}

int KLMR_spurt_uidx_p2(KLMR_spurt *s, int u) {
  if (!s) return 0;
  int k = s->units_per_phone;
  // Diphone case: the right-hand phone of the join. With 3 phones, unit 2 reads phone 2 and unit
  // 3, touching the closing pause, answers 0.
  if (k == 0) return u == s->no_phones ? 0 : phone_id(s, u);
  if (u < 0) return 0;
  // With several units per phone this is the position inside the phone, not a phone id.
  return u == 0 ? 1 : (u - 1) % k;
}

int32_t *KLMR_spurt_tgt(KLMR_spurt *s, int u) {
  if (!s || !s->fx) return NULL;
  // KLMR_spurt_no_units answers at least 1 for a stored count of 0, so the row is also checked
  // against the allocated capacity.
  if (u < 0 || u >= KLMR_spurt_no_units(s) || u >= s->unit_cap) return NULL;
  // The product is formed in size_t so that a large matrix cannot overflow int. The step is in
  // int32 cells: width 10 and unit 3 start at cell 30.
  return s->fx + (size_t)u * (size_t)_spurt_fx_width(s);
}

/* ---------------------------------------------------------- bulk setters */

void KLMR_spurt_set_spurttgt(KLMR_spurt *s, const float *dur, const float *f0a, const float *f0b) {
  if (!s) return;
  // Entry 0 of each input array is skipped and phone i takes entry i + 1, so an array needs
  // no_phones + 1 entries. A NULL array leaves its field untouched.
  for (int i = 0; i < s->no_phones; i++) {
    if (dur) s->phones[i].dur = dur[i + 1];
    if (f0a) s->phones[i].f0h1 = f0a[i + 1];
    if (f0b) s->phones[i].f0h2 = f0b[i + 1];
  }
}

void KLMR_spurt_set_spurtusel(KLMR_spurt *s, const float *dur, const float *f0a, const float *f0b) {
  if (!s) return;
  // Same layout as KLMR_spurt_set_spurttgt, but into the usel_ fields, so the targets survive.
  // KLMR_spurt_set_abuf_trans builds its times from usel_dur.
  for (int i = 0; i < s->no_phones; i++) {
    if (dur) s->phones[i].usel_dur = dur[i + 1];
    if (f0a) s->phones[i].usel_f0a = f0a[i + 1];
    if (f0b) s->phones[i].usel_f0b = f0b[i + 1];
  }
}

/* Times in seconds from the start of the buffer: the pre pause, then each
 * phone for its selected unit's duration. */
void KLMR_spurt_set_abuf_trans(KLMR_spurt *s, KLMR_abuf *abuf) {
  if (!s || !abuf || s->no_phones <= 0) return;
  float t = 0.0f;
  // Declared outside the loop because the last phone's word is needed to close the transcription
  // after it.
  int w = -1;
  for (int j = 0; j < s->no_phones; j++) {
    const KLMR_spurt_phone *ph = &s->phones[j];
    if (j == 0) {
      KLMR_add_trans_mark_sil(s, abuf, 0, -1, 0.0f);
      t += s->pre_pau;
    }
    w = ph->word;
    const KLMR_spurt_words *wd = word_at(s, w);
    if (wd && wd->phone_first == j) {
      // The first word has no predecessor to close. Later ones end the previous word at t before
      // their own mark is appended.
      if (w > 0) {
        KLMR_add_word_end(abuf, t);
        KLMR_add_trans_mark_sil(s, abuf, 2, w - 1, t);
      }
      const char *text = _lookup_word(s, wd->wid);
      // The word's end is not known yet, so -1.0f is passed; KLMR_add_word_end follows with the
      // time when the next word starts or the phones run out.
      KLMR_abuf_trans_append(abuf, text, (int32_t)strlen(text), KLMR_ABUF_WORD, t, -1.0f, 0.0f);
    }
    const char *name = KLUX_dict_lookup_index(s->pdict, ph->pidx);
    if (!name || !name[0]) name = "_";
    float d = ph->usel_dur;
    // Start, end and midpoint: t = 0.2 and d = 0.1 give 0.2, 0.3 and 0.25.
    KLMR_abuf_trans_append(abuf, name, (int32_t)strlen(name), KLMR_ABUF_PHONE, t, t + d, (t + t + d) * 0.5f);
    t += d;
  }
  // The loop closes a word only when another begins, so the last one is closed here.
  KLMR_add_word_end(abuf, t);
  if (w >= 0) KLMR_add_trans_mark_sil(s, abuf, 2, w, t);
}

}  // extern "C"
