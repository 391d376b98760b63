/* The margin step of LSP vectors, shared by track smoothing and the
 * LSP-domain processing: the codec's margin enforcement (ascending values,
 * spaced and kept inside (margin, pi - margin)) at margin 0.002. A vector
 * whose first value is negative (the -1 "no filter" vector) is left alone. */
#ifndef TESSALINE_SRC_SIGNAL_LSP_MARGIN_H
#define TESSALINE_SRC_SIGNAL_LSP_MARGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KLMR_LSP_MARGIN 0.002f

/* Library-internal: applies the margin step to the n values at lsp. */
void _lsp_margin_step(float *lsp, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
