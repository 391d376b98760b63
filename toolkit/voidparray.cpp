// Growable array of untyped pointers over KLUX_array: growth step 8, keep
// 64 elements. The array never frees what its elements point to.
#include "toolkit/voidparray.h"

#include <cstring>

namespace {
// A thin C interface that stores each pointer as one pointer-sized element of a KLUX_array and
// leaves growth, shifting and memory to that array. Reads and replacements check the index here
// and copy the pointer's bytes in or out; the other edits go straight to the array calls. A null
// result from a lookup means either a bad index or a stored null pointer.
constexpr int kBlock = 8;
constexpr int kKeep = 64;

// A negative index turns into a huge unsigned number, so one comparison rejects both ends: -1
// becomes 4294967295.
inline bool in_range(const KLUX_voidparray *a, int i) {
    return a != nullptr && static_cast<uint32_t>(i) < a->size;
}

inline void *get(const KLUX_voidparray *a, uint32_t i) {
    void *p;
    std::memcpy(&p, a->data + static_cast<size_t>(i) * sizeof p, sizeof p);
    return p;
}
}  // namespace

extern "C" {

KLUX_voidparray *KLUX_voidparray_new(void) { return KLUX_array_new(kBlock, kKeep, sizeof(void *), 0); }

KLUX_voidparray *KLUX_voidparray_newcustom(int n, int blocksz, int keep) {
    KLUX_voidparray *a = KLUX_array_new(blocksz, keep, sizeof(void *), 0);
    // A failed extension releases the new array, so the caller gets either a complete array or
    // nullptr and has nothing to free.
    if (a != nullptr && !KLUX_array_extend(a, n)) {
        KLUX_array_delete(a);
        return nullptr;
    }
    return a;
}

int KLUX_voidparray_sz(const KLUX_voidparray *a) { return a ? static_cast<int>(a->size) : 0; }

int KLUX_voidparray_add(KLUX_voidparray *a, void *p) { return KLUX_array_append(a, &p, 1); }

void *KLUX_voidparray_idx(const KLUX_voidparray *a, int i) {
    return in_range(a, i) ? get(a, static_cast<uint32_t>(i)) : nullptr;
}

int KLUX_voidparray_replace(KLUX_voidparray *a, void *p, int i) {
    if (!in_range(a, i)) return 0;
    std::memcpy(a->data + static_cast<size_t>(i) * sizeof p, &p, sizeof p);
    return 1;
}

int KLUX_voidparray_extend(KLUX_voidparray *a, int n) { return KLUX_array_extend(a, n); }

int KLUX_voidparray_delete_range(KLUX_voidparray *a, int pos, int n) {
    KLUX_array_delete_range(a, pos, n);
    return 1;
}

void *KLUX_voidparray_remove_item(KLUX_voidparray *a, int i) {
    if (!in_range(a, i)) return nullptr;
    // The pointer must be read first, because its slot is gone after the deletion.
    void *p = get(a, static_cast<uint32_t>(i));
    if (p == nullptr) return nullptr;
    KLUX_array_delete_range(a, i, 1);
    return p;
}

int KLUX_voidparray_insert_item(KLUX_voidparray *a, void *p, int pos) {
    return KLUX_array_insert_range(a, &p, 1, pos);
}

void *KLUX_voidparray_end(const KLUX_voidparray *a) {
    if (a == nullptr || a->size == 0) return nullptr;
    return get(a, a->size - 1);
}

void KLUX_voidparray_clear(KLUX_voidparray *a) { KLUX_array_clear(a); }

void KLUX_voidparray_delete(KLUX_voidparray *a) { KLUX_array_delete(a); }

}  // extern "C"
