/* Voices and utterances for the archiphone, syllabification and prosody
 * tests.
 *
 * Pronunciations are written as space-separated tokens: a phone name,
 * optionally followed by its stress digit ("e1"), or "." for a syllable
 * end after the previous phone. */
#ifndef TESSALINE_TESTS_SUPPORT_SYL_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_SYL_FIXTURE_H

#include <string>
#include <vector>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"

struct SylPhone {
  std::string name;
  bool syllabic;
  bool archiphone;
  int avg_dur; /* seconds * 10000 */
};

/* A diphone voice with the phones in order (ids 1, 2, ...; archiphones
 * last), the onset keys, the engine's XML element and attribute names, and
 * the model finalised (archiphone records and type statistics exist).
 * With finish the build flag is cleared.  Free with KLMR_voice_delete. */
KLMR_voice *syl_fixture_voice(const std::vector<SylPhone> &phones,
                              const std::vector<std::string> &onsets, bool finish = true);

/* Gives the utterance's words their phones: prons[w] for word w, in the
 * notation above (names unknown to the voice get id 0).  Words missing in
 * the utterance are added first.  Leaves status KLMR_SPURT_PRON_END. */
void syl_fixture_set_prons(KLMR_spurt *s, const std::vector<std::string> &prons);

/* Syllable names looked up through their ids, joined by " ". */
std::string syl_fixture_names(const KLMR_spurt *s);
/* Syllables as "name:word:first:count:stress" joined by " ". */
std::string syl_fixture_records(const KLMR_spurt *s);
/* Per phone "syllable/position", joined by " ". */
std::string syl_fixture_positions(const KLMR_spurt *s);
/* Per word "first/count" of its syllables, joined by " ". */
std::string syl_fixture_word_syls(const KLMR_spurt *s);
/* Phones as name + stress digit (+ "." after a marked end), joined by " ". */
std::string syl_fixture_phones(const KLMR_spurt *s);

/* Owns a voice and an utterance made for it. */
struct SylUtt {
  KLMR_voice *v = nullptr;
  KLMR_spurt *s = nullptr;
  explicit SylUtt(KLMR_voice *voice);
  ~SylUtt();
  SylUtt(const SylUtt &) = delete;
  SylUtt &operator=(const SylUtt &) = delete;
  /* Clears the utterance and loads the words. */
  void load(const std::vector<std::string> &prons);
};

#endif
