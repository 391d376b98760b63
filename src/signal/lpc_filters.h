/* LPC synthesis (1/A(z)) and inverse (A(z)) filters with memory, of any
 * order.  Orders 8 and 10 run the codec's own routines, so that rendering
 * captured narrowband parameters matches the decoder sample for sample; the
 * codec's optimised build handles no other order (it leaves the output
 * untouched), so the engine's order-12 analysis uses the same recursion
 * written out here.  den / num hold ord coefficients, the leading 1
 * implied; mem holds ord values; x and y may be the same array.
 * Library-internal. */
#ifndef TESSALINE_SRC_SIGNAL_LPC_FILTERS_H
#define TESSALINE_SRC_SIGNAL_LPC_FILTERS_H

#ifdef __cplusplus
extern "C" {
#endif

void _lpc_iir_mem(const float *x, const float *den, float *y, int n, int ord, float *mem);
void _lpc_fir_mem(const float *x, const float *num, float *y, int n, int ord, float *mem);

#ifdef __cplusplus
}
#endif

#endif
