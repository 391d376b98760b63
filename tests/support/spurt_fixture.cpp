/*
 * Builds small voices and hand-made utterances for tests, and turns utterance state back into
 * strings that tests can compare. spurt_test_voice fills an empty voice and closes the build
 * unless told otherwise. spurt_test_add_word then writes the word record and its phones straight
 * into the utterance's arrays, growing them when full, and recounts the units. The two readers at
 * the end only look things up: one prints tag instances by word, the other finds an attribute
 * value through the dictionaries.
 */
#include "tests/support/spurt_fixture.h"

#include <string.h>

#include "src/features/features.h"
#include "src/voice/voice_header.h"
#include "toolkit/oswrappers.h"

void spurt_test_add_xml_names(KLMR_voice *v) {
  for (const char *t : KLMR_XML_TAGS_LBL) KLMR_voice_add_xml(v, t, (int)strlen(t));
  KLMR_voice_add_xml(v, KLMR_XML_BOOKMARK, 4);
  for (const char *a : KLMR_XML_ATTRIB_LBL) KLMR_voice_add_xmlatt(v, a, (int)strlen(a));
}

KLMR_voice *spurt_test_voice(int unittype, const char *language, bool building) {
  KLMR_voice *v = KLMR_voice_new_empty();
  if (!v) return NULL;
  KLMR_voice_set_unittype(v, unittype);
  const char *phones[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (const char *p : phones)
    KLMR_voice_set_phone(v, p, 1, "x", 1, "y", 1, "z", 1, 0, p[0] == 'a' || p[0] == 'e', 0, 0, 0, 0, 0, 0);
  spurt_test_add_xml_names(v);
  const char *more[] = {KLMR_XML_NAME, KLMR_XML_OFFSET, "entry", "lexname"};
  for (const char *a : more) KLMR_voice_add_xmlatt(v, a, (int)strlen(a));
  if (language && v->header) KLMR_voice_header_set_value(v->header, "LANGUAGE_ID", 11, language, -1);
  if (!building) KLMR_voice_buildfinished(v);
  return v;
}

KLMR_spurt_phone *spurt_test_add_phone(KLMR_spurt *s, int word, int pidx) {
  // Growth replaces the array, so a phone pointer returned by an earlier call may dangle after
  // this one. The calloc leaves the 80 new slots zeroed.
  if (s->no_phones == s->phone_cap) {
    KLMR_spurt_phone *p = static_cast<KLMR_spurt_phone *>(KLUX_calloc(sizeof(*p), s->phone_cap + 80));
    memcpy(p, s->phones, sizeof(*p) * s->phone_cap);
    KLUX_free(s->phones);
    s->phones = p;
    s->phone_cap += 80;
    int k = s->units_per_phone;
    // The capacity follows the same formula as the unit count. With 2 units per phone and room for
    // 160 phones it is 322, and with 0 units per phone it is 161.
    s->unit_cap = k > 0 ? k * s->phone_cap + 2 : s->phone_cap + 1;
    // The feature matrix and diagnostic array are sized by the unit
    // capacity: re-make them as the utterance's own growth does.
    int width = KLMR_featmgr_spurt_width(s);
    // The old matrix is dropped, not copied, so features computed before the growth are lost and
    // the new matrix is zero.
    if (s->fx != NULL) {
      KLUX_free(s->fx);
      s->fx = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), (size_t)s->unit_cap * width));
    }
    if (s->diag != NULL) {
      KLMR_diag_delete(s->diag);
      s->diag = KLMR_diag_new(s->unit_cap * width);
      KLMR_diag_clear(s->diag, s->unit_cap * width);
    }
  }
  KLMR_spurt_phone *p = &s->phones[s->no_phones++];
  memset(p, 0, sizeof *p);
  p->pidx = pidx;
  p->word = word;
  return p;
}

void spurt_test_count_units(KLMR_spurt *s) {
  int k = s->units_per_phone;
  // Four phones give 10 units at 2 units per phone, and 5 units when units_per_phone is 0.
  s->no_units = k > 0 ? k * s->no_phones + 2 : s->no_phones + 1;
}

void spurt_test_add_word(KLMR_spurt *s, const char *text, const std::vector<int> &ids) {
  if (s->no_words == s->word_cap) {
    KLMR_spurt_words *w = static_cast<KLMR_spurt_words *>(KLUX_calloc(sizeof(*w), s->word_cap + 10));
    memcpy(w, s->words, sizeof(*w) * s->word_cap);
    KLUX_free(s->words);
    s->words = w;
    s->word_cap += 10;
  }
  KLMR_spurt_words *w = &s->words[s->no_words];
  memset(w, 0, sizeof *w);
  w->wid = KLUX_dict_add_entry(s->wdict, text, (int)strlen(text));
  // The first phone index is taken before the phones are appended, and no_words goes up only after
  // them, so the phones carry this word's own index.
  w->phone_first = s->no_phones;
  w->phone_no = (int)ids.size();
  w->freq = -1;
  for (int id : ids) spurt_test_add_phone(s, s->no_words, id);
  s->no_words++;
  spurt_test_count_units(s);
}

static void describe_range(const KLMR_spurt *s, int first, int n, std::string &out) {
  for (int i = 0; i < n; i++) {
    int k = first + i;
    if (i) out += ",";
    // An index outside the instance array prints as "?" instead of being read, so a bad range
    // shows up in the compared string.
    if (k < 0 || k >= s->no_tinst) {
      out += "?";
      continue;
    }
    out += std::to_string(s->tinst[k].tag) + "=" + std::to_string(s->tinst[k].state);
  }
}

std::string spurt_test_describe(const KLMR_spurt *s) {
  std::string out = "pre:";
  describe_range(s, s->pre_first, s->pre_no, out);
  for (int w = 0; w < s->no_words; w++) {
    out += " | ";
    out += KLMR_spurt_word(const_cast<KLMR_spurt *>(s), w);
    out += ":";
    describe_range(s, s->words[w].tinst_first, s->words[w].tinst_no, out);
  }
  out += " | pend:";
  describe_range(s, s->pending_first, s->pending_no, out);
  return out;
}

std::string spurt_test_elem_attr(const KLMR_spurt *s, int e, const char *attr) {
  if (e < 0 || e >= s->no_tags) return "";
  int len = (int)strlen(attr);
  int aid = KLUX_dict_lookup_word(s->voice->adict, attr, len);
  // Names known to the voice win; the utterance's own dictionary is the fallback. Id 0 means not
  // found in both.
  if (!aid) aid = KLUX_dict_lookup_word(s->adict, attr, len);
  if (!aid) return "";
  const KLMR_spurt_tag *t = &s->tags[e];
  for (int a = 0; a < t->att_no; a++) {
    // atts holds pairs of name id and value id, so attribute a of a tag whose att_first is 6 sits
    // at slots 6 + 2a and 7 + 2a.
    int slot = t->att_first + 2 * a;
    if (s->atts[slot] == aid) return KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]);
  }
  return "";
}
