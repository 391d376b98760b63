// Growable text buffer: appending never fails, see KLMR_buf.h.
#include "src/utt/KLMR_buf.h"

#include <stdint.h>
#include <string.h>

#include <string>

#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

const int32_t kTooBigLen = 30;  // strlen(KLMR_BUF_TOO_BIG)
const int32_t kTooBigMargin = 21;

// Replaces the text block by one of newcap bytes holding the old text.
// Returns 0 (buffer unchanged) when memory runs out.
int _buf_resize(KLMR_buf *b, int64_t newcap)
{
    if (newcap <= b->capacity || newcap > INT32_MAX)
        return 0;
    char *text = static_cast<char *>(KLUX_malloc(static_cast<size_t>(newcap)));
    if (text == NULL)
        return 0;
    memcpy(text, b->text, static_cast<size_t>(b->capacity));
    KLUX_free(b->text);
    b->text = text;
    b->capacity = static_cast<int32_t>(newcap);
    return 1;
}

}  // namespace

extern "C" {

KLMR_buf *KLMR_buf_new(int size, int max)
{
    if (size < 1)
        size = 1;
    KLMR_buf *b = static_cast<KLMR_buf *>(KLUX_malloc(sizeof(KLMR_buf)));
    if (b == NULL)
        return NULL;
    b->text = static_cast<char *>(KLUX_malloc(static_cast<size_t>(size)));
    if (b->text == NULL) {
        KLUX_free(b);
        return NULL;
    }
    b->grow = size < 2 ? 1 : size;
    b->max = max;
    b->capacity = size;
    return b;
}

void KLMR_buf_delete(KLMR_buf *b)
{
    if (b == NULL)
        return;
    KLUX_free(b->text);
    KLUX_free(b);
}

const char *KLMR_buf_clear(KLMR_buf *b)
{
    if (b == NULL || b->text == NULL)
        return KLUX_EMPTY_STRING;
    b->text[0] = '\0';
    return b->text;
}

const char *KLMR_buf_get(const KLMR_buf *b)
{
    if (b == NULL || b->text == NULL)
        return KLUX_EMPTY_STRING;
    return b->text;
}

const char *KLMR_buf_add(KLMR_buf *b, const char *s)
{
    if (b == NULL || s == NULL || b->text == NULL || b->capacity < KLMR_BUF_MIN_CAPACITY)
        return NULL;
    int64_t len = static_cast<int64_t>(strlen(b->text));
    int64_t slen = static_cast<int64_t>(strlen(s));

    // A piece taken from the buffer's own text would be freed by a growth or
    // overwritten by a reset before it is copied: work from a copy of it.
    std::string own_piece;
    if (s >= b->text && s < b->text + b->capacity) {
        own_piece.assign(s, static_cast<size_t>(slen));
        s = own_piece.c_str();
    }

    if (b->max == -1 && (len + slen + 1 > b->capacity || slen + kTooBigMargin > b->capacity)) {
        // No maximum: grow by whole steps until the piece fits (and is not
        // taken for an oversized one, even when it would fit as it stands),
        // so long texts are never lost.
        int64_t need = len + slen + 1;
        if (slen + kTooBigMargin > need)
            need = slen + kTooBigMargin;
        int64_t steps = (need - b->capacity + b->grow - 1) / b->grow;
        if (!_buf_resize(b, b->capacity + steps * b->grow))
            _buf_resize(b, static_cast<int64_t>(b->capacity) + b->grow);
    } else if (len + slen + 1 > b->capacity) {
        if (static_cast<int64_t>(b->max) >= static_cast<int64_t>(b->capacity) + b->grow)
            _buf_resize(b, static_cast<int64_t>(b->capacity) + b->grow);
    }

    const char *piece = s;
    int64_t plen = slen;
    if (slen + kTooBigMargin > b->capacity) {
        piece = KLMR_BUF_TOO_BIG;
        plen = kTooBigLen;
    }
    if (len + plen + 1 > b->capacity) {
        memcpy(b->text, KLMR_BUF_RESET, sizeof(KLMR_BUF_RESET));
        len = static_cast<int64_t>(sizeof(KLMR_BUF_RESET)) - 1;
    }
    memcpy(b->text + len, piece, static_cast<size_t>(plen) + 1);
    return b->text;
}

}  // extern "C"
