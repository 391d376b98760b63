/* Packed string list: short strings stored back to back in one growable
 * byte array, so that a list can be refilled without one allocation per
 * string.
 *
 * Record layout (one after another in the byte array):
 *   1 byte   length byte: the record's total length L when L < 256, else 255
 *   len      the string's bytes (no NUL inside)
 *   L-1-len  zero bytes (at least one, so the string is NUL-terminated)
 * A record with length byte 255 extends over its string and then over the
 * zero bytes that follow it, up to the next non-zero byte or the end.
 *
 * Serial form: int32 n (byte length of the packed data), then the n bytes.
 */
#ifndef TESSALINE_TOOLKIT_DYSTRARRAY_H
#define TESSALINE_TOOLKIT_DYSTRARRAY_H

#include <stdint.h>
#include <stdio.h>

#include "toolkit/array.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A packed string list is a KLUX_array of 1-byte elements (not owning). */
typedef struct KLUX_array KLUX_dystrarray;

/* Construction and reuse. */
KLUX_dystrarray *KLUX_dystrarray_newcustom(int count, int reserve, int step,
                                           int blocksz, int keep);
KLUX_dystrarray *KLUX_dystrarray_new(int count);
KLUX_dystrarray *KLUX_dystrarray_newprealloc(int n);
int KLUX_dystrarray_clearcustom(KLUX_dystrarray *a, int count, int step);
int KLUX_dystrarray_clear(KLUX_dystrarray *a, int count);
int KLUX_dystrarray_copy(const KLUX_dystrarray *src, KLUX_dystrarray *dst);
void KLUX_dystrarray_delete(KLUX_dystrarray *a);

/* Access and editing. */
int KLUX_dystrarray_add(KLUX_dystrarray *a, const char *s, int len);
int KLUX_dystrarray_add_delim(KLUX_dystrarray *a, const char *s, int len);
char *KLUX_dystrarray_idx(const KLUX_dystrarray *a, int i);
char *KLUX_dystrarray_next(const KLUX_dystrarray *a, const char *str);
int KLUX_dystrarray_sz(const KLUX_dystrarray *a);
int KLUX_dystrarray_remove(KLUX_dystrarray *a, int i);
int KLUX_dystrarray_append(KLUX_dystrarray *a, int i, const char *s, int len);
int KLUX_dystrarray_replace(KLUX_dystrarray *a, int i, const char *s, int len);

/* Serial form. */
int KLUX_dystrarray_write_sz(const KLUX_dystrarray *a);
unsigned char *KLUX_dystrarray_write(const KLUX_dystrarray *a, unsigned char *out,
                                     int swap);
int KLUX_dystrarray_read(FILE *file, KLUX_dystrarray **a, int swap);

#ifdef __cplusplus
}
#endif

#endif
