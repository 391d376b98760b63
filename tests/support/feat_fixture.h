/* Voices with declared features and hand-made utterances for the feature
 * tests.
 *
 * feat_test_voice(k) builds a voice of unit type k (0 diphone, 2 half-phone)
 * with the phones of kFeatPhones (id = position + 1; "e", "a", "i" are
 * syllabic; "s" has parameters 3 and 7), the engine's XML element names,
 * its model finalised (token row buffers exist).  Features are declared by
 * feat_test_declare; feat_test_finish finalises the features and, unless
 * building is kept, clears the build flag. */
#ifndef TESSALINE_TESTS_SUPPORT_FEAT_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_FEAT_FIXTURE_H

#include <string>
#include <vector>

#include "src/features/features.h"
#include "src/utt/spurt.h"

extern const char *const kFeatPhones[13];

struct FeatPhone {
  const char *name; /* a phone of kFeatPhones */
  int code;         /* syllable position: 1 nucleus, 2 onset, 3 coda */
};
struct FeatSyl {
  int stress;
  std::vector<FeatPhone> phones;
};
struct FeatWord {
  const char *text;
  int freq;
  std::vector<FeatSyl> syls;
};

KLMR_voice *feat_test_voice(int unittype);
/* Phone id of a name of kFeatPhones (0 when unknown). */
int feat_test_pid(KLMR_voice *v, const char *name);
/* Declares the label with the dictionary kind its values need (phone,
 * syllable or word ids; else other) and precision 3. */
void feat_test_declare(KLMR_voice *v, const char *label);
/* Every run feature of the catalogue, then (with_build) every build one. */
void feat_test_declare_all(KLMR_voice *v, bool with_build);
void feat_test_finish(KLMR_voice *v, bool keep_building);

/* Fills an empty (or just parsed) utterance with the words: word records
 * (existing parsed words are reused in order), syllables with ids from the
 * voice's syllable dictionary, phones, the unit count; status
 * KLMR_SPURT_PROS_END.  Targets: phone k gets duration 0.0625 (k + 1) s,
 * F0 100 + k and 110 + k, log energy 2.5 + k; cluster blocks value
 * 1000 (k + 1) + slot, the pauses' 100 + slot (leading) and 200 + slot. */
void feat_test_fill(KLMR_spurt *s, const std::vector<FeatWord> &words);

/* Value of the feature in the unit's row (u = -1 through
 * KLMR_featmgr_fx_lidx) as text: dictionary values by their text, fixed
 * point and integers as decimal numbers; width > 1 joined with ",". */
std::string feat_test_value(KLMR_spurt *s, const char *label, int u);

#endif
