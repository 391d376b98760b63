/* Error-log entry points.  Every stage appends its messages ("PREFIX: text\n")
 * to an error buffer through these names; they add nothing to the buffer
 * operations of KLMR_buf, and a NULL buffer drops the message. */
#ifndef TESSALINE_SRC_ERROR_H
#define TESSALINE_SRC_ERROR_H

#include "src/utt/KLMR_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

const char *KLMR_error_get(const KLMR_buf *b);  /* KLMR_buf_get */
const char *KLMR_error_clear(KLMR_buf *b);      /* KLMR_buf_clear */
void KLMR_error_log(KLMR_buf *b, const char *msg);
/* Appends a, then c, then d (typically a message, a name and "\n"). */
void KLMR_error_log3(KLMR_buf *b, const char *a, const char *c, const char *d);

#ifdef __cplusplus
}
#endif

#endif
