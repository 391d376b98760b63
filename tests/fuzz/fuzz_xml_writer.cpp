/* Feeds arbitrary bytes to the utterance XML reader and writes the result
 * back as annotated XML at several statuses, then reads and writes that
 * output again, so that any record the writer reads out of bounds shows up
 * under the sanitizers. */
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
KLMR_spurt *first = KLMR_spurt_new(voice);
KLMR_spurt *second = KLMR_spurt_new(voice);

/* One phone per word, as the pronunciation step would give them. */
void give_phones(KLMR_spurt *s) {
  for (int w = 0; w < s->no_words && s->no_phones < s->phone_cap; w++) {
    KLMR_spurt_phone *p = &s->phones[s->no_phones];
    memset(p, 0, sizeof *p);
    p->pidx = 1 + w % 3;
    p->word = w;
    p->stress = (uint8_t)(w % 3);
    p->dur = 0.05f * (float)(w % 7);
    s->words[w].phone_first = s->no_phones;
    s->words[w].phone_no = 1;
    s->no_phones++;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text = (size && data[0] & 1) ? "<spurt a=\"1\">" : "";
  text.append(reinterpret_cast<const char *>(data), size);
  KLMR_spurt_clear(first);
  KLMR_spurt_parse(first, text.data(), (int)text.size());
  KLMR_spurt_set_spurtxml(first);
  give_phones(first);
  for (int st : {KLMR_SPURT_PRON_END, KLMR_SPURT_SYL_END, KLMR_SPURT_PROS_END, KLMR_SPURT_LTC_END}) {
    if (first->status < KLMR_SPURT_XML_END) break;
    KLMR_spurt_overide_status(first, st);
    KLMR_spurt_set_spurtxml(first);
  }
  std::string out = KLMR_buf_get(KLMR_spurt_spurtxml(first));
  KLMR_spurt_clear(second);
  KLMR_spurt_parse(second, out.data(), (int)out.size());
  KLMR_spurt_set_spurtxml(second);
  return 0;
}
