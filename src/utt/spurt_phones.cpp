/* Phone editing before syllabification: growth of the phone array,
 * insertion and deletion of phones with their word ranges kept
 * contiguous. */
#include <string.h>

#include "src/utt/spurt_private.h"
#include "toolkit/oswrappers.h"

int _extend_phone_array(KLMR_spurt *s) {
  if (!s) return 0;
  size_t old = sizeof(KLMR_spurt_phone) * (size_t)s->phone_cap;
  size_t fresh = old + sizeof(KLMR_spurt_phone) * KLMR_SPURT_PHONE_STEP;
  KLMR_spurt_phone *p = static_cast<KLMR_spurt_phone *>(klux_realloc_zeroed(s->phones, old, fresh));
  if (!p) return 0;
  s->phones = p;
  s->phone_cap += KLMR_SPURT_PHONE_STEP;
  s->unit_cap = _spurt_unit_cap(s);
  /* A new zeroed matrix for the new capacity; an existing diagnostic
   * array is replaced by a cleared one of the matching size. */
  if (s->fx || _spurt_fx_width(s) > 0) return _spurt_fx_remake(s, s->diag != NULL);
  return 1;
}

extern "C" {

int KLMR_spurt_insert_phone(KLMR_spurt *s, int a, int id, int stress, int after) {
  if (!s || a < 0 || a >= s->no_phones || s->no_syls > 0) return 0;
  int w = s->phones[a].word;
  if (w < 0 || w >= s->no_words) return 0;
  if (s->no_phones >= s->phone_cap && !_extend_phone_array(s)) return 0;

  int n = s->no_phones;
  int p = after ? a + 1 : a;
  memmove(&s->phones[p + 1], &s->phones[p], sizeof(KLMR_spurt_phone) * (size_t)(n - p));
  memset(&s->phones[p], 0, sizeof(KLMR_spurt_phone));
  s->phones[p].pidx = id;
  s->phones[p].stress = (uint8_t)(stress & 0xff);
  s->phones[p].word = w;
  if (after && s->phones[a].sylpos == -1) {
    s->phones[a].sylpos = 0;
    s->phones[p].sylpos = -1;
  }
  s->words[w].phone_no++;
  for (int j = w + 1; j < s->no_words; j++) s->words[j].phone_first++;
  s->no_phones = n + 1;
  s->no_units = _spurt_units_for(s, s->no_phones);
  return 1;
}

int KLMR_spurt_delete_phone(KLMR_spurt *s, int a) {
  if (!s || a < 0 || a >= s->no_phones || s->no_syls > 0) return 0;
  int w = s->phones[a].word;
  if (w < 0 || w >= s->no_words) return 0;
  int n = s->no_phones;
  memmove(&s->phones[a], &s->phones[a + 1], sizeof(KLMR_spurt_phone) * (size_t)(n - a - 1));
  memset(&s->phones[n - 1], 0, sizeof(KLMR_spurt_phone));

  if (s->words[w].phone_no > 1) {
    s->words[w].phone_no--;
    for (int j = w + 1; j < s->no_words; j++) s->words[j].phone_first--;
  } else {
    /* The word loses its only phone and goes with it; its tag instances
     * stay in the instance array, attached to no word. */
    int nw = s->no_words;
    memmove(&s->words[w], &s->words[w + 1], sizeof(KLMR_spurt_words) * (size_t)(nw - w - 1));
    memset(&s->words[nw - 1], 0, sizeof(KLMR_spurt_words));
    s->no_words = nw - 1;
    for (int j = w; j < s->no_words; j++) s->words[j].phone_first--;
    for (int q = a; q < n - 1; q++) s->phones[q].word--;
  }
  s->no_phones = n - 1;
  s->no_units = _spurt_units_for(s, s->no_phones);
  return 1;
}

}  // extern "C"
