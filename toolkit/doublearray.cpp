// Growable double array over KLUX_array: growth step 8, keep 64 elements.
#include "toolkit/doublearray.h"

#include <cstring>

namespace {
// Stores doubles in a KLUX_array whose element size is set once, at creation. Single reads and
// replacements check the index and copy bytes here, and the remaining changes are passed to
// KLUX_array. A read outside the array gives 0.0, the same as a stored zero, so compare the index
// with the size where the difference matters.
constexpr int kBlock = 8;
constexpr int kKeep = 64;

// A null array or a negative index fails here, the latter because the cast makes it a huge
// unsigned number.
inline bool in_range(const KLUX_doublearray *a, int i) {
    return a != nullptr && static_cast<uint32_t>(i) < a->size;
}
}  // namespace

extern "C" {

KLUX_doublearray *KLUX_doublearray_new(void) { return KLUX_array_new(kBlock, kKeep, sizeof(double), 0); }

int KLUX_doublearray_sz(const KLUX_doublearray *a) { return a ? static_cast<int>(a->size) : 0; }

int KLUX_doublearray_add(KLUX_doublearray *a, double v) { return KLUX_array_append(a, &v, 1); }

double KLUX_doublearray_idx(const KLUX_doublearray *a, int i) {
    if (!in_range(a, i)) return 0.0;
    double v;
    std::memcpy(&v, a->data + static_cast<size_t>(i) * sizeof v, sizeof v);
    return v;
}

int KLUX_doublearray_replace(KLUX_doublearray *a, int i, double v) {
    if (!in_range(a, i)) return 0;
    std::memcpy(a->data + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
    return 1;
}

int KLUX_doublearray_extend(KLUX_doublearray *a, int n) { return KLUX_array_extend(a, n); }

int KLUX_doublearray_extendsz(KLUX_doublearray *a, int n) { return KLUX_array_extendsz(a, n); }

double *KLUX_doublearray_idxptr(KLUX_doublearray *a, int i) {
    if (a == nullptr) return nullptr;
    // Index 0 skips the size check, so a non-null result does not prove that an element exists.
    if (i == 0) return reinterpret_cast<double *>(a->data);
    // Index equal to size yields the last element: size 3 turns index 3 into 2.
    if (a->size > 0 && static_cast<uint32_t>(i) == a->size) i = static_cast<int>(a->size) - 1;
    return static_cast<double *>(KLUX_array_idx(a, i));
}

int KLUX_doublearray_delete_range(KLUX_doublearray *a, int pos, int n) {
    KLUX_array_delete_range(a, pos, n);
    return 1;
}

int KLUX_doublearray_insert_item(KLUX_doublearray *a, double v, int pos) {
    return KLUX_array_insert_range(a, &v, 1, pos);
}

void KLUX_doublearray_clear(KLUX_doublearray *a) { KLUX_array_clear(a); }

void KLUX_doublearray_delete(KLUX_doublearray *a) { KLUX_array_delete(a); }

}  // extern "C"
