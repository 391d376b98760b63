/* Memory wrappers: the one place where the toolkit and the engine obtain and
 * release memory. Every block handed out is zero-filled. */
#ifndef TESSALINE_TOOLKIT_OSWRAPPERS_H
#define TESSALINE_TOOLKIT_OSWRAPPERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A zero-filled block of n bytes; NULL when memory runs out. */
void *KLUX_malloc(size_t n);
/* A zero-filled block of count x size bytes (element size first, count
 * second); NULL when memory runs out or the product overflows. */
void *KLUX_calloc(size_t size, size_t count);
/* Releases a block from KLUX_malloc / KLUX_calloc; NULL is allowed. */
void KLUX_free(void *p);

/* Standard copy, overlapping move and fill; each returns dst (p). */
void *KLUX_memcpy(void *dst, const void *src, size_t n);
void *KLUX_memmove(void *dst, const void *src, size_t n);
void *KLUX_memset(void *p, int byte, size_t n);

/* Kept as an exported entry point; does nothing. */
void KLUX_free_fixed(void);

#ifdef __cplusplus
}

/* Library-internal (not exported): resizes a block from KLUX_malloc from
 * oldsz to newsz bytes, zero-filling every byte past oldsz. Returns the new
 * block, or NULL with the old block untouched when memory runs out. */
void *klux_realloc_zeroed(void *p, size_t oldsz, size_t newsz);
#endif

#endif
