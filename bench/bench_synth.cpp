// Real-time factor of synthesis on the test voice (raw and Speex): the
// front end, the lattice steps and the audio step over a paragraph, as
// seconds of computing per second of audio ("rtf" counter).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/utt/spurt.h"
#include "support/test_voice.h"

namespace {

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
  double audio = 0, busy = 0;
  for (auto _ : state) {
    KLMR_abuf *ab = KLMR_abuf_new(16000);
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &xml : paragraph) tv_synth(s, xml.c_str(), ab);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    audio += (double)ab->wav_sz / 16000.0;
    KLMR_abuf_delete(ab);
  }
  state.counters["rtf"] = audio > 0 ? busy / audio : 0;
  state.counters["audio_s"] = benchmark::Counter(audio, benchmark::Counter::kAvgIterations);
  KLMR_spurt_delete(s);
}

BENCHMARK(BM_Synth)->Arg(0)->Arg(1)->ArgNames({"codec"})->Unit(benchmark::kMillisecond);

}  // namespace
