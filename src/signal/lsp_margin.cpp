// The margin step of LSP vectors (see lsp_margin.h).
#include "src/signal/lsp_margin.h"

#include "src/audio/codec_internal.h"

extern "C" {

void _lsp_margin_step(float *lsp, int32_t n) {
    if (!lsp || n <= 0 || lsp[0] < 0.0f) return;
    lsp_enforce_margin(lsp, n, KLMR_LSP_MARGIN);
}

}  // extern "C"
