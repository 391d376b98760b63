// Small in-memory voices for tests.
//
// tess_fixture_voice() builds a finished diphone voice (kind 1, build flag
// cleared) with five real phones and one archiphone:
//
//   id 1 "#"  pause           id 4 "k"
//   id 2 "a"  syllabic        id 5 "i"  syllabic
//   id 3 "b"                  id 6 "A"  archiphone
//
// so the grid has 6 columns and 36 unit types (type = left * 6 + right).
// Each phone has property strings "<name>_c", "<name>_m", "<name>_p".
// Accepted XML names: elements "spurt", "speech"; attribute "lex".  Onsets:
// "b", "k", "b_k".  The token table kFixtureTokens lists how many tokens
// each diphone type gets; every other type has none.
//
// When the library has a feature manager, the voice declares the run
// features "p1" (width 1) and "p0full" (width 3): rows are 4 ints wide and
// column j of token k of type t holds tess_fixture_tag(t, k) + j.  Without
// a feature manager the width is 0 (the token counts still exist).
//
// Delete the voice with KLMR_voice_delete.
#ifndef TESSALINE_TESTS_SUPPORT_VOICE_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_VOICE_FIXTURE_H

#include <stdint.h>

#include "src/voice/voice.h"

struct TessFixtureTokens {
  const char *left;
  const char *right;
  int count;
};

// Token counts per diphone type of the fixture voice.
extern const TessFixtureTokens kFixtureTokens[];
extern const int kFixtureTokenTypes;

// A building voice with the phones above, dictionaries filled and the model
// finalised (types allocated), without tokens: the caller can add tokens
// with tess_fixture_add_token, then finish with tess_fixture_finish.
KLMR_voice *tess_fixture_voice_open(void);
// Appends one token row (width ints, may be NULL for zeros) to type
// (p1, p2) the way the feature step does while a voice is built: per type a
// block of rows that grows 200 rows at a time.  1 done, 0 refused.
int tess_fixture_add_token(KLMR_voice *v, int p1, int p2, const int32_t *row);
// Finalises the features and token data and clears the build flag.
void tess_fixture_finish(KLMR_voice *v);

// The finished fixture voice with the tokens of kFixtureTokens.
KLMR_voice *tess_fixture_voice(void);

// Value in column 0 of token k of type t in the fixture voice.
inline int32_t tess_fixture_tag(int t, int k) { return 1000 * (t + 1) + 10 * k; }

// Feature width of a voice's token rows (0 without a feature manager).
int tess_fixture_width(KLMR_voice *v);

#endif
