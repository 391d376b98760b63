/* Internals shared by the lexicon and letter-to-sound sources (not
 * exported): text lengths of (text, len) pairs and native-order 32-bit
 * fields of their images. */
#ifndef TESSALINE_SRC_LEX_PRIVATE_H
#define TESSALINE_SRC_LEX_PRIVATE_H

#include <stdint.h>
#include <string.h>

/* Bytes of the (text, len) pair up to len or the first NUL; a negative len
 * means up to the NUL, a NULL text gives 0. */
inline int _lex_textlen(const char *s, int len)
{
    if (s == nullptr || len == 0)
        return 0;
    if (len < 0)
        return static_cast<int>(strnlen(s, INT32_MAX));
    return static_cast<int>(strnlen(s, static_cast<size_t>(len)));
}

/* The 32-bit field at p (any alignment). */
inline int32_t _lex_rd32(const uint8_t *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

/* Writes v at p (any alignment); returns the byte after it. */
inline uint8_t *_lex_wr32(uint8_t *p, int32_t v)
{
    memcpy(p, &v, 4);
    return p + 4;
}

#endif
