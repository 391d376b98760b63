// Random sequences of growable-array operations checked against a
// std::vector model, including sources taken from the array's own buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/array.h"

namespace {

// Hands out the fuzz input byte by byte. When it runs dry it yields zeros, so an operation begun
// on the last bytes still completes with defined arguments.
struct Input {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    int small() { return static_cast<int>(byte() % 24) - 3; }  // -3 .. 20
};

void check(const KLUX_array *a, const std::vector<int32_t> &m) {
    // Size and contents must match the model exactly; the 4 is the element size given to
    // KLUX_array_new.
    if (a->size != m.size() || a->size > a->capacity) abort();
    if (!m.empty() && std::memcmp(a->data, m.data(), m.size() * 4) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    int blocksz = in.byte() % 10;
    int keep = in.byte() % 80;
    KLUX_array *a = KLUX_array_new(blocksz, keep, 4, 0);
    std::vector<int32_t> m;
    // Fresh elements are numbered upwards, so a misplaced or stale element shows up in the
    // comparison.
    int32_t next = 1;
    while (in.n > 0) {
        uint8_t op = in.byte() % 8;
        int n = in.small(), pos = in.small();
        // For n of zero or less the source is empty, and the cases below must not read src[0].
        std::vector<int32_t> src(n > 0 ? static_cast<size_t>(n) : 0);
        for (int32_t &v : src) v = next++;
        // Half of the time the source lies inside the array itself.
        bool self = (in.byte() & 1) && n > 0 && static_cast<size_t>(n) <= m.size();
        // The offset keeps the whole range inside the array: 10 elements and n = 4 allow offsets 0
        // to 6.
        size_t off = self ? static_cast<size_t>(in.byte()) % (m.size() - static_cast<size_t>(n) + 1) : 0;
        // The values are copied from the model before the call, because the operation may move or
        // overwrite the very elements that sp points at.
        if (self) src.assign(m.begin() + static_cast<long>(off), m.begin() + static_cast<long>(off + n));
        const int32_t *sp = self ? reinterpret_cast<int32_t *>(a->data) + off : src.data();
        switch (op) {
            case 0: {
                int rc = KLUX_array_append(a, sp, n);
                // A negative length must be refused, while a length of zero counts as success.
                if (rc != (n >= 0)) abort();
                if (n > 0) m.insert(m.end(), src.begin(), src.end());
                break;
            }
            case 1: {
                int rc = KLUX_array_insert_range(a, sp, n, pos);
                if (rc != (n >= 0)) abort();
                // Positions outside the array are clamped: -3 inserts at the front, 20 in an array
                // of 5 appends.
                size_t at = pos < 0 ? 0 : (static_cast<size_t>(pos) > m.size() ? m.size() : static_cast<size_t>(pos));
                if (n > 0) m.insert(m.begin() + static_cast<long>(at), src.begin(), src.end());
                break;
            }
            case 2: {
                KLUX_array_delete_range(a, pos, n);
                size_t at = pos < 0 ? 0 : static_cast<size_t>(pos);
                if (n > 0 && at < m.size()) {
                    // The deletion is cut off at the end: 5 elements, position 3 and n = 10 remove
                    // 2. A negative position starts at 0 without shortening n.
                    size_t k = std::min(static_cast<size_t>(n), m.size() - at);
                    m.erase(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at + k));
                }
                break;
            }
            case 3: {
                // Fill appends n copies of one element. For n = 0 the source is empty, so &next
                // stands in as a valid pointer.
                if (n >= 0 && KLUX_array_fill(a, n > 0 ? sp : &next, n) != 1) abort();
                if (n > 0) m.insert(m.end(), static_cast<size_t>(n), src[0]);
                break;
            }
            case 4: {
                if (n >= 0) {
                    // With a source inside the array, the result must be just that slice, as it
                    // was before the call.
                    if (KLUX_array_replace(a, sp, n) != 1) abort();
                    m.assign(src.begin(), src.end());
                }
                break;
            }
            case 5:
                KLUX_array_clear(a);
                m.clear();
                break;
            case 6: {
                uint32_t cap = a->capacity;
                // Extending only reserves room: it must succeed even for a negative n, never
                // shrink the capacity, and leave the elements alone, which the check after the
                // switch confirms.
                if (KLUX_array_extend(a, n) != 1) abort();
                if (n > 0 && a->capacity < a->size + static_cast<uint32_t>(n)) abort();
                if (a->capacity < cap) abort();
                break;
            }
            default: {
                int32_t *p = static_cast<int32_t *>(KLUX_array_idx(a, pos));
                // A pointer is due exactly for positions inside the array; negative ones and those
                // at or past the end must give null.
                if ((p != nullptr) != (pos >= 0 && static_cast<size_t>(pos) < m.size())) abort();
                if (p && *p != m[static_cast<size_t>(pos)]) abort();
            }
        }
        // Comparing after each operation stops the run at the first one that diverges.
        check(a, m);
    }
    KLUX_array_delete(a);
    return 0;
}
