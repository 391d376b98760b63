// Error-log entry points over KLMR_buf.
#include "src/utt/error.h"

#include <stddef.h>

extern "C" {

// Forwards each call to KLMR_buf, which does all the storing, growing and resetting.
const char *KLMR_error_get(const KLMR_buf *b) { return KLMR_buf_get(b); }

const char *KLMR_error_clear(KLMR_buf *b) { return KLMR_buf_clear(b); }

void KLMR_error_log(KLMR_buf *b, const char *msg)
{
    if (b != NULL)
        KLMR_buf_add(b, msg);
}

void KLMR_error_log3(KLMR_buf *b, const char *a, const char *c, const char *d)
{
    if (b == NULL)
        return;
    // Three separate appends: a NULL piece is skipped and the others still go in.
    KLMR_buf_add(b, a);
    KLMR_buf_add(b, c);
    KLMR_buf_add(b, d);
}

}  // extern "C"
