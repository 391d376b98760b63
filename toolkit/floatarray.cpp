// Growable float array over KLUX_array: growth step 8, keep 64 elements.
#include "toolkit/floatarray.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Keeps floats in a KLUX_array whose element size is set at creation; growth, insertion, deletion
// and release go straight to the array functions. Single reads and replacements check the index
// here and copy bytes to or from the raw buffer. The file dump and the mean take their length from
// KLUX_floatarray_sz, so a null list counts as empty there.
constexpr int kBlock = 8;
constexpr int kKeep = 64;

// The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
// rejects both ends.
inline bool in_range(const KLUX_floatarray *a, int i) {
    return a != nullptr && static_cast<uint32_t>(i) < a->size;
}
}  // namespace

extern "C" {

KLUX_floatarray *KLUX_floatarray_new(void) { return KLUX_array_new(kBlock, kKeep, sizeof(float), 0); }

int KLUX_floatarray_sz(const KLUX_floatarray *a) { return a ? static_cast<int>(a->size) : 0; }

int KLUX_floatarray_add(KLUX_floatarray *a, float v) { return KLUX_array_append(a, &v, 1); }

float KLUX_floatarray_idx(const KLUX_floatarray *a, int i) {
    if (!in_range(a, i)) return 0.0f;
    float v;
    std::memcpy(&v, a->data + static_cast<size_t>(i) * sizeof v, sizeof v);
    return v;
}

int KLUX_floatarray_replace(KLUX_floatarray *a, int i, float v) {
    if (!in_range(a, i)) return 0;
    std::memcpy(a->data + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
    return 1;
}

int KLUX_floatarray_extend(KLUX_floatarray *a, int n) { return KLUX_array_extend(a, n); }

int KLUX_floatarray_extendsz(KLUX_floatarray *a, int n) { return KLUX_array_extendsz(a, n); }

float *KLUX_floatarray_idxptr(KLUX_floatarray *a, int i) {
    if (a == nullptr) return nullptr;
    if (i == 0) return reinterpret_cast<float *>(a->data);
    // With size 3, index 3 becomes 2, while 4 goes on unchanged to KLUX_array_idx.
    if (a->size > 0 && static_cast<uint32_t>(i) == a->size) i = static_cast<int>(a->size) - 1;
    return static_cast<float *>(KLUX_array_idx(a, i));
}

int KLUX_floatarray_delete_range(KLUX_floatarray *a, int pos, int n) {
    KLUX_array_delete_range(a, pos, n);
    return 1;
}

int KLUX_floatarray_insert_item(KLUX_floatarray *a, float v, int pos) {
    return KLUX_array_insert_range(a, &v, 1, pos);
}

void KLUX_floatarray_clear(KLUX_floatarray *a) { KLUX_array_clear(a); }

void KLUX_floatarray_delete(KLUX_floatarray *a) { KLUX_array_delete(a); }

int32_t KLUX_floatarray_write(const KLUX_floatarray *a, const char *path) {
    if (path == nullptr) return EOF;
    FILE *f = std::fopen(path, "wb");
    if (f == nullptr) return EOF;
    int n = KLUX_floatarray_sz(a);
    // An empty or null list skips the write, yet the file has already been created or cut to zero
    // length.
    if (n > 0) std::fwrite(a->data, sizeof(float), static_cast<size_t>(n), f);
    return std::fclose(f);
}

float KLUX_floatarray_mean_fabs(const KLUX_floatarray *a) {
    int n = KLUX_floatarray_sz(a);
    if (n <= 0) return 0.0f;
    const float *v = reinterpret_cast<const float *>(a->data);
    // Summing in double keeps small values from being lost against a large running total.
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += std::fabs(v[i]);
    return static_cast<float>(s / n);
}

}  // extern "C"
