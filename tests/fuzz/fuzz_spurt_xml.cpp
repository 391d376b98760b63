/* Feeds arbitrary bytes to the utterance XML reader, then runs every
 * search and accessor over the result and edits phones, so that any
 * record the reader leaves inconsistent shows up under the sanitizers. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"

namespace {

KLMR_voice *make_voice() {
  KLMR_voice *v = KLMR_voice_new_empty();
  const char *phones[] = {"a", "b", "c"};
  for (const char *p : phones) KLMR_voice_set_phone(v, p, 1, "x", 1, "y", 1, "z", 1, 0, 0, 0, 0, 0, 0, 0, 0);
  for (const char *t : KLMR_XML_TAGS_LBL) KLMR_voice_add_xml(v, t, (int)strlen(t));
  KLMR_voice_add_xml(v, "mark", 4);
  for (const char *a : KLMR_XML_ATTRIB_LBL) KLMR_voice_add_xmlatt(v, a, (int)strlen(a));
  KLMR_voice_add_xmlatt(v, "name", 4);
  KLMR_voice_add_xmlatt(v, "offset", 6);
  KLMR_voice_buildfinished(v);
  return v;
}

KLMR_voice *voice = make_voice();
KLMR_spurt *spurt = KLMR_spurt_new(voice);

/* The reader's records must be consistent: every instance range lies in
 * the instance array, the ranges of the pre-word list, the words and the
 * pending list follow one another without overlapping, the pending list
 * ends the array, and every instance and element points at records that
 * exist. */
void check_records(const KLMR_spurt *s) {
  auto in = [&](int first, int n) { return n >= 0 && first >= 0 && first + n <= s->no_tinst; };
  if (!in(s->pre_first, s->pre_no) || !in(s->pending_first, s->pending_no)) __builtin_trap();
  if (s->pending_no > 0 && s->pending_first + s->pending_no != s->no_tinst) __builtin_trap();
  int end = s->pre_no ? s->pre_first + s->pre_no : 0;
  for (int w = 0; w < s->no_words; w++) {
    const KLMR_spurt_words *wd = &s->words[w];
    if (!in(wd->tinst_first, wd->tinst_no)) __builtin_trap();
    if (wd->tinst_no > 0) {
      if (wd->tinst_first < end) __builtin_trap();
      end = wd->tinst_first + wd->tinst_no;
    }
  }
  if (s->pending_no > 0 && s->pending_first < end) __builtin_trap();
  for (int i = 0; i < s->no_tinst; i++) {
    if (s->tinst[i].state < KLMR_TAG_START || s->tinst[i].state > KLMR_TAG_EMPTY) __builtin_trap();
    if (s->tinst[i].tag < 0 || s->tinst[i].tag >= s->no_tags) __builtin_trap();
  }
  for (int e = 0; e < s->no_tags; e++) {
    const KLMR_spurt_tag *t = &s->tags[e];
    if (t->att_no && (t->att_first < 0 || t->att_first + 2 * t->att_no > s->no_atts)) __builtin_trap();
  }
  if (s->pre_pau < 0 || s->pre_pau > KLMR_SPURT_MAX_PAUSE || s->pst_pau < 0 || s->pst_pau > KLMR_SPURT_MAX_PAUSE)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  /* Half the inputs get a root so that the reader runs on them. */
  std::string text = (size && data[0] & 1) ? "<spurt a=\"1\">" : "";
  text.append(reinterpret_cast<const char *>(data), size);
  KLMR_spurt_clear(spurt);
  KLMR_spurt_parse(spurt, text.data(), (int)text.size());
  check_records(spurt);

  int nw = KLMR_spurt_no_words(spurt);
  const char *tags[] = {"lex", "usel", "sig", "spurt", "mark", "x"};
  const char *atts[] = {"phonemes", "pitch", "f0", "a", "name", "offset", "y"};
  int state;
  for (int w = -1; w <= nw && w < 64; w++) {
    KLMR_spurt_word(spurt, w);
    for (const char *t : tags)
      for (const char *a : atts)
        KLMR_spurt_search_tag_attrib_type(spurt, w, t, (int)strlen(t), a, (int)strlen(a), &state);
  }
  /* Give every word a phone, then edit them. */
  for (int w = 0; w < nw && w < 200; w++) {
    if (spurt->no_phones >= spurt->phone_cap) break;
    KLMR_spurt_phone *p = &spurt->phones[spurt->no_phones];
    memset(p, 0, sizeof *p);
    p->pidx = 1 + w % 3;
    p->word = w;
    spurt->words[w].phone_first = spurt->no_phones;
    spurt->words[w].phone_no = 1;
    spurt->no_phones++;
  }
  if (spurt->no_phones) {
    spurt->no_words = spurt->no_phones;
    for (size_t i = 0; i < size && i < 64; i++) {
      int n = KLMR_spurt_no_phones(spurt);
      if (!n) break;
      int a = data[i] % (n + 1);
      if (data[i] & 0x80)
        KLMR_spurt_delete_phone(spurt, a);
      else
        KLMR_spurt_insert_phone(spurt, a, 1 + data[i] % 3, 0, data[i] & 1);
    }
    for (int u = -1; u <= KLMR_spurt_no_units(spurt); u++) {
      KLMR_spurt_uidx_p1(spurt, u);
      KLMR_spurt_uidx_p2(spurt, u);
      KLMR_spurt_tgt(spurt, u);
    }
    for (int i = -1; i <= KLMR_spurt_no_phones(spurt); i++) {
      KLMR_spurt_pidx_word(spurt, i);
      KLMR_spurt_phone_word_initial(spurt, i);
    }
  }
  return 0;
}
