/* Growable array of untyped pointers (growth step 8, keep 64). It never
 * frees what its elements point to. */
#ifndef TESSALINE_TOOLKIT_VOIDPARRAY_H
#define TESSALINE_TOOLKIT_VOIDPARRAY_H

#include "toolkit/array.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef KLUX_array KLUX_voidparray;

KLUX_voidparray *KLUX_voidparray_new(void);
KLUX_voidparray *KLUX_voidparray_newcustom(int n, int blocksz, int keep);
int KLUX_voidparray_sz(const KLUX_voidparray *a);
int KLUX_voidparray_add(KLUX_voidparray *a, void *p);
void *KLUX_voidparray_idx(const KLUX_voidparray *a, int i);
/* Note the order: pointer before index. */
int KLUX_voidparray_replace(KLUX_voidparray *a, void *p, int i);
int KLUX_voidparray_extend(KLUX_voidparray *a, int n);
int KLUX_voidparray_delete_range(KLUX_voidparray *a, int pos, int n);
/* Returns the pointer at i and removes it; NULL (nothing removed) when i is
 * out of range or the stored pointer is NULL. */
void *KLUX_voidparray_remove_item(KLUX_voidparray *a, int i);
int KLUX_voidparray_insert_item(KLUX_voidparray *a, void *p, int pos);
/* The last pointer, NULL when empty. */
void *KLUX_voidparray_end(const KLUX_voidparray *a);
void KLUX_voidparray_clear(KLUX_voidparray *a);
void KLUX_voidparray_delete(KLUX_voidparray *a);

#ifdef __cplusplus
}
#endif

#endif
