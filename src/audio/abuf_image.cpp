// Flat image of an audio buffer inside a voice image, and the read-only
// buffer built over one.
#include "src/audio/abuf_image.h"

#include <stdint.h>
#include <string.h>

#include "toolkit/oswrappers.h"

namespace {

// Turns an audio buffer into one flat block of bytes and builds a read-only buffer back over such
// a block. The size, descriptor and fill functions all work from the same three counts: samples,
// pool bytes and entries. Reading goes through build_const, which checks the counts, finds each
// section by adding up the sizes before it, then walks types, times and names together. Samples
// and names stay in the block, which must therefore outlive the buffer.
const int64_t MAX_I32 = 0x7fffffff;
const int32_t HEAD_INTS = 5;
// Highest sample rate a stored buffer may carry: growing a buffer reserves
// ten seconds of samples at its rate, so a corrupt rate must not reach it.
const int32_t MAX_SRATE = 1000000;

int64_t round4(int64_t v) { return (v + 3) & ~(int64_t)3; }
int64_t round2(int64_t v) { return (v + 1) & ~(int64_t)1; }

// The 64-bit arguments keep large int32 counts from overflowing before a caller compares the sum
// with MAX_I32. For 3 samples, 5 pool bytes and 1 entry: 24 for head and type, 8 for samples, 8
// for times and 8 for the pool, 48 in all.
int64_t image_size(int64_t s, int64_t u, int64_t t) {
    return 4 * (HEAD_INTS + t) + 2 * round2(s) + 8 * t + round4(u);
}

// Copies the bytes instead of casting the pointer, since build_const checks for 2-byte alignment
// only.
int32_t get_i32(const unsigned char *p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

float get_f32(const unsigned char *p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

unsigned char *put_i32(unsigned char *p, int32_t v) {
    memcpy(p, &v, 4);
    return p + 4;
}

unsigned char *put_f32(unsigned char *p, float v) {
    memcpy(p, &v, 4);
    return p + 4;
}

// The last character but one decides: "ab1x" has a suffix, "abxy" has none. Names of one or two
// characters are left whole, so stripping cannot leave an empty name.
bool has_suffix(const char *name, size_t len) {
    if (len <= 2) return false;
    char c = name[len - 2];
    return (c >= '0' && c <= '9') || c == ' ';
}

// A set fullname marks a name allocated by build_const; other names point into the image and must
// not be freed. Stopping at trans_sz makes this usable on a half-built buffer.
void free_const(KLMR_abuf *ab) {
    if (!ab) return;
    for (int32_t i = 0; i < ab->trans_sz; i++)
        if (ab->trans[i].fullname) KLUX_free(ab->trans[i].name);
    KLUX_free(ab->trans);
    KLUX_free(ab);
}

// Builds the read-only buffer; bounded: nothing at or beyond image + size
// is read.
KLMR_abuf *build_const(const unsigned char *img, int64_t size, bool bounded) {
    if (!img) return NULL;
    // The int16 samples are used in place.
    if (((uintptr_t)img & 1u) != 0) return NULL;
    if (bounded && size < 4 * HEAD_INTS) return NULL;
    int32_t s = get_i32(img), u = get_i32(img + 4), t = get_i32(img + 8);
    int32_t rate = get_i32(img + 16);
    if (s < 0 || u < 0 || t < 0) return NULL;
    if (rate < 0 || rate > MAX_SRATE) return NULL;
    int64_t total = image_size(s, u, t);
    if (total > MAX_I32 || (bounded && total > size)) return NULL;
    // Every entry needs at least its NUL in the pool.
    if (t > u) return NULL;

    const unsigned char *types = img + 4 * HEAD_INTS;
    const unsigned char *samples = types + 4 * (int64_t)t;
    const unsigned char *times = samples + 2 * round2(s);
    const unsigned char *pool = times + 8 * (int64_t)t;

    KLMR_abuf *ab = (KLMR_abuf *)KLUX_calloc(sizeof(KLMR_abuf), 1);
    if (!ab) return NULL;
    ab->srate = rate;
    ab->wav_sz = s;
    // wav_alloc and pool_alloc keep the 0 from calloc, which marks both arrays as borrowed.
    ab->wav = s > 0 ? (int16_t *)(void *)samples : NULL;
    ab->pool_sz = u;
    ab->pool = u > 0 ? (char *)(void *)pool : NULL;
    if (t > 0) {
        ab->trans = (KLMR_abuf_trans *)KLUX_calloc(sizeof(KLMR_abuf_trans), (size_t)t);
        if (!ab->trans) {
            KLUX_free(ab);
            return NULL;
        }
        ab->trans_alloc = t;
    }
    int64_t off = 0;
    for (int32_t i = 0; i < t; i++) {
        int32_t type = get_i32(types + 4 * (int64_t)i);
        const char *name = (const char *)pool + off;
        // The search ends with the pool. When earlier names have used it up, off equals u, the
        // length is 0 and the image is refused.
        const void *nul = memchr(name, 0, (size_t)(u - off));
        // The type indexes type_sz, which has four slots.
        if (type < 0 || type > 3 || !nul) {
            free_const(ab);
            return NULL;
        }
        size_t len = (size_t)((const char *)nul - name);
        KLMR_abuf_trans *e = &ab->trans[ab->trans_sz];
        e->type = type;
        e->start = get_f32(times + 8 * (int64_t)i);
        e->end = get_f32(times + 8 * (int64_t)i + 4);
        if (type == KLMR_ABUF_PHONE && has_suffix(name, len)) {
            char *priv = (char *)KLUX_malloc(len - 1);
            if (!priv) {
                free_const(ab);
                return NULL;
            }
            memcpy(priv, name, len - 2);
            e->name = priv;
            e->fullname = (char *)name;
        } else {
            e->name = (char *)name;
        }
        // Counted only when complete, because free_const reads each counted entry.
        ab->trans_sz++;
        ab->type_sz[type]++;
        off += (int64_t)len + 1;
    }
    return ab;
}

}  // namespace

extern "C" {

int32_t KLMR_abuf_desc_sz(const KLMR_abuf *) { return 4; }

// Counts are in elements and include the padding, so 3 samples are listed as 4.
int32_t *KLMR_abuf_fill_desc(const KLMR_abuf *ab, int32_t *out) {
    int32_t s = ab ? ab->wav_sz : 0, u = ab ? ab->pool_sz : 0, t = ab ? ab->trans_sz : 0;
    out[0] = HEAD_INTS + t;
    out[1] = 1;
    out[2] = (int32_t)round2(s);
    out[3] = 3;
    out[4] = 2 * t;
    out[5] = 2;
    out[6] = (int32_t)round4(u);
    out[7] = 0;
    return out + 8;
}

// A size beyond int32 is reported as MAX_I32 instead of wrapping.
int32_t KLMR_abuf_data_sz(const KLMR_abuf *ab) {
    if (!ab) return (int32_t)image_size(0, 0, 0);
    int64_t n = image_size(ab->wav_sz, ab->pool_sz, ab->trans_sz);
    return n > MAX_I32 ? (int32_t)MAX_I32 : (int32_t)n;
}

unsigned char *KLMR_abuf_fill_data(const KLMR_abuf *ab, void *out) {
    unsigned char *p = (unsigned char *)out;
    int32_t s = ab ? ab->wav_sz : 0, u = ab ? ab->pool_sz : 0, t = ab ? ab->trans_sz : 0;
    p = put_i32(p, s);
    p = put_i32(p, u);
    p = put_i32(p, t);
    p = put_i32(p, ab ? ab->type_sz[0] : 0);
    p = put_i32(p, ab ? ab->srate : 0);
    for (int32_t i = 0; i < t; i++) p = put_i32(p, ab->trans[i].type);
    if (s > 0) memcpy(p, ab->wav, 2 * (size_t)s);
    p += 2 * (size_t)s;
    // An odd sample count ends 2 bytes short of a multiple of 4, so one zero sample follows.
    if (s % 2) {
        memset(p, 0, 2);
        p += 2;
    }
    for (int32_t i = 0; i < t; i++) {
        p = put_f32(p, ab->trans[i].start);
        p = put_f32(p, ab->trans[i].end);
    }
    if (u > 0) memcpy(p, ab->pool, (size_t)u);
    p += u;
    size_t pad = (size_t)(round4(u) - u);
    memset(p, 0, pad);
    return p + pad;
}

KLMR_abuf *KLMR_abuf_new_const(const void *image) {
    return build_const((const unsigned char *)image, MAX_I32, false);
}

KLMR_abuf *KLMR_abuf_new_const_sz(const void *image, int32_t size) {
    return build_const((const unsigned char *)image, size, true);
}

}  // extern "C"
