/*
 * Dense row-major matrices of doubles, with the Cholesky steps needed to invert a symmetric
 * positive definite one. Results that need a new shape go through KLMR_matrix_resize, which zeroes
 * the destination, so those operations refuse a destination that is also an operand. Reads use the
 * bounds-checked getter, while inner loops write through an unchecked cell pointer. An inversion
 * runs factor, forward substitution, transpose and backward substitution in that order, each step
 * leaving its result in the inverter's work matrices for the next.
 */
#include "src/signal/matrix.h"

#include <cmath>
#include <cstring>

#include "toolkit/oswrappers.h"

namespace {

int clamp_size(int n) { return n < 0 ? 0 : n; }

/* Makes a hold exactly n zeros. */
bool zero_fill(KLUX_doublearray *a, int n) {
  // Both extend calls below grow the array by n, so it must be emptied first for n to be the final
  // size.
  KLUX_doublearray_clear(a);
  if (n <= 0) return true;
  if (!KLUX_doublearray_extend(a, n) || !KLUX_doublearray_extendsz(a, n)) return false;
  std::memset(KLUX_doublearray_idxptr(a, 0), 0, sizeof(double) * static_cast<size_t>(n));
  return true;
}

// Row and column are tested separately because a product offset alone would hide a bad column: in
// a 2 x 3 matrix, (0, 3) gives offset 3, which is element (1, 0).
bool inside(const KLMR_matrix *m, int i, int j) {
  return m != nullptr && i >= 0 && j >= 0 && i < m->rows && j < m->cols;
}

// Unchecked, so the caller must already know that (i, j) lies inside m. In a 2 x 3 matrix, (1, 2)
// is offset 1 * 3 + 2 = 5.
double *cell(KLMR_matrix *m, int i, int j) {
  return KLUX_doublearray_idxptr(m->elements, 0) + static_cast<size_t>(i) * m->cols + j;
}

double at(const KLMR_matrix *m, int i, int j) { return KLMR_matrix_get(m, i, j); }

}  // namespace

extern "C" {

KLMR_matrix *KLMR_matrix_new(int rows, int cols) {
  rows = clamp_size(rows);
  cols = clamp_size(cols);
  // Keeps rows * cols within int. For 65536 rows the limit is 32767 columns, since 32768 would
  // give 2^31. Testing rows first avoids a division by zero.
  if (rows > 0 && cols > INT32_MAX / rows) return nullptr;
  auto *m = static_cast<KLMR_matrix *>(KLUX_calloc(1, sizeof(KLMR_matrix)));
  if (m == nullptr) return nullptr;
  m->elements = KLUX_doublearray_new();
  if (m->elements == nullptr || !zero_fill(m->elements, rows * cols)) {
    KLMR_matrix_delete(m);
    return nullptr;
  }
  // The shape is recorded only once the storage holds that many zeros; until then the matrix
  // counts as 0 x 0.
  m->rows = rows;
  m->cols = cols;
  return m;
}

KLMR_matrix *KLMR_matrix_identity(int n) {
  KLMR_matrix *m = KLMR_matrix_new(n, n);
  if (m == nullptr) return nullptr;
  // Bounded by m->rows rather than n, because a negative n was turned into 0.
  for (int i = 0; i < m->rows; ++i) *cell(m, i, i) = 1.0;
  return m;
}

void KLMR_matrix_delete(KLMR_matrix *m) {
  if (m == nullptr) return;
  KLUX_doublearray_delete(m->elements);
  KLUX_free(m);
}

int KLMR_matrix_m(const KLMR_matrix *m) { return m == nullptr ? 0 : m->rows; }

int KLMR_matrix_n(const KLMR_matrix *m) { return m == nullptr ? 0 : m->cols; }

double KLMR_matrix_get(const KLMR_matrix *m, int i, int j) {
  if (!inside(m, i, j)) return 0.0;
  return KLUX_doublearray_idx(m->elements, i * m->cols + j);
}

void KLMR_matrix_set(KLMR_matrix *m, int i, int j, double x) {
  if (!inside(m, i, j)) return;
  *cell(m, i, j) = x;
}

// Old elements never survive, even when the shape stays the same. A size that overflows or cannot
// be allocated leaves a 0 x 0 matrix.
void KLMR_matrix_resize(KLMR_matrix *m, int rows, int cols) {
  if (m == nullptr) return;
  rows = clamp_size(rows);
  cols = clamp_size(cols);
  if (rows > 0 && cols > INT32_MAX / rows) rows = cols = 0;
  if (!zero_fill(m->elements, rows * cols)) rows = cols = 0;
  m->rows = rows;
  m->cols = cols;
}

void KLMR_matrix_clear(KLMR_matrix *m) {
  if (m == nullptr || m->rows * m->cols == 0) return;
  std::memset(cell(m, 0, 0), 0, sizeof(double) * static_cast<size_t>(m->rows) * m->cols);
}

void KLMR_matrix_dot(const KLMR_matrix *a, const KLMR_matrix *b, KLMR_matrix *p) {
  if (a == nullptr || b == nullptr || p == nullptr || p == a || p == b) return;
  KLMR_matrix_resize(p, a->rows, b->cols);
  // The loops follow p's shape after the resize, so a resize that fell back to 0 x 0 leads to no
  // writes.
  for (int j = 0; j < p->rows; ++j)
    for (int i = 0; i < p->cols; ++i) {
      double s = 0.0;
      // k runs over a's columns; if b has fewer rows, the absent ones read as 0.
      for (int k = 0; k < a->cols; ++k) s += at(a, j, k) * at(b, k, i);
      *cell(p, j, i) = s;
    }
}

void KLMR_matrix_divide(KLMR_matrix *m, double x) {
  if (m == nullptr) return;
  for (int i = 0; i < m->rows; ++i)
    for (int j = 0; j < m->cols; ++j) *cell(m, i, j) /= x;
}

// The shape of a rules, and elements b lacks count as 0. With a = 2, b = 6 and x = 0.25 the result
// is 1.5 + 1.5 = 3.
void KLMR_matrix_interpolate(KLMR_matrix *a, const KLMR_matrix *b, double x) {
  if (a == nullptr) return;
  for (int i = 0; i < a->rows; ++i)
    for (int j = 0; j < a->cols; ++j) *cell(a, i, j) = (1.0 - x) * at(a, i, j) + x * at(b, i, j);
}

// An empty a returns 0 instead of dividing 0 by 0. For a = [1 3] and b = [2 1] the mean is (1 + 2)
// / 2 = 1.5.
double KLMR_matrix_meandiff(const KLMR_matrix *a, const KLMR_matrix *b) {
  if (a == nullptr || a->rows * a->cols == 0) return 0.0;
  double s = 0.0;
  for (int i = 0; i < a->rows; ++i)
    for (int j = 0; j < a->cols; ++j) s += std::fabs(at(a, i, j) - at(b, i, j));
  return s / (static_cast<double>(a->rows) * a->cols);
}

void KLMR_matrix_SqTranspose(const KLMR_matrix *a, KLMR_matrix *b) {
  if (a == nullptr || b == nullptr || a == b) return;
  KLMR_matrix_resize(b, a->cols, a->rows);
  for (int i = 0; i < a->rows; ++i)
    for (int j = 0; j < a->cols; ++j) *cell(b, j, i) = at(a, i, j);
}

// Works column by column and reads only the diagonal and lower triangle of a. For a = [4 2; 2 5],
// the first column is 2 and 2 / 2 = 1, the next pivot is 5 - 1 = 4, and its root is 2. When it
// returns 0, the columns before the failing pivot are already written to l.
int KLMR_matrix_cholesky(const KLMR_matrix *a, KLMR_matrix *l) {
  if (a == nullptr || l == nullptr || a->rows != a->cols) return 0;
  int n = a->rows;
  // An l that already has the right shape is not zeroed, so whatever stood above its diagonal
  // stays there.
  if (l->rows != n || l->cols != n) KLMR_matrix_resize(l, n, n);
  for (int i = 0; i < n; ++i) {
    double d = at(a, i, i);
    for (int k = 0; k < i; ++k) d -= at(l, i, k) * at(l, i, k);
    /* A pivot that is not positive means a is singular or indefinite: the
     * factor would hold NaN or infinities from here on. */
    if (!(d > 0.0) || !std::isfinite(d)) return 0;
    double lii = std::sqrt(d);
    *cell(l, i, i) = lii;
    for (int j = i + 1; j < n; ++j) {
      double s = at(a, j, i);
      for (int k = 0; k < i; ++k) s -= at(l, j, k) * at(l, i, k);
      *cell(l, j, i) = s / lii;
    }
  }
  return 1;
}

// Row i needs x's rows 0 to i - 1, hence the downward order. The diagonal of l must be nonzero,
// which a successful factorisation ensures. With l = [2 0; 1 2] and b = [1; 0], x is 0.5, then (0
// - 0.5) / 2 = -0.25.
void KLMR_matrix_forward_substitution(const KLMR_matrix *l, const KLMR_matrix *b, KLMR_matrix *x) {
  if (l == nullptr || b == nullptr || x == nullptr || x == b) return;
  int n = l->rows;
  KLMR_matrix_resize(x, n, b->cols);
  for (int c = 0; c < b->cols; ++c)
    for (int i = 0; i < n; ++i) {
      double s = at(b, i, c);
      for (int k = 0; k < i; ++k) s -= at(l, i, k) * at(x, k, c);
      *cell(x, i, c) = s / at(l, i, i);
    }
}

// Continuing that example with u = [2 1; 0 2] and b = [0.5; -0.25], the last row gives -0.125 and
// the first (0.5 + 0.125) / 2 = 0.3125, the first column of the inverse of [4 2; 2 5].
void KLMR_matrix_backward_substitution(const KLMR_matrix *u, const KLMR_matrix *b, KLMR_matrix *x) {
  if (u == nullptr || b == nullptr || x == nullptr || x == b) return;
  int n = u->rows;
  KLMR_matrix_resize(x, n, b->cols);
  for (int c = 0; c < b->cols; ++c)
    for (int i = n - 1; i >= 0; --i) {
      double s = at(b, i, c);
      for (int k = i + 1; k < n; ++k) s -= at(u, i, k) * at(x, k, c);
      *cell(x, i, c) = s / at(u, i, i);
    }
}

KLMR_cholesky_inverter *KLMR_cholesky_inverter_new(int n) {
  auto *inv = static_cast<KLMR_cholesky_inverter *>(KLUX_calloc(1, sizeof(KLMR_cholesky_inverter)));
  if (inv == nullptr) return nullptr;
  inv->lower = KLMR_matrix_new(n, n);
  inv->upper = KLMR_matrix_new(n, n);
  inv->identity = KLMR_matrix_identity(n);
  inv->middle = KLMR_matrix_new(n, n);
  // Tested after all four allocations, so one cleanup path covers whichever of them failed.
  if (!inv->lower || !inv->upper || !inv->identity || !inv->middle) {
    KLMR_cholesky_inverter_delete(inv);
    return nullptr;
  }
  return inv;
}

void KLMR_cholesky_inverter_delete(KLMR_cholesky_inverter *inv) {
  if (inv == nullptr) return;
  KLMR_matrix_delete(inv->lower);
  KLMR_matrix_delete(inv->upper);
  KLMR_matrix_delete(inv->identity);
  KLMR_matrix_delete(inv->middle);
  KLUX_free(inv);
}

void KLMR_cholesky_inverter_clear(KLMR_cholesky_inverter *inv) {
  if (inv == nullptr) return;
  KLMR_matrix_clear(inv->lower);
  KLMR_matrix_clear(inv->upper);
  KLMR_matrix_clear(inv->identity);
  KLMR_matrix_clear(inv->middle);
}

int KLMR_matrix_cholesky_invert(KLMR_cholesky_inverter *inv, const KLMR_matrix *a, KLMR_matrix *out) {
  if (inv == nullptr || a == nullptr || out == nullptr) return 0;
  int n = inv->lower->rows;
  // Reshaped before the checks, so that a refused a or a failed factorisation leaves zeros in out.
  KLMR_matrix_resize(out, n, n);
  if (a->rows != n || a->cols != n) return 0;
  /* The identity is set again here, so that an inversion after a clear
   * still solves against the identity. */
  KLMR_matrix_clear(inv->identity);
  for (int i = 0; i < n; ++i) *cell(inv->identity, i, i) = 1.0;
  KLMR_matrix_clear(inv->lower);
  if (!KLMR_matrix_cholesky(a, inv->lower)) return 0;
  // With A = L * L^T the inverse is L^-T * L^-1: middle receives L^-1, and solving L^T * out =
  // middle supplies the other factor.
  KLMR_matrix_forward_substitution(inv->lower, inv->identity, inv->middle);
  KLMR_matrix_SqTranspose(inv->lower, inv->upper);
  KLMR_matrix_backward_substitution(inv->upper, inv->middle, out);
  return 1;
}

}  // extern "C"
