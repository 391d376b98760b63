// CELT band-domain track processing.
#include "src/signal/celt_track.h"

#include <opus_custom.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "src/audio/codec_internal.h"
#include "src/signal/track_private.h"

namespace {

/* Frames taken from `from` on, in step `dir`, while they are not transient
 * and cover fewer than span samples; stops at the track's edges. */
int zone(const KLMR_track *t, int from, int dir, int F, int span) {
  int taken = 0, frames = _track_nvectors(t);
  for (int f = from; f >= 0 && f < frames; f += dir) {
    // The last value of a frame's vector is its transient count, and the values before it are band
    // amplitudes.
    if (_track_vector(t, f)[t->nvalues - 1] != 0.0f) break;
    // Tested before the frame is counted, so the zone rounds up to whole frames: with F = 512 and
    // span = 1000 it takes two frames, 1024 samples.
    if (static_cast<long>(taken) * F >= span) break;
    ++taken;
  }
  return taken;
}

// Ties the codec mode to a scope, so each early return in the renderer releases it. The mode stays
// null when creation fails, which the user must check. Do not copy a handle, since both copies
// would destroy the same mode.
struct ModeHandle {
  OpusCustomMode *mode = nullptr;
  ModeHandle(int rate, int F) {
    int err = 0;
    mode = opus_custom_mode_create(rate, F, &err);
  }
  ~ModeHandle() {
    if (mode) opus_custom_mode_destroy(mode);
  }
};

}  // namespace

extern "C" {

int32_t KLMR_celt_framesize(int32_t srate) {
  int32_t F = 512, kbps = 0;
  // F keeps its preset 512 if the table does not set it, and the second result is not used here.
  tess_celt_rate_params(srate, &F, &kbps);
  return F;
}

void KLMR_track_celt_smooth(int32_t F, const KLMR_track *l, KLMR_track *r, int32_t rs, int32_t ls) {
  if (l == nullptr || r == nullptr || ls == 0 || F <= 0) return;
  const int lf = _track_nvectors(l), rf = _track_nvectors(r), nv = l->nvalues;
  if (lf == 0 || r->nvalues != nv) return;
  if (_track_vector(l, lf - 1)[nv - 1] != 0.0f) return;  // the left unit ended on a transient
  // The last frame is known not to be transient, so a positive ls yields at least one frame; the
  // lower bound matters for a negative ls.
  int count = std::max(zone(l, lf - 1, -1, F, ls), 1);
  /* The copied left zone must fit into the right unit's frames. */
  count = std::min(count, rf);
  if (count == 0) return;
  // The fade zone starts right after the copied frames and ends early at a transient. It may be
  // empty, in which case the fade loop does not run and never divides by diff = 0.
  const int i = count + zone(r, count, 1, F, rs);
  const int diff = i - count;
  const bool debug = _track_debug() != 0;
  // Stops before the last value, so the right track keeps its own transient counts.
  for (int j = 0; j < nv - 1; ++j) {
    const float m = _track_vector(l, lf - 1)[j];
    // Must be read before the copy below overwrites this frame, as m - o is the step that the fade
    // has to spread out.
    const float o = _track_vector(r, count - 1)[j];
    for (int t = 0; t < count; ++t) {
      const int lframe = lf - count + t;
      if (debug)
        std::printf("R%d %d:%f %d:%f\n", j, t * nv + j, _track_vector(r, t)[j], lframe * nv + j, _track_vector(l, lframe)[j]);
      _track_vector(r, t)[j] = _track_vector(l, lframe)[j];
    }
    for (int w = 0; w < diff; ++w) {
      // The correction is full at the first frame and shrinks evenly. With diff = 4 and m - o =
      // 0.8 the frames get 0.8, 0.6, 0.4 and 0.2, so the frame after the zone continues without a
      // jump in the correction.
      float *v = &_track_vector(r, count + w)[j];
      const float old = *v;
      *v += static_cast<float>(diff - w) * (m - o) / static_cast<float>(diff);
      if (debug) std::printf("M%d %d:%f %f\n", j, (count + w) * nv + j, old, *v);
    }
  }
}

int32_t KLMR_track_celt_render_upto(KLMR_track *track, int32_t k, int32_t append) {
  if (track == nullptr || track->wave == nullptr) return 0;
  const int nends = _track_nends(track);
  if (k < 0 || k >= nends) return 0;
  const int head = track->head, tail = track->tail;
  const int endk = _track_end(track, k);
  // Also keeps grow from going negative further down.
  if (endk < head + tail || head < 0 || tail < 0) return 0;
  const int F = KLMR_celt_framesize(track->srate);
  const int nv = track->nvalues;
  /* Every frame read must be in the track. */
  if (nv < 2 || _track_nvectors(track) < k + 1 || _track_nsamples(track) < (k + 1) * F) return 0;
  ModeHandle mh(track->srate, F);
  if (mh.mode == nullptr) return 0;
  int short_size = 0, max_lm = 0, overlap = 0, eff = 0;
  celt_mode_info(mh.mode, &short_size, &max_lm, &overlap, &eff);
  int LM = 0;
  while (LM <= max_lm && (short_size << LM) != F) ++LM;
  // F must be the short block size doubled at most max_lm times, for example 64 << 3 = 512, and
  // the track may not have more bands than the mode uses.
  if (LM > max_lm || nv - 1 > eff) return 0;

  // The overlap memory and the de-emphasis state pass from frame to frame. Both start at zero,
  // which is why rendering begins at frame 0 whatever k or head is.
  std::vector<float> overlap_mem(static_cast<size_t>(overlap), 0.0f), synth(F), spectrum(F), out(F);
  float deemph = 0.0f;
  if (!append) KLUX_floatarray_clear(track->wave);
  int pos = KLUX_floatarray_sz(track->wave);
  const int grow = endk - head - tail;
  if (!_track_fill_floats(track->wave, 0.0f, grow)) return 0;
  const float *coefs = _track_floats(track->samples);
  const bool debug = _track_debug() != 0;
  for (int j = 0; j <= k; ++j) {
    const int s = j * F;
    // With F = 512, head = 100, tail = 50 and endk = 1024, frame 0 loses 100 samples and frame 1
    // loses 50. That writes 412 + 462 = 874 samples, exactly grow.
    const int skip_head = std::max(head - s, 0);
    const int skip_tail = std::max(s + F - (endk - tail), 0);
    const float *bands = _track_vector(track, j);
    celt_denormalise_bands_linear(mh.mode, coefs + static_cast<size_t>(j) * F, spectrum.data(), bands, nv - 1, 1,
                                  1 << LM);
    celt_compute_inv_mdcts(mh.mode, static_cast<int>(bands[nv - 1]), spectrum.data(), synth.data(),
                           overlap_mem.data(), 1, LM);
    celt_deemphasis_mono(mh.mode, synth.data(), out.data(), F, &deemph);
    // Only the copy is skipped for a frame lying wholly in a margin; its synthesis has already run
    // because later frames need the state it leaves.
    if (skip_head + skip_tail < F) {
      if (debug) std::printf("F %d %d %d\n", j, skip_head, skip_tail);
      float *w = _track_floats(track->wave);
      // The wave was extended beforehand, so the copy is limited to the space that is left.
      const int n = std::min(F - skip_head - skip_tail, KLUX_floatarray_sz(track->wave) - pos);
      std::copy(out.begin() + skip_head, out.begin() + skip_head + n, w + pos);
      pos += n;
    }
  }
  return 1;
}

void KLMR_track_append_celt(KLMR_track *d, const KLMR_track *s, int32_t n) {
  // A track cannot be appended to itself, since clearing d's ends would also empty the list being
  // copied.
  if (d == nullptr || s == nullptr || d == s || !_track_writable(d)) return;
  // The crossfade runs while d still has its own ends and tail margin, which the lines below
  // replace.
  KLMR_track_append_hanning(d, s, n);
  _track_assign_floats(d->values, s->values, 0, s->values ? KLUX_floatarray_sz(s->values) : 0);
  KLUX_intarray_clear(d->ends);
  for (int i = 0; i < _track_nends(s); ++i) KLUX_intarray_add(d->ends, _track_end(s, i));
  d->nvalues = s->nvalues;
  d->tail = s->tail;
}

}  // extern "C"
