/* The feature manager's part of a voice image:
 *   int32 n; n pairs {int32 precision, int32 dictionary kind};
 *   n NUL-terminated catalogue labels; zero bytes to a multiple of 4.
 * Integers are in the machine's byte order. */
#include <string.h>

#include "src/utt/error.h"
#include "src/features/features.h"

namespace {

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8.
int32_t round4(int64_t v) { return (int32_t)((v + 3) & ~(int64_t)3); }

// Counts each label with its NUL; a null manager gives 0 because the loop condition tests fm.
int32_t label_bytes(const KLMR_featmgr *fm) {
  int64_t total = 0;
  for (int k = 0; fm && k < fm->no_feats; k++) {
    int a = fm->items[k].aidx;
    if (a >= 0 && a < KLMR_FX_NUM) total += (int64_t)strlen(KLMR_FX_LBL[a]) + 1;
  }
  return (int32_t)total;
}

// Copies the bytes because the image pointer need not be aligned for int32.
int32_t read_int(const unsigned char *p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

void refuse(KLMR_voice *voice, const char *msg) {
  if (!voice) return;
  voice->error_flag = 1;
  KLMR_error_log(voice->error, msg);
}

}  // namespace

extern "C" {

int KLMR_featmgr_desc_sz(const KLMR_featmgr *fm) {
  (void)fm;
  return 2;
}

int32_t *KLMR_featmgr_fill_desc(const KLMR_featmgr *fm, int32_t *out) {
  if (!out) return nullptr;
  int n = fm ? fm->no_feats : 0;
  // Counts the int32 values before the labels. Two features with labels of 5 and 3 letters give 5
  // here and 12 in out[2] (10 label bytes rounded up), and 4 * 5 + 12 = 32 equals
  // KLMR_featmgr_data_sz.
  out[0] = 2 * n + 1;
  out[1] = 1;
  out[2] = n > 0 ? round4(label_bytes(fm)) : 0;
  out[3] = 0;
  return out + 4;
}

int KLMR_featmgr_data_sz(const KLMR_featmgr *fm) {
  int n = fm ? fm->no_feats : 0;
  return round4(4 + 8 * (int64_t)n + label_bytes(fm));
}

// The buffer must hold KLMR_featmgr_data_sz(fm) bytes. The returned end is where the next section
// can be written.
unsigned char *KLMR_featmgr_fill_data(const KLMR_featmgr *fm, void *out) {
  if (!out) return nullptr;
  unsigned char *p = static_cast<unsigned char *>(out);
  unsigned char *start = p;
  int32_t n = fm ? fm->no_feats : 0;
  memcpy(p, &n, 4);
  p += 4;
  for (int k = 0; k < n; k++) {
    int32_t pair[2] = {fm->items[k].precision, fm->items[k].dict_kind};
    memcpy(p, pair, 8);
    p += 8;
  }
  for (int k = 0; k < n; k++) {
    int a = fm->items[k].aidx;
    const char *label = (a >= 0 && a < KLMR_FX_NUM) ? KLMR_FX_LBL[a] : "";
    size_t len = strlen(label) + 1;
    memcpy(p, label, len);
    p += len;
  }
  unsigned char *end = start + KLMR_featmgr_data_sz(fm);
  while (p < end) *p++ = 0;
  return end;
}

int32_t KLMR_featmgr_image_sz(const void *image, int32_t size) {
  if (!image || size < 4) return -1;
  const unsigned char *p = static_cast<const unsigned char *>(image);
  int32_t n = read_int(p);
  // Computed in 64 bits so a huge n cannot overflow, and tested first so that the label scan
  // starts within size.
  if (n < 0 || (int64_t)n * 8 > (int64_t)size - 4) return -1;
  int64_t at = 4 + 8 * (int64_t)n;
  for (int32_t k = 0; k < n; k++) {
    // The search covers only the bytes left; when none are left it finds nothing and the section
    // is rejected.
    const void *nul = memchr(p + at, 0, (size_t)(size - at));
    if (!nul) return -1;
    at = static_cast<const unsigned char *>(nul) - p + 1;
  }
  // The padding has to fit too: labels ending at byte 15 need a size of at least 16.
  int64_t total = (at + 3) & ~(int64_t)3;
  return total <= size ? (int32_t)total : -1;
}

KLMR_featmgr *KLMR_featmgr_new_const_sz(KLMR_voice *voice, const void *image, int32_t size) {
  // Measuring the section first proves that all n pairs and label terminators are inside size,
  // which the unchecked reads below depend on.
  int32_t section = KLMR_featmgr_image_sz(image, size);
  if (section < 0) {
    refuse(voice, "Feat: Broken feature section\n");
    return nullptr;
  }
  const unsigned char *p = static_cast<const unsigned char *>(image);
  int32_t n = read_int(p);
  // Capacity is exactly n, so the stored features just fit.
  KLMR_featmgr *fm = KLMR_featmgr_new(n);
  if (!fm) {
    refuse(voice, "Feat: Broken feature section\n");
    return nullptr;
  }
  const char *label = reinterpret_cast<const char *>(p + 4 + 8 * (int64_t)n);
  for (int32_t k = 0; k < n; k++) {
    int32_t precision = read_int(p + 4 + 8 * (int64_t)k);
    int32_t kind = read_int(p + 8 + 8 * (int64_t)k);
    int len = (int)strlen(label); /* its NUL lies inside the section */
    /* A refused label fails the whole section: a manager with fewer
     * features would give every token row a different meaning. */
    if (!_featmgr_set_feat(voice, fm, label, len, kind, precision) || fm->no_feats != k + 1) {
      // Also reached when a label repeats: the second declaration succeeds but no_feats does not
      // grow to k + 1.
      KLMR_featmgr_delete(fm);
      // Ends the line that the refusal message left open in the error buffer.
      refuse(voice, "\n");
      return nullptr;
    }
    label += len + 1;
  }
  // The manager is not attached to the voice here; the caller takes it over.
  return fm;
}

KLMR_featmgr *KLMR_featmgr_new_const(KLMR_voice *voice, const void *image) {
  return KLMR_featmgr_new_const_sz(voice, image, INT32_MAX);
}

}  // extern "C"
