/*
 * Internal operations of the statically linked, patched codecs (Speex float
 * build, CELT layer of Opus float build) that the engine calls directly.
 * All of these are hidden inside libtessaline.so; nothing here is exported.
 *
 * Speex's float build uses float for spx_word16_t, spx_word32_t, spx_coef_t,
 * spx_lsp_t and spx_mem_t, so the routines are declared with float here.
 * Their `stack` argument is unused in this build (C99 variable-size arrays);
 * pass NULL.
 */
#ifndef TESSALINE_SRC_CODEC_INTERNAL_H
#define TESSALINE_SRC_CODEC_INTERNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESS_CODEC_HIDDEN __attribute__((visibility("hidden")))

struct OpusCustomMode;
struct OpusCustomDecoder;

/* ---------------------------------------------------------------- Speex */

/* High-pass filter ids of highpass(): narrowband output filter = 1. */
#define TESS_SPEEX_HIGHPASS_NARROWBAND 0
#define TESS_SPEEX_HIGHPASS_WIDEBAND 2
#define TESS_SPEEX_HIGHPASS_INPUT 0
#define TESS_SPEEX_HIGHPASS_OUTPUT 1
/* The LSP margin the narrowband codec applies after interpolation. */
#define TESS_SPEEX_LSP_MARGIN 0.002f

/* Autocorrelation of n samples x for lag values ac[0 .. lag-1]. */
TESS_CODEC_HIDDEN void _spx_autocorr(const float *x, float *ac, int lag, int n);
/* Levinson-Durbin: p LPC coefficients from ac[0 .. p]; returns the error. */
TESS_CODEC_HIDDEN float _spx_lpc(float *lpc, const float *ac, int p);
/* LPC (a[0 .. lpcrdr-1], leading 1 implied) to LSPs in radians by Chebyshev
   root search over nb sub-intervals with step delta (4 and 0.02 in the
   codec); returns the number of roots found. */
TESS_CODEC_HIDDEN int lpc_to_lsp(float *a, int lpcrdr, float *freq, int nb, float delta,
                                 char *stack);
TESS_CODEC_HIDDEN void lsp_to_lpc(const float *freq, float *ak, int lpcrdr, char *stack);
/* Makes the LSPs ascending with spacing margin inside (margin, pi - margin). */
TESS_CODEC_HIDDEN void lsp_enforce_margin(float *lsp, int len, float margin);
/* All-pole synthesis 1/A(z) and all-zero inverse filter A(z), with a memory
   of ord values; in place allowed. */
TESS_CODEC_HIDDEN void iir_mem16(const float *x, const float *den, float *y, int N, int ord,
                                 float *mem, char *stack);
TESS_CODEC_HIDDEN void fir_mem16(const float *x, const float *num, float *y, int N, int ord,
                                 float *mem, char *stack);
/* The codec's high-pass; mem holds 2 values. */
TESS_CODEC_HIDDEN void highpass(const float *x, float *y, int len, int filtID, float *mem);

/* Capture mode of a narrowband decoder state (see compression.h). */
TESS_CODEC_HIDDEN int nb_decoder_set_capture(void *state, float *lsp);
TESS_CODEC_HIDDEN int nb_decoder_capture_subframes(void);
TESS_CODEC_HIDDEN int nb_decoder_capture_order(void);

/* ---------------------------------------------------------------- CELT */

/* Capture buffers of a decoder (not owned by the codec, kept by a reset). */
TESS_CODEC_HIDDEN void celt_decoder_set_capture_bands(struct OpusCustomDecoder *st, float *bands);
TESS_CODEC_HIDDEN void celt_decoder_set_capture_mdcts(struct OpusCustomDecoder *st, float *mdcts);
TESS_CODEC_HIDDEN int celt_decoder_overlap(const struct OpusCustomDecoder *st);
TESS_CODEC_HIDDEN const struct OpusCustomMode *celt_decoder_mode(const struct OpusCustomDecoder *st);

/* Shape of a mode: short MDCT size, LM of its frame (frame = short size <<
   max_lm), overlap in samples, effective band count. NULL outputs skipped. */
TESS_CODEC_HIDDEN void celt_mode_info(const struct OpusCustomMode *mode, int *short_mdct_size,
                                      int *max_lm, int *overlap, int *eff_bands);

/* The decoder's synthesis of one frame as three steps, mono (C = 1):
   1. spectrum freq[0 .. N-1] = linear band amplitudes bandE[0 .. end-1]
      times the normalised coefficients X, bins above band end zero
      (N = short size << LM, M = 1 << LM);
   2. inverse MDCT (shortBlocks = number of short blocks, 0 for one long
      block) with windowed overlap-add: out[0 .. N-1]; overlap_mem holds
      `overlap` values (start at zero); freq is destroyed;
   3. de-emphasis of N samples with the mode's coefficients and a one-value
      memory (start at zero); output scaled to +-1.
   Captured frames rendered this way from fresh memories reproduce the
   decoder's output. */
TESS_CODEC_HIDDEN void celt_denormalise_bands_linear(const struct OpusCustomMode *m,
                                                     const float *X, float *freq,
                                                     const float *bandE, int end, int C,
                                                     int M);
TESS_CODEC_HIDDEN void celt_compute_inv_mdcts(const struct OpusCustomMode *mode, int shortBlocks,
                                              float *freq, float *out, float *overlap_mem,
                                              int C, int LM);
TESS_CODEC_HIDDEN void celt_deemphasis_mono(const struct OpusCustomMode *mode, float *in,
                                            float *pcm, int N, float *mem);

#undef TESS_CODEC_HIDDEN

/* ---------------------------------------------------------------- tables */

/* The CELT rate table: frame size and bit rate (kbps) for a sample rate;
   other rates take 512 samples at 48 kbps. */
void tess_celt_rate_params(int32_t srate, int32_t *frame_size, int32_t *kbps);
/* Decoder delay of a CELT frame size at a rate. */
int32_t tess_celt_delay(int32_t srate, int32_t frame_size);

#ifdef __cplusplus
}
#endif

#endif
