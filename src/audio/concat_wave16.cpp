/* 16-bit samples of the track methods' rendered waves: every conversion
 * saturates, so a full-scale value never wraps. */
#include <math.h>

#include "src/audio/concat_private.h"

extern "C" {
/* 16-bit value of a rendered sample in the 16-bit scale, nearest (ties to
 * even) and saturated. */
int16_t _audmgr_wave16_nearest(float v) {
  if (!(v <= 32767.0f)) return v > 0 ? 32767 : (v != v ? 0 : 32767);
  if (v < -32768.0f) return -32768;
  long r = lrintf(v);
  return (int16_t)(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

/* The same for the LSP wave: v + 0.5 truncated toward zero, saturated. */
int16_t _audmgr_wave16_half_up(float v) {
  if (v > 32767.0f) return 32767;
  if (v < -32768.0f) return -32768;
  if (v != v) return 0;
  double r = (double)v + 0.5;
  if (r > 32767.0) r = 32767.0;
  return (int16_t)r;
}

/* A rendered CELT value in +-1 as a 16-bit sample: lrint(v * 32768),
 * saturated (1.0 gives 32767, not a wrapped -32768). */
int16_t _audmgr_wave16_celt(float v) {
  if (v > 1.0f) return 32767;
  if (v < -1.0f) return -32768;
  if (v != v) return 0;
  long r = lrint((double)v * 32768.0);
  return (int16_t)(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

}  // extern "C"

