/*
 * Audio library: a voice's named prerecorded clips with descriptions, and
 * its section of the voice image:
 *   int32 N clips, the N descriptions each NUL-terminated, zero bytes to a
 *   multiple of 4, the clip-name dictionary image, the N clip images
 *   (src/audio/abuf_image.h) in clip order.
 */
#ifndef TESSALINE_SRC_ABUF_LIBRARY_H
#define TESSALINE_SRC_ABUF_LIBRARY_H

#include <stdint.h>

#include "src/audio/abuf.h"
#include "toolkit/dict.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KLMR_voice;

typedef struct KLMR_abuf_library {
    KLUX_dict *names;      /* clip name -> 1-based index */
    KLMR_abuf **clips;     /* clip i at index i - 1 */
    char **descriptions;   /* description of clip i at index i - 1 */
    int32_t count;         /* clips held */
    int32_t capacity;      /* slots of the two arrays */
} KLMR_abuf_library;

/* Empty library: empty name dictionary, no clips. */
KLMR_abuf_library *KLMR_abuf_library_new(void);
/* Frees the clips, the descriptions the library owns, the arrays and the
 * dictionary. NULL allowed. */
void KLMR_abuf_library_delete(KLMR_abuf_library *library);

/* Stores a copy of abuf with a copy of the description under the name in
 * the voice's library; an existing name has its clip and description
 * replaced. 1 done, 0 refused (NULL arguments, an empty name, a name the
 * dictionary refuses, no memory). */
int32_t KLMR_abuf_library_add(struct KLMR_voice *voice, const KLMR_abuf *abuf,
                              const char *name, int32_t name_len,
                              const char *description, int32_t description_len);
/* The clip stored under the name, NULL when there is none. */
KLMR_abuf *KLMR_abuf_library_get(const struct KLMR_voice *voice, const char *name,
                                 int32_t name_len);
int32_t KLMR_abuf_library_size(const struct KLMR_voice *voice);
/* Name and description of clip i (0-based); KLUX_EMPTY_STRING outside
 * [0, count). */
const char *KLMR_abuf_library_get_name(const struct KLMR_voice *voice, int32_t i);
const char *KLMR_abuf_library_get_description(const struct KLMR_voice *voice, int32_t i);

/* Image operations (descriptor pairs as in src/audio/abuf_image.h). */
int32_t KLMR_abuf_library_desc_sz(const KLMR_abuf_library *library);
int32_t *KLMR_abuf_library_fill_desc(const KLMR_abuf_library *library, int32_t *out);
int32_t KLMR_abuf_library_data_sz(const KLMR_abuf_library *library);
unsigned char *KLMR_abuf_library_fill_data(const KLMR_abuf_library *library, void *out);
/* Read-only library over its image section (which must outlive it); NULL
 * for a malformed section. The image is trusted to be as long as its counts
 * say: use KLMR_abuf_library_new_const_sz where the section size is known. */
KLMR_abuf_library *KLMR_abuf_library_new_const(const void *image);
/* As KLMR_abuf_library_new_const, reading nothing beyond the size bytes at
 * image; NULL when the counts do not fit. */
KLMR_abuf_library *KLMR_abuf_library_new_const_sz(const void *image, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
