/* Small dense matrices of doubles and a Cholesky inverter, for the LPC
 * estimators and for voice-building tools.
 *
 * Element (i, j) is stored at i * columns + j.  Reads outside the matrix
 * give 0 and writes outside it do nothing. */
#ifndef TESSALINE_SRC_SIGNAL_MATRIX_H
#define TESSALINE_SRC_SIGNAL_MATRIX_H

#include <stdint.h>

#include "toolkit/doublearray.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLMR_matrix {
  int32_t rows;
  int32_t cols;
  KLUX_doublearray *elements; /* rows * cols values, row after row */
} KLMR_matrix;

/* Work matrices of an order-n Cholesky inversion. */
typedef struct KLMR_cholesky_inverter {
  KLMR_matrix *lower;     /* L with A = L * L^T */
  KLMR_matrix *upper;     /* L^T */
  KLMR_matrix *identity;  /* right-hand side of the forward substitution */
  KLMR_matrix *middle;    /* L^-1 */
} KLMR_cholesky_inverter;

/* Zero-filled rows x cols matrix (negative sizes count as 0); NULL when out
 * of memory. */
KLMR_matrix *KLMR_matrix_new(int rows, int cols);
KLMR_matrix *KLMR_matrix_identity(int n);
void KLMR_matrix_delete(KLMR_matrix *m);
int KLMR_matrix_m(const KLMR_matrix *m);
int KLMR_matrix_n(const KLMR_matrix *m);
double KLMR_matrix_get(const KLMR_matrix *m, int i, int j);
void KLMR_matrix_set(KLMR_matrix *m, int i, int j, double x);
/* New shape, every element 0. */
void KLMR_matrix_resize(KLMR_matrix *m, int rows, int cols);
void KLMR_matrix_clear(KLMR_matrix *m);
/* p = a * b; p is reshaped to a's rows x b's columns. */
void KLMR_matrix_dot(const KLMR_matrix *a, const KLMR_matrix *b, KLMR_matrix *p);
void KLMR_matrix_divide(KLMR_matrix *m, double x);
/* a = (1 - x) * a + x * b, element by element. */
void KLMR_matrix_interpolate(KLMR_matrix *a, const KLMR_matrix *b, double x);
/* Mean absolute difference over a's elements. */
double KLMR_matrix_meandiff(const KLMR_matrix *a, const KLMR_matrix *b);
/* b = a^T for a square a. */
void KLMR_matrix_SqTranspose(const KLMR_matrix *a, KLMR_matrix *b);
/* Lower factor l with a = l * l^T; the upper triangle of l is not written.
 * 1, or 0 when a is not positive definite (a pivot is not positive). */
int KLMR_matrix_cholesky(const KLMR_matrix *a, KLMR_matrix *l);
/* Solves l * x = b column by column for a lower-triangular l. */
void KLMR_matrix_forward_substitution(const KLMR_matrix *l, const KLMR_matrix *b, KLMR_matrix *x);
/* Solves u * x = b for an upper-triangular u, last row first. */
void KLMR_matrix_backward_substitution(const KLMR_matrix *u, const KLMR_matrix *b, KLMR_matrix *x);

KLMR_cholesky_inverter *KLMR_cholesky_inverter_new(int n);
void KLMR_cholesky_inverter_delete(KLMR_cholesky_inverter *inv);
void KLMR_cholesky_inverter_clear(KLMR_cholesky_inverter *inv);
/* out = a^-1 through the Cholesky factor of a.  1, or 0 (out all zero)
 * when a is not square positive definite or the inverter's order differs. */
int KLMR_matrix_cholesky_invert(KLMR_cholesky_inverter *inv, const KLMR_matrix *a,
                                KLMR_matrix *out);

#ifdef __cplusplus
}
#endif

#endif
