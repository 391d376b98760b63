// The stage chain shared by both synthesis drivers; see synth_chain.h.
#include "src/synth/synth_chain.h"

#include <string.h>

#include "src/audio/concat.h"
#include "src/audio/trans_marks.h"
#include "src/features/features.h"
#include "src/front/KLMR_app.h"
#include "src/front/aphone.h"
#include "src/front/prosody.h"
#include "src/front/spurt_pron.h"
#include "src/front/syl.h"
#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/search/rules.h"
#include "src/utt/KLMR_buf.h"
#include "src/utt/error.h"
#include "toolkit/KLUX_string.h"

namespace synth {

const char kNoRootMessage[] = "XML_Parse: no spurt element in the text\n";

namespace {

const char *_or_empty(const char *s) { return s != nullptr ? s : KLUX_EMPTY_STRING; }

// Value of attribute name of the "lex" elements attached to word i; "" when absent.
const char *_lex_attrib(KLMR_spurt *spurt, int i, const char *name)
{
  int state = 0;
  return _or_empty(KLMR_spurt_search_tag_attrib_type(spurt, i, "lex", 3, name,
                                                     static_cast<int>(strlen(name)), &state));
}

void _add_info5(KLMR_spurt *spurt, const char *a, const char *b, const char *c, const char *d,
                const char *e)
{
  KLMR_buf *info = KLMR_spurt_info(spurt);
  KLMR_buf_add(info, a);
  KLMR_buf_add(info, b);
  KLMR_buf_add(info, c);
  KLMR_buf_add(info, d);
  KLMR_buf_add(info, e);
}

// The lattice's own column count (n + 1, or k·n + 2 on voices with k units
// per phone), as its last reset set it.
int _lattice_columns(KLMR_spurt *spurt)
{
  return spurt->ltcmgr != nullptr ? spurt->ltcmgr->no_ltc : 0;
}

// Every column t of the lattice, 0 .. columns - 1 (n + 1 on diphone voices,
// 2n + 2 on half-phone voices).  Column 0 is joined with column 1 and fixed
// by a later column's trace-back, so its nominee step is not run.
void _walk_columns(KLMR_spurt *spurt, KLMR_abuf *abuf, int columns, const Steps &s)
{
  if (columns <= 0)
    return;
  if (s.rules) s.rules(spurt, 0);
  if (s.prune) s.prune(spurt, 0);
  if (s.tgt) s.tgt(spurt, 0);
  for (int t = 0; t < columns; ++t) {
    if (t > 0) {
      if (s.rules) s.rules(spurt, t);
      if (s.prune) s.prune(spurt, t);
      if (s.tgt) s.tgt(spurt, t);
      if (s.join) s.join(spurt, t);
      if (s.nominees) s.nominees(spurt, t);
    }
    if (s.audio) s.audio(spurt, t, abuf);
    if (s.requests) s.requests(spurt, t, abuf);
    if (s.pmod) s.pmod(abuf);
  }
}

}  // namespace

Steps engine_steps()
{
  Steps s{};
  s.reset = KLMR_ltcmgr_reset;
  s.set_tkid = KLMR_ltcmgr_set_tkid;
  s.columns = _lattice_columns;
  s.silent = KLMR_audmgr_silent_spurt;
  s.rules = KLMR_ltcmgr_rules;
  s.prune = KLMR_prnmgr_symprn;
  s.tgt = KLMR_ltcmgr_calc_tgt;
  s.join = KLMR_ltcmgr_calc_join;
  s.nominees = KLMR_ltcmgr_set_nominees;
  s.audio = KLMR_audmgr_fill_abuf;
  return s;
}

void pronounce(KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch, KLMR_lts_search *ltssrch)
{
  const int words = KLMR_spurt_no_words(spurt);
  for (int i = 0; i < words; ++i) {
    const char *phonemes = _lex_attrib(spurt, i, "phonemes");
    const char *entry = _lex_attrib(spurt, i, "entry");
    const char *lexname = _lex_attrib(spurt, i, "lexname");
    const char *ltsname = _lex_attrib(spurt, i, "ltsname");
    const char *word = _or_empty(KLMR_spurt_word(spurt, i));
    const char *lts = _lex_attrib(spurt, i, "lts");
    const int spell = lts[0] != '\0' ? 1 : 0;

    // The search runs for every word, also when "phonemes" is given.
    const int r = KLMR_spurt_pron_multilts(
        spurt, lxsrch, ltssrch, word, static_cast<int>(strlen(word)), entry,
        static_cast<int>(strlen(entry)), lexname, static_cast<int>(strlen(lexname)), ltsname,
        static_cast<int>(strlen(ltsname)), spell);
    const int freq = r == 1 ? lxsrch->freq : -1;

    const char *pron;
    if (phonemes[0] != '\0') {
      _add_info5(spurt, "pron '", word, "' set with xml '", phonemes, "'\n");
      pron = phonemes;
    } else if (r == 1) {
      pron = _or_empty(lxsrch->pron);
    } else {
      pron = _or_empty(ltssrch->result);
    }
    KLMR_set_pronunciation(spurt, i, pron, static_cast<int>(strlen(pron)), freq);
  }
}

void lattice(KLMR_spurt *spurt, KLMR_abuf *abuf, const Steps &s)
{
  if (s.sigtags) s.sigtags(spurt);
  if (s.reset) s.reset(spurt);
  if (s.set_tkid) s.set_tkid(spurt);

  // No phones (no words, or the archiphone rules removed them all): the
  // utterance is its pauses and marks, written once; there is nothing to
  // search.
  if (KLMR_spurt_no_phones(spurt) == 0) {
    if (s.silent) s.silent(spurt, abuf);
    return;
  }
  // A refused reset leaves the lattice as the last utterance left it.
  if (KLMR_spurt_status(spurt) != KLMR_SPURT_LTC_START || s.columns == nullptr)
    return;
  _walk_columns(spurt, abuf, s.columns(spurt), s);
}

int run(const char *xml, KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch, KLMR_lts_search *ltssrch,
        KLMR_abuf *abuf, const Steps &steps)
{
  if (lxsrch == nullptr || spurt == nullptr || ltssrch == nullptr || xml == nullptr ||
      abuf == nullptr)
    return 0;
  spurt = KLMR_spurt_clear(spurt);
  KLMR_spurt_parse(spurt, xml, static_cast<int>(strlen(xml)));
  // Without a root element nothing was read: one line says so, and no
  // stage runs (each would only log its status error) and nothing is
  // written to the buffer.
  if (KLMR_spurt_status(spurt) == KLMR_SPURT_EMPTY) {
    KLMR_error_log(KLMR_spurt_error(spurt), kNoRootMessage);
    spurt->error_type = 1;
    return KLMR_spurt_error_type(spurt);
  }
  pronounce(spurt, lxsrch, ltssrch);
  KLMR_voice_aphone_apply_all(spurt);
  KLMR_syl_max_onset(spurt);
  KLMR_pros_raw(spurt);
  KLMR_featmgr_fx(spurt);
  lattice(spurt, abuf, steps);
  return KLMR_spurt_error_type(spurt);
}

}  // namespace synth
