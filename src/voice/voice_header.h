/* The key/value header at the start of every voice image: 32 named text
 * values (identity, language, sample format, layout of the voice data,
 * load version, unit type).
 *
 * Header image, integers in the writer's byte order:
 *   0  int32 header size S (where the voice data begins)
 *   4  int32 value count n (32)
 *   8  int32 reserved
 *   12 the n values in slot order, each NUL-terminated (T bytes in all)
 *   12 + T  reserved block of 1018 bytes, then zero padding up to S
 * S = 12 + (T + 1022 rounded up to a multiple of 4).  A stored size that
 * reads above 12000 in the native order means the header was written in
 * the other byte order: only S and n are then byte-reversed. */
#ifndef TESSALINE_SRC_VOICE_HEADER_H
#define TESSALINE_SRC_VOICE_HEADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLMR_voice KLMR_voice;

typedef struct KLMR_voice_header {
  int32_t mode;      /* 1 dynamic (owns its values), 0 const (reads in place) */
  int32_t header_sz; /* S: stored size, or as last set by finalise */
  int32_t no_values; /* n */
  char **values;     /* n value pointers (into the image for a const header) */
  uint8_t *data;     /* the image a const header was read from */
  int32_t data_owned; /* set: delete also frees the image */
} KLMR_voice_header;

/* Slot indices (order of KLMR_VOICE_HEADER_SLOT_LBL). */
enum {
  KLMR_VH_HEADER_ID = 0, KLMR_VH_LOAD_VERSION, KLMR_VH_SYSTEM_NAME,
  KLMR_VH_VOICE_NAME, KLMR_VH_VOICE_TYPE, KLMR_VH_VOICE_ID, KLMR_VH_SEX,
  KLMR_VH_LANGUAGE, KLMR_VH_LANGUAGE_ID, KLMR_VH_LANGUAGE_CODE,
  KLMR_VH_COUNTRY, KLMR_VH_COUNTRY_ID, KLMR_VH_COUNTRY_CODE, KLMR_VH_REGION,
  KLMR_VH_ACCENT, KLMR_VH_ACCENT_ID, KLMR_VH_VOICE_UUID, KLMR_VH_SYSTEM_UUID,
  KLMR_VH_SAMPLE_RATE, KLMR_VH_SAMPLE_BITS, KLMR_VH_ENCODING,
  KLMR_VH_VOICE_DATA_SZ, KLMR_VH_VOICE_DESC_SZ, KLMR_VH_VOICE_TDAT_START,
  KLMR_VH_VOICE_TDAT_END, KLMR_VH_VOICE_AUDIO_START, KLMR_VH_VOICE_AUDIO_END,
  KLMR_VH_LANGUAGE_CODE_ISO, KLMR_VH_LANGUAGE_CODE_MICROSOFT,
  KLMR_VH_COUNTRY_CODE_ISO, KLMR_VH_BUILD_ID, KLMR_VH_UNITTYPE,
  KLMR_VH_NO_SLOTS
};

/* The 32 slot keys in slot order. */
extern const char *const KLMR_VOICE_HEADER_SLOT_LBL[32];

/* Size of the reserved block after the values. */
#define KLMR_VOICE_HEADER_RESERVED 1018

const char *KLMR_voice_header_id(void);            /* "TESSALINE HEADER" */
const char *KLMR_voice_load_version(void);         /* "2.3" */
int KLMR_voice_header_max_sz(void);                /* 12000 */
int KLMR_voice_header_system_no_values(void);      /* 32 */

/* A const header read in place from image (the image is trusted to hold
 * the stored size S).  NULL when the header is malformed: S above 12000
 * in both byte orders, S below 12, n outside 0..32, or a value without
 * its NUL inside the S bytes. */
KLMR_voice_header *KLMR_voice_header_new_const(const void *image);
/* Checks the header at the start of an image of size bytes: 1 when S
 * (after the byte-order rule) is at least 12, at most 12000 and at most
 * size, n is 0..32 and every value ends with a NUL inside the header;
 * else 0.  Reads nothing beyond size bytes. */
int KLMR_voice_header_check(const void *image, int32_t size);
/* new_const for an image of size bytes: NULL when the check fails. */
KLMR_voice_header *KLMR_voice_header_new_const_sz(const void *image, int32_t size);

int KLMR_voice_header_header_sz(const KLMR_voice_header *h);   /* S; 0 for NULL */
int KLMR_voice_header_no_values(const KLMR_voice_header *h);   /* n; 0 for NULL */
uint8_t *KLMR_voice_header_data(const KLMR_voice_header *h);   /* the image */
int KLMR_voice_header_isdynam(const KLMR_voice_header *h);
/* Value i (i < n), else "". */
const char *KLMR_voice_header_index_value(const KLMR_voice_header *h, int i);
/* Key of slot i (i < 32), else "". */
const char *KLMR_voice_header_index_key(int i);
/* Value of the first slot (among the first n) whose key begins with the
 * len bytes of key (len < 0: up to the NUL); "" when none. */
const char *KLMR_voice_header_keyval(const KLMR_voice_header *h, const char *key, int len);
/* 1 when LOAD_VERSION is exactly "2.1", "2.2" or "2.3". */
int KLMR_voice_check_load_version(const KLMR_voice_header *h);

/* A dynamic header: 32 empty values, then HEADER_ID and LOAD_VERSION set. */
KLMR_voice_header *KLMR_voice_header_new_empty(void);
/* Dynamic headers only: replaces the value of the first slot whose key
 * begins with the klen bytes of key by a copy of at most vlen bytes of
 * value (vlen < 0: up to the NUL); prints "key old-value" to standard
 * output.  1 done, 0 for a const header or no matching slot. */
int KLMR_voice_header_set_value(KLMR_voice_header *h, const char *key, int klen,
                                const char *value, int vlen);
/* Writes the layout values of the finished voice into the header (each
 * through set_value) and sets S from the values.  1 done, 0 without a
 * voice or a dynamic header. */
int KLMR_voice_header_finalise(KLMR_voice *v);

/* Image operations.  A descriptor is a pair of int32 {count, type}
 * (type 0 bytes, 1 int32, 2 float32, 3 int16); fill_desc returns the next
 * free descriptor (out + 2 * count of int32). */
int KLMR_voice_header_desc_sz(void);                                   /* 2 */
int32_t *KLMR_voice_header_fill_desc(const KLMR_voice_header *h, int32_t *out);
int KLMR_voice_header_data_sz(const KLMR_voice_header *h);             /* S from the values */
/* Writes S (the size the values give), n, the reserved int, the values and
 * the reserved block; returns the position after the reserved block (the
 * padding up to S is left as out holds it). */
unsigned char *KLMR_voice_header_fill_data(const KLMR_voice_header *h, void *out);

void KLMR_voice_header_delete_vdata(KLMR_voice_header *h); /* marks the image owned */
void KLMR_voice_header_delete(KLMR_voice_header *h);       /* NULL allowed */

#ifdef __cplusplus
}
#endif

#endif
