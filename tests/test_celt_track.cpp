// CELT band-domain track processing: frame sizes, band smoothing across a
// join, rendering of captured frames and the wave crossfade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/compression.h"
#include "src/signal/celt_track.h"
#include "src/signal/track.h"
#include "support/codec_signal.h"

namespace {

TEST(CeltTrack, FrameSizesOfTheRateTable) {
  const std::pair<int, int> table[] = {{8000, 160},  {16000, 320}, {22050, 480}, {32000, 640},
                                       {44100, 864}, {48000, 960}, {11025, 512}, {0, 512}};
  for (auto [rate, F] : table) EXPECT_EQ(KLMR_celt_framesize(rate), F) << rate;
}

/* A track of `frames` frames of nv values: band j of frame f is base + f + j / 10,
 * with the transient values given. */
KLMR_track *band_track(int nv, const std::vector<float> &transients, float base) {
  KLMR_track *t = KLMR_track_new(1, KLMR_TRACK_CELT);
  t->nvalues = nv;
  for (size_t f = 0; f < transients.size(); ++f) {
    for (int j = 0; j < nv - 1; ++j) KLUX_floatarray_add(t->values, base + f + j / 10.0f);
    KLUX_floatarray_add(t->values, transients[f]);
    KLUX_intarray_add(t->ends, static_cast<int>(320 * (f + 1)));
  }
  return t;
}

float band(const KLMR_track *t, int f, int j) { return KLUX_floatarray_idx(t->values, f * t->nvalues + j); }

TEST(CeltTrack, SmoothingCopiesTheLeftZoneAndFadesTheCorrection) {
  const int nv = 4;
  KLMR_track *l = band_track(nv, {8, 0, 0, 0}, 10.0f);  // ends on three steady frames
  KLMR_track *r = band_track(nv, {0, 0, 0, 0, 0, 0}, 100.0f);
  // ls = 640 at F = 320 takes two left frames; rs = 960 takes three right frames.
  KLMR_track_celt_smooth(320, l, r, 960, 640);
  for (int j = 0; j < nv - 1; ++j) {
    EXPECT_EQ(band(r, 0, j), band(l, 2, j));
    EXPECT_EQ(band(r, 1, j), band(l, 3, j));
    const float m = band(l, 3, j), o = 101.0f + j / 10.0f;
    for (int w = 0; w < 3; ++w)
      EXPECT_FLOAT_EQ(band(r, 2 + w, j), 102.0f + w + j / 10.0f + (3 - w) * (m - o) / 3) << j << " " << w;
    EXPECT_FLOAT_EQ(band(r, 5, j), 105.0f + j / 10.0f);
  }
  for (int f = 0; f < 6; ++f) EXPECT_EQ(band(r, f, nv - 1), 0.0f);  // transient values untouched
  KLMR_track_delete(r);
  KLMR_track_delete(l);
}

TEST(CeltTrack, SmoothingStopsAtTransientsAndNeverPassesTheRightUnit) {
  const int nv = 3;
  KLMR_track *l = band_track(nv, {0, 0, 0}, 10.0f);
  // A transient frame right after the copied zone: only the copy happens.
  KLMR_track *r = band_track(nv, {0, 0, 8, 0}, 100.0f);
  KLMR_track_celt_smooth(320, l, r, 960, 640);
  EXPECT_EQ(band(r, 0, 0), band(l, 1, 0));
  EXPECT_EQ(band(r, 1, 0), band(l, 2, 0));
  EXPECT_EQ(band(r, 2, 0), 102.0f);
  EXPECT_EQ(band(r, 3, 0), 103.0f);
  // A left unit ending on a transient changes nothing.
  KLMR_track *lt = band_track(nv, {0, 0, 8}, 10.0f);
  KLMR_track *r2 = band_track(nv, {0, 0}, 100.0f);
  KLMR_track_celt_smooth(320, lt, r2, 960, 640);
  EXPECT_EQ(band(r2, 0, 0), 100.0f);
  // A right unit shorter than the left zone takes only its own frames.
  KLMR_track *r1 = band_track(nv, {0}, 100.0f);
  KLMR_track_celt_smooth(320, l, r1, 960, 3200);
  EXPECT_EQ(KLUX_floatarray_sz(r1->values), nv);
  EXPECT_EQ(band(r1, 0, 1), band(l, 2, 1));  // the left unit's last frame
  for (KLMR_track *t : {l, r, lt, r2, r1}) KLMR_track_delete(t);
}

/* Captures a whole CELT stream into an audio buffer, as the partial decode
 * does for a unit. */
struct Capture {
  KLMR_abuf *normal = nullptr, *cap = nullptr;
  int F = 0;
  Capture(int srate, int frames) {
    F = KLMR_celt_framesize(srate);
    std::vector<int16_t> x = codec_test::speech_like(srate, frames * F - 50);
    KLMR_celtenc *enc = KLMR_celtenc_new(10, KLMR_CODEC_CELT, srate);
    EXPECT_EQ(KLMR_audmgr_celt_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2)), 1);
    std::vector<unsigned char> s(enc->out, enc->out + enc->out_sz);
    KLMR_celtenc_delete(enc);
    KLMR_celtdec *plain = KLMR_celtdec_new(KLMR_CODEC_CELT, srate);
    normal = KLMR_abuf_new(srate);
    KLMR_audmgr_celt_decode(plain, s.data(), static_cast<int32_t>(s.size()), 0, 0, normal);
    KLMR_celtdec_delete(plain);
    KLMR_celtdec *dec = KLMR_celtdec_new(KLMR_CODEC_CELT, srate);
    dec->bands = KLMR_set_bands(dec->dec);
    dec->mdcts = KLMR_set_mdcts(dec->dec, dec->frame_size);
    dec->nbands = KLMR_celt_no_bands(dec->dec);
    cap = KLMR_abuf_new(srate);
    cap->cap_nvalues = dec->nbands;
    KLMR_audmgr_celt_decode(dec, s.data(), static_cast<int32_t>(s.size()), 0, 0, cap);
    KLMR_celtdec_delete(dec);
  }
  ~Capture() {
    KLMR_abuf_delete(normal);
    KLMR_abuf_delete(cap);
  }
};

TEST(CeltTrack, RenderingAWholeCaptureEqualsTheCodecsDecode) {
  for (int srate : {16000, 44100}) {
    SCOPED_TRACE(srate);
    const int frames = 30;
    Capture c(srate, frames);
    ASSERT_EQ(c.normal->wav_sz, frames * c.F);
    KLMR_track *t = KLMR_track_new(0, KLMR_TRACK_CELT);
    ASSERT_EQ(KLMR_track_abuf(c.cap, t), 1);
    ASSERT_EQ(KLMR_track_end_frame(t), frames - 1);
    ASSERT_EQ(KLMR_track_celt_render_upto(t, frames - 1, 0), 1);
    ASSERT_EQ(KLUX_floatarray_sz(t->wave), frames * c.F);
    int max_diff = 0;
    for (int i = 0; i < frames * c.F; ++i) {
      float v = std::clamp(KLUX_floatarray_idx(t->wave, i) * 32768.0f, -32768.0f, 32767.0f);
      max_diff = std::max(max_diff, std::abs(static_cast<int>(std::lrintf(v)) - c.normal->wav[i]));
    }
    EXPECT_LE(max_diff, 1);
    // Appending renders again after what is there.
    ASSERT_EQ(KLMR_track_celt_render_upto(t, 1, 1), 1);
    EXPECT_EQ(KLUX_floatarray_sz(t->wave), (frames + 2) * c.F);
    KLMR_track_delete(t);
  }
}

TEST(CeltTrack, RenderLeavesOutTheMarginsAndRefusesBadFrames) {
  Capture c(16000, 4);
  KLMR_track *t = KLMR_track_new(0, KLMR_TRACK_CELT);
  ASSERT_EQ(KLMR_track_abuf(c.cap, t), 1);
  t->head = 100;
  t->tail = 50;
  ASSERT_EQ(KLMR_track_celt_render_upto(t, 0, 0), 1);
  EXPECT_EQ(KLUX_floatarray_sz(t->wave), 170);
  EXPECT_EQ(KLMR_track_celt_render_upto(t, -1, 0), 0);
  EXPECT_EQ(KLMR_track_celt_render_upto(t, 4, 0), 0);
  t->head = 300;  // a last frame shorter than both margins
  EXPECT_EQ(KLMR_track_celt_render_upto(t, 0, 0), 0);
  EXPECT_EQ(KLUX_floatarray_sz(t->wave), 170);
  KLMR_track_delete(t);
}

TEST(CeltTrack, AppendCrossfadesAndTakesTheSourceFrames) {
  KLMR_track *d = band_track(3, {0, 0}, 1.0f);
  KLMR_track *s = band_track(3, {0, 0, 0}, 5.0f);
  s->tail = 17;
  KLUX_floatarray_add(d->samples, 42.0f);
  for (int i = 0; i < 10; ++i) KLUX_floatarray_add(d->wave, 1.0f);
  for (int i = 0; i < 6; ++i) KLUX_floatarray_add(s->wave, 2.0f);
  KLMR_track_append_celt(d, s, 4);
  ASSERT_EQ(KLUX_floatarray_sz(d->wave), 12);
  for (int i = 0; i < 4; ++i) {
    float fade_out = KLMR_hanning(6, i), fade_in = KLMR_hanning(6, i - 4);
    EXPECT_FLOAT_EQ(KLUX_floatarray_idx(d->wave, 6 + i), fade_out + 2.0f * fade_in);
  }
  EXPECT_EQ(KLUX_floatarray_idx(d->wave, 11), 2.0f);
  EXPECT_EQ(KLUX_intarray_sz(d->ends), 3);
  EXPECT_EQ(band(d, 2, 0), band(s, 2, 0));
  EXPECT_EQ(d->tail, 17);
  EXPECT_EQ(KLUX_floatarray_idx(d->samples, 0), 42.0f);
  KLMR_track_delete(d);
  KLMR_track_delete(s);
}

}  // namespace
