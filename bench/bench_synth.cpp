// Real-time factor of KLMR_spurt_synth on the test voice (raw and Speex)
// over a paragraph, as seconds of computing per second of audio ("rtf"
// counter).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/synth/spurt_synth.h"
#include "src/utt/spurt.h"
#include "support/test_voice.h"

namespace {

// Returns the voice for a codec, building it on first use: 0 selects the raw slot, any other value
// the Speex one. The reference makes the assignment land in the static slot, so later runs reuse
// the voice; a null result is not kept and is tried again.
TestVoice *voice(int codec) {
  static TestVoice *raw = nullptr, *speex = nullptr;
  TestVoice *&tv = codec == 0 ? raw : speex;
  if (!tv) {
    TvOptions o;
    o.codec = codec;
    tv = tv_build(o);
  }
  return tv;
}

void BM_Synth(benchmark::State &state) {
  TestVoice *tv = voice((int)state.range(0));
  if (!tv) {
    state.SkipWithError("test voice not built");
    return;
  }
  std::vector<std::string> paragraph = tv_sentences();
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  KLMR_lexicon_search *lx = KLMR_lexicon_search_new();
  KLMR_lts_search *lts = KLMR_lts_search_new(0);
  double audio = 0, busy = 0;
  for (auto _ : state) {
    KLMR_abuf *ab = KLMR_abuf_new(16000);
    // The clock covers the synthesis calls alone; creating and deleting the buffer stays out of
    // busy.
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &xml : paragraph) KLMR_spurt_synth(xml.c_str(), s, lx, lts, ab);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    audio += (double)ab->wav_sz / 16000.0;
    KLMR_abuf_delete(ab);
  }
  // For example, 2 s of computing for 40 s of audio gives 0.05. Without audio the counter is 0,
  // which avoids dividing by zero.
  state.counters["rtf"] = audio > 0 ? busy / audio : 0;
  state.counters["audio_s"] = benchmark::Counter(audio, benchmark::Counter::kAvgIterations);
  KLMR_lts_search_delete(lts);
  KLMR_lexicon_search_delete(lx);
  KLMR_spurt_delete(s);
}

BENCHMARK(BM_Synth)->Arg(0)->Arg(1)->ArgNames({"codec"})->Unit(benchmark::kMillisecond);

}  // namespace
