/* Growable text buffer behind every log and text output of the engine.
 *
 * Text is only ever appended or emptied, and appending never fails: a
 * piece that does not fit makes the buffer grow by one step (when its
 * maximum allows), an oversized piece is replaced by a fixed message, and
 * as a last resort the buffer empties itself and restarts with a marker,
 * so a log always ends with its most recent messages.  A buffer without
 * maximum (-1) grows until the piece fits. */
#ifndef TESSALINE_SRC_KLMR_BUF_H
#define TESSALINE_SRC_KLMR_BUF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KLMR_buf {
  int32_t grow;     /* bytes added to the capacity at one growth (>= 1) */
  int32_t max;      /* largest capacity growth may reach; -1 = no maximum */
  int32_t capacity; /* bytes of text, terminating NUL included */
  char *text;       /* NUL-terminated, owned */
} KLMR_buf;

/* Messages the buffer writes in place of text it cannot hold. */
#define KLMR_BUF_TOO_BIG "Buf string too big for buffer\n"
#define KLMR_BUF_RESET "Buffer Reset\n"
/* Buffers below this capacity never accept text. */
#define KLMR_BUF_MIN_CAPACITY 64

/* A buffer of capacity size and grow step size (1 when size < 2), with
 * the given maximum (-1: none).  A size below 1 is taken as 1. */
KLMR_buf *KLMR_buf_new(int size, int max);
void KLMR_buf_delete(KLMR_buf *b);                 /* NULL allowed */
const char *KLMR_buf_clear(KLMR_buf *b);           /* "" for NULL */
const char *KLMR_buf_get(const KLMR_buf *b);       /* "" for NULL */
/* Appends s; returns the text, or NULL when nothing was done (NULL buffer,
 * NULL piece, capacity below 64). */
const char *KLMR_buf_add(KLMR_buf *b, const char *s);

#ifdef __cplusplus
}
#endif

#endif
