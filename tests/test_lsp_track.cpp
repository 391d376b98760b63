// LSP-domain processing: windows, LPC/LSP analysis, filter-memory priming,
// rendering of captured excitation (against the normal decode, also through
// the LSP concatenation methods on the narrowband test voice) and LSP
// interpolation across joins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "src/audio/abuf.h"
#include "src/audio/audmgr.h"
#include "src/signal/lsp_track.h"
#include "src/signal/track.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"
#include "support/codec_signal.h"
#include "support/spurt_fixture.h"
#include "support/test_voice.h"

namespace {

std::vector<float> floats(const KLUX_floatarray *a) {
  std::vector<float> v(static_cast<size_t>(KLUX_floatarray_sz(a)));
  for (size_t i = 0; i < v.size(); ++i) v[i] = KLUX_floatarray_idx(a, static_cast<int>(i));
  return v;
}

TEST(LspWindow, HalvesOfTheVariableWindow) {
  std::vector<float> x(40, 2.0f);
  KLUX_floatarray *out = KLUX_floatarray_new();
  // mid = start: only the falling half.
  float mean = KLMR_getvarwin_at(nullptr, x.data(), 10, 10, 20, out);
  ASSERT_EQ(KLUX_floatarray_sz(out), 10);
  double sum = 0;
  for (int i = 0; i < 10; ++i) {
    EXPECT_FLOAT_EQ(KLUX_floatarray_idx(out, i), 2.0f * KLMR_hanning(20, i));
    sum += std::fabs(KLUX_floatarray_idx(out, i));
  }
  EXPECT_FLOAT_EQ(mean, static_cast<float>(sum / 10));
  EXPECT_FLOAT_EQ(KLUX_floatarray_idx(out, 0), 2.0f);
  // end = mid: only the rising half, from the 16-bit samples when given.
  std::vector<int16_t> s(40, 100);
  KLMR_getvarwin_at(s.data(), x.data(), 0, 8, 8, out);
  ASSERT_EQ(KLUX_floatarray_sz(out), 8);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(KLUX_floatarray_idx(out, i), 100.0f * KLMR_hanning(16, i - 8));
  EXPECT_EQ(KLMR_getvarwin_at(nullptr, x.data(), 5, 5, 5, out), 0.0f);
  EXPECT_EQ(KLUX_floatarray_sz(out), 0);
  // The track form windows frame i over its neighbours' ends.
  KLUX_intarray *ends = KLUX_intarray_new();
  for (int e : {10, 25, 40}) KLUX_intarray_add(ends, e);
  KLMR_track_getvarwin(ends, x.data(), 1, out);
  EXPECT_EQ(KLUX_floatarray_sz(out), 30);
  EXPECT_EQ(KLMR_track_getvarwin(ends, x.data(), 2, out), 0.0f);
  KLUX_intarray_delete(ends);
  KLUX_floatarray_delete(out);
  std::vector<float> m = {1.0f, -3.0f};
  KLUX_floatarray *a = KLUX_floatarray_new();
  for (float v : m) KLUX_floatarray_add(a, v);
  EXPECT_FLOAT_EQ(KLUX_floatarray_mean_fabs(a), 2.0f);
  KLUX_floatarray_delete(a);
}

TEST(LspAnalysis, LspsOfAResonanceAreAscendingAndInvertToTheLpcs) {
  std::vector<int16_t> s = codec_test::speech_like(8000, 400);
  std::vector<float> x(s.begin(), s.end());
  float lsp[12], lpc[12], back[12];
  KLMR_lsp_win(x.data(), 400, 12, lsp, lpc);
  for (int i = 0; i < 12; ++i) {
    EXPECT_GT(lsp[i], 0.0f);
    EXPECT_LT(lsp[i], static_cast<float>(M_PI));
    if (i > 0) EXPECT_GT(lsp[i], lsp[i - 1]);
  }
  EXPECT_EQ(KLMR_lpc_to_lsp(lpc, 12, back), 12);
  KLMR_lsp_to_lpc(lsp, 12, back);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(back[i], lpc[i], 5e-3 * (1 + std::fabs(lpc[i])));
  // Silence gives the flat predictor, whose LSPs are evenly spread.
  std::vector<float> zero(200, 0.0f);
  KLMR_lsp_win(zero.data(), 200, 12, lsp, lpc);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(lpc[i], 0.0f);
    EXPECT_NEAR(lsp[i], M_PI * (i + 1) / 13, 1e-3);
  }
  KLUX_floatarray *w = KLUX_floatarray_new(), *out = KLUX_floatarray_new();
  for (float v : x) KLUX_floatarray_add(w, v);
  KLMR_varwin_lsfs(w, 12, out);
  ASSERT_EQ(KLUX_floatarray_sz(out), 12);
  KLMR_lsp_win(x.data(), 400, 12, lsp, lpc);
  EXPECT_EQ(KLUX_floatarray_idx(out, 3), lsp[3]);
  KLUX_floatarray_delete(w);
  KLUX_floatarray_delete(out);
}

/* An LSP track of `frames` 40-sample frames: a speech-like excitation and a
 * plausible 10-value vector per frame (the first one "no filter"). */
KLMR_track *lsp_track(int frames, unsigned seed = 1) {
  KLMR_track *t = KLMR_track_new(1, KLMR_TRACK_LSP);
  t->srate = 8000;
  t->nvalues = 10;
  std::vector<int16_t> s = codec_test::speech_like(8000, frames * 40, 110.0 + seed);
  for (int i = 0; i < frames * 40; ++i) KLUX_floatarray_add(t->samples, s[static_cast<size_t>(i)] * 0.1f);
  for (int f = 0; f < frames; ++f) {
    KLUX_intarray_add(t->ends, 40 * (f + 1));
    for (int j = 0; j < 10; ++j)
      KLUX_floatarray_add(t->values, f == 0 ? -1.0f : static_cast<float>(0.25 * (j + 1) + 0.01 * ((f * 7 + j * seed) % 5)));
  }
  KLMR_track_clear_history(t);
  return t;
}

TEST(LspRender, HistoryPrimesFromAtMostTheTenFramesBefore) {
  KLMR_track *a = lsp_track(30), *b = lsp_track(30);
  // Frames before 16 do not reach the memories after frame 25 ...
  for (int i = 0; i < 40 * 16; ++i) KLUX_floatarray_replace(b->samples, i, 1000.0f);
  ASSERT_EQ(KLMR_track_lsp_history(a, 25), 1);
  ASSERT_EQ(KLMR_track_lsp_history(b, 25), 1);
  EXPECT_EQ(floats(a->history), floats(b->history));
  EXPECT_EQ(KLUX_floatarray_sz(a->wave), 40 * 10);
  // ... frame 16 does.
  KLUX_floatarray_replace(b->samples, 40 * 16 + 5, 5000.0f);
  ASSERT_EQ(KLMR_track_lsp_history(b, 25), 1);
  EXPECT_NE(floats(a->history), floats(b->history));
  // Below frame 10 every frame from the first sample counts.
  ASSERT_EQ(KLMR_track_lsp_history(a, 3), 1);
  EXPECT_EQ(KLUX_floatarray_sz(a->wave), 160);
  EXPECT_EQ(KLMR_track_lsp_history(a, 30), 0);
  EXPECT_EQ(KLMR_track_lsp_history(a, -1), 0);
  KLMR_track_delete(a);
  KLMR_track_delete(b);
}

TEST(LspRender, RenderingInPiecesEqualsOneShotAndConsumesTheTrack) {
  KLMR_track *one = lsp_track(20), *parts = lsp_track(20);
  one->head = parts->head = 13;
  one->tail = parts->tail = 30;
  ASSERT_EQ(KLMR_track_lsp_render_upto(one, 19, 0), 1);
  EXPECT_EQ(KLUX_floatarray_sz(one->wave), 800 - 13 - 30);
  EXPECT_EQ(KLMR_track_end_frame(one), -1);
  EXPECT_EQ(one->head, 0);
  EXPECT_EQ(one->tail, 0);
  EXPECT_EQ(KLUX_floatarray_sz(one->samples), 0);
  ASSERT_EQ(KLMR_track_lsp_render_upto(parts, 4, 0), 1);
  EXPECT_EQ(KLUX_floatarray_sz(parts->wave), 200 - 13);
  EXPECT_EQ(KLUX_intarray_idx(parts->ends, 0), 40);  // ends shifted back
  ASSERT_EQ(KLMR_track_lsp_render_upto(parts, 6, 1), 1);
  ASSERT_EQ(KLMR_track_lsp_render_upto(parts, 7, 1), 1);
  EXPECT_EQ(KLMR_track_end_frame(parts), -1);
  EXPECT_EQ(floats(parts->wave), floats(one->wave));  // sample for sample
  EXPECT_EQ(KLMR_track_lsp_render_upto(parts, 0, 1), 0);
  KLMR_track_delete(one);
  KLMR_track_delete(parts);
}

struct NarrowbandStore {
  KLMR_voice *voice;
  KLMR_spurt *spurt;
  NarrowbandStore() {
    voice = spurt_test_voice(0, "eng", true);
    KLMR_audmgr_add_audmgr(voice, KLMR_CODEC_SPEEX_NB, 8, 1000000, 8000);
    spurt = KLMR_spurt_new(voice);
  }
  ~NarrowbandStore() {
    KLMR_spurt_delete(spurt);
    KLMR_voice_delete(voice);
  }
};

/* Signal-to-error ratio (dB) of got against ref over [from, to). */
double snr_db(const int16_t *ref, const int16_t *got, int from, int to) {
  double s = 0, e = 0;
  for (int i = from; i < to; ++i) {
    s += static_cast<double>(ref[i]) * ref[i];
    e += static_cast<double>(ref[i] - got[i]) * (ref[i] - got[i]);
  }
  return 10 * std::log10(s / std::max(e, 1e-9));
}

/* 8 kHz 16-bit samples that a shell pipeline writes to its standard output. */
std::vector<int16_t> pipe_samples(const std::string &cmd) {
  std::vector<int16_t> out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  int16_t v;
  while (std::fread(&v, sizeof v, 1, p) == 1) out.push_back(v);
  pclose(p);
  return out;
}

/* A sentence spoken by another synthesizer, at 8000 Hz: "flite" or
 * "espeak-ng" (through sox to the rate, without dither). */
std::vector<int16_t> other_synth(const std::string &synth, const std::string &text) {
  char dir[] = "/tmp/lsp_track_XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string wav = std::string(dir) + "/s.wav";
  const std::string say = synth == "flite" ? "flite -t '" + text + "' -o " + wav
                                           : "espeak-ng -w " + wav + " '" + text + "'";
  std::vector<int16_t> x = pipe_samples(say + " && sox " + wav + " -D -r 8000 -c 1 -t s16 -");
  std::remove(wav.c_str());
  rmdir(dir);
  return x;
}

/* 0.2 s at the level of a quiet room (peak about 30), then voiced speech. */
std::vector<int16_t> quiet_start() {
  std::vector<int16_t> x(1600);
  uint32_t seed = 7;
  for (int16_t &v : x) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 61 - 30);
  }
  std::vector<int16_t> s = codec_test::speech_like(8000, 6400);
  x.insert(x.end(), s.begin(), s.end());
  return x;
}

struct CaptureCase {
  const char *name;
  std::vector<int16_t> (*make)();
};

const CaptureCase kCaptureCases[] = {
    {"voiced", [] { return codec_test::speech_like(8000, 8000); }},
    {"quiet_start", quiet_start},
    {"flite", [] { return other_synth("flite", "The quick brown fox jumps over the lazy dog."); }},
    {"espeak", [] { return other_synth("espeak-ng", "Seven silver swans swam silently seaward."); }},
};

/* Vector j of a whole capture is the filter the normal decoder applies to
 * output subframe j, so rendering the capture is the decode up to float
 * rounding: from the recording's very first sample (where the decoder is
 * cold and quiet input must stay quiet) to its last. */
TEST(LspRender, WholeCaptureRenderIsTheNormalDecode) {
  for (const CaptureCase &c : kCaptureCases) {
    SCOPED_TRACE(c.name);
    const std::vector<int16_t> x = c.make();
    ASSERT_GT(x.size(), 4000u) << "no audio from the signal's source";
    ASSERT_LE(x.size(), 40000u);
    NarrowbandStore st;
    ASSERT_EQ(KLMR_audmgr_addspt(st.voice, "s", 1, x.data(), static_cast<int32_t>(2 * x.size()), 0, 0), 1);
    KLMR_abuf *normal = KLMR_abuf_new(8000), *cap = KLMR_abuf_new(8000);
    ASSERT_EQ(_audmgr_get_partialspt(st.spurt, st.voice->audmgr, normal, "s", 1, 0, 0), 1);
    KLMR_audmgr_dspctrl(st.voice)->concat_method = 2;
    ASSERT_EQ(_audmgr_get_partialspt(st.spurt, st.voice->audmgr, cap, "s", 1, 0, 0), 1);
    ASSERT_EQ(cap->wav_sz, 0);
    KLMR_lsp_render(cap);
    const int n = normal->wav_sz;
    ASSERT_EQ(cap->wav_sz, n);
    const double snr = snr_db(normal->wav, cap->wav, 40, n - 40);
    int max_diff = 0, peak = 0, quiet_saturated = 0;
    for (int i = 0; i < n; ++i) {
      max_diff = std::max(max_diff, std::abs(normal->wav[i] - cap->wav[i]));
      peak = std::max(peak, std::abs(static_cast<int>(normal->wav[i])));
      if (std::abs(normal->wav[i]) < 1000 && (cap->wav[i] >= 32767 || cap->wav[i] <= -32768)) quiet_saturated++;
    }
    int early_peak = 0, early_diff = 0;
    for (int i = 0; i < 400; ++i) {
      early_peak = std::max(early_peak, std::abs(static_cast<int>(normal->wav[i])));
      early_diff = std::max(early_diff, std::abs(normal->wav[i] - cap->wav[i]));
    }
    RecordProperty(std::string(c.name) + "_snr_db", std::to_string(snr));
    std::printf("%s: %d samples, peak %d, interior SNR %.1f dB, max |error| %d; first 400: peak %d, max |error| %d\n",
                c.name, n, peak, snr, max_diff, early_peak, early_diff);
    EXPECT_GT(peak, 2000);
    EXPECT_GE(snr, 60.0);
    EXPECT_LE(max_diff, 2);
    EXPECT_EQ(quiet_saturated, 0);
    EXPECT_LE(early_diff, 2);
    KLMR_abuf_delete(normal);
    KLMR_abuf_delete(cap);
  }
}

/* One sentence of the narrowband test voice through the audio step. */
struct Rendered {
  int error = -1, status = -1;
  std::vector<int16_t> wav;
  std::vector<std::pair<double, double>> phones;  // start, end (s)
};

Rendered render_sentence(TestVoice *tv, int method, const std::string &xml) {
  KLMR_dspctrl *c = KLMR_audmgr_dspctrl(tv->voice);
  c->concat_method = method;
  c->join_mode = 2;  // overlap-add joins everywhere
  KLMR_spurt *s = KLMR_spurt_new(tv->voice);
  KLMR_abuf *ab = KLMR_abuf_new(8000);
  Rendered r;
  r.error = tv_synth(s, xml.c_str(), ab);
  r.status = KLMR_spurt_status(s);
  r.wav.assign(ab->wav, ab->wav + ab->wav_sz);
  for (int i = 0; i < KLMR_abuf_trans_sz(ab); ++i) {
    KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab, i);
    if (KLMR_abuf_trans_type(e) == KLMR_ABUF_PHONE) r.phones.emplace_back(KLMR_abuf_trans_start(e), KLMR_abuf_trans_end(e));
  }
  KLMR_abuf_delete(ab);
  KLMR_spurt_delete(s);
  c->concat_method = 0;
  c->join_mode = 0;
  return r;
}

/* Median over the audible 20 ms blocks of got of the signal-to-error ratio
 * (dB) against the best-matching stretch of ref within +-75 ms. */
double median_block_snr(const std::vector<int16_t> &ref, const std::vector<int16_t> &got) {
  const int B = 160, R = 600;
  std::vector<double> snr;
  for (int b = 0; b + B <= static_cast<int>(got.size()); b += B) {
    double e0 = 0;
    for (int i = b; i < b + B; ++i) e0 += static_cast<double>(got[static_cast<size_t>(i)]) * got[static_cast<size_t>(i)];
    if (e0 < B * 100.0 * 100.0) continue;
    double best = 1e300;  // smallest error over the lags (a lag stops once it is worse)
    for (int lag = -R; lag <= R; ++lag) {
      if (b + lag < 0 || b + lag + B > static_cast<int>(ref.size())) continue;
      double e = 0;
      for (int i = b; i < b + B && e < best; ++i) {
        const double d = got[static_cast<size_t>(i)] - ref[static_cast<size_t>(i + lag)];
        e += d * d;
      }
      best = std::min(best, e);
    }
    snr.push_back(10 * std::log10(e0 / std::max(best, 1e-9)));
  }
  if (snr.empty()) return -1e9;
  std::sort(snr.begin(), snr.end());
  return snr[snr.size() / 2];
}

/* Methods 1 (whole utterance rendered at the end) and 2 (unit by unit) on
 * the narrowband test voice synthesize every test sentence, their phones
 * tile their audio, and away from the joins they render the units as the
 * decoder does: the median 20 ms block equals a stretch of the
 * time-domain method's output (normal decodes) to far beyond coding noise. */
TEST(LspMethods, NarrowbandVoiceRendersUnitsAsTheDecoder) {
  TvOptions o;
  o.codec = KLMR_CODEC_SPEEX_NB;
  o.rate = 8000;
  std::unique_ptr<TestVoice> tv(tv_build(o));
  ASSERT_NE(tv, nullptr);
  for (const std::string &xml : tv_sentences()) {
    const Rendered plain = render_sentence(tv.get(), 0, xml);
    ASSERT_EQ(plain.status, KLMR_SPURT_LTC_END) << xml;
    for (int method : {1, 2}) {
      SCOPED_TRACE(method);
      const Rendered r = render_sentence(tv.get(), method, xml);
      EXPECT_EQ(r.error, 0) << xml;
      EXPECT_EQ(r.status, KLMR_SPURT_LTC_END) << xml;
      ASSERT_FALSE(r.phones.empty()) << xml;
      double at = 0;
      for (const auto &ph : r.phones) {
        EXPECT_NEAR(ph.first, at, 1e-4) << xml;
        at = ph.second;
      }
      EXPECT_NEAR(at, r.wav.size() / 8000.0, 1e-4) << xml;
      const double snr = median_block_snr(plain.wav, r.wav);
      std::printf("method %d, %zu samples: median block SNR %.1f dB against the time-domain method\n", method,
                  r.wav.size(), snr);
      EXPECT_GE(snr, 40.0) << xml;
    }
  }
}

TEST(LspRender, AClippingSegmentIsScaledAsAWhole) {
  auto capture = [](float gain) {
    KLMR_abuf *ab = KLMR_abuf_new(8000);
    ab->cap_nvalues = 10;
    std::vector<int16_t> s = codec_test::speech_like(8000, 120);
    for (int seg = 0; seg < 3; ++seg) {
      for (int j = 0; j < 10; ++j) KLUX_floatarray_add(ab->cap_values, seg == 0 ? -1.0f : 0.28f * (j + 1));
      KLUX_intarray_add(ab->cap_ends, 40 * (seg + 1));
      for (int i = 0; i < 40; ++i)
        KLUX_floatarray_add(ab->cap_samples, gain * (seg == 1 ? 6.0f : 0.5f) * s[static_cast<size_t>(seg * 40 + i)]);
    }
    return ab;
  };
  KLMR_abuf *big = capture(1.0f), *small = capture(0.05f);
  KLMR_lsp_render(big);
  KLMR_lsp_render(small);
  ASSERT_EQ(big->wav_sz, 120);
  int peak = 0;
  for (int i = 40; i < 80; ++i) peak = std::max(peak, std::abs(static_cast<int>(big->wav[i])));
  EXPECT_GE(peak, 32766);
  EXPECT_LE(peak, 32767);
  // One scale for the whole segment: big / (20 small) is the same everywhere.
  double lo = 1e9, hi = -1e9;
  for (int i = 40; i < 80; ++i)
    if (std::abs(small->wav[i]) > 300) {
      double r = big->wav[i] / (20.0 * small->wav[i]);
      lo = std::min(lo, r);
      hi = std::max(hi, r);
    }
  EXPECT_LT(hi, 1.0);
  EXPECT_LT(hi - lo, 0.02);
  KLMR_abuf_delete(big);
  KLMR_abuf_delete(small);
}

/* An all-zero vector (as corrupted data can hold) is a tenfold pole at DC:
 * a long loud segment through it overflows the float filter, and the
 * render writes silence there instead of converting non-finite values. */
TEST(LspRender, AnOverflowingFilterRendersSilence) {
  KLMR_abuf *ab = KLMR_abuf_new(8000);
  ab->cap_nvalues = 10;
  for (int seg = 0; seg < 2; ++seg)
    for (int j = 0; j < 10; ++j) KLUX_floatarray_add(ab->cap_values, seg == 0 ? -1.0f : 0.0f);
  KLUX_intarray_add(ab->cap_ends, 40);
  KLUX_intarray_add(ab->cap_ends, 40 + 16000);
  for (int i = 0; i < 40 + 16000; ++i) KLUX_floatarray_add(ab->cap_samples, 10000.0f);
  KLMR_lsp_render(ab);
  ASSERT_EQ(ab->wav_sz, 16040);
  EXPECT_GT(ab->wav[0], 5000);  // the step's onset passes the high-pass
  int silent = 0;
  for (int i = 40; i < 16040; ++i) silent += ab->wav[i] == 0;
  EXPECT_GT(silent, 0);
  KLMR_abuf_delete(ab);
}

TEST(LspRender, ExcitationRenderRoundsAndSaturates) {
  KLMR_abuf *ab = KLMR_abuf_new(8000);
  for (float v : {0.4f, 0.6f, -1.6f, 40000.0f, -40000.0f}) KLUX_floatarray_add(ab->cap_samples, v);
  EXPECT_EQ(KLMR_exc_render(ab), 5);
  EXPECT_EQ(std::vector<int16_t>(ab->wav, ab->wav + 5), (std::vector<int16_t>{0, 1, -2, 32767, -32768}));
  KLMR_abuf_delete(ab);
}

TEST(LspInterpolate, BothSidesMeetHalfwayAtTheJoin) {
  KLMR_track *l = lsp_track(12, 1), *r = lsp_track(12, 3);
  for (int j = 0; j < 10; ++j) KLUX_floatarray_replace(r->values, j, 0.2f * (j + 1));  // r's first vector filters
  // l: trailing period 80 -> f = last frame ending before 480 - 40 = 440: frame 9 (end 400).
  // r: leading period 80 -> h = first frame ending at or after 40: frame 0.
  std::vector<float> lf = floats(l->values), rv = floats(r->values);
  KLMR_interpolate_lsps(l, r, 80, 80);
  for (int j = 0; j < 10; ++j) {
    const float mid = 0.5f * (lf[10 * 10 + j] + rv[j]);
    EXPECT_NEAR(KLUX_floatarray_idx(l->values, 10 * 10 + j), mid, 1e-5) << j;
    EXPECT_NEAR(KLUX_floatarray_idx(r->values, j), mid, 1e-5) << j;
    // l's frame 11 takes r's (corrected) frame 1.
    EXPECT_EQ(KLUX_floatarray_idx(l->values, 11 * 10 + j), KLUX_floatarray_idx(r->values, 10 + j));
    // Frames before lo = 7 stay.
    EXPECT_EQ(KLUX_floatarray_idx(l->values, 6 * 10 + j), lf[6 * 10 + j]);
  }
  KLMR_track_delete(l);
  KLMR_track_delete(r);
}

/* All-pole synthesis written as the plain difference equation
 * y[n] = x[n] - sum_k a[k] y[n - 1 - k], an independent form of the filter. */
std::vector<double> all_pole(const std::vector<float> &x, const float *a, int order) {
  std::vector<double> y(x.size());
  for (size_t n = 0; n < x.size(); ++n) {
    double v = x[n];
    for (int k = 0; k < order && k < static_cast<int>(n); ++k) v -= a[k] * y[n - 1 - k];
    y[n] = v;
  }
  return y;
}

/* Order-12 resynthesis (the engine's own analysis order) filters each
 * frame's window through its vector's all-pole filter. */
TEST(LspAnalysis, OrderTwelveResynthesisIsTheAllPoleFilter) {
  KLMR_track *t = KLMR_track_new(1, KLMR_TRACK_LSP);
  t->srate = 16000;
  t->nvalues = 12;
  std::vector<int16_t> s = codec_test::speech_like(16000, 240);
  for (int i = 0; i < 240; ++i) KLUX_floatarray_add(t->samples, s[static_cast<size_t>(i)] * 0.01f);
  for (int e : {80, 160, 240}) KLUX_intarray_add(t->ends, e);
  float hz[12];
  for (int k = 0; k < 12; ++k) hz[k] = 300.0f + 550.0f * k;
  for (int f = 0; f < 3; ++f)
    for (int k = 0; k < 12; ++k) KLUX_floatarray_add(t->values, hz[k] + 10.0f * f);
  KLMR_track_lsprender(t);
  ASSERT_EQ(KLUX_floatarray_sz(t->wave), 240);
  std::vector<double> want(240, 0.0);
  KLUX_floatarray *w = KLUX_floatarray_new();
  for (int i = 0; i < 2; ++i) {
    KLMR_track_getvarwin(t->ends, KLUX_floatarray_idxptr(t->samples, 0), i, w);
    float lsp[12], lpc[12];
    for (int k = 0; k < 12; ++k) lsp[k] = static_cast<float>((hz[k] + 10.0f * i) * M_PI / 8000);
    KLMR_lsp_to_lpc(lsp, 12, lpc);
    std::vector<double> y = all_pole(floats(w), lpc, 12);
    const int from = i == 0 ? 0 : 80;
    for (size_t j = 0; j < y.size() && from + j < 240; ++j) want[from + j] += y[j];
  }
  double peak = 0;
  for (int i = 0; i < 240; ++i) {
    peak = std::max(peak, std::fabs(want[static_cast<size_t>(i)]));
    EXPECT_NEAR(KLUX_floatarray_idx(t->wave, i), want[static_cast<size_t>(i)], 1e-3 * (1 + std::fabs(want[static_cast<size_t>(i)])))
        << i;
  }
  EXPECT_GT(peak, 1.0);
  KLUX_floatarray_delete(w);
  KLMR_track_delete(t);
}

/* A known all-pole source: pulses every `period` samples through three
 * resonances (Hz, bandwidth Hz) at 8000 Hz. */
struct Resonances {
  std::vector<double> f, bw;
};
std::vector<float> all_pole_source(const Resonances &r, int n, int period, std::vector<int> *pulses) {
  std::vector<double> y(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; i += period) {
    y[static_cast<size_t>(i)] = 3000.0;
    pulses->push_back(i);
  }
  for (size_t k = 0; k < r.f.size(); ++k) {  // one second-order section per resonance
    const double rad = std::exp(-M_PI * r.bw[k] / 8000.0), th = 2 * M_PI * r.f[k] / 8000.0;
    const double a1 = -2 * rad * std::cos(th), a2 = rad * rad;
    double y1 = 0, y2 = 0;
    for (double &v : y) {
      const double out = v - a1 * y1 - a2 * y2;
      y2 = y1;
      y1 = out;
      v = out;
    }
  }
  return std::vector<float>(y.begin(), y.end());
}

/* Frame-wise analysis of a known source: each frame's twelve LSPs (Hz)
 * close in pairs around the source's resonances, and the inverse-filtered
 * windows added back into the samples give the source's excitation: one
 * pulse per period, where the source has it, far above the rest. */
TEST(LspAnalysis, TrackAnalysisFindsTheResonancesAndTheExcitation) {
  const Resonances res{{500.0, 1500.0, 2500.0}, {60.0, 80.0, 100.0}};
  const int period = 80, n = 2400;
  std::vector<int> pulses;
  const std::vector<float> x = all_pole_source(res, n, period, &pulses);
  for (float base : {0.0f, 7.0f}) {  // the residual is added to what the samples hold
    SCOPED_TRACE(base);
    KLMR_track *t = KLMR_track_new(1, KLMR_TRACK_LSP);
    t->srate = 8000;
    for (float v : x) KLUX_floatarray_add(t->wave, v);
    for (int e = period; e <= n; e += period) KLUX_intarray_add(t->ends, e);  // pitch-synchronous frames
    if (base != 0.0f)
      for (int i = 0; i < 100; ++i) KLUX_floatarray_add(t->samples, base);
    KLMR_track_lsp(t);
    const int frames = n / period;
    EXPECT_EQ(t->nvalues, 12);
    ASSERT_EQ(KLUX_floatarray_sz(t->values), 12 * (frames - 1));
    ASSERT_EQ(KLUX_floatarray_sz(t->samples), n);
    for (int f = 2; f < frames - 1; ++f) {  // frames whose window sees two whole periods
      const float *v = KLUX_floatarray_idxptr(t->values, 12 * f);
      for (int k = 1; k < 12; ++k) ASSERT_GT(v[k], v[k - 1]) << "frame " << f;
      for (double fr : res.f) {
        bool bracketed = false;
        for (int k = 0; k + 1 < 12; ++k) bracketed |= v[k] <= fr && fr <= v[k + 1] && v[k + 1] - v[k] < 200.0f;
        EXPECT_TRUE(bracketed) << "frame " << f << ", resonance " << fr << " Hz";
      }
    }
    // The residual: its largest value in each period is the pulse, and it
    // holds a small part of the source's energy.
    std::vector<float> r = floats(t->samples);
    for (int i = 0; i < 100 && base != 0.0f; ++i) r[static_cast<size_t>(i)] -= base;
    double ex = 0, er = 0;
    for (int p : pulses) {
      if (p < 2 * period || p + period > n - period) continue;
      int at = p - period / 2;
      for (int i = p - period / 2; i < p + period / 2; ++i)
        if (std::fabs(r[static_cast<size_t>(i)]) > std::fabs(r[static_cast<size_t>(at)])) at = i;
      EXPECT_EQ(at, p);
      EXPECT_NEAR(r[static_cast<size_t>(p)], 3000.0f, 600.0f) << p;
    }
    double ep = 0;  // the excitation's own energy
    for (int i = 2 * period; i < n - 2 * period; ++i) {
      ex += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
      er += static_cast<double>(r[static_cast<size_t>(i)]) * r[static_cast<size_t>(i)];
      if (i % period == 0) ep += 3000.0 * 3000.0;
    }
    const double gain = 10 * std::log10(ex / er), ideal = 10 * std::log10(ex / ep);
    std::printf("prediction gain %.1f dB, the source filter's %.1f dB\n", gain, ideal);
    EXPECT_GT(gain, ideal - 1.5);
    KLMR_track_delete(t);
  }
}

TEST(LspAnalysis, BufferAnalysisWindowsAndHop) {
  KLMR_abuf *ab = KLMR_abuf_new(16000);
  std::vector<int16_t> s = codec_test::speech_like(16000, 2000);
  ASSERT_TRUE(KLMR_abuf_wav_extend(ab, 2000));
  std::copy(s.begin(), s.end(), ab->wav);
  ab->wav_sz = 2000;
  testing::internal::CaptureStdout();
  KLMR_abuf_lsp(ab);
  std::string out = testing::internal::GetCapturedStdout();
  // W = 401 and H = 160: positions 0, 160, ... below 2000 - 401.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10);
  EXPECT_EQ(std::count(out.begin(), out.begin() + out.find('\n'), ' '), 12);
  KLMR_abuf_delete(ab);
}

}  // namespace
