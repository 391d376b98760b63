/* Growable array of fixed-size elements (the base of strings and typed
 * arrays) and the compact, read-only array form. */
#ifndef TESSALINE_TOOLKIT_ARRAY_H
#define TESSALINE_TOOLKIT_ARRAY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLUX_array {
    int32_t blocksz;   /* minimum growth step, in elements */
    int32_t keep;      /* capacity up to which clear keeps the buffer */
    uint32_t capacity; /* elements allocated */
    uint32_t size;     /* elements in use */
    uint64_t elemsz;   /* bytes per element */
    uint8_t owns;      /* elements start with a heap pointer the array frees */
    uint8_t *data;     /* capacity x elemsz bytes, NULL while capacity is 0 */
} KLUX_array;

/* Compact array: header bits 7-6 width code of the element-size field,
 * bits 5-4 width code of the count field (0: 1 byte, 1: 2 bytes, 2: 4 bytes),
 * bit 0 owns flag. The block holds the two fields, then the elements. */
typedef struct KLUX_carray {
    uint8_t header;
    uint8_t *block;
} KLUX_carray;

KLUX_array *KLUX_array_new(int blocksz, int keep, size_t elemsz, int owns);
int KLUX_array_extend(KLUX_array *a, int n);
int KLUX_array_extendsz(KLUX_array *a, int n);
void *KLUX_array_idx(const KLUX_array *a, int i);
int KLUX_array_append(KLUX_array *a, const void *src, int n);
int KLUX_array_fill(KLUX_array *a, const void *src, int n);
int KLUX_array_append_null(KLUX_array *a, const void *src, int n);
int KLUX_array_insert_range(KLUX_array *a, const void *src, int n, int pos);
int KLUX_array_delete_range(KLUX_array *a, int pos, int n);
int KLUX_array_delete_upto(KLUX_array *a, int n);
int KLUX_array_replace(KLUX_array *a, const void *src, int len);
void KLUX_array_clear(KLUX_array *a);
void KLUX_array_delete(KLUX_array *a);

KLUX_carray *KLUX_carray_new(uint32_t elemsz, int owns, const void *src, int count);
uint32_t KLUX_carray_szof(const KLUX_carray *c);
int KLUX_carray_sz(const KLUX_carray *c);
int KLUX_carray_info(const KLUX_carray *c, uint32_t *elemsz, int *count, int *offset);
void *KLUX_carray_idx(const KLUX_carray *c, int i);
void KLUX_carray_delete(KLUX_carray *c);

#ifdef __cplusplus
}
#endif

#endif
