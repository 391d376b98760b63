/* Small fixed-size, row-major two-dimensional arrays of int32 and float
 * with range-tested access: an out-of-range read answers a sentinel
 * (999, 999.999) and an out-of-range write is refused with 0. */
#ifndef TESSALINE_SRC_KLMR_ARRAY_H
#define TESSALINE_SRC_KLMR_ARRAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLMR_spurt KLMR_spurt;

typedef struct KLMR_iarray {
  int32_t size; /* rows * cols */
  int32_t rows;
  int32_t cols;
  int32_t *vals; /* element (r, c) at r * cols + c */
} KLMR_iarray;

typedef struct KLMR_farray {
  int32_t size; /* rows * cols */
  int32_t rows;
  int32_t cols;
  float *vals; /* element (r, c) at r * cols + c */
} KLMR_farray;

#define KLMR_IARRAY_NOVAL 999
#define KLMR_FARRAY_NOVAL 999.999f

KLMR_iarray *KLMR_iarray_new(int rows, int cols); /* NULL when rows or cols < 1 */
int32_t KLMR_iarray_val(const KLMR_iarray *a, int row, int col);
int KLMR_iarray_set(KLMR_iarray *a, int row, int col, int32_t v);
int KLMR_iarray_rows(const KLMR_iarray *a);
int KLMR_iarray_cols(const KLMR_iarray *a);
void KLMR_iarray_delete(KLMR_iarray *a);          /* NULL allowed */
/* An array over the utterance's feature matrix (rows: phones + 1, columns:
 * the utterance's feature width), not copied and not owned: free it with
 * KLMR_iarray_delete_ptr.  NULL when the utterance has no matrix. */
KLMR_iarray *KLMR_iarray_from_spurt(KLMR_spurt *spurt);
void KLMR_iarray_delete_ptr(KLMR_iarray *a);      /* frees the record only */

KLMR_farray *KLMR_farray_new(int rows, int cols);
float KLMR_farray_val(const KLMR_farray *a, int row, int col);
int KLMR_farray_set(KLMR_farray *a, int row, int col, float v);
int KLMR_farray_rows(const KLMR_farray *a);
int KLMR_farray_cols(const KLMR_farray *a);
void KLMR_farray_delete(KLMR_farray *a);

#ifdef __cplusplus
}
#endif

#endif
