/*
 * 80-bit IEEE 754 extended-precision numbers stored big-endian (the sample
 * rate of an AIFF file): sign and 15-bit exponent (bias 16383), then a
 * 64-bit mantissa with an explicit integer bit. Library-internal: C++ names
 * in their own namespace, never exported.
 */
#ifndef TESSALINE_SRC_IEEE_H
#define TESSALINE_SRC_IEEE_H

#ifdef __cplusplus
namespace tessaline_ieee {

/* 0 gives ten zero bytes; a value too large or not finite gives exponent
 * 0x7FFF with a zero mantissa; values below the normal range are stored
 * denormalised. */
void ConvertToIeeeExtended(double num, unsigned char *bytes);
/* Exponent 0 with a zero mantissa gives 0; exponent 0x7FFF gives infinity
 * with the sign. */
double ConvertFromIeeeExtended(const unsigned char *bytes);

}  // namespace tessaline_ieee
#endif

#endif
