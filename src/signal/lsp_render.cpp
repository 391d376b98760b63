// LSP-domain rendering of captured excitation, and LSP interpolation
// across joins.
#include <algorithm>
#include <cmath>
#include <vector>

#include "src/audio/codec_internal.h"
#include "src/signal/lpc_filters.h"
#include "src/signal/lsp_margin.h"
#include "src/signal/lsp_track.h"
#include "src/signal/track_private.h"

namespace {

// Shared by the track and the capture rendering, so both run the same high-pass.
constexpr int kHighpassId = TESS_SPEEX_HIGHPASS_NARROWBAND + TESS_SPEEX_HIGHPASS_OUTPUT;

/* LPC coefficients of a vector; all 0 for a "no filter" vector. */
void lpc_of(const float *lsp, int order, float *lpc, bool no_filter) {
  // With all coefficients 0 the synthesis filter adds no new feedback: the excitation passes
  // through, apart from the ringing still held in the memory during the first order samples.
  std::fill(lpc, lpc + order, 0.0f);
  if (!no_filter) lsp_to_lpc(lsp, lpc, order, nullptr);
}

/* The LPC synthesis and high-pass memories kept in a track's history. */
struct Memories {
  float *lpc;
  float *hp;
};

bool memories(KLMR_track *t, Memories *m) {
  const int nv = t->nvalues;
  // A history that is long enough is kept, which lets an appended render continue the filters
  // without a break. With 10 values per frame it needs 12, the high-pass part starting at index
  // 10. The second check catches a reset that did not provide the room.
  if (KLUX_floatarray_sz(t->history) < nv + 2) KLMR_track_clear_history(t);
  if (KLUX_floatarray_sz(t->history) < nv + 2) return false;
  // These pointers lead into the history itself, so filtering updates the track directly; they
  // hold only while the history is not resized.
  m->lpc = _track_floats(t->history);
  m->hp = m->lpc + nv;
  return true;
}

/* Filters n excitation samples through 1/A(z) and the high-pass into y. */
void synthesise(const float *exc, float *y, int n, const float *lpc, int order, const Memories &m) {
  // Callers clip their counts, which can leave 0 or less; the memories then stay as they were.
  if (n <= 0) return;
  _lpc_iir_mem(exc, lpc, y, n, order, m.lpc);
  highpass(y, y, n, kHighpassId, m.hp);
}

}  // namespace

extern "C" {

int32_t KLMR_track_lsp_history(KLMR_track *t, int32_t k) {
  if (t == nullptr || !_track_writable(t) || t->nvalues <= 0) return 0;
  if (k < 0 || k >= _track_nends(t) || k >= _track_nvectors(t)) return 0;
  // For k = 25 this takes frames 16..25, starting at the end of frame 15; for k = 9 it takes
  // frames 0..9 from sample 0.
  const int first = k >= 10 ? k - 9 : 0;
  const int p0 = k >= 10 ? _track_end(t, k - 10) : 0;
  const int endk = std::min(_track_end(t, k), _track_nsamples(t));
  KLMR_track_clear_history(t);
  Memories m;
  if (!memories(t, &m)) return 0;
  // The wave is overwritten with the audio rendered while priming, sample p0 landing at index 0.
  // Unlike rendering up to k, this leaves the vectors, ends and excitation in place.
  KLUX_floatarray_clear(t->wave);
  if (!_track_fill_floats(t->wave, 0.0f, std::max(endk - p0, 0))) return 0;
  const int nv = t->nvalues;
  std::vector<float> lpc(static_cast<size_t>(nv));
  const float *exc = _track_floats(t->samples);
  float *wave = _track_floats(t->wave);
  for (int j = first; j <= k; ++j) {
    const int from = std::max(j == first ? p0 : _track_end(t, j - 1), 0);
    const int to = std::min(_track_end(t, j), endk);
    lpc_of(_track_vector(t, j), nv, lpc.data(), _track_vector(t, j)[0] <= 0.0f);
    if (to > from) synthesise(exc + from, wave + (from - p0), to - from, lpc.data(), nv, m);
  }
  return 1;
}

int32_t KLMR_track_lsp_render_upto(KLMR_track *t, int32_t k, int32_t append) {
  if (t == nullptr || !_track_writable(t) || t->nvalues <= 0) return 0;
  const int nends = _track_nends(t);
  if (k < 0 || k >= nends || k >= _track_nvectors(t)) return 0;
  const bool last_frame = k == nends - 1;
  int a = append ? KLUX_floatarray_sz(t->wave) : 0;
  // An empty history means there is no state to continue from, so even an append request starts
  // afresh and drops the existing wave.
  if (!append || KLUX_floatarray_sz(t->history) == 0) {
    KLMR_track_clear_history(t);
    KLUX_floatarray_clear(t->wave);
    a = 0;
  }
  const int endk = _track_end(t, k);
  if (endk > _track_nsamples(t)) return 0;  // frames must lie in the excitation
  // The head margin is cut only where the wave begins, and the tail only when k is the track's
  // last frame. Clamping the tail to endk - head keeps b from going negative.
  const int head = a == 0 ? std::clamp(t->head, 0, endk) : 0;
  const int tail = last_frame ? std::clamp(t->tail, 0, endk - head) : 0;
  const int b = endk - head - tail;
  Memories m;
  if (!memories(t, &m)) return 0;
  if (!_track_fill_floats(t->wave, 0.0f, b)) return 0;
  const int nv = t->nvalues;
  std::vector<float> lpc(static_cast<size_t>(nv)), discard;
  const float *exc = _track_floats(t->samples);
  int out = a, pos = 0;
  for (int j = 0; j <= k; ++j) {
    const int diff = _track_end(t, j) - (j == 0 ? 0 : _track_end(t, j - 1));
    lpc_of(_track_vector(t, j), nv, lpc.data(), _track_vector(t, j)[0] <= 0.0f);
    if (diff > 0) {
      int skip = 0, drop = 0;
      // Example with ends 80 and 160, head 20, tail 30, k = 1: b is 110, frame 0 skips 20 and
      // writes 60, frame 1 drops 30 and writes 50.
      if (a == 0 && j == 0 && head != 0) skip = std::min(head, diff);
      if (j == nends - 1) drop = std::min(tail, diff - skip);
      if (skip > 0) {  // advances the memories over the head margin
        discard.resize(static_cast<size_t>(skip));
        synthesise(exc + pos, discard.data(), skip, lpc.data(), nv, m);
      }
      const int n = std::min(diff - skip - drop, KLUX_floatarray_sz(t->wave) - out);
      float *wave = _track_floats(t->wave);
      synthesise(exc + pos + skip, wave + out, n, lpc.data(), nv, m);
      out += n;
    }
    // Advances by the whole frame, margins included, so the next frame reads its own excitation.
    pos += std::max(diff, 0);
  }
  /* The rendered frames leave the track. */
  KLUX_floatarray_delete_range(t->values, 0, (k + 1) * nv);
  KLUX_intarray_delete_range(t->ends, 0, k + 1);
  // Ends are counted from the start of samples, which loses its first endk values below. Ends 80,
  // 160, 240 with k = 0 become 80 and 160.
  for (int i = 0; i < _track_nends(t); ++i) KLUX_intarray_replace(t->ends, i, _track_end(t, i) - endk);
  KLUX_floatarray_delete_range(t->samples, 0, endk);
  t->head = 0;
  // The tail margin belongs to the last frame, so it stays set until that frame has been rendered.
  if (_track_nends(t) == 0) t->tail = 0;
  return 1;
}

void KLMR_lsp_render(KLMR_abuf *abuf) {
  if (abuf == nullptr || abuf->cap_values == nullptr || KLUX_floatarray_sz(abuf->cap_values) == 0) return;
  const int nv = abuf->cap_nvalues;
  if (nv <= 0 || abuf->cap_ends == nullptr || abuf->cap_samples == nullptr) return;
  const int nvec = static_cast<int>(static_cast<unsigned>(KLUX_floatarray_sz(abuf->cap_values)) / static_cast<unsigned>(nv));
  const int nsamp = KLUX_floatarray_sz(abuf->cap_samples);
  if (!KLMR_abuf_wav_extend(abuf, nsamp)) return;
  std::vector<float> mem(static_cast<size_t>(nv), 0.0f), lpc(static_cast<size_t>(nv)), seg;
  float hp[2] = {0.0f, 0.0f};
  const float *exc = _track_floats(abuf->cap_samples);
  const float *vals = _track_floats(abuf->cap_values);
  int p = 0, written = 0;
  for (int j = 0; j < nvec && j < KLUX_intarray_sz(abuf->cap_ends); ++j) {
    const int e = std::min(KLUX_intarray_idx(abuf->cap_ends, j), nsamp);
    const int count = e - p;
    const float *v = vals + static_cast<size_t>(j) * nv;
    lpc_of(v, nv, lpc.data(), j == 0 || v[0] < 0.0f);
    if (count > 0 && written + count <= nsamp) {
      seg.resize(static_cast<size_t>(count));
      _lpc_iir_mem(exc + p, lpc.data(), seg.data(), count, nv, mem.data());
      highpass(seg.data(), seg.data(), count, kHighpassId, hp);
      /* An unstable vector from corrupted data can overflow: such samples are silence. */
      for (float &y : seg)
        if (!std::isfinite(y)) y = 0.0f;
      float peak = 0.0f;
      for (float y : seg) peak = std::max(peak, std::fabs(y));
      const float scale = peak > 32767.0f ? 32767.0f / peak : 1.0f;
      for (int i = 0; i < count; ++i) {
        double x = std::floor(scale * seg[static_cast<size_t>(i)] + 0.5);
        abuf->wav[abuf->wav_sz + i] = static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
      }
      abuf->wav_sz += count;
      written += count;
    }
    if (count > 0) p = e;
  }
}

int32_t KLMR_exc_render(KLMR_abuf *abuf) {
  if (abuf == nullptr || abuf->cap_samples == nullptr) return 0;
  const int n = KLUX_floatarray_sz(abuf->cap_samples);
  // Samples are written from index 0 over the existing ones, so only the excess over wav_sz needs
  // new room.
  if (n > abuf->wav_sz && !KLMR_abuf_wav_extend(abuf, n - abuf->wav_sz)) return 0;
  const float *x = _track_floats(abuf->cap_samples);
  for (int i = 0; i < n; ++i)
    abuf->wav[i] = static_cast<int16_t>(std::clamp(std::floor(x[i] + 0.5), -32768.0, 32767.0));
  // Set even when the capture is shorter, which cuts off the old samples beyond it.
  abuf->wav_sz = n;
  return n;
}

void KLMR_interpolate_lsps(KLMR_track *l, KLMR_track *r, int32_t a, int32_t b) {
  if (l == nullptr || r == nullptr || l == r || l->nvalues <= 0 || l->nvalues != r->nvalues) return;
  const int nv = l->nvalues, lf = std::min(_track_nvectors(l), _track_nends(l)), rf = std::min(_track_nvectors(r), _track_nends(r));
  if (lf == 0 || rf == 0) return;
  const int f = _track_last_before(l, _track_last_end(l) - a / 2 - l->tail);
  const int k = f + 2, lo = std::max(f - 2, 0);
  if (f + 1 >= lf) return;
  const int h = _track_frame_of(r, b / 2 + r->head - 1);
  if (h >= rf) return;
  int hi = h + 4;
  // When h is already the last frame, hi equals h: the blend loop for r does not run and its
  // division by hi - h is never reached.
  if (hi >= rf) hi = rf - 1;
  /* "No filter" vectors carry no spectrum to meet halfway. */
  if (_track_vector(l, f + 1)[0] <= 0.0f || _track_vector(r, h)[0] <= 0.0f) return;
  for (int j = 0; j < nv; ++j) {
    // Half the gap, taken before either side changes. Values 0.50 and 0.30 give u = 0.10, and both
    // frames at the join meet at 0.40.
    const float u = 0.5f * (_track_vector(l, f + 1)[j] - _track_vector(r, h)[j]);
    // With four frames on each side, l takes 1/4, 1/2, 3/4 and all of u up to frame f + 1, and r
    // takes all, 3/4, 1/2 and 1/4 from frame h on, so the shift fades away from the join.
    for (int w = 1; w <= k - lo; ++w) _track_vector(l, lo + w - 1)[j] -= static_cast<float>(w) * u / static_cast<float>(k - lo);
    for (int w = 0; w < hi - h; ++w) _track_vector(r, h + w)[j] += static_cast<float>(hi - h - w) * u / static_cast<float>(hi - h);
  }
  // Past the join each track takes over the other's vectors, already blended. With f = 5 and h =
  // 2, l's frames 7, 8 get r's 3, 4, and r's frames 1, 0 get l's 5, 4.
  for (int d = k, s = h + 1; d < lf && s < rf; ++d, ++s) std::copy(_track_vector(r, s), _track_vector(r, s) + nv, _track_vector(l, d));
  for (int d = h - 1, s = f; d >= 0 && s >= 0; --d, --s) std::copy(_track_vector(l, s), _track_vector(l, s) + nv, _track_vector(r, d));
  // Each coefficient was shifted by its own amount, which can break order or spacing, so the
  // margin step runs last, over all the frames changed above.
  for (int i = lo; i < lf; ++i) _lsp_margin_step(_track_vector(l, i), nv);
  for (int i = 0; i < hi; ++i) _lsp_margin_step(_track_vector(r, i), nv);
}

}  // extern "C"
