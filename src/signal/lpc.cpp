/*
 * Filters, windows and scales sample arrays, evaluates polynomials on the unit circle, and fits
 * linear predictors whose first coefficient is 1. The predictors build a matrix of signal
 * products, invert it by Cholesky and fall back to "no prediction" when that fails; the iterative
 * one then refines its result against its own frequency response. Helpers count a null array as
 * empty. Results go into arrays the caller owns: KLMR_lpc_auto and KLMR_lpc_dap append to them,
 * while the other functions with an output array clear it first.
 */
#include "src/signal/lpc.h"

#include <cmath>
#include <complex>
#include <vector>

#include "src/signal/matrix.h"

namespace {

using cplx = std::complex<double>;

int size_of(const KLUX_doublearray *a) { return a == nullptr ? 0 : KLUX_doublearray_sz(a); }

double value(const KLUX_doublearray *a, int i) { return KLUX_doublearray_idx(a, i); }

/* x[i] for i >= 0, else the history counted from its end (x[-1] is the last
 * history value), else 0. */
double with_history(const KLUX_doublearray *x, const KLUX_doublearray *h, int i) {
  if (i >= 0) return value(x, i);
  int hi = size_of(h) + i;
  return hi >= 0 ? value(h, hi) : 0.0;
}

// Horner's scheme with the lowest power first: [1, 2, 3] at z = 2 goes 3, 8, 17. An empty array
// gives 0.
cplx polyval(const KLUX_doublearray *c, cplx z) {
  cplx s = 0.0;
  for (int k = size_of(c) - 1; k >= 0; --k) s = s * z + value(c, k);
  return s;
}

/* The p x p Toeplitz matrix of the first p autocorrelation lags of x. */
KLMR_matrix *toeplitz_of(const KLUX_doublearray *x, int p) {
  KLUX_doublearray *r = KLUX_doublearray_new();
  KLMR_autocorrelation(x, p, r);
  KLMR_matrix *t = KLMR_matrix_new(p, p);
  if (t != nullptr)
    for (int i = 0; i < p; ++i)
      for (int k = 0; i + k < p; ++k) {
        // Each lag is written on both sides of the diagonal, which gives the symmetric matrix that
        // the Cholesky step needs.
        KLMR_matrix_set(t, i, i + k, value(r, k));
        KLMR_matrix_set(t, i + k, i, value(r, k));
      }
  KLUX_doublearray_delete(r);
  return t;
}

/* Inverse of t, or NULL when t is singular (an all-zero signal). */
KLMR_matrix *inverse_of(const KLMR_matrix *t) {
  int n = KLMR_matrix_m(t);
  KLMR_cholesky_inverter *inv = KLMR_cholesky_inverter_new(n);
  KLMR_matrix *out = KLMR_matrix_new(n, n);
  bool ok = inv != nullptr && out != nullptr && KLMR_matrix_cholesky_invert(inv, t, out);
  KLMR_cholesky_inverter_delete(inv);
  if (!ok) {
    // The caller owns a returned matrix; on failure it is released here and null is the only
    // signal.
    KLMR_matrix_delete(out);
    return nullptr;
  }
  return out;
}

/* First column of tinv scaled so that its first value is 1.  Without an
 * inverse the predictor is [1, 0, ...]: no prediction, never NaN. */
std::vector<double> normalised_first_column(const KLMR_matrix *tinv, int p) {
  std::vector<double> a(static_cast<size_t>(p), 0.0);
  if (p > 0) a[0] = 1.0;
  if (tinv == nullptr) return a;
  double d0 = KLMR_matrix_get(tinv, 0, 0);
  if (d0 == 0.0 || !std::isfinite(d0)) return a;
  // The first column of the inverse solves the normal equations up to a factor, which this
  // division removes. Lags 2 and 1 give the column [2/3, -1/3] and so the predictor [1, -0.5].
  for (int i = 0; i < p; ++i) a[static_cast<size_t>(i)] = KLMR_matrix_get(tinv, i, 0) / d0;
  return a;
}

void append_all(KLUX_doublearray *out, const std::vector<double> &a) {
  for (double v : a) KLUX_doublearray_add(out, v);
}

void to_array(const std::vector<double> &a, KLUX_doublearray *out) {
  KLUX_doublearray_clear(out);
  append_all(out, a);
}

}  // namespace

extern "C" {

// Here a[0] is a gain that multiplies each output, not a divisor, so a must hold at least one
// value. With b = [1], a = [2, 0.5] and x = [1, 0] the output is 2, then 2 * (0 - 0.5 * 2) = -2.
// The array y must not be one of the inputs, because it is cleared before they are read.
int32_t KLMR_lfilter(const KLUX_doublearray *x, const KLUX_doublearray *b, const KLUX_doublearray *a,
                     const KLUX_doublearray *xh, const KLUX_doublearray *yh, KLUX_doublearray *y) {
  if (y == nullptr) return 0;
  KLUX_doublearray_clear(y);
  int n = size_of(x), nb = size_of(b), na = size_of(a);
  double gain = value(a, 0);
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  // Outputs before the start come from the end of yh, just as earlier inputs come from xh. The
  // values fed back already include the gain.
  auto past_y = [&](int i) {
    if (i >= 0) return out[static_cast<size_t>(i)];
    int hi = size_of(yh) + i;
    return hi >= 0 ? value(yh, hi) : 0.0;
  };
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int k = 0; k < nb; ++k) s += value(b, k) * with_history(x, xh, i - k);
    for (int m = 1; m < na; ++m) s -= value(a, m) * past_y(i - m);
    out[static_cast<size_t>(i)] = gain * s;
  }
  append_all(y, out);
  return n;
}

double KLMR_realpolyval(const KLUX_doublearray *c, double x) { return polyval(c, cplx(x, 0.0)).real(); }

void KLMR_freqz_partial(const KLUX_doublearray *c, int n, KLUX_complexdoublearray *out) {
  if (out == nullptr) return;
  KLUX_complexdoublearray_clear(out);
  for (int m = 0; m < n; ++m) {
    // The points run from 0 up to, but not including, pi: n = 4 gives 0, pi/4, pi/2 and 3pi/4. The
    // angle is negated below so that coefficient k acts as a delay of k samples.
    double w = m * M_PI / n;
    cplx v = polyval(c, std::polar(1.0, -w));
    KLUX_complexdoublearray_add(out, v.real(), v.imag());
  }
}

double KLMR_mean_freqz(const KLUX_complexdoublearray *p, const KLUX_complexdoublearray *q) {
  int n = p == nullptr || q == nullptr ? 0 : std::min(KLUX_complexdoublearray_sz(p), KLUX_complexdoublearray_sz(q));
  if (n <= 0) return 0.0;
  cplx s = 0.0;
  for (int m = 0; m < n; ++m) {
    KLUX_complexdouble a = KLUX_complexdoublearray_idx(p, m), b = KLUX_complexdoublearray_idx(q, m);
    s += cplx(a.re, a.im) / cplx(b.re, b.im);
  }
  // The magnitude is taken after averaging, so ratios of opposite phase cancel. Since q is the
  // divisor, its points must not be zero.
  return std::abs(s / static_cast<double>(n));
}

void KLMR_autocorrelation(const KLUX_doublearray *x, int lags, KLUX_doublearray *out) {
  if (out == nullptr) return;
  KLUX_doublearray_clear(out);
  int n = size_of(x);
  for (int i = 0; i < lags; ++i) {
    double r = 0.0;
    // Plain sums, not divided by the length. [1, 2, 3] with four lags gives 14, 8, 3 and 0, as a
    // lag past the end has no products.
    for (int j = i; j < n; ++j) r += value(x, j) * value(x, j - i);
    KLUX_doublearray_add(out, r);
  }
}

double KLMR_norm_signal(KLUX_doublearray *x) {
  int n = size_of(x);
  if (n == 0) return 0.0;
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += value(x, i) * value(x, i);
  // This is the root of the energy divided by n, not the RMS value. [3, 4] gives 2.5 and becomes
  // [1.2, 1.6]; multiplying by the returned norm undoes the scaling.
  double norm = std::sqrt(s) / n;
  if (norm == 0.0) return 0.0; /* nothing to scale; dividing would give NaN */
  for (int i = 0; i < n; ++i) KLUX_doublearray_replace(x, i, value(x, i) / norm);
  return norm;
}

double KLMR_blackman(int n, int i, double alpha) {
  if (n <= 1) return 1.0; /* one sample is the window's centre */
  // Positions outside the window take the value of its nearest edge.
  double e = i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
  double f = e / (n - 1);
  // For any alpha the formula gives 0 at both edges and 1 at the centre.
  return (alpha - std::cos(2.0 * M_PI * f) + (1.0 - alpha) * std::cos(4.0 * M_PI * f)) / 2.0;
}

void KLMR_blackman_window(const KLUX_doublearray *x, KLUX_doublearray *out, int centre, int n,
                          double alpha) {
  if (out == nullptr) return;
  KLUX_doublearray_clear(out);
  int len = size_of(x);
  for (int i = 0; i < n; ++i) {
    // With centre 10, n = 5 covers samples 8 to 12 and n = 4 covers 8 to 11. Positions outside the
    // signal add zeros, so the output always has n values.
    long j = static_cast<long>(centre) - n / 2 + i;
    double v = j >= 0 && j < len ? value(x, static_cast<int>(j)) * KLMR_blackman(n, i, alpha) : 0.0;
    KLUX_doublearray_add(out, v);
  }
}

int32_t KLMR_blackman_window_rev(const KLUX_doublearray *x, KLUX_doublearray *out, double alpha,
                                 double floor_value) {
  int len = size_of(x);
  if (out == nullptr) return len;
  KLUX_doublearray_clear(out);
  for (int i = 0; i < len; ++i) {
    double w = KLMR_blackman(len, i, alpha);
    // Where the window was zero or below the floor, the sample cannot be recovered or would be
    // blown up by the division, so it becomes 0. The array must span exactly the window that was
    // applied, since its length sets the weights.
    KLUX_doublearray_add(out, w < floor_value || w == 0.0 ? 0.0 : value(x, i) / w);
  }
  return len;
}

void KLMR_lpc_covar(const KLUX_doublearray *x, const KLUX_doublearray *w, int p, KLUX_doublearray *out) {
  if (out == nullptr) return;
  // p counts the leading 1, so only p - 1 coefficients are solved for.
  int m = p - 1, n = size_of(x);
  if (m <= 0) {
    to_array({1.0}, out);
    return;
  }
  auto xv = [&](int k) { return value(x, k) * (w != nullptr ? value(w, k) : 1.0); };
  KLMR_matrix *phi = KLMR_matrix_new(m, m);
  KLMR_matrix *psi = KLMR_matrix_new(m, 1);
  if (m < n)
    for (int i = 1; i <= m; ++i) {
      for (int j = 1; j <= m; ++j) {
        double s = 0.0;
        // Starting at k = m keeps each delayed index inside the signal, so nothing is assumed
        // about samples beyond its edges, unlike the autocorrelation method.
        for (int k = m; k < n; ++k) s += xv(k - j) * xv(k - i);
        KLMR_matrix_set(phi, i - 1, j - 1, s);
      }
      double s = 0.0;
      for (int k = m; k < n; ++k) s += xv(k) * xv(k - i);
      // The minus sign makes the result an error filter: its coefficients are added to the sample,
      // not subtracted from it.
      KLMR_matrix_set(psi, i - 1, 0, -s);
    }
  std::vector<double> a(static_cast<size_t>(m) + 1, 0.0);
  a[0] = 1.0;
  KLMR_matrix *inv = inverse_of(phi);
  if (inv != nullptr) {
    KLMR_matrix *sol = KLMR_matrix_new(0, 0);
    KLMR_matrix_dot(inv, psi, sol);
    for (int i = 0; i < m; ++i) a[static_cast<size_t>(i) + 1] = KLMR_matrix_get(sol, i, 0);
    KLMR_matrix_delete(sol);
  }
  to_array(a, out);
  KLMR_matrix_delete(inv);
  KLMR_matrix_delete(phi);
  KLMR_matrix_delete(psi);
}

// Appends p values per call, so predictors of successive frames can be gathered in one array. A p
// of 0 or less adds nothing, whereas KLMR_lpc_covar then writes a single 1.
void KLMR_lpc_auto(const KLUX_doublearray *x, int p, KLUX_doublearray *out) {
  if (out == nullptr || p <= 0) return;
  KLMR_matrix *t = toeplitz_of(x, p);
  KLMR_matrix *tinv = inverse_of(t);
  append_all(out, normalised_first_column(tinv, p));
  KLMR_matrix_delete(tinv);
  KLMR_matrix_delete(t);
}

void KLMR_lpc_dap(const KLUX_doublearray *x, int p, KLUX_doublearray *out, double alpha, double tol) {
  if (out == nullptr || p <= 0) return;
  const int points = 128;
  KLMR_matrix *t = toeplitz_of(x, p);
  KLMR_matrix *tinv = inverse_of(t);
  // The autocorrelation predictor is the starting point, and also the final result when the matrix
  // has no inverse.
  std::vector<double> a = normalised_first_column(tinv, p);
  if (tinv != nullptr) {
    // These responses do not depend on the coefficients, so they are computed once before the
    // iteration.
    std::vector<KLUX_complexdoublearray *> basis(static_cast<size_t>(p));
    KLUX_doublearray *mono = KLUX_doublearray_new();
    for (int k = 0; k < p; ++k) {
      KLUX_doublearray_clear(mono);
      for (int d = 0; d <= k + 1; ++d) KLUX_doublearray_add(mono, d == k + 1 ? 1.0 : 0.0);
      basis[static_cast<size_t>(k)] = KLUX_complexdoublearray_new();
      KLMR_freqz_partial(mono, points, basis[static_cast<size_t>(k)]);
    }
    KLUX_doublearray *coef = KLUX_doublearray_new();
    KLUX_complexdoublearray *resp = KLUX_complexdoublearray_new();
    KLMR_matrix *d = KLMR_matrix_new(p, 1), *prev = KLMR_matrix_new(p, 1), *step = KLMR_matrix_new(0, 0);
    for (int it = 0; it < 100; ++it) {
      to_array(a, coef);
      KLMR_freqz_partial(coef, points, resp);
      // Measures the current model through the mean of each basis response divided by the model's
      // response; the inverse matrix turns these into new coefficients.
      for (int k = 0; k < p; ++k) KLMR_matrix_set(d, k, 0, KLMR_mean_freqz(basis[static_cast<size_t>(k)], resp));
      KLMR_matrix_dot(tinv, d, step);
      // Blends old and new coefficients: an alpha of 1 takes the new ones entirely, and a smaller
      // one moves more slowly.
      for (int k = 0; k < p; ++k)
        a[static_cast<size_t>(k)] = (1.0 - alpha) * a[static_cast<size_t>(k)] + alpha * KLMR_matrix_get(step, k, 0);
      // Restores the leading 1 after the blend, unless the first value cannot be divided by.
      if (a[0] != 0.0 && std::isfinite(a[0])) {
        double a0 = a[0];
        for (double &v : a) v /= a0;
      }
      // The first round has no earlier d to compare with. The test comes after the update, so the
      // last step is part of the result; without convergence the loop ends after 100 rounds.
      bool done = it > 0 && KLMR_matrix_meandiff(d, prev) < tol;
      for (int k = 0; k < p; ++k) KLMR_matrix_set(prev, k, 0, KLMR_matrix_get(d, k, 0));
      if (done) break;
    }
    for (KLUX_complexdoublearray *e : basis) KLUX_complexdoublearray_delete(e);
    KLUX_doublearray_delete(mono);
    KLUX_doublearray_delete(coef);
    KLUX_complexdoublearray_delete(resp);
    KLMR_matrix_delete(d);
    KLMR_matrix_delete(prev);
    KLMR_matrix_delete(step);
  }
  append_all(out, a);
  KLMR_matrix_delete(tinv);
  KLMR_matrix_delete(t);
}

}  // extern "C"
