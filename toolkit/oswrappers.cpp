// Memory wrappers: every block is obtained zero-filled from the C heap, so
// blocks from here may be resized with realloc and released with free.
#include "toolkit/oswrappers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

void *KLUX_malloc(size_t n) { return KLUX_calloc(n, 1); }

void *KLUX_calloc(size_t size, size_t count) {
    // A product that overflows size_t is refused here, not wrapped.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return std::calloc(count, size);
}

void KLUX_free(void *p) { std::free(p); }

void *KLUX_memcpy(void *dst, const void *src, size_t n) {
    if (n == 0) return dst;  // memcpy with NULL pointers is undefined even for 0
    return std::memcpy(dst, src, n);
}

void *KLUX_memmove(void *dst, const void *src, size_t n) {
    if (n == 0) return dst;
    return std::memmove(dst, src, n);
}

void *KLUX_memset(void *p, int byte, size_t n) {
    if (n == 0) return p;
    return std::memset(p, byte, n);
}

void KLUX_free_fixed(void) {}

}  // extern "C"

void *klux_realloc_zeroed(void *p, size_t oldsz, size_t newsz) {
    if (p == nullptr) return KLUX_malloc(newsz);
    if (newsz == 0) newsz = 1;  // realloc(p, 0) may free p
    void *q = std::realloc(p, newsz);
    if (q == nullptr) return nullptr;
    if (newsz > oldsz) std::memset(static_cast<unsigned char *>(q) + oldsz, 0, newsz - oldsz);
    return q;
}
