/* Utterances taken through the front end for the annotated-XML tests.
 *
 * xmlw_voice() is a diphone voice (units_per_phone k = 0) or, with k = 2,
 * a half-phone voice, with the phones "#" (pause), "t", "a", "k", "i", "s"
 * ("a" and "i" syllabic), the onsets "t", "k", "s", "s t" (also across a word end), the engine's XML
 * names and a prosody model (line mode: start F0 200 / 180, end F0 80 /
 * 120, accent rise 20 and fall 40, pause 0.05 s, factors 1.5 / 1.0).
 *
 * xmlw_run(s, xml, status) parses xml into the cleared utterance and runs
 * the front end up to status 2 (parsed), 4 (each word's pronunciation from
 * its "lex" "phonemes" attribute, "t a" when it has none), 6 (syllables) or
 * 8 (prosody).  Status 12 additionally fills the selected-unit values and
 * multipliers of every phone with numbers derived from its index (phone i:
 * usel dur 0.1 + i/100, F0 150 + i and 160 + i, energy 3 + i; multipliers
 * only on even phones: dur 1.25, F0 0.5 and 2, amplitude 1.5) and moves the
 * status to 12 without a lattice.  false when a step fails. */
#ifndef TESSALINE_TESTS_SUPPORT_XML_WRITER_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_XML_WRITER_FIXTURE_H

#include <string>

#include "src/utt/spurt.h"
#include "src/voice/voice.h"

KLMR_voice *xmlw_voice(int k = 0);
bool xmlw_run(KLMR_spurt *s, const std::string &xml, int status);
/* The annotated XML of the utterance (buffer emptied first). */
std::string xmlw_write(KLMR_spurt *s);

#endif
