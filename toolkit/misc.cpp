// Binary read/write helpers, char255 strings, the fixed byte buffer, the
// timestamp and the file wrappers.
#include "toolkit/misc.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "toolkit/oswrappers.h"

namespace {

// Swaps the outer pair, then the inner one: 01 02 03 04 becomes 04 03 02 01. A second call
// restores the original order.
void reverse4(unsigned char *p) {
    unsigned char t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

}  // namespace

extern "C" {

int KLUX_littleendian(void) { return 1; }

// There is no 3-byte width: 65536 already takes 4, which keeps the result among the widths that
// KLUX_write_bytes and KLUX_read_bytes accept.
int KLUX_nobytes(int v) {
    if (v < 256) return 1;
    if (v < 65536) return 2;
    return 4;
}

unsigned char *KLUX_write_bytes(void *out, int v, int n) {
    if (out == nullptr || (n != 1 && n != 2 && n != 4)) return nullptr;
    unsigned char *p = static_cast<unsigned char *>(out);
    uint32_t u = static_cast<uint32_t>(v);
    // Shifting the value instead of copying its memory gives the same bytes on any host: 0x0102
    // with n = 2 is stored as 02 01.
    for (int k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(u >> (8 * k));
    return p + n;
}

// The result is not sign-extended: the single byte FF reads as 255. A bad argument gives 0, just
// like stored zeros.
uint32_t KLUX_read_bytes(const void *p, int n) {
    if (p == nullptr || (n != 1 && n != 2 && n != 4)) return 0;
    const unsigned char *b = static_cast<const unsigned char *>(p);
    uint32_t v = 0;
    // Starts at the highest byte: for 02 01, v is first 1, then 0x0102.
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | b[k];
    return v;
}

unsigned char *KLUX_swap_bytes(void *p, int n) {
    if (p == nullptr) return nullptr;
    unsigned char *b = static_cast<unsigned char *>(p);
    if (n == 1) return b + 1;
    if (n == 2) {
        unsigned char t = b[0];
        b[0] = b[1];
        b[1] = t;
        return b + 2;
    }
    if (n == 4) {
        reverse4(b);
        return b + 4;
    }
    return nullptr;
}

unsigned char *KLUX_int_write(const void *src, void *dst, int count, int swap) {
    unsigned char *d = static_cast<unsigned char *>(dst);
    // This test comes before the NULL checks so that writing no values succeeds without a source,
    // as KLUX_intarray_write needs for an empty array.
    if (count <= 0) return d;
    if (src == nullptr || d == nullptr) return nullptr;
    size_t bytes = static_cast<size_t>(count) * 4;
    // memmove lets src and dst overlap, even coincide. The reversal then works on the copy at dst.
    std::memmove(d, src, bytes);
    if (swap)
        for (size_t k = 0; k < bytes; k += 4) reverse4(d + k);
    return d + bytes;
}

int KLUX_int_read(FILE *file, void *buf, int count, int swap) {
    if (file == nullptr || buf == nullptr || count <= 0) return 0;
    // fread counts whole 4-byte items: with 10 bytes left and count 3 the result is 2, and only
    // those two values are swapped.
    size_t got = std::fread(buf, 4, static_cast<size_t>(count), file);
    if (swap) {
        unsigned char *b = static_cast<unsigned char *>(buf);
        for (size_t k = 0; k < got; ++k) reverse4(b + 4 * k);
    }
    return static_cast<int>(got);
}

// The length byte holds at most 255: a longer text is cut to 255 bytes, in
// the size as in the writer, so that sized buffers and written forms agree.
static int char255_length(const char *s, int len) {
    if (s == nullptr) return 0;
    // Only a negative len means "up to the NUL"; 0 is an empty text.
    size_t l = len < 0 ? std::strlen(s) : static_cast<size_t>(len);
    return l > 255 ? 255 : static_cast<int>(l);
}

int KLUX_char255_write_sz(const char *s, int len) { return char255_length(s, len) + 1; }

// out must hold KLUX_char255_write_sz bytes for the same s and len. "abc" with len -1 becomes the
// byte 3 and three letters, 4 bytes in all.
unsigned char *KLUX_char255_write(const char *s, int len, void *out) {
    if (out == nullptr) return nullptr;
    unsigned char *p = static_cast<unsigned char *>(out);
    int l = char255_length(s, len);
    p[0] = static_cast<unsigned char>(l);
    if (l > 0) std::memcpy(p + 1, s, static_cast<size_t>(l));
    return p + 1 + l;
}

int KLUX_char255_read_bounded(FILE *file, char *buf, int bufsz, int *len) {
    if (file == nullptr || buf == nullptr || bufsz <= 0) return 0;
    int c = std::fgetc(file);
    if (c == EOF) return 0;
    // The extra byte is for the NUL, so a bufsz of 8 takes texts up to 7 bytes. On refusal the
    // length byte has already been consumed from the file.
    if (c + 1 > bufsz) return 0;
    size_t got = c > 0 ? std::fread(buf, 1, static_cast<size_t>(c), file) : 0;
    if (got != static_cast<size_t>(c)) {
        buf[0] = '\0';  // truncated input: leave an empty string, report failure
        return 0;
    }
    buf[c] = '\0';
    if (len) *len = c;
    return 1 + c;
}

int KLUX_char255_read(FILE *file, char *buf, int *len) {
    // 256 is the longest text, 255 bytes, plus its NUL, so the capacity test cannot refuse here;
    // buf must have room for whatever length the file gives.
    return KLUX_char255_read_bounded(file, buf, 256, len);
}

// The header and its data are two separate blocks; if the second cannot be had, the first is
// released, so a caller never gets half a buffer.
KLUX_fixedbuf *KLUX_fixedbuf_new(int len) {
    if (len < 0) return nullptr;
    KLUX_fixedbuf *fb = static_cast<KLUX_fixedbuf *>(KLUX_malloc(sizeof(KLUX_fixedbuf)));
    if (fb == nullptr) return nullptr;
    // At least one byte, so that the data pointer of an empty buffer is valid.
    fb->data = static_cast<unsigned char *>(KLUX_malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (fb->data == nullptr) {
        KLUX_free(fb);
        return nullptr;
    }
    fb->len = len;
    return fb;
}

KLUX_fixedbuf *KLUX_fixedbuf_frombytes(const void *p, int len) {
    // NULL is accepted with a len of 0 and gives an empty buffer. Otherwise the bytes are copied
    // and p stays with the caller.
    if (len < 0 || (p == nullptr && len > 0)) return nullptr;
    KLUX_fixedbuf *fb = KLUX_fixedbuf_new(len);
    if (fb != nullptr && len > 0) std::memcpy(fb->data, p, static_cast<size_t>(len));
    return fb;
}

unsigned char *KLUX_fixedbuf_get(KLUX_fixedbuf *fb) { return fb ? fb->data : nullptr; }

void KLUX_fixedbuf_delete(KLUX_fixedbuf *fb) {
    if (fb == nullptr) return;
    // data goes first, since its pointer is stored in the block freed next.
    KLUX_free(fb->data);
    KLUX_free(fb);
}

int KLUX_date(char *dst, int len) {
    if (dst == nullptr || len <= 0) return 0;
    // Clearing all of dst leaves an empty string on the failures below and supplies the NUL after
    // a shortened text.
    std::memset(dst, 0, static_cast<size_t>(len));
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return 0;
    std::tm tmv;
    if (localtime_r(&now, &tmv) == nullptr) return 0;
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tmv);
    if (n == 0) return 0;
    // One byte stays free for the NUL: len 9 stores 8 characters, the date alone, yet the result
    // is still the full 14.
    size_t copy = n < static_cast<size_t>(len) - 1 ? n : static_cast<size_t>(len) - 1;
    std::memcpy(dst, text, copy);
    return static_cast<int>(n);
}

size_t KLUX_fread(void *buf, size_t size, size_t count, FILE *file) {
    if (buf == nullptr || file == nullptr) return 0;
    return std::fread(buf, size, count, file);
}

char *KLUX_fgets(char *s, int n, FILE *file) {
    // With no room even for a NUL, s is returned untouched; n = 1 stores an empty string and reads
    // nothing.
    if (s == nullptr || n <= 0) return s;
    int k = 0;
    if (file != nullptr) {
        // Byte by byte up to the first LF: the file is left just after it.
        while (k < n - 1) {
            int c = std::getc(file);
            if (c == EOF) break;
            s[k++] = static_cast<char>(c);
            if (c == '\n') break;
        }
    }
    s[k] = '\0';
    return s;
}

// Existence is tested by opening for reading, so a file that may not be read also gives 0.
int KLUX_fileexists(const char *path) {
    if (path == nullptr) return 0;
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    std::fclose(f);
    return 1;
}

int KLUX_filesize(FILE *file) {
    if (file == nullptr) return 0;
    long sz = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) sz = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // A stream that cannot seek gives 0, the same as an empty file; sizes above INT_MAX are
    // reported as INT_MAX.
    if (sz < 0) return 0;
    return sz > INT_MAX ? INT_MAX : static_cast<int>(sz);
}

}  // extern "C"
