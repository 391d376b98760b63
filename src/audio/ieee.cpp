// 80-bit IEEE 754 extended-precision conversion (AIFF sample rates).
#include "src/audio/ieee.h"

#include <math.h>
#include <stdint.h>

namespace tessaline_ieee {

namespace {

// Packs a double into ten big-endian bytes and unpacks it again. The sign and exponent take the
// first two bytes; the mantissa travels as two 32-bit halves, the high one at byte 2 and the low
// one at byte 6, written by put_u32 and read by get_u32.
void put_u32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

uint32_t get_u32(const unsigned char *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

}  // namespace

void ConvertToIeeeExtended(double num, unsigned char *bytes) {
    int sign = 0;
    if (num < 0 || (num == 0 && signbit(num))) {
        sign = 0x8000;
        num = -num;
    }
    int expon = 0;
    uint32_t hi = 0, lo = 0;
    if (num == 0) {
        expon = 0;
    } else if (!isfinite(num)) {
        expon = sign | 0x7FFF;
    } else {
        int e;
        double fmant = frexp(num, &e);  // num = fmant * 2^e, fmant in [0.5, 1)
        if (e > 16384) {
            expon = sign | 0x7FFF;  // too large for the exponent
        } else {
            // The format wants a mantissa in [1, 2), twice what frexp gives, so the bias is 16382
            // instead of 16383. For 44100, e is 16, the stored exponent 0x400E and hi 0xAC440000.
            e += 16382;
            if (e < 0) {
                // Below the normal range: denormalised, exponent 0.
                fmant = ldexp(fmant, e);
                e = 0;
            }
            expon = e | sign;
            fmant = ldexp(fmant, 32);
            // floor takes the upper 32 bits, and the fraction left over supplies the lower 32.
            double fsmant = floor(fmant);
            hi = (uint32_t)fsmant;
            fmant = ldexp(fmant - fsmant, 32);
            fsmant = floor(fmant);
            lo = (uint32_t)fsmant;
        }
    }
    if (sign && expon == 0 && hi == 0 && lo == 0) expon = 0;  // zero is ten zero bytes
    bytes[0] = (unsigned char)(expon >> 8);
    bytes[1] = (unsigned char)expon;
    put_u32(bytes + 2, hi);
    put_u32(bytes + 6, lo);
}

double ConvertFromIeeeExtended(const unsigned char *bytes) {
    int expon = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t hi = get_u32(bytes + 2);
    uint32_t lo = get_u32(bytes + 6);
    double f;
    if (expon == 0 && hi == 0 && lo == 0) {
        f = 0;
    } else if (expon == 0x7FFF) {
        // The mantissa is not examined here, so a NaN pattern also reads as infinity.
        f = HUGE_VAL;
    } else {
        expon -= 16383;
        // The integer bit is bit 31 of hi, hence the 31: for 44100 the exponent is 15 and
        // 0xAC440000 is scaled by 2^-16.
        f = ldexp((double)hi, expon - 31);
        f += ldexp((double)lo, expon - 63);
    }
    return (bytes[0] & 0x80) ? -f : f;
}

}  // namespace tessaline_ieee
