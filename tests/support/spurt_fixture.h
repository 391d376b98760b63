/* Small voices and utterance builders for the utterance tests. */
#ifndef TESSALINE_TESTS_SUPPORT_SPURT_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_SPURT_FIXTURE_H

#include <string>
#include <vector>

#include "src/utt/spurt.h"

/* A voice with phones "a" .. "h" (ids 1 .. 8), the engine's XML element
 * names (lex usel sig spurt qvaudio mark) and attribute names (the
 * engine's table plus name, offset, entry, lexname), the given unit type
 * and LANGUAGE_ID (NULL: none).  The build is finished (build flag 0)
 * unless building is set.  Free with KLMR_voice_delete. */
KLMR_voice *spurt_test_voice(int unittype, const char *language = "eng", bool building = false);

/* Adds the engine's XML element names (lex usel sig spurt qvaudio mark)
 * and attribute names (the engine's table) to a voice being built. */
void spurt_test_add_xml_names(KLMR_voice *v);

/* Appends a zeroed phone with id pidx in word to the utterance, growing
 * the phone array (and the unit capacity, feature matrix and diagnostic
 * array sized by it) as the utterance's own growth does.  The unit count
 * is left to the caller (spurt_test_count_units). */
KLMR_spurt_phone *spurt_test_add_phone(KLMR_spurt *s, int word, int pidx);

/* Sets the unit count for the utterance's phones. */
void spurt_test_count_units(KLMR_spurt *s);

/* Appends a word with the given phone ids to an utterance as the
 * pronunciation step would (word record, phones, unit count). */
void spurt_test_add_word(KLMR_spurt *s, const char *text, const std::vector<int> &phone_ids);

/* One-line description of the utterance's tag instances:
 * "pre:E=S,... | word:E=S,... | ... | pend:E=S,..." with E the element
 * index and S the state. */
std::string spurt_test_describe(const KLMR_spurt *s);

/* Value of attribute attr of element record e ("" when none). */
std::string spurt_test_elem_attr(const KLMR_spurt *s, int e, const char *attr);

#endif
