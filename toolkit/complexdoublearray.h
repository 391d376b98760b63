/* Growable array of complex doubles (re, im pairs; growth step 8, keep 64);
 * same rules as the float array, (0, 0) out of range. */
#ifndef TESSALINE_TOOLKIT_COMPLEXDOUBLEARRAY_H
#define TESSALINE_TOOLKIT_COMPLEXDOUBLEARRAY_H

#include "toolkit/array.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the pair type and the C-callable functions for an array of such pairs. Values go in as
   separate re and im arguments and come out as a copy, or through a pointer that allows access in
   place. Elements are stored as the raw bytes of this struct, so changing its fields changes the
   array's element size. */
typedef struct KLUX_complexdouble {
    double re;
    double im;
} KLUX_complexdouble;

/* This is an alias, not a distinct type: the compiler accepts a KLUX_array of another element type
   here, so callers must keep them apart. */
typedef KLUX_array KLUX_complexdoublearray;

KLUX_complexdoublearray *KLUX_complexdoublearray_new(void);
int KLUX_complexdoublearray_sz(const KLUX_complexdoublearray *a);
int KLUX_complexdoublearray_add(KLUX_complexdoublearray *a, double re, double im);
KLUX_complexdouble KLUX_complexdoublearray_idx(const KLUX_complexdoublearray *a, int i);
int KLUX_complexdoublearray_replace(KLUX_complexdoublearray *a, int i, double re, double im);
int KLUX_complexdoublearray_extend(KLUX_complexdoublearray *a, int n);
int KLUX_complexdoublearray_extendsz(KLUX_complexdoublearray *a, int n);
KLUX_complexdouble *KLUX_complexdoublearray_idxptr(KLUX_complexdoublearray *a, int i);
int KLUX_complexdoublearray_delete_range(KLUX_complexdoublearray *a, int pos, int n);
int KLUX_complexdoublearray_insert_item(KLUX_complexdoublearray *a, double re, double im, int pos);
void KLUX_complexdoublearray_clear(KLUX_complexdoublearray *a);
void KLUX_complexdoublearray_delete(KLUX_complexdoublearray *a);

#ifdef __cplusplus
}
#endif

#endif
