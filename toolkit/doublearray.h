/* Growable array of double (growth step 8, keep 64); same rules as the
 * float array. */
#ifndef TESSALINE_TOOLKIT_DOUBLEARRAY_H
#define TESSALINE_TOOLKIT_DOUBLEARRAY_H

#include "toolkit/array.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares a C interface to a growable list of doubles. The list type is only another name for
   KLUX_array, so the compiler cannot tell it from an array of floats or bytes, and callers must
   keep each array with the functions for its own element type. */
typedef KLUX_array KLUX_doublearray;

KLUX_doublearray *KLUX_doublearray_new(void);
int KLUX_doublearray_sz(const KLUX_doublearray *a);
int KLUX_doublearray_add(KLUX_doublearray *a, double v);
double KLUX_doublearray_idx(const KLUX_doublearray *a, int i);
int KLUX_doublearray_replace(KLUX_doublearray *a, int i, double v);
int KLUX_doublearray_extend(KLUX_doublearray *a, int n);
int KLUX_doublearray_extendsz(KLUX_doublearray *a, int n);
double *KLUX_doublearray_idxptr(KLUX_doublearray *a, int i);
int KLUX_doublearray_delete_range(KLUX_doublearray *a, int pos, int n);
int KLUX_doublearray_insert_item(KLUX_doublearray *a, double v, int pos);
void KLUX_doublearray_clear(KLUX_doublearray *a);
void KLUX_doublearray_delete(KLUX_doublearray *a);

#ifdef __cplusplus
}
#endif

#endif
