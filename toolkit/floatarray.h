/* Growable array of float (growth step 8, keep 64). Out-of-range reads give
 * 0.0; out-of-range writes return 0. */
#ifndef TESSALINE_TOOLKIT_FLOATARRAY_H
#define TESSALINE_TOOLKIT_FLOATARRAY_H

#include "toolkit/array.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef KLUX_array KLUX_floatarray;

KLUX_floatarray *KLUX_floatarray_new(void);
int KLUX_floatarray_sz(const KLUX_floatarray *a);
int KLUX_floatarray_add(KLUX_floatarray *a, float v);
float KLUX_floatarray_idx(const KLUX_floatarray *a, int i);
int KLUX_floatarray_replace(KLUX_floatarray *a, int i, float v);
int KLUX_floatarray_extend(KLUX_floatarray *a, int n);
int KLUX_floatarray_extendsz(KLUX_floatarray *a, int n);
/* In-place write pointer: i == 0 the buffer start (NULL without a buffer),
 * i == size the last element, else element i or NULL out of range. */
float *KLUX_floatarray_idxptr(KLUX_floatarray *a, int i);
int KLUX_floatarray_delete_range(KLUX_floatarray *a, int pos, int n);
int KLUX_floatarray_insert_item(KLUX_floatarray *a, float v, int pos);
void KLUX_floatarray_clear(KLUX_floatarray *a);
void KLUX_floatarray_delete(KLUX_floatarray *a);
/* Writes the values as raw 32-bit floats in the machine's byte order;
 * returns fclose's result (0 when written, EOF when the file cannot be
 * opened or closed). */
int32_t KLUX_floatarray_write(const KLUX_floatarray *a, const char *path);
/* Mean absolute value, 0 for an empty array. */
float KLUX_floatarray_mean_fabs(const KLUX_floatarray *a);

#ifdef __cplusplus
}
#endif

#endif
