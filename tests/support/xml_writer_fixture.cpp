/*
 * Takes an utterance through the front end to a chosen stage and returns its annotated XML, with
 * inputs fixed so that the written numbers are predictable. The voice supplies phones, onsets and
 * the prosody model; the run then parses, sets pronunciations, syllabifies and adds prosody, and
 * can finish with made-up selection values. All results live in the KLMR_spurt, whose status tells
 * how far it got. Writing is a separate call made after the run.
 */
#include "tests/support/xml_writer_fixture.h"

#include <string.h>

#include "src/front/prosody.h"
#include "src/front/spurt_pron.h"
#include "src/front/syl.h"
#include "tests/support/syl_fixture.h"

KLMR_voice *xmlw_voice(int k) {
  KLMR_voice *v = syl_fixture_voice({{"#", false, false, 1000},
                                     {"t", false, false, 800},
                                     {"a", true, false, 1200},
                                     {"k", false, false, 700},
                                     {"i", true, false, 900},
                                     {"s", false, false, 1100}},
                                    {"t", "k", "s", "s_t", "s_t_WB"}, false);
  if (!v) return nullptr;
  // The attribute names are added while the voice is still being built, before
  // KLMR_voice_buildfinished.
  for (const char *a : {KLMR_XML_NAME, KLMR_XML_OFFSET, "entry", "lexname"})
    KLMR_voice_add_xmlatt(v, a, (int)strlen(a));
  KLMR_voice_buildfinished(v);
  v->unittype = k;
  float *m = v->raw_pros;
  m[KLMR_PROS_F0_START_LONG] = 200;
  m[KLMR_PROS_F0_START_SHORT] = 180;
  m[KLMR_PROS_F0_END_LL] = 80;
  m[KLMR_PROS_F0_END] = 120;
  m[KLMR_PROS_ACCENT_RISE] = 20;
  m[KLMR_PROS_ACCENT_FALL] = 40;
  m[KLMR_PROS_DUR_PAUSE] = 0.05f;
  m[KLMR_PROS_DUR_FINAL] = 1.5f;
  m[KLMR_PROS_DUR_OTHER] = 1.0f;
  return v;
}

static void fill_selection(KLMR_spurt *s) {
  for (int i = 0; i < s->no_phones; i++) {
    KLMR_spurt_phone *p = &s->phones[i];
    p->usel_dur = 0.1f + (float)i / 100.0f;
    p->usel_f0a = 150.0f + (float)i;
    p->usel_f0b = 160.0f + (float)i;
    p->usel_nrg = 3.0f + (float)i;
    // Odd phones keep the multipliers they already had, so one utterance covers phones with and
    // without values set here.
    if (i % 2 == 0) {
      p->dsp_dur = 1.25f;
      p->dsp_f0a = 0.5f;
      p->dsp_f0b = 2.0f;
      p->dsp_amp = 1.5f;
    }
  }
}

bool xmlw_run(KLMR_spurt *s, const std::string &xml, int status) {
  KLMR_spurt_clear(s);
  KLMR_spurt_parse(s, xml.c_str(), (int)xml.size());
  if (s->status != KLMR_SPURT_XML_END) return false;
  // Each stage ends with such a test, so a status between two stages runs on to the later one: 5
  // passes the pronunciation test and stops after the syllables.
  if (status <= KLMR_SPURT_XML_END) return true;
  for (int w = 0; w < s->no_words; w++) {
    int absent;
    const char *ph = KLMR_spurt_search_tag_attrib(s, w, "lex", 3, "phonemes", 8, &absent);
    // An empty attribute value gets the default too, not just a missing one.
    if (!ph || !ph[0]) ph = "t a";
    if (!KLMR_set_pronunciation(s, w, ph, (int)strlen(ph), -1)) return false;
  }
  // An utterance without words makes no pronunciation call, so its status is still
  // KLMR_SPURT_XML_END and the run fails here.
  if (s->status != KLMR_SPURT_PRON_END) return false;
  if (status <= KLMR_SPURT_PRON_END) return true;
  if (!KLMR_syl_max_onset(s)) return false;
  if (status <= KLMR_SPURT_SYL_END) return true;
  KLMR_pros_raw(s);
  if (s->status != KLMR_SPURT_PROS_END) return false;
  if (status <= KLMR_SPURT_PROS_END) return true;
  fill_selection(s);
  s->status = KLMR_SPURT_LTC_END;
  return true;
}

std::string xmlw_write(KLMR_spurt *s) {
  KLMR_buf_clear(KLMR_spurt_spurtxml(s));
  KLMR_spurt_set_spurtxml(s);
  // The text is returned as its own std::string, so clearing the buffer later does not affect it.
  return KLMR_buf_get(KLMR_spurt_spurtxml(s));
}
