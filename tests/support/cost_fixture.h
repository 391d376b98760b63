// Voices with a cost model for tests and benchmarks.
//
// tess_cost_voice(seed) builds a finished diphone voice on the phones of
// voice_fixture.h whose feature manager declares
//   run features:   p1, p2 (phone dictionary), p0full (width 3), durp1
//                   (precision 3), f0dh1, f0dh2 (precision 1), nrgp1
//                   (precision 2), xphon, sp2n;
//   build features: lsfp1, lsfp2 (width 6), flsfp1, flsfp2 (width 7),
//                   lsf12p1, lsf12p2 (width 12), kijp1, kijp2, srcs, srce
//                   (precision 3), sptid (dictionary), f0p1, f0p2
//                   (precision 1);
// and gives every diphone type of kFixtureTokens kCostTokensPerType token
// rows of plausible random values (tess_cost_random_row).  Features and
// token data are finalised; the voice has no cost manager yet.
//
// tess_cost_add_model(v) then adds a realistic cost model (target cost
// functions on phone identity, context, duration, F0, energy and phone
// classes, join cost functions on LSFs, F0, scaled LSFs, kij and a cost
// matrix), with weights, parameters and tij costs, and finalises it.
#ifndef TESSALINE_TESTS_SUPPORT_COST_FIXTURE_H
#define TESSALINE_TESTS_SUPPORT_COST_FIXTURE_H

#include <stdint.h>

#include <random>

#include "src/voice/voice.h"

const int kCostTokensPerType = 6;

KLMR_voice *tess_cost_voice(unsigned seed);
// 1 when the whole model was added and finalised.
int tess_cost_add_model(KLMR_voice *v);
// Column of a feature in a token row, -1 when the voice lacks it.
int tess_cost_offset(KLMR_voice *v, const char *feature);
// Fills a token row (the voice's total width) with plausible values:
// strictly increasing LSF values, F0 of 0 (unvoiced) or 70-300 Hz, etc.
void tess_cost_random_row(KLMR_voice *v, std::mt19937 &rng, int32_t *row);

#endif
