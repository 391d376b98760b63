// LPC filters of any order (see lpc_filters.h).
#include "src/signal/lpc_filters.h"

#include "src/audio/codec_internal.h"

namespace {
bool codec_order(int ord) { return ord == 8 || ord == 10; }
}  // namespace

extern "C" {

void _lpc_iir_mem(const float *x, const float *den, float *y, int n, int ord, float *mem) {
  if (n <= 0 || ord <= 0) return;
  if (codec_order(ord)) {
    iir_mem16(x, den, y, n, ord, mem, nullptr);
    return;
  }
  // Transposed recursion: mem[0] already holds the full feedback sum for this sample, and later
  // slots hold partial sums for later samples. With ord 1 the inner loop does not run and mem[0]
  // becomes -den[0] * yi.
  for (int i = 0; i < n; ++i) {
    const float yi = x[i] + mem[0];
    const float nyi = -yi;
    for (int j = 0; j < ord - 1; ++j) mem[j] = mem[j + 1] + den[j] * nyi;
    mem[ord - 1] = den[ord - 1] * nyi;
    y[i] = yi;
  }
}

void _lpc_fir_mem(const float *x, const float *num, float *y, int n, int ord, float *mem) {
  if (n <= 0 || ord <= 0) return;
  if (codec_order(ord)) {
    fir_mem16(x, num, y, n, ord, mem, nullptr);
    return;
  }
  for (int i = 0; i < n; ++i) {
    // x[i] is copied before y[i] is written, which is what lets x and y share storage.
    const float xi = x[i];
    const float yi = xi + mem[0];
    for (int j = 0; j < ord - 1; ++j) mem[j] = mem[j + 1] + num[j] * xi;
    mem[ord - 1] = num[ord - 1] * xi;
    y[i] = yi;
  }
}

}  // extern "C"
