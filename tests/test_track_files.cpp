// Track files, frame labels and the pitch-mark loader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/waveio.h"
#include "src/signal/track.h"
#include "src/signal/track_files.h"
#include "support/locale_fixture.h"

namespace {

// Owns a fresh scratch directory for one test and removes it with everything in it when the test
// scope ends, including after a failed ASSERT. Copying one would make two objects remove the same
// directory.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a string literal.
    char tmpl[] = "/tmp/tess_trackfiles_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Binary mode keeps raw float files byte for byte. A file that cannot be opened yields an empty
// string, so it shows up as a failed comparison.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is closed at the end of the statement, so the text is complete on disk
// before a loader opens it.
void write_text(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// Despite the name, the samples are a sawtooth of 0 to 99, which lets a test recognise a sample by
// its position. ASSERT_TRUE needs a void function and leaves only this helper; the calling test
// carries on.
void write_silence(const std::string &path, int rate, int n) {
  KLMR_abuf *ab = KLMR_abuf_new(rate);
  ASSERT_TRUE(KLMR_abuf_wav_extend(ab, n));
  for (int i = 0; i < n; ++i) ab->wav[i] = static_cast<int16_t>(i % 100);
  ab->wav_sz = n;
  ASSERT_TRUE(KLMR_riff_save(ab, path.c_str()));
  KLMR_abuf_delete(ab);
}

std::vector<int> ends_of(const KLMR_track *t) {
  std::vector<int> v;
  for (int i = 0; i < KLUX_intarray_sz(t->ends); ++i) v.push_back(KLUX_intarray_idx(t->ends, i));
  return v;
}

/* Reads a WAVE file's samples through sox, an outside reader. */
std::vector<int16_t> sox_samples(const std::string &path) {
  std::vector<int16_t> out;
  // sox writes headerless 16-bit samples to the pipe. If it cannot run, the vector stays empty and
  // the caller's comparison fails.
  FILE *p = popen(("sox '" + path + "' -t s16 -").c_str(), "r");
  if (!p) return out;
  int16_t s;
  while (std::fread(&s, sizeof s, 1, p) == 1) out.push_back(s);
  pclose(p);
  return out;
}

TEST(TrackFiles, PitchMarksWithFillersAcrossLongGaps) {
  TempDir dir;
  const int rate = 10000, len = 4000;
  write_silence(dir.path + "/w.wav", rate, len);
  write_text(dir.path + "/w.pm", "x 0.10 pm\nx 0.30\n");
  KLMR_track *t = KLMR_track_new(1, KLMR_TRACK_LSP);
  ASSERT_EQ(KLMR_track_load_wavpm(t, (dir.path + "/w.pm").c_str(), (dir.path + "/w.wav").c_str(), 0.02f, 0.005f), 1);
  std::vector<int> want;
  std::vector<std::string> labels;
  auto add = [&](int e, const char *l) { want.push_back(e); labels.push_back(l); };
  for (int e = 50; e <= 750; e += 50) add(e, "uv");
  // Fillers stop at 750, because one at 800 would leave just 200 samples before the mark. The
  // remaining 250 are halved: (750 + 1000) / 2 = 875.
  add(875, "uv");
  add(1000, "pm");
  for (int e = 1050; e <= 2750; e += 50) add(e, "uv");
  add(2875, "uv");
  // The second mark's line has no third field, yet its frame is labelled pm as well.
  add(3000, "pm");
  for (int e = 3050; e <= 3750; e += 50) add(e, "uv");
  add(3875, "uv");
  // No mark stands here: the last frame closes at the end of the wave and counts as uv.
  add(4000, "uv");
  EXPECT_EQ(ends_of(t), want);
  ASSERT_EQ(KLMR_track_label_sz(t), static_cast<int>(labels.size()));
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_STREQ(KLMR_track_label_idx(t, static_cast<int>(i)), labels[i].c_str());
  EXPECT_EQ(t->srate, rate);
  EXPECT_EQ(KLUX_floatarray_sz(t->wave), len);
  // 123 % 100 = 23, so the wave holds plain 16-bit values, not values scaled to +-1.
  EXPECT_EQ(KLUX_floatarray_idx(t->wave, 123), 23.0f);
  KLMR_track_delete(t);
}

TEST(TrackFiles, LoaderRefusalsLeaveTheTrackAlone) {
  TempDir dir;
  write_silence(dir.path + "/w.wav", 10000, 2000);
  write_text(dir.path + "/back.pm", "a 0.10\nb 0.05\n");
  write_text(dir.path + "/same.pm", "a 0.10\nb 0.10\n");
  write_text(dir.path + "/ok.pm", "a 0.10\n");
  const std::string wav = dir.path + "/w.wav";
  KLMR_track *t = KLMR_track_new(1, KLMR_TRACK_LSP);
  // A sentinel end: if a refused load cleared or extended the track, the check for {7} would fail.
  KLUX_intarray_add(t->ends, 7);
  for (const char *pm : {"/back.pm", "/same.pm", "/missing.pm"})
    EXPECT_EQ(KLMR_track_load_wavpm(t, (dir.path + pm).c_str(), wav.c_str(), 0.02f, 0.005f), 0) << pm;
  EXPECT_EQ(KLMR_track_load_wavpm(t, (dir.path + "/ok.pm").c_str(), (dir.path + "/none.wav").c_str(), 0.02f, 0.005f), 0);
  EXPECT_EQ(ends_of(t), std::vector<int>{7});
  EXPECT_EQ(KLUX_floatarray_sz(t->wave), 0);
  // A filler length under one sample places no fillers instead of looping.
  ASSERT_EQ(KLMR_track_load_wavpm(t, (dir.path + "/ok.pm").c_str(), wav.c_str(), 0.02f, 0.00001f), 1);
  // Only the halving points remain: 500 lies between 0 and the mark at 1000, 1500 between the mark
  // and the wave's end at 2000.
  EXPECT_EQ(ends_of(t), (std::vector<int>{500, 1000, 1500, 2000}));
  KLMR_track_delete(t);
}

TEST(TrackFiles, LabelsAddReplaceAndLookup) {
  KLMR_track *t = KLMR_track_new(1, KLMR_TRACK_LSP);
  EXPECT_EQ(KLMR_track_label_sz(t), 0);
  EXPECT_EQ(KLMR_track_label_idx(t, 0), nullptr);
  EXPECT_EQ(KLMR_track_label_replace(t, 0, "pm", 2), 0);
  // A length of 2 keeps just the first two characters; -1 below takes the whole string.
  KLMR_track_label_add(t, "pmxx", 2);
  KLMR_track_label_add(t, "uv", -1);
  KLMR_track_label_add(t, "pm", 2);
  EXPECT_EQ(KLMR_track_label_sz(t), 3);
  EXPECT_STREQ(KLMR_track_label_idx(t, 0), "pm");
  EXPECT_STREQ(KLMR_track_label_idx(t, 1), "uv");
  EXPECT_EQ(KLMR_track_label_idx(t, 3), nullptr);
  // The new label is longer than the one it replaces, so replacing must not depend on the old
  // length.
  EXPECT_EQ(KLMR_track_label_replace(t, 1, "new", 3), 1);
  EXPECT_STREQ(KLMR_track_label_idx(t, 1), "new");
  EXPECT_EQ(KLMR_track_label_replace(t, -1, "x", 1), 0);
  KLMR_track_delete(t);
}

// Three frames of two values over 40 samples, which is 40 ms at 1000 Hz. The caller deletes the
// track.
KLMR_track *small_track(int mode) {
  KLMR_track *t = KLMR_track_new(1, mode);
  t->srate = 1000;
  t->nvalues = 2;
  for (int e : {10, 25, 40}) KLUX_intarray_add(t->ends, e);
  for (int i = 0; i < 6; ++i) KLUX_floatarray_add(t->values, 0.5f * i);
  for (int i = 0; i < 40; ++i) KLUX_floatarray_add(t->samples, static_cast<float>(i));
  // Times 32768 these are 8192, -16384, 32768, -49152 and about 3.28, so the .wav check covers
  // clipping at both limits and rounding.
  for (float v : {0.25f, -0.5f, 1.0f, -1.5f, 0.0001f}) KLUX_floatarray_add(t->wave, v);
  KLUX_floatarray_add(t->history, 1.5f);
  return t;
}

TEST(TrackFiles, SaveWritesSevenFilesLocaleFree) {
  TempDir dir;
  // Has to be in place before the first save, since the expected texts use decimal points
  // throughout.
  CommaDecimalLocale comma;
  KLMR_track *t = small_track(KLMR_TRACK_CELT);
  const std::string base = dir.path + "/t";
  KLMR_track_save(t, base.c_str());
  // Times are frame ends divided by the rate, 25 / 1000 = 0.025, and each frame starts where the
  // previous one ended. A track without labels gets B.
  EXPECT_EQ(slurp(base + ".dat"), "0.000000 0.010000 B\n0.010000 0.025000 B\n0.025000 0.040000 B\n");
  EXPECT_EQ(slurp(base + ".lsp"), "0.000000 0.500000 \n1.000000 1.500000 \n2.000000 2.500000 \n");
  // 10 ms at 1 kHz: positions 5, 15, 25, 35 take frames 0, 1, 1, 2.
  EXPECT_EQ(slurp(base + ".lsp_fix"),
            "0.000000 0.500000 \n1.000000 1.500000 \n1.000000 1.500000 \n2.000000 2.500000 \n");
  EXPECT_EQ(slurp(base + ".mem"), "1.500000\n");
  EXPECT_EQ(slurp(base + ".exc").size(), 40 * sizeof(float));
  std::string raw = slurp(base + ".raw");
  ASSERT_EQ(raw.size(), 5 * sizeof(float));
  float second;
  std::memcpy(&second, raw.data() + sizeof(float), sizeof second);
  EXPECT_EQ(second, -0.5f);
  // Mode 2 waves are in +-1: scaled by 32768, rounded and clipped.
  EXPECT_EQ(sox_samples(base + ".wav"), (std::vector<int16_t>{8192, -16384, 32767, -32768, 3}));
  // One label per frame; saving again to the same base must replace the old .dat, with these in
  // place of B.
  KLMR_track_label_add(t, "pm", 2);
  KLMR_track_label_add(t, "uv", 2);
  KLMR_track_label_add(t, "pm", 2);
  KLMR_track_save(t, base.c_str());
  EXPECT_EQ(slurp(base + ".dat"), "0.000000 0.010000 pm\n0.010000 0.025000 uv\n0.025000 0.040000 pm\n");
  KLMR_track_delete(t);
}

TEST(TrackFiles, FloatArrayWriteAndUnopenablePaths) {
  TempDir dir;
  KLUX_floatarray *a = KLUX_floatarray_new();
  KLUX_floatarray_add(a, 1.0f);
  KLUX_floatarray_add(a, -2.0f);
  EXPECT_EQ(KLUX_floatarray_write(a, (dir.path + "/f.raw").c_str()), 0);
  EXPECT_EQ(slurp(dir.path + "/f.raw").size(), 2 * sizeof(float));
  // Missing parent directories are not created, so the open fails and EOF comes back instead of 0.
  EXPECT_EQ(KLUX_floatarray_write(a, (dir.path + "/no/such/f.raw").c_str()), EOF);
  KLUX_floatarray_delete(a);
  KLMR_track *t = small_track(KLMR_TRACK_LSP);
  KLMR_track_save(t, (dir.path + "/no/such/base").c_str());  // every file skipped, no crash
  KLMR_track_delete(t);
}

}  // namespace
