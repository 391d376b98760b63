// Growable array of complex doubles (re, im) over KLUX_array: growth step
// 8, keep 64 elements.
#include "toolkit/complexdoublearray.h"

#include <cstring>

namespace {
// Gives the untyped KLUX_array an interface of (re, im) pairs. The constructor fixes the element
// size, and reads and replacements compute byte offsets from that same struct size, so the other
// functions must be given an array made with it. Bounds for those two are checked here, while
// growth, insertion and removal are forwarded to KLUX_array.
constexpr int kBlock = 8;
constexpr int kKeep = 64;

// The unsigned cast folds both bounds into one test: -1 becomes 4294967295, which is not below the
// size.
inline bool in_range(const KLUX_complexdoublearray *a, int i) {
    return a != nullptr && static_cast<uint32_t>(i) < a->size;
}
}  // namespace

extern "C" {

KLUX_complexdoublearray *KLUX_complexdoublearray_new(void) {
    return KLUX_array_new(kBlock, kKeep, sizeof(KLUX_complexdouble), 0);
}

int KLUX_complexdoublearray_sz(const KLUX_complexdoublearray *a) { return a ? static_cast<int>(a->size) : 0; }

int KLUX_complexdoublearray_add(KLUX_complexdoublearray *a, double re, double im) {
    KLUX_complexdouble v = {re, im};
    return KLUX_array_append(a, &v, 1);
}

KLUX_complexdouble KLUX_complexdoublearray_idx(const KLUX_complexdoublearray *a, int i) {
    KLUX_complexdouble v = {0.0, 0.0};
    // Offsets are in bytes: with 16-byte pairs, index 3 starts at byte 48. A failed check leaves v
    // at (0, 0).
    if (in_range(a, i)) std::memcpy(&v, a->data + static_cast<size_t>(i) * sizeof v, sizeof v);
    return v;
}

int KLUX_complexdoublearray_replace(KLUX_complexdoublearray *a, int i, double re, double im) {
    if (!in_range(a, i)) return 0;
    KLUX_complexdouble v = {re, im};
    std::memcpy(a->data + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
    return 1;
}

int KLUX_complexdoublearray_extend(KLUX_complexdoublearray *a, int n) { return KLUX_array_extend(a, n); }

int KLUX_complexdoublearray_extendsz(KLUX_complexdoublearray *a, int n) { return KLUX_array_extendsz(a, n); }

KLUX_complexdouble *KLUX_complexdoublearray_idxptr(KLUX_complexdoublearray *a, int i) {
    if (a == nullptr) return nullptr;
    if (i == 0) return reinterpret_cast<KLUX_complexdouble *>(a->data);
    // An index one past the end is moved to the last element: with size 5, index 5 becomes 4.
    if (a->size > 0 && static_cast<uint32_t>(i) == a->size) i = static_cast<int>(a->size) - 1;
    return static_cast<KLUX_complexdouble *>(KLUX_array_idx(a, i));
}

int KLUX_complexdoublearray_delete_range(KLUX_complexdoublearray *a, int pos, int n) {
    // The result is 1 whatever the range, so it does not tell whether elements were removed.
    KLUX_array_delete_range(a, pos, n);
    return 1;
}

int KLUX_complexdoublearray_insert_item(KLUX_complexdoublearray *a, double re, double im, int pos) {
    KLUX_complexdouble v = {re, im};
    return KLUX_array_insert_range(a, &v, 1, pos);
}

void KLUX_complexdoublearray_clear(KLUX_complexdoublearray *a) { KLUX_array_clear(a); }

void KLUX_complexdoublearray_delete(KLUX_complexdoublearray *a) { KLUX_array_delete(a); }

}  // extern "C"
