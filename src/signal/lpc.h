/* Signal analysis on double arrays: a linear filter, polynomial and
 * frequency-response evaluation, autocorrelation, Blackman windows, a
 * normaliser and three LPC estimators (covariance, autocorrelation and
 * discrete all-pole modelling).  None of the synthesis paths call them;
 * they serve voice building and diagnostics.
 *
 * Output arrays are cleared before they are written unless said otherwise. */
#ifndef TESSALINE_SRC_SIGNAL_LPC_H
#define TESSALINE_SRC_SIGNAL_LPC_H

#include <stdint.h>

#include "toolkit/complexdoublearray.h"
#include "toolkit/doublearray.h"

#ifdef __cplusplus
extern "C" {
#endif

/* y[i] = a[0] * (sum_k b[k] x[i-k] - sum_{m>=1} a[m] y[i-m]); indices before 0
 * read the histories counted from their ends (x[-1] is xh's last value), or
 * 0 without history.  Returns the number of input samples. */
int32_t KLMR_lfilter(const KLUX_doublearray *x, const KLUX_doublearray *b,
                     const KLUX_doublearray *a, const KLUX_doublearray *xh,
                     const KLUX_doublearray *yh, KLUX_doublearray *y);
/* sum_k c[k] x^k (c[0] is the constant term). */
double KLMR_realpolyval(const KLUX_doublearray *c, double x);
/* out[m] = c evaluated at e^{-i m pi / N}, m = 0 .. N-1. */
void KLMR_freqz_partial(const KLUX_doublearray *c, int n, KLUX_complexdoublearray *out);
/* |mean over m of p[m] / q[m]| over the common length; 0 when empty. */
double KLMR_mean_freqz(const KLUX_complexdoublearray *p, const KLUX_complexdoublearray *q);
/* out[i] = sum_{j=i}^{n-1} x[j] x[j-i], i = 0 .. lags-1. */
void KLMR_autocorrelation(const KLUX_doublearray *x, int lags, KLUX_doublearray *out);
/* Divides x by norm = sqrt(sum x^2) / n and returns the norm; an all-zero
 * (or empty) signal is left as it is and gives 0. */
double KLMR_norm_signal(KLUX_doublearray *x);
/* Blackman-family window value at i (clamped to 0 .. N-1) for length N;
 * alpha 0.84 is the classic window.  A window of one sample is 1. */
double KLMR_blackman(int n, int i, double alpha);
/* out[i] = x[centre - N/2 + i] * window(N, i), 0 outside x, i = 0 .. N-1. */
void KLMR_blackman_window(const KLUX_doublearray *x, KLUX_doublearray *out, int centre, int n,
                          double alpha);
/* out[i] = x[i] / window(len(x), i), or 0 where the window is below floor.
 * Returns len(x). */
int32_t KLMR_blackman_window_rev(const KLUX_doublearray *x, KLUX_doublearray *out, double alpha,
                                 double floor_value);
/* Covariance-method LPC of order p - 1 (weights optional): out = [1, a...]. */
void KLMR_lpc_covar(const KLUX_doublearray *x, const KLUX_doublearray *w, int p,
                    KLUX_doublearray *out);
/* Autocorrelation-method LPC: appends p coefficients (first 1) to out; out
 * is not cleared. */
void KLMR_lpc_auto(const KLUX_doublearray *x, int p, KLUX_doublearray *out);
/* Discrete all-pole modelling from the autocorrelation solution, at most
 * 100 iterations with step alpha until the mean change is below tol;
 * appends p coefficients to out. */
void KLMR_lpc_dap(const KLUX_doublearray *x, int p, KLUX_doublearray *out, double alpha, double tol);

#ifdef __cplusplus
}
#endif

#endif
