// Readers of int-array images, char255 strings, int blocks and lines on
// arbitrary bytes: they may fail, but never read or write out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/intarray.h"
#include "toolkit/misc.h"

// Wraps the input in fmemopen streams and aborts when a reader's result contradicts itself. The
// int array is read from a new stream for each swap setting; the later readers share one stream,
// rewound between them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    for (int swap = 0; swap < 2; ++swap) {
        FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
        if (f == nullptr) return 0;
        KLUX_intarray *a = nullptr;
        int rc = KLUX_intarray_read(f, &a, swap);
        if (rc != 0) {
            // An array of 2 elements must return 1 + 4 * 2 = 9, and the input must then hold at
            // least 9 + 3 = 12 bytes.
            if (a == nullptr || rc != 1 + 4 * KLUX_intarray_sz(a) || static_cast<size_t>(rc + 3) > size) abort();
        } else if (a != nullptr) {
            abort();
        }
        KLUX_intarray_delete(a);
        std::fclose(f);
    }
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (f == nullptr) return 0;
    char *buf = static_cast<char *>(malloc(256));
    int len = 0;
    while (KLUX_char255_read(f, buf, &len) > 0)
        if (std::strlen(buf) > static_cast<size_t>(len)) abort();
    std::rewind(f);
    int bufsz = data[0] % 64 + 1;
    char *small = static_cast<char *>(malloc(static_cast<size_t>(bufsz)));
    KLUX_char255_read_bounded(f, small, bufsz, &len);
    std::rewind(f);
    int32_t ints[8];
    KLUX_int_read(f, ints, 8, data[0] & 1);
    std::rewind(f);
    while (!std::feof(f)) {
        KLUX_fgets(small, bufsz, f);
        if (std::strlen(small) >= static_cast<size_t>(bufsz)) abort();
        // An empty result ends the loop even without end of file. With bufsz 1 only the NUL fits,
        // so the first pass stops here.
        if (small[0] == '\0') break;
    }
    free(small);
    free(buf);
    std::fclose(f);
    return 0;
}
