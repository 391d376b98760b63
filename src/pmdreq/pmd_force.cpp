// Forcing: "usel" attributes "f0_force" and "dur_force" pull a phone's F0
// or duration towards its predicted target.
#include "src/pmdreq/pmd_private.h"

namespace {

using namespace pmdreq;

float ratio(float num, float den) { return num != 0.0f && den != 0.0f ? num / den : 0.0f; }

// The rules of a forcing text: "s" first limits a non-zero ratio to
// [0.9, 1.1]; "-" second only lowers, "+" second only raises.
float force_rules(float r, const char *text) {
  if (text[0] == 's' && r != 0.0f) {
    if (r > 1.1f) r = 1.1f;
    if (r < 0.9f) r = 0.9f;
  }
  if (text[0] != '\0') {
    if (text[1] == '-' && r > 1.0f) r = 1.0f;
    if (text[1] == '+' && r < 1.0f) r = 1.0f;
  }
  return r;
}

}  // namespace

namespace pmdreq {

int _pmod_apply_force(KLMR_spurt *spurt, int j) {
  if (j < 0 || j >= spurt->no_phones) return 0;
  KLMR_spurt_phone *ph = &spurt->phones[j];
  const int usel = element_id(spurt, "usel");
  const int f0_name = attribute_id(spurt, "f0_force");
  const int dur_name = attribute_id(spurt, "dur_force");
  if (usel == 0 || ph->word < 0 || ph->word >= spurt->no_words) return 1;
  const KLMR_spurt_words *w = &spurt->words[ph->word];
  const char *f0_text = NULL;
  const char *dur_text = NULL;
  for (int i = 0; i < w->tinst_no; i++) {
    int k = w->tinst_first + i;
    if (k < 0 || k >= spurt->no_tinst) break;
    int e = spurt->tinst[k].tag;
    if (e < 0 || e >= spurt->no_tags || spurt->tags[e].name != usel) continue;
    const KLMR_spurt_tag *tag = &spurt->tags[e];
    for (int a = 0; a < tag->att_no; a++) {
      int slot = tag->att_first + 2 * a;
      if (slot < 0 || slot + 1 >= spurt->no_atts) break;
      int name = spurt->atts[slot];
      if (name == 0) continue;
      if (name == f0_name) f0_text = slot_value(spurt, slot);
      if (name == dur_name) dur_text = slot_value(spurt, slot);
    }
  }
  if (f0_text && f0_text[0] != '-') {
    ph->dsp_f0a = force_rules(ratio(ph->f0h1, ph->usel_f0a), f0_text);
    ph->dsp_f0b = force_rules(ratio(ph->f0h2, ph->usel_f0b), f0_text);
  }
  if (dur_text && dur_text[0] != '-') {
    // A tempo factor: above 1 shortens.
    ph->dsp_dur = force_rules(ratio(ph->usel_dur, ph->dur), dur_text);
  }
  return 1;
}

}  // namespace pmdreq
