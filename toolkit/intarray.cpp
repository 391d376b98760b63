// Growable int32 array over KLUX_array (growth step 8, keep 64) and its
// serial form: int32 n, then the n elements.
#include "toolkit/intarray.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "toolkit/misc.h"

namespace {
constexpr int kBlock = 8;
constexpr int kKeep = 64;
// Largest n whose serial form and read result (1 + 4n) fit an int.
constexpr int32_t kMaxSerial = (INT_MAX - 4) / 4;
// Elements read per step from a stream whose remaining size is unknown, so
// that a corrupt count never allocates beyond the data actually present.
constexpr int kReadChunk = 65536;

// The cast turns a negative index into a huge unsigned one (-1 becomes 4294967295), so one
// comparison against size rejects both ends of the range.
inline bool in_range(const KLUX_intarray *a, int i) {
    return a != nullptr && static_cast<uint32_t>(i) < a->size;
}

// Bytes from the current position to the end of file, or -1 when the
// stream cannot tell (a pipe).
long remaining_bytes(FILE *file) {
    long here = std::ftell(file);
    if (here < 0) return -1;
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(file);
    // Goes back to the first element, because the caller carries on reading from there.
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return -1;
    return end - here;
}
}  // namespace

extern "C" {

KLUX_intarray *KLUX_intarray_new(void) { return KLUX_array_new(kBlock, kKeep, sizeof(int32_t), 0); }

// n is room reserved up front, not a length: KLUX_array_extend leaves size alone, so elements
// still have to be added.
KLUX_intarray *KLUX_intarray_newcustom(int n, int blocksz, int keep) {
    KLUX_intarray *a = KLUX_array_new(blocksz, keep, sizeof(int32_t), 0);
    if (a != nullptr && !KLUX_array_extend(a, n)) {
        KLUX_array_delete(a);
        return nullptr;
    }
    return a;
}

int KLUX_intarray_sz(const KLUX_intarray *a) { return a ? static_cast<int>(a->size) : 0; }

int KLUX_intarray_add(KLUX_intarray *a, int32_t v) { return KLUX_array_append(a, &v, 1); }

// An index out of range and a stored 0 give the same result; compare with KLUX_intarray_sz where
// the difference matters.
int32_t KLUX_intarray_idx(const KLUX_intarray *a, int i) {
    if (!in_range(a, i)) return 0;
    int32_t v;
    // data is addressed in bytes, so the index is scaled by hand and the value copied out rather
    // than read through a cast pointer.
    std::memcpy(&v, a->data + static_cast<size_t>(i) * sizeof v, sizeof v);
    return v;
}

int KLUX_intarray_replace(KLUX_intarray *a, int i, int32_t v) {
    if (!in_range(a, i)) return 0;
    std::memcpy(a->data + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
    return 1;
}

// The result is 1 whatever the range was and does not tell whether elements were removed.
int KLUX_intarray_delete_range(KLUX_intarray *a, int pos, int n) {
    KLUX_array_delete_range(a, pos, n);
    return 1;
}

int KLUX_intarray_remove_item(KLUX_intarray *a, int i) {
    if (in_range(a, i)) KLUX_array_delete_range(a, i, 1);
    return 0;
}

int KLUX_intarray_insert_item(KLUX_intarray *a, int32_t v, int pos) {
    return KLUX_array_insert_range(a, &v, 1, pos);
}

int KLUX_intarray_insert_range(KLUX_intarray *a, const int32_t *values, int n, int pos) {
    return KLUX_array_insert_range(a, values, n, pos);
}

int KLUX_intarray_fill(KLUX_intarray *a, int32_t v, int n) { return KLUX_array_fill(a, &v, n); }

void KLUX_intarray_clear(KLUX_intarray *a) { KLUX_array_clear(a); }

void KLUX_intarray_delete(KLUX_intarray *a) { KLUX_array_delete(a); }

// NULL counts as an empty array and needs 4 bytes for its count; three elements need 16. A result
// of 0 means the array is too large to serialise.
int KLUX_intarray_write_sz(const KLUX_intarray *a) {
    uint32_t n = a ? a->size : 0;
    if (n > static_cast<uint32_t>(kMaxSerial)) return 0;
    return 4 + 4 * static_cast<int>(n);
}

unsigned char *KLUX_intarray_write(const KLUX_intarray *a, void *out, int swap) {
    if (out == nullptr) return nullptr;
    uint32_t size = a ? a->size : 0;
    if (size > static_cast<uint32_t>(kMaxSerial)) return nullptr;
    int32_t n = static_cast<int32_t>(size);
    unsigned char *p = KLUX_int_write(&n, out, 1, swap);
    // For an empty or NULL array n is 0, and KLUX_int_write then returns p before it looks at the
    // source pointer.
    return KLUX_int_write(a ? a->data : nullptr, p, n, swap);
}

int KLUX_intarray_read(FILE *file, KLUX_intarray **a, int swap) {
    if (a == nullptr) return 0;
    *a = nullptr;
    if (file == nullptr) return 0;
    int32_t n = 0;
    if (KLUX_int_read(file, &n, 1, swap) != 1) return 0;
    if (n < 0 || n > kMaxSerial) return 0;
    long rem = remaining_bytes(file);
    // Tested before any allocation: a count of 1000 with only 400 bytes left is refused here.
    if (rem >= 0 && static_cast<int64_t>(n) * 4 > rem) return 0;  // truncated
    // A known size allows one step for everything. On a pipe, 150000 elements arrive as 65536,
    // 65536 and 18928.
    int chunk = rem >= 0 ? n : kReadChunk;
    KLUX_intarray *arr = KLUX_intarray_new();
    if (arr == nullptr) return 0;
    int left = n;
    while (left > 0) {
        int step = left < chunk ? left : chunk;
        if (!KLUX_array_extend(arr, step)) break;
        if (KLUX_int_read(file, arr->data + static_cast<size_t>(arr->size) * 4, step, swap) != step) break;
        // size advances only after a complete step, so the next step lands directly behind the
        // elements already read.
        arr->size += static_cast<uint32_t>(step);
        left -= step;
    }
    // Elements are left only if the loop broke off; the partial array is dropped and *a keeps the
    // NULL set on entry.
    if (left > 0) {
        KLUX_intarray_delete(arr);
        return 0;
    }
    *a = arr;
    return 1 + 4 * n;
}

}  // extern "C"
