// Pitch-synchronous windows and LPC/LSP analysis on tracks and buffers.
#include <cmath>
#include <cstdio>
#include <vector>

#include "src/audio/codec_internal.h"
#include "src/signal/lpc_filters.h"
#include "src/signal/lsp_margin.h"
#include "src/signal/lsp_track.h"
#include "src/signal/track_private.h"
#include "toolkit/c_locale.h"

namespace {

constexpr int kAnalysisOrder = 12;

/* Hz from radians and back, with rate / 2 in integer arithmetic. */
float to_hz(float rad, int rate) { return static_cast<float>(rad * (rate / 2) / M_PI); }
// A rate of 0 or 1 halves to 0, so it gives 0 here instead of a division by zero.
float to_rad(float hz, int rate) { return rate / 2 > 0 ? static_cast<float>(hz * M_PI / (rate / 2)) : 0.0f; }

}  // namespace

extern "C" {

float KLMR_getvarwin_at(const int16_t *s16, const float *f, int32_t start, int32_t mid, int32_t end,
                        KLUX_floatarray *out) {
  if (out == nullptr) return 0.0f;
  // Cleared before the range check, so a refused range leaves an empty window rather than the
  // previous one.
  KLUX_floatarray_clear(out);
  if (end <= start || mid < start || mid > end || (s16 == nullptr && f == nullptr)) return 0.0f;
  const int rise = mid - start, fall = end - mid;
  double sum = 0.0;
  for (int i = 0; i < end - start; ++i) {
    const double x = s16 != nullptr ? s16[start + i] : f[start + i];
    // The offset passed to the window is 0 at mid. For start 0, mid 80, end 200, samples 0..79 use
    // length 160 at offsets -80..-1, and samples 80..199 use length 240 at offsets 0..119. When
    // mid equals start or end, the half of length 0 is never evaluated.
    const float w = i < rise ? KLMR_hanning(2 * rise, i - rise) : KLMR_hanning(2 * fall, i - rise);
    const float y = static_cast<float>(x * w);
    KLUX_floatarray_add(out, y);
    sum += std::fabs(y);
  }
  return static_cast<float>(sum / (end - start));
}

float KLMR_track_getvarwin(const KLUX_intarray *ends, const float *samples, int32_t i, KLUX_floatarray *out) {
  const int n = ends ? KLUX_intarray_sz(ends) : 0;
  if (i < 0 || i >= n - 1 || samples == nullptr) return 0.0f;
  const int start = i == 0 ? 0 : KLUX_intarray_idx(ends, i - 1);
  // Neighbouring windows share one frame. With ends 80, 200, 300, frame 0 covers 0..199 and frame
  // 1 covers 80..299; over 80..199 one falls while the other rises, both with length 240. Adding
  // the grains back at their starts relies on this.
  return KLMR_getvarwin_at(nullptr, samples, start, KLUX_intarray_idx(ends, i), KLUX_intarray_idx(ends, i + 1),
                           out);
}

void KLMR_lsp_win(const float *samples, int32_t n, int32_t order, float *lsp, float *lpc) {
  if (samples == nullptr || lsp == nullptr || lpc == nullptr || order <= 0 || n <= 0) return;
  // Solving for order coefficients takes order + 1 lags, lag 0 included.
  std::vector<float> ac(static_cast<size_t>(order) + 1, 0.0f);
  _spx_autocorr(samples, ac.data(), order + 1, n);
  _spx_lpc(lpc, ac.data(), order);
  // For order 12 the fallback values are pi/13, 2pi/13 .. 12pi/13. Only lsp is replaced; lpc keeps
  // the coefficients solved above.
  if (KLMR_lpc_to_lsp(lpc, order, lsp) != order)
    for (int i = 0; i < order; ++i) lsp[i] = static_cast<float>(M_PI * (i + 1) / (order + 1));
}

int32_t KLMR_lpc_to_lsp(const float *lpc, int32_t order, float *lsp) {
  if (lpc == nullptr || lsp == nullptr || order <= 0) return 0;
  std::vector<float> a(lpc, lpc + order);  // the root search works on a copy
  return lpc_to_lsp(a.data(), order, lsp, 4, 0.02f, nullptr);
}

void KLMR_lsp_to_lpc(const float *lsp, int32_t order, float *lpc) {
  if (lsp == nullptr || lpc == nullptr || order <= 0) return;
  lsp_to_lpc(lsp, lpc, order, nullptr);
}

void KLMR_varwin_lsfs(const KLUX_floatarray *windowed, int32_t order, KLUX_floatarray *out) {
  if (out == nullptr || order <= 0) return;
  const int n = windowed ? KLUX_floatarray_sz(windowed) : 0;
  // Zeroed at the start, so an empty or null window yields order zeros.
  std::vector<float> lsp(static_cast<size_t>(order), 0.0f), lpc(static_cast<size_t>(order), 0.0f);
  if (n > 0) KLMR_lsp_win(_track_floats(windowed), n, order, lsp.data(), lpc.data());
  if (!_track_fill_floats(out, 0.0f, order)) return;
  // The pointer is taken after the fill, so growth that moves the storage cannot leave it stale.
  float *o = _track_floats(out);
  for (int i = 0; i < order; ++i) o[i] = lsp[static_cast<size_t>(i)];
}

void KLMR_track_lsp(KLMR_track *t) {
  if (t == nullptr || !_track_writable(t)) return;
  t->nvalues = kAnalysisOrder;
  const int nends = _track_nends(t), last = _track_last_end(t);
  // The residual is added into samples, not assigned, so the array must first reach the last frame
  // end, with zeros in the new part.
  if (_track_nsamples(t) < last) _track_fill_floats(t->samples, 0.0f, last - _track_nsamples(t));
  const int wave_n = KLUX_floatarray_sz(t->wave);
  if (wave_n < last) return;  // frames beyond the wave cannot be analysed
  KLUX_floatarray *w = KLUX_floatarray_new();
  float mem[kAnalysisOrder] = {0};
  float lsp[kAnalysisOrder], lpc[kAnalysisOrder];
  // The last frame has no following end to close its window, so nends frames give nends - 1 new
  // vectors.
  for (int i = 0; i + 1 < nends; ++i) {
    KLMR_track_getvarwin(t->ends, _track_floats(t->wave), i, w);
    const int n = KLUX_floatarray_sz(w);
    KLMR_lsp_win(_track_floats(w), n, kAnalysisOrder, lsp, lpc);
    for (float v : lsp) KLUX_floatarray_add(t->values, to_hz(v, t->srate));
    std::vector<float> res(static_cast<size_t>(n));
    _lpc_fir_mem(_track_floats(w), lpc, res.data(), n, kAnalysisOrder, mem);
    const int from = i == 0 ? 0 : _track_end(t, i - 1);
    float *s = _track_floats(t->samples);
    // Overlap-add: each residual starts at the previous frame's end, so its first half lands on
    // the second half of the one before.
    for (int j = 0; j < n && from + j < _track_nsamples(t); ++j) s[from + j] += res[static_cast<size_t>(j)];
  }
  KLUX_floatarray_delete(w);
}

void KLMR_track_lsprender(KLMR_track *t) {
  if (t == nullptr || !_track_writable(t) || t->nvalues <= 0) return;
  const int last = _track_last_end(t), nends = _track_nends(t), nv = t->nvalues;
  KLUX_floatarray_clear(t->wave);
  if (!KLUX_floatarray_extend(t->wave, last) || !KLUX_floatarray_extendsz(t->wave, last)) return;
  float *wave = _track_floats(t->wave);
  // The grains below are summed into the wave, so it has to start at zero. If the samples are too
  // short, the function returns with this silent wave.
  for (int i = 0; i < last; ++i) wave[i] = 0.0f;
  if (_track_nsamples(t) < last) return;
  KLUX_floatarray *w = KLUX_floatarray_new();
  std::vector<float> lsp(static_cast<size_t>(nv)), lpc(static_cast<size_t>(nv));
  // Stops when no complete vector is left: 30 values at 12 per frame render at most frames 0 and
  // 1.
  for (int i = 0; i + 1 < nends && (i + 1) * nv <= KLUX_floatarray_sz(t->values); ++i) {
    KLMR_track_getvarwin(t->ends, _track_floats(t->samples), i, w);
    for (int k = 0; k < nv; ++k) lsp[static_cast<size_t>(k)] = to_rad(KLUX_floatarray_idx(t->values, i * nv + k), t->srate);
    // The margin step works in radians, so it comes after the conversion from Hz and before the
    // LPC conversion, which then gets ascending, spaced values.
    _lsp_margin_step(lsp.data(), nv);
    KLMR_lsp_to_lpc(lsp.data(), nv, lpc.data());
    const int n = KLUX_floatarray_sz(w);
    // Fresh memory for each grain: windows overlap, so the state left at the end of one does not
    // belong to the start of the next. Ringing past the window's end is cut off.
    std::vector<float> y(static_cast<size_t>(n)), mem(static_cast<size_t>(nv), 0.0f);
    _lpc_iir_mem(_track_floats(w), lpc.data(), y.data(), n, nv, mem.data());
    const int from = i == 0 ? 0 : _track_end(t, i - 1);
    for (int j = 0; j < n && from + j < last; ++j) wave[from + j] += y[static_cast<size_t>(j)];
  }
  KLUX_floatarray_delete(w);
}

void KLMR_abuf_lsp(const KLMR_abuf *abuf) {
  if (abuf == nullptr || abuf->wav == nullptr || abuf->srate <= 0) return;
  int W = static_cast<int>(0.025 * abuf->srate);
  // An odd length gives the window a middle sample. At 8000 Hz, W goes from 200 to 201, the
  // offsets run from -100 to 100, and H is 80.
  if (W % 2 == 0) W += 1;
  const int H = static_cast<int>(0.01 * abuf->srate);
  if (H < 1) return;  // a step under one sample would never advance
  TessCNumericScope c_numbers;
  std::vector<float> seg(static_cast<size_t>(W));
  float lsp[kAnalysisOrder], lpc[kAnalysisOrder];
  // The bound is strict, so a buffer of exactly W samples prints nothing. At 8000 Hz, 1000 samples
  // give p = 0, 80 .. 720, which is ten lines.
  for (long p = 0; p < static_cast<long>(abuf->wav_sz) - W; p += H) {
    for (int i = 0; i < W; ++i)
      seg[static_cast<size_t>(i)] = static_cast<float>(static_cast<int16_t>(abuf->wav[p + i] * KLMR_hanning(W, i - W / 2)));
    KLMR_lsp_win(seg.data(), W, kAnalysisOrder, lsp, lpc);
    for (float v : lsp) std::printf("%f ", to_hz(v, abuf->srate));
    std::printf("\n");
  }
}

}  // extern "C"
