/* LSP-domain processing of signal tracks (mode 1) and audio buffers: the
 * pitch-synchronous window and LPC/LSP analysis, LSP interpolation across
 * a join, rendering of captured narrowband Speex excitation through LPC
 * synthesis and the codec's output high-pass, and a few analysis and
 * resynthesis operations for tools.
 *
 * LSP vectors are in radians, ascending in (0, pi); a vector whose first
 * value is not positive means "no filter" (LPC coefficients all 0).  A
 * track's history holds the LPC synthesis memory (values-per-frame values)
 * and then the high-pass memory (2 values). */
#ifndef TESSALINE_SRC_SIGNAL_LSP_TRACK_H
#define TESSALINE_SRC_SIGNAL_LSP_TRACK_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "src/audio/concat.h"
#include "src/signal/track.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"

#ifdef __cplusplus
extern "C" {
#endif

/* out = samples start .. end-1 (the 16-bit ones when s16 is given, else
 * the floats) under a rising half Hann window up to mid and a falling one
 * after it; returns the mean absolute windowed value (0 when empty). */
float KLMR_getvarwin_at(const int16_t *s16, const float *f, int32_t start, int32_t mid, int32_t end,
                        KLUX_floatarray *out);
/* The window over frame ends[i-1] (0 for i = 0) .. ends[i] .. ends[i+1];
 * 0 and no change unless 0 <= i < frame count - 1. */
float KLMR_track_getvarwin(const KLUX_intarray *ends, const float *samples, int32_t i,
                           KLUX_floatarray *out);
/* Autocorrelation, LPC (order values into lpc) and LSPs (order values into
 * lsp) of n samples.  When the root search finds fewer than order LSPs the
 * codec's fallback (evenly spread values) is used. */
void KLMR_lsp_win(const float *samples, int32_t n, int32_t order, float *lsp, float *lpc);
/* Returns the number of roots found. */
int32_t KLMR_lpc_to_lsp(const float *lpc, int32_t order, float *lsp);
void KLMR_lsp_to_lpc(const float *lsp, int32_t order, float *lpc);
/* out grows by order values and receives, from its first element on, the
 * LSPs of all of windowed. */
void KLMR_varwin_lsfs(const KLUX_floatarray *windowed, int32_t order, KLUX_floatarray *out);
/* Pitch-synchronous join smoothing of the waves of l (output) and r (next
 * unit): r's leading period (b's pre gap) and l's trailing period (a's post
 * gap) are replaced by re-synthesised two-period grains whose lower six
 * LSFs move a third of the way towards the other side (at most 10 %).  b's
 * start LSFs are changed in place.  A side whose grain is silent, or (right
 * side) whose context LSFs are unset, is left alone; nothing happens unless
 * both periods fit their waves.  Prints "SRC", "TGT" and "A" lines only
 * with the track debug switch on. */
void KLMR_track_smooth_psync(KLMR_track *l, KLMR_track *r, KLMR_audmgr_tkctx *a, KLMR_audmgr_tkctx *b,
                             KLMR_audmgr_join *j);
/* Pulls the LSP vectors of l (output) and r (next unit) together around the
 * join; a is l's trailing period, b r's leading period (samples). */
void KLMR_interpolate_lsps(KLMR_track *l, KLMR_track *r, int32_t a, int32_t b);
/* Primes the track's filter memories with its frames up to k (at most the
 * ten frames before).  1, or 0 when k is outside the track. */
int32_t KLMR_track_lsp_history(KLMR_track *track, int32_t k);
/* Renders frames 0 .. k into the wave (appended when append), leaving out
 * the margins, and removes them from the track.  1, or 0 when refused. */
int32_t KLMR_track_lsp_render_upto(KLMR_track *track, int32_t k, int32_t append);
/* Renders the buffer's whole LSP capture after its samples; a segment that
 * would clip is scaled down as a whole. */
void KLMR_lsp_render(KLMR_abuf *abuf);
/* The buffer's samples become its capture samples, rounded and saturated;
 * returns their number. */
int32_t KLMR_exc_render(KLMR_abuf *abuf);
/* Order-12 LSPs (Hz) per frame of the track's wave, with the inverse-filtered
 * residual added into its samples. */
void KLMR_track_lsp(KLMR_track *track);
/* Resynthesis of the track's samples through its (Hz) LSP vectors into its wave. */
void KLMR_track_lsprender(KLMR_track *track);
/* Prints order-12 LSPs (Hz) of 25 ms windows every 10 ms of the buffer. */
void KLMR_abuf_lsp(const KLMR_abuf *abuf);

#ifdef __cplusplus
}
#endif

#endif
