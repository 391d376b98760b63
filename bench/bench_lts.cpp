// Letter-to-sound search over very long words: the cost per character must
// stay flat as the word grows (each step looks at a bounded number of
// pieces), whether nothing matches or a fragment matches every letter.
#include <benchmark/benchmark.h>

#include <string>

#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/front/lts_search.h"
#include "support/lex_fixture.h"

namespace {

void run(benchmark::State &state, char letter, bool every_letter)
{
    const int n = static_cast<int>(state.range(0));
    KLMR_voice *v = lex_fixture_voice();
    if (every_letter)
        KLMR_ltsmgr_add_fragment(v, "en", 2, "?_b_?", 5, "b", 1, 1);
    KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
    KLMR_lts_search *s = KLMR_lts_search_new(0);
    std::string w(static_cast<size_t>(n), letter);
    for (auto _ : state) {
        KLMR_ltsmgr_search(v, "en", 2, lx, s, w.data(), n);
        benchmark::DoNotOptimize(s->result);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
    KLMR_lts_search_delete(s);
    KLMR_lexicon_search_delete(lx);
    KLMR_voice_delete(v);
}

void BM_LtsNoMatch(benchmark::State &state) { run(state, 'x', false); }
void BM_LtsBackoffOnly(benchmark::State &state) { run(state, 'b', false); }
void BM_LtsFragmentEveryLetter(benchmark::State &state) { run(state, 'b', true); }

}  // namespace

BENCHMARK(BM_LtsNoMatch)->RangeMultiplier(10)->Range(100, 100000)->Complexity();
BENCHMARK(BM_LtsBackoffOnly)->RangeMultiplier(10)->Range(100, 100000)->Complexity();
BENCHMARK(BM_LtsFragmentEveryLetter)->RangeMultiplier(10)->Range(100, 100000)->Complexity();
