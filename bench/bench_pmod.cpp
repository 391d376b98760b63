// Prosody modification of 10 s and 60 s utterances of 100 ms phones, with
// a request on every phone or on every other phone, run once over the whole
// buffer or after each phone as the synthesis driver does.  The cost per
// second of audio (the "audio_s" rate) should stay about the same from 10 s
// to 60 s: a batch converts and splices only what it needs.
#include <benchmark/benchmark.h>

#include <vector>

#include "pmod/pmod.h"
#include "support/pmod_fixture.h"

using namespace pmod_test;

namespace {

const int32_t RATE = 16000;
const int32_t LEN = RATE / 10;

Segment phone(int k) {
    return {"p", LEN, 110.0 + 7.0 * (k % 9), 9000.0, true, k % 4 == 0 ? k / 4 : -1};
}

void ask(KLMR_abuf *ab, int k, int every) {
    if (k % every != 0) return;
    float tempo = k % 3 == 0 ? 1.3f : 0.8f;
    request(ab, k, tempo, 1.2f, 1.1f, k % 2 ? 0.8f : 1.5f);
}

// range(0): seconds; range(1): a request on every n-th phone; range(2): 0
// one call over the whole buffer, 1 a call after every phone.
void BM_Pmod(benchmark::State &state) {
    const int phones = (int)state.range(0) * RATE / LEN;
    const int every = (int)state.range(1);
    const bool per_column = state.range(2) != 0;
    std::vector<Segment> segs;
    for (int k = 0; k < phones; k++) segs.push_back(phone(k));
    for (auto _ : state) {
        state.PauseTiming();
        AbufPtr ab;
        if (!per_column) {
            ab = make_buffer(RATE, segs);
            for (int k = 0; k < phones; k++) ask(ab.get(), k, every);
        } else {
            ab.reset(KLMR_abuf_new(RATE));
        }
        state.ResumeTiming();
        if (!per_column) {
            KLMRPMOD_pmod(ab.get());
        } else {
            for (int k = 0; k < phones; k++) {
                append_segments(ab.get(), {segs[(size_t)k]});
                ask(ab.get(), k, every);
                ab->wav_done = k + 1 < phones ? ab->wav_sz - RATE / 50 : ab->wav_sz;
                KLMRPMOD_pmod(ab.get());
            }
        }
        benchmark::DoNotOptimize(ab->wav);
        state.PauseTiming();
        ab.reset();
        state.ResumeTiming();
    }
    state.counters["audio_s"] =
        benchmark::Counter((double)state.range(0) * (double)state.iterations(),
                           benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Pmod)
    ->ArgNames({"seconds", "every", "per_column"})
    ->ArgsProduct({{10, 60}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
