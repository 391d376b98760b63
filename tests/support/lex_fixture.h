/* A small voice with lexicons and one letter-to-sound system, for the
 * lexicon, letter-to-sound and pronunciation tests.
 *
 * Phones: a e i o (syllabic), b d f k l m n p s t w.  XML element and
 * attribute names of the engine's tables (plus "entry", "lexname",
 * "ltsname", "phonemes", "lts").
 *
 * Lexicon manager (front to back):
 *   "main" (user): stone -> "s t o1 n" (default), ston -> "w" (default),
 *                  a/letter -> "ei1", b -> "b i1" (default).
 *
 * Letter-to-sound system "en" (letters 30, patterns 10, categories 20,
 * maximum fragment 10):
 *   backoff  a e i o b d f k l m n p s t -> same phone, c -> k, "é" -> e
 *            (x and h have none);
 *   fragments ^_ph_o -> f, ?_ph_? -> p, ?_ab_? -> p, ?_bc_? -> k,
 *            b_c_$ -> t, ^_m_? -> b, ?_m_$ -> d, ^_stone_s -> f,
 *            ?_ln_? -> l, ?_nl_? -> n;
 *   categories a e i o -> V, e0 -> @, i0 -> _w;
 *   stress patterns V -> "1", VV -> "11", VVV -> "012".
 *
 * Free with KLMR_voice_delete (it frees the managers). */
#ifndef TESSALINE_TESTS_SUPPORT_LEX_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_LEX_FIXTURE_H

#include "src/voice/voice.h"

/* The voice above; with_lts false leaves out the letter-to-sound system. */
KLMR_voice *lex_fixture_voice(bool with_lts = true);

/* Adds the system "en" above to a voice; 1 when every builder succeeded. */
int lex_fixture_add_lts(KLMR_voice *v);

#endif
