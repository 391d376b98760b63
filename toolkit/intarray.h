/* Growable array of int32 (growth step 8, keep 64) with its serial form:
 * int32 n, then the n elements, little-endian, optionally byte-swapped. */
#ifndef TESSALINE_TOOLKIT_INTARRAY_H
#define TESSALINE_TOOLKIT_INTARRAY_H

#include <stdint.h>
#include <stdio.h>

#include "toolkit/array.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef KLUX_array KLUX_intarray;

KLUX_intarray *KLUX_intarray_new(void);
KLUX_intarray *KLUX_intarray_newcustom(int n, int blocksz, int keep);
int KLUX_intarray_sz(const KLUX_intarray *a);
int KLUX_intarray_add(KLUX_intarray *a, int32_t v);
int32_t KLUX_intarray_idx(const KLUX_intarray *a, int i);
int KLUX_intarray_replace(KLUX_intarray *a, int i, int32_t v);
int KLUX_intarray_delete_range(KLUX_intarray *a, int pos, int n);
/* Removes element i; always returns 0. */
int KLUX_intarray_remove_item(KLUX_intarray *a, int i);
int KLUX_intarray_insert_item(KLUX_intarray *a, int32_t v, int pos);
int KLUX_intarray_insert_range(KLUX_intarray *a, const int32_t *values, int n, int pos);
int KLUX_intarray_fill(KLUX_intarray *a, int32_t v, int n);
void KLUX_intarray_clear(KLUX_intarray *a);
void KLUX_intarray_delete(KLUX_intarray *a);

/* Serial form: 4 + 4n bytes. */
int KLUX_intarray_write_sz(const KLUX_intarray *a);
/* Writes the serial form at out; returns the position after it. */
unsigned char *KLUX_intarray_write(const KLUX_intarray *a, void *out, int swap);
/* Reads the serial form from file into a new array stored in *a; returns
 * 1 + 4n, or 0 (and *a NULL) when the form is negative, truncated or
 * memory runs out. */
int KLUX_intarray_read(FILE *file, KLUX_intarray **a, int swap);

#ifdef __cplusplus
}
#endif

#endif
