// Reading the utterance's "sig" elements into span records.
#include <string.h>

#include "src/pmdreq/pmd_private.h"
#include "src/utt/error.h"
#include "toolkit/KLUX_string.h"

namespace {

using namespace pmdreq;

struct SigNames {
  int sig, amplitude, f0, f0range, f0contour, duration, rate;
};

SigNames resolve_names(const KLMR_spurt *spurt) {
  SigNames n;
  n.sig = element_id(spurt, "sig");
  n.amplitude = attribute_id(spurt, "amplitude");
  n.f0 = attribute_id(spurt, "f0");
  n.f0range = attribute_id(spurt, "f0range");
  n.f0contour = attribute_id(spurt, "f0contour");
  n.duration = attribute_id(spurt, "duration");
  n.rate = attribute_id(spurt, "rate");
  return n;
}

// Is tag instance k of the utterance an instance of a "sig" element?
// Its element index goes to *element.
bool sig_instance(const KLMR_spurt *spurt, const SigNames &n, int k, int *element, int *state) {
  if (n.sig == 0 || k < 0 || k >= spurt->no_tinst) return false;
  int e = spurt->tinst[k].tag;
  if (e < 0 || e >= spurt->no_tags || spurt->tags[e].name != n.sig) return false;
  *element = e;
  *state = spurt->tinst[k].state;
  return true;
}

// Reads element e's attributes into span s, in slot order (a later slot of
// the same name overwrites an earlier one; empty texts are skipped).
int read_attributes(KLMR_spurt *spurt, const SigNames &n, int e, int s) {
  KLMR_pmdmgr *m = spurt->pmdmgr;
  const KLMR_spurt_tag *tag = &spurt->tags[e];
  for (int a = 0; a < tag->att_no; a++) {
    int slot = tag->att_first + 2 * a;
    if (slot < 0 || slot + 1 >= spurt->no_atts) break;
    int name = spurt->atts[slot];
    if (name == 0) continue;
    const char *text = slot_value(spurt, slot);
    if (!*text) continue;
    KLMR_pmdmgr_sigtag *st = &m->sigtags[s];
    if (name == n.amplitude) {
      st->amplitude = decimal_value(text);
    } else if (name == n.duration) {
      st->raw_duration = st->duration = decimal_value(text);
    } else if (name == n.rate) {
      st->rate = decimal_value(text);
    } else if (name == n.f0) {
      st->f0_kind = value_kind(text);
      st->raw_f0 = st->f0 = KLUX_atof(text, -1);
    } else if (name == n.f0range) {
      st->f0range_kind = value_kind(text);
      // An Absolute range ("a" and the Hz value) is read past its letter.
      const char *num = st->f0range_kind == KLMR_PMD_ABSOLUTE ? text + 1 : text;
      st->raw_f0range = st->f0range = decimal_value(num);
    } else if (name == n.f0contour) {
      if (!read_contour(m, s, text)) return 0;
    }
  }
  return 1;
}

void log_error(KLMR_spurt *spurt, const char *msg) {
  KLMR_error_log(spurt->error, msg);
  spurt->error_type = 1;
}

}  // namespace

extern "C" int KLMR_pmdmgr_set_sigtags(KLMR_spurt *spurt) {
  if (!spurt) return 0;
  if (!spurt->voice) {
    log_error(spurt, "PMOD: Cannot extract sig tags without valid voice\n");
    return 0;
  }
  KLMR_pmdmgr *m = spurt->pmdmgr;
  if (!m) return 1;  // no manager (made without memory): nothing to read into
  const SigNames n = resolve_names(spurt);
  _pmdgr_clear(m);
  if (n.sig == 0) return 1;

  // Open spans, innermost last.  An end tag closes the span its own
  // element opened, so an element ignored because ten were open closes
  // nothing.
  int open[KLMR_PMD_MAX_OPEN];
  int no_open = 0;
  for (int w = 0; w < spurt->no_words; w++) {
    const KLMR_spurt_words *word = &spurt->words[w];
    const int last_phone = word->phone_first + word->phone_no - 1;
    for (int i = 0; i < word->tinst_no; i++) {
      int e, state;
      if (!sig_instance(spurt, n, word->tinst_first + i, &e, &state)) continue;
      if (state != KLMR_TAG_START && state != KLMR_TAG_STARTEND) continue;
      if (no_open == KLMR_PMD_MAX_OPEN) continue;
      int s = _pmdmgr_sigtag(m);
      if (s < 0) {
        KLMR_error_log(spurt->error, "PMOD: out of memory\n");
        return 1;
      }
      m->sigtags[s].first = word->phone_first;
      m->sigtags[s].element = e;
      open[no_open++] = s;
    }
    for (int i = word->tinst_no - 1; i >= 0; i--) {
      int e, state;
      if (!sig_instance(spurt, n, word->tinst_first + i, &e, &state)) continue;
      if (state != KLMR_TAG_END && state != KLMR_TAG_STARTEND) continue;
      int k = no_open - 1;
      while (k >= 0 && m->sigtags[open[k]].element != e) k--;
      if (k < 0) continue;
      int s = open[k];
      memmove(&open[k], &open[k + 1], sizeof(open[0]) * (size_t)(no_open - 1 - k));
      no_open--;
      m->sigtags[s].last = last_phone;
      m->sigtags[s].closed = 1;
      if (!read_attributes(spurt, n, e, s)) {
        KLMR_error_log(spurt->error, "PMOD: out of memory\n");
        return 1;
      }
    }
  }
  return 1;
}
