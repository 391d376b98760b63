// The lattice search on a voice with a realistic cost model (target
// functions on duration, F0, energy and phone identity; join functions on
// LSFs, F0, 12 scaled LSFs and kij): one column's join step at 100 x 100
// candidates (ns per candidate pair) and the whole search of a 30-phone
// utterance with pruning at its default pass.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "src/search/lattice.h"
#include "src/search/prune.h"
#include "src/search/rules.h"
#include "support/ltc_fixture.h"

namespace {

struct Setup {
  KLMR_voice *v;
  KLMR_spurt *s;
  explicit Setup(int tokens) {
    LtcVoiceOptions opts;
    opts.tokens_of_type = tokens;
    opts.symbolic = true;
    opts.realistic = true;
    opts.seed = 11;
    v = ltc_test_voice(opts);
    s = KLMR_spurt_new(v);
  }
  ~Setup() {
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
  }
};

std::vector<std::vector<int>> thirty_phones() {
  std::mt19937 rng(5);
  std::vector<std::vector<int>> words;
  for (int i = 0; i < 10; i++) words.push_back({1 + (int)(rng() % 4), 1 + (int)(rng() % 4), 1 + (int)(rng() % 4)});
  return words;
}

void BM_JoinColumn100x100(benchmark::State &state) {
  Setup st(100);
  KLMR_spurt *s = st.s;
  ltc_test_utt(s, {{1, 2}}, 3);
  KLMR_prnmgr_set_symprn_pass(s, 1000);  // load all 100 tokens of each type
  KLMR_ltcmgr_reset(s);
  for (int t = 0; t < 2; t++) {
    KLMR_ltcmgr_rules(s, t);
    KLMR_prnmgr_symprn(s, t);
    KLMR_ltcmgr_calc_tgt(s, t);
  }
  KLMR_ltc *c0 = KLMR_ltcmgr_get_ltc(s, 0), *c1 = KLMR_ltcmgr_get_ltc(s, 1);
  if (c0->no_slots != 100 || c1->no_slots != 100) {
    state.SkipWithError("columns do not hold 100 candidates");
    return;
  }
  for (auto _ : state) {
    c0->status = c1->status = KLMR_LTC_STATUS_TGT;
    KLMR_ltcmgr_calc_join(s, 1);
    benchmark::DoNotOptimize(c1->slots[0].cum_cost);
  }
  /* Seconds per candidate pair (printed with an SI prefix, "n" for ns). */
  state.counters["s_per_pair"] =
      benchmark::Counter(100.0 * 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JoinColumn100x100);

void BM_Search30Phones(benchmark::State &state) {
  Setup st((int)state.range(0));
  KLMR_spurt *s = st.s;
  const auto words = thirty_phones();
  for (auto _ : state) {
    state.PauseTiming();
    ltc_test_utt(s, words, 3);
    state.ResumeTiming();
    ltc_test_run(s);
    benchmark::DoNotOptimize(s->status);
  }
  if (s->status != KLMR_SPURT_LTC_END) state.SkipWithError("search did not finish");
}
BENCHMARK(BM_Search30Phones)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
