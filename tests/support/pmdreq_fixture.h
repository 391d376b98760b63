/* Utterances for the request-step tests: parsed XML with phones whose
 * selected-unit values the test sets, a hand-made lattice whose column
 * states the test moves as the audio step would, and an audio buffer whose
 * phone entries are appended as columns "render". */
#ifndef TESSALINE_TESTS_SUPPORT_PMDREQ_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_PMDREQ_FIXTURE_H

#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/pmdreq/pmdmgr.h"
#include "src/search/lattice.h"
#include "src/utt/spurt.h"

/* Selected-unit values of one phone (seconds, Hz). */
struct PmdUnit {
  float dur, f0a, f0b, nrg;
};

class PmdUtt {
 public:
  /* units_per_phone 0 (diphone) or 2 (half-phone); xml is the utterance
   * text; phones[w] is the phone count of word w.  The buffer may be
   * shared (given) or owned (NULL). */
  PmdUtt(int units_per_phone, const std::string &xml, const std::vector<int> &phones,
         KLMR_abuf *shared = nullptr);
  ~PmdUtt();
  PmdUtt(const PmdUtt &) = delete;
  PmdUtt &operator=(const PmdUtt &) = delete;

  /* Sets phone j's selected values (and its targets, for forcing). */
  void set_unit(int j, PmdUnit u);
  void set_target(int j, float dur, float f0a, float f0b);
  /* Records where this utterance's audio begins (the buffer's current
   * end) and appends the leading "sil", as column 0's audio would. */
  void begin_audio();
  /* Columns up to c reach KLMR_LTC_STATUS_AUDIO; the phone entries of the
   * phones complete at column c are appended. */
  void render(int c);
  /* render(c), then the request step for c; its result. */
  int step(int c);
  /* Last column of the lattice. */
  int last_column() const;

  /* Request records of this utterance's phones, in phone order. */
  std::vector<KLMR_abuf_dspreq> requests() const;
  int column_state(int c) const;

  KLMR_voice *voice = nullptr;
  KLMR_spurt *spurt = nullptr;
  KLMR_abuf *abuf = nullptr;
  int n = 0;                  /* phones */
  bool leading_sil = true;    /* begin_audio appends a leading "sil" */
  int first_entry = -1;       /* transcription index where this utterance begins */
  std::vector<int> entry;     /* entry index of each appended phone */

 private:
  bool own_abuf_ = true;
  KLMR_ltcmgr *saved_ltcmgr_ = nullptr;
  KLMR_ltcmgr lattice_{};
  std::vector<KLMR_ltc> columns_;
  int appended_ = 0;          /* phones whose entries are in the buffer */
  float time_ = 0.0f;         /* end of the buffer's transcription, seconds */
};

/* A multiplier record as a short text, for failure messages. */
std::string pmd_describe(const KLMR_abuf_dspreq &r);

#endif
