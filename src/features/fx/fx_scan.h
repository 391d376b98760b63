/* Scans from one syllable or word of an utterance to the others, shared by
 * the syllable and word extractors.  Items are numbered 0..n-1; pred(j)
 * tells whether item j counts.  Internal to the library (C++ only). */
#ifndef TESSALINE_SRC_FX_FX_SCAN_H
#define TESSALINE_SRC_FX_FX_SCAN_H

#include <stdint.h>

/* Number of items after i (up to n) for which pred holds. */
template <typename P>
int32_t fx_count_after(int i, int n, P pred) {
  int32_t v = 0;
  for (int j = i + 1; j < n; j++) v += pred(j) ? 1 : 0;
  return v;
}

/* Number of items before i for which pred holds. */
template <typename P>
int32_t fx_count_before(int i, P pred) {
  int32_t v = 0;
  for (int j = i - 1; j >= 0; j--) v += pred(j) ? 1 : 0;
  return v;
}

/* Distance from i to the nearest item after it (up to n) for which pred
 * holds; none when there is no such item. */
template <typename P>
int32_t fx_dist_after(int i, int n, P pred, int32_t none) {
  for (int j = i + 1; j < n; j++)
    if (pred(j)) return j - i;
  return none;
}

/* Distance from i to the nearest item before it for which pred holds;
 * none when there is no such item. */
template <typename P>
int32_t fx_dist_before(int i, P pred, int32_t none) {
  for (int j = i - 1; j >= 0; j--)
    if (pred(j)) return i - j;
  return none;
}

#endif
