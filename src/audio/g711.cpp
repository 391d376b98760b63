// ITU-T G.711 mu-law and A-law companding of 16-bit samples.
#include "src/audio/g711.h"

#include <string.h>

#include "toolkit/oswrappers.h"

namespace {

// Converts 16-bit samples to one-byte logarithmic codes and back. The per-sample functions are
// template arguments of compress and expand, which own the allocation, the length checks and the
// loop, so the array functions at the end only pick a law.
const int G711_CLIP = 32635;
// With the bias added, a magnitude is at least 132, so m >> 7 is never 0 as high_bit needs; the
// clip keeps the sum at 32767, so the exponent stops at 7.
const int ULAW_BIAS = 132;

// Position of the highest set bit of v (v > 0).
int high_bit(int v) {
    int b = 0;
    while (v > 1) {
        v >>= 1;
        b++;
    }
    return b;
}

int16_t ulaw_expand(unsigned char u) {
    u = (unsigned char)~u;
    int t = ((u & 0x0F) << 3) + ULAW_BIAS;
    t <<= (u & 0x70) >> 4;
    return (int16_t)((u & 0x80) ? (ULAW_BIAS - t) : (t - ULAW_BIAS));
}

int16_t alaw_expand(unsigned char a) {
    a ^= 0x55;
    // The added 8 is half a step of 16, so a code expands to the middle of its interval: 0xD5, the
    // code of sample 0, gives 8.
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else if (seg == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (seg - 1);
    return (int16_t)((a & 0x80) ? t : -t);
}

template <unsigned char (*F)(int16_t)>
unsigned char *compress(const KLMR_abuf *ab) {
    if (!ab) return NULL;
    int32_t n = ab->wav_sz > 0 && ab->wav ? ab->wav_sz : 0;
    unsigned char *out = (unsigned char *)KLUX_malloc(n > 0 ? (size_t)n : 1);
    if (!out) return NULL;
    for (int32_t i = 0; i < n; i++) out[i] = F(ab->wav[i]);
    return out;
}

template <int16_t (*F)(unsigned char)>
int16_t *expand(const unsigned char *bytes, int32_t n) {
    if (n < 0 || (n > 0 && !bytes)) return NULL;
    int16_t *out = (int16_t *)KLUX_calloc(sizeof(int16_t), n > 0 ? (size_t)n : 1);
    if (!out) return NULL;
    for (int32_t i = 0; i < n; i++) out[i] = F(bytes[i]);
    return out;
}

}  // namespace

extern "C" {

unsigned char KLMR_abuf_ulaw_sample(int16_t sample) {
    int s = sample;
    int sign = s < 0 ? 0x80 : 0;
    // Negated as an int, so -32768 becomes 32768 and is then clipped.
    int mag = s < 0 ? -s : s;
    if (mag > G711_CLIP) mag = G711_CLIP;
    int m = mag + ULAW_BIAS;
    // Sample 1000 gives m = 1132, e = 3 and mantissa 1; the byte is 0x31 inverted, 0xCE, which
    // expands to 988.
    int e = high_bit(m >> 7);
    int mant = (m >> (e + 3)) & 0x0F;
    return (unsigned char)~(sign | (e << 4) | mant);
}

unsigned char KLMR_abuf_alaw_sample(int16_t sample) {
    int s = sample;
    int mag = s < 0 ? -s : s;
    if (mag > G711_CLIP) mag = G711_CLIP;
    int code;
    if (mag < 256) {
        code = mag >> 4;
    } else {
        int e = 1 + high_bit(mag >> 8);
        // Magnitude 1000 gives e = 2 and mantissa 15, so 0x2F before the XORs, and expands to
        // 1008.
        code = (e << 4) | ((mag >> (e + 3)) & 0x0F);
    }
    code ^= 0x55;
    if (s >= 0) code ^= 0x80;
    return (unsigned char)code;
}

unsigned char *KLMR_abuf_ulaw(const KLMR_abuf *abuf) { return compress<KLMR_abuf_ulaw_sample>(abuf); }
unsigned char *KLMR_abuf_alaw(const KLMR_abuf *abuf) { return compress<KLMR_abuf_alaw_sample>(abuf); }

int16_t *KLMR_abuf_ulaw2short(const unsigned char *bytes, int32_t n) {
    return expand<ulaw_expand>(bytes, n);
}

int16_t *KLMR_abuf_alaw2short(const unsigned char *bytes, int32_t n) {
    return expand<alaw_expand>(bytes, n);
}

}  // extern "C"
