// Random small voices and utterances for the lattice tests and benchmarks.
//
// ltc_test_voice(spec) builds a finished voice of the spec's unit type
// (0 diphone, 2 half-phone) on phones "a", "b", "c", "d" (ids 1..4) whose
// feature set holds the run features p1, p2 (phone ids), durp1 (precision
// 3), f0dh1 (precision 1), nrgp1 (precision 2), optionally the eleven
// symbolic pruning features, and the build features lsfp1, lsfp2, srcs,
// srcm, srce (precision 3), sptid (source ids "s1".."sN"), vce_p1,
// vce_p2, f0p1, f0p2.  Every unit type gets a random number of token rows
// in [min_tokens, max_tokens]; sources and source positions are drawn from
// small sets so that natural joins (srce of the left = srcs of the right,
// same sptid) and cost ties happen.  The cost model has target functions
// on durp1, f0dh1, nrgp1 and p1, join functions on the LSFs and F0, random
// tij costs; coarse = true uses 0/1 metrics only (many equal costs).
//
// ltc_test_utt(s, words) fills an empty utterance with words of the given
// phone ids, random target rows (run features), and status
// KLMR_SPURT_FEAT_END.  With xml given, the XML is parsed first and its
// words receive the phones in order.
#ifndef TESSALINE_TESTS_SUPPORT_LTC_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_LTC_FIXTURE_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"

struct LtcVoiceSpec {
  int unittype = 0;
  int min_tokens = 1;
  int max_tokens = 3;
  int sources = 3;
  bool coarse = false;
  bool symbolic = false;
  bool rules = false;        // adds tgtf0p1x / tgtdurp1x / tgtnrgp1x range functions and statistics
  int tokens_of_type = -1;   // >= 0: every type gets exactly this many tokens
  unsigned seed = 1;
};

KLMR_voice *ltc_test_voice(const LtcVoiceSpec &spec);

void ltc_test_utt(KLMR_spurt *s, const std::vector<std::vector<int>> &words, unsigned seed,
                  const char *xml = nullptr);

// Random phone-id words (ids 1..4) with total phones in [1, max_phones].
std::vector<std::vector<int>> ltc_test_words(std::mt19937 &rng, int max_phones);

// Moves the voice's token rows into a temporary file and marks them as
// kept on disk (call before making the utterance); ltc_test_restore
// brings them back before the voice is deleted.
struct LtcDiskRows {
  int32_t *rows = nullptr;
  std::string path;
};
LtcDiskRows ltc_test_rows_to_disk(KLMR_voice *v);
void ltc_test_restore(KLMR_voice *v, LtcDiskRows &d);

// Runs the lattice chain over an utterance at KLMR_SPURT_FEAT_END as the
// drivers do (reset, forced ids, then per column rules, pruning, target
// costs, join and nominee step; a one-column lattice is fixed at column 0).
// Returns the number of nominee steps that reported a convergence.
int ltc_test_run(KLMR_spurt *s);

#endif
