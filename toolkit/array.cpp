// Growable array of fixed-size elements and the compact array form.
//
// Capacity grows linearly: by the array's block size, or by exactly the
// shortfall when that is larger. The buffer is resized in place where the
// heap allows it (realloc), and every byte past the old capacity is zeroed,
// so the result is the same as copying the whole old capacity into a fresh
// zero-filled buffer. Sizes are kept below 2^31 elements so that the int
// counts and indices of the interface always describe them exactly.
#include "toolkit/array.h"

#include <cstdint>
#include <cstring>

#include "toolkit/oswrappers.h"

namespace {

constexpr uint64_t kMaxElems = INT32_MAX;

inline size_t elem_bytes(const KLUX_array *a, uint64_t n) {
    return static_cast<size_t>(n * a->elemsz);
}

inline uint8_t *elem_at(const KLUX_array *a, uint64_t i) {
    return a->data + elem_bytes(a, i);
}

// When p points into the array's buffer (anywhere within its capacity),
// stores its byte offset so that it can be found again after the buffer has
// moved.
bool points_inside(const KLUX_array *a, const void *p, size_t *offset) {
    if (a->data == nullptr || p == nullptr) return false;
    uintptr_t base = reinterpret_cast<uintptr_t>(a->data);
    uintptr_t q = reinterpret_cast<uintptr_t>(p);
    size_t total = elem_bytes(a, a->capacity);
    if (q < base || q - base >= total) return false;
    *offset = static_cast<size_t>(q - base);
    return true;
}

// Frees the heap pointer held in the first bytes of element i and clears
// it, so that a buffer kept for reuse never holds a freed pointer.
void free_owned(KLUX_array *a, uint32_t i) {
    uint8_t *e = elem_at(a, i);
    void *p = nullptr;
    std::memcpy(&p, e, sizeof p);
    if (p != nullptr) {
        KLUX_free(p);
        p = nullptr;
        std::memcpy(e, &p, sizeof p);
    }
}

int width_code(uint64_t v) { return v < 256 ? 0 : (v < 65536 ? 1 : 2); }
int width_of_code(int code) { return code == 0 ? 1 : (code == 1 ? 2 : 4); }

void write_field(uint8_t *p, uint32_t v, int width) {
    if (width == 1) {
        uint8_t b = static_cast<uint8_t>(v);
        std::memcpy(p, &b, 1);
    } else if (width == 2) {
        uint16_t h = static_cast<uint16_t>(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

uint32_t read_field(const uint8_t *p, int width) {
    if (width == 1) return *p;
    if (width == 2) {
        uint16_t h;
        std::memcpy(&h, p, 2);
        return h;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Makes room for n (> 0) more elements to be copied from src (not NULL),
// which may lie inside the array's own buffer and then moves with it.
// Returns where src's elements stand after the growth, NULL when the array
// cannot grow; *inside (when given) tells whether they lie in the buffer.
const uint8_t *grow_for_copy(KLUX_array *a, const void *src, int n, bool *inside) {
    size_t off = 0;
    bool in = points_inside(a, src, &off);
    if (inside != nullptr) *inside = in;
    if (!KLUX_array_extend(a, n)) return nullptr;
    return in ? a->data + off : static_cast<const uint8_t *>(src);
}

struct CarrayLayout {
    uint32_t elemsz;
    uint32_t count;
    int offset;
};

bool carray_layout(const KLUX_carray *c, CarrayLayout *l) {
    if (c == nullptr || c->block == nullptr) return false;
    int ws = width_of_code((c->header >> 6) & 3);
    int wc = width_of_code((c->header >> 4) & 3);
    l->elemsz = read_field(c->block, ws);
    l->count = read_field(c->block + ws, wc);
    l->offset = ws + wc;
    return true;
}

}  // namespace

extern "C" {

KLUX_array *KLUX_array_new(int blocksz, int keep, size_t elemsz, int owns) {
    if (elemsz == 0) return nullptr;
    // An owning array reads a pointer from every element.
    if (owns && elemsz < sizeof(void *)) return nullptr;
    KLUX_array *a = static_cast<KLUX_array *>(KLUX_malloc(sizeof(KLUX_array)));
    if (a == nullptr) return nullptr;
    a->blocksz = blocksz;
    a->keep = keep;
    a->capacity = 0;
    a->size = 0;
    a->elemsz = elemsz;
    a->owns = owns ? 1 : 0;
    a->data = nullptr;
    return a;
}

int KLUX_array_extend(KLUX_array *a, int n) {
    if (a == nullptr) return 0;
    if (n <= 0) return 1;
    uint64_t need = static_cast<uint64_t>(a->size) + static_cast<uint64_t>(n);
    if (a->capacity >= need) return 1;
    uint64_t grow = need - a->capacity;
    if (a->blocksz > 0 && static_cast<uint64_t>(a->blocksz) > grow) grow = static_cast<uint64_t>(a->blocksz);
    uint64_t newcap = a->capacity + grow;
    if (newcap > kMaxElems) return 0;
    if (a->elemsz > SIZE_MAX / newcap) return 0;
    void *q = klux_realloc_zeroed(a->data, elem_bytes(a, a->capacity), elem_bytes(a, newcap));
    if (q == nullptr) return 0;
    a->data = static_cast<uint8_t *>(q);
    a->capacity = static_cast<uint32_t>(newcap);
    return 1;
}

int KLUX_array_extendsz(KLUX_array *a, int n) {
    if (a == nullptr) return 0;
    if (n <= 0) return 1;
    if (static_cast<uint64_t>(a->size) + static_cast<uint64_t>(n) > a->capacity) return 0;
    a->size += static_cast<uint32_t>(n);
    return 1;
}

void *KLUX_array_idx(const KLUX_array *a, int i) {
    if (a == nullptr || static_cast<uint32_t>(i) >= a->size) return nullptr;
    return elem_at(a, static_cast<uint32_t>(i));
}

int KLUX_array_append(KLUX_array *a, const void *src, int n) {
    if (a == nullptr || n < 0) return 0;
    if (n == 0) return 1;
    if (src == nullptr) return 0;
    const uint8_t *from = grow_for_copy(a, src, n, nullptr);
    if (from == nullptr) return 0;
    std::memmove(elem_at(a, a->size), from, elem_bytes(a, static_cast<uint64_t>(n)));
    a->size += static_cast<uint32_t>(n);
    return 1;
}

int KLUX_array_fill(KLUX_array *a, const void *src, int n) {
    if (a == nullptr || n < 0) return 0;
    if (n == 0) return 1;
    if (src == nullptr) return 0;
    bool inside = false;
    const uint8_t *from = grow_for_copy(a, src, n, &inside);
    if (from == nullptr) return 0;
    size_t es = elem_bytes(a, 1);
    uint8_t *to = elem_at(a, a->size);
    // The element may live in the slack at the end of the buffer, where the
    // copies go; take it out first.
    if (inside) {
        std::memmove(to, from, es);
        from = to;
        to += es;
        --n;
    }
    for (int k = 0; k < n; ++k, to += es) std::memcpy(to, from, es);
    a->size += static_cast<uint32_t>(inside ? n + 1 : n);
    return 1;
}

int KLUX_array_append_null(KLUX_array *a, const void *src, int n) {
    if (a == nullptr || n < 0 || a->size < 1) return 0;
    // The caller must have made room; refuse rather than write past the end.
    if (static_cast<uint64_t>(a->size) + static_cast<uint64_t>(n) > a->capacity) return 0;
    if (n > 0 && src == nullptr) return 0;
    uint8_t *at = elem_at(a, a->size - 1);
    if (n > 0) std::memmove(at, src, elem_bytes(a, static_cast<uint64_t>(n)));
    std::memset(at + elem_bytes(a, static_cast<uint64_t>(n)), 0, elem_bytes(a, 1));
    a->size += static_cast<uint32_t>(n);
    return 1;
}

int KLUX_array_insert_range(KLUX_array *a, const void *src, int n, int pos) {
    if (a == nullptr || n < 0) return 0;
    if (n == 0) return 1;
    uint32_t at = pos < 0 ? 0 : (static_cast<uint32_t>(pos) > a->size ? a->size : static_cast<uint32_t>(pos));
    // A source inside the buffer is both moved by the shift and possibly by
    // the reallocation: take a copy of it first.
    void *copy = nullptr;
    size_t off = 0;
    if (src != nullptr && points_inside(a, src, &off)) {
        if (a->elemsz > SIZE_MAX / static_cast<uint64_t>(n)) return 0;
        copy = KLUX_malloc(elem_bytes(a, static_cast<uint64_t>(n)));
        if (copy == nullptr) return 0;
        std::memcpy(copy, src, elem_bytes(a, static_cast<uint64_t>(n)));
        src = copy;
    }
    if (!KLUX_array_extend(a, n)) {
        KLUX_free(copy);
        return 0;
    }
    uint8_t *p = elem_at(a, at);
    size_t nb = elem_bytes(a, static_cast<uint64_t>(n));
    if (a->size > at) std::memmove(p + nb, p, elem_bytes(a, a->size - at));
    if (src != nullptr)
        std::memcpy(p, src, nb);
    else
        std::memset(p, 0, nb);
    a->size += static_cast<uint32_t>(n);
    KLUX_free(copy);
    return 1;
}

int KLUX_array_delete_range(KLUX_array *a, int pos, int n) {
    if (a == nullptr) return 0;
    if (n <= 0) return 1;
    uint32_t at = pos < 0 ? 0 : static_cast<uint32_t>(pos);
    if (at >= a->size) return 1;
    uint32_t m = static_cast<uint32_t>(n);
    if (m > a->size - at) m = a->size - at;
    if (at == 0 && m == a->size) {
        KLUX_array_clear(a);
        return 1;
    }
    if (a->owns)
        for (uint32_t i = at; i < at + m; ++i) free_owned(a, i);
    uint32_t tail = a->size - at - m;
    if (tail > 0) std::memmove(elem_at(a, at), elem_at(a, at + m), elem_bytes(a, tail));
    std::memset(elem_at(a, a->size - m), 0, elem_bytes(a, m));
    a->size -= m;
    return 1;
}

int KLUX_array_delete_upto(KLUX_array *a, int n) { return KLUX_array_delete_range(a, 0, n); }

int KLUX_array_replace(KLUX_array *a, const void *src, int len) {
    if (a == nullptr || len < 0) return 0;
    if (len > 0 && src == nullptr) return 0;
    if (len > 0) {
        const uint8_t *from = grow_for_copy(a, src, len, nullptr);
        if (from == nullptr) return 0;
        std::memmove(a->data, from, elem_bytes(a, static_cast<uint64_t>(len)));
    }
    uint32_t newsz = static_cast<uint32_t>(len);
    if (a->size > newsz) std::memset(elem_at(a, newsz), 0, elem_bytes(a, a->size - newsz));
    a->size = newsz;
    return 1;
}

void KLUX_array_clear(KLUX_array *a) {
    if (a == nullptr) return;
    if (a->owns)
        for (uint32_t i = 0; i < a->size; ++i) free_owned(a, i);
    if (static_cast<int64_t>(a->capacity) > static_cast<int64_t>(a->keep)) {
        KLUX_free(a->data);
        a->data = nullptr;
        a->capacity = 0;
    }
    a->size = 0;
}

void KLUX_array_delete(KLUX_array *a) {
    if (a == nullptr) return;
    KLUX_array_clear(a);
    KLUX_free(a->data);
    KLUX_free(a);
}

KLUX_carray *KLUX_carray_new(uint32_t elemsz, int owns, const void *src, int count) {
    if (count <= 0 || elemsz == 0 || src == nullptr) return nullptr;
    if (owns && elemsz < sizeof(void *)) return nullptr;
    int cs = width_code(elemsz);
    int cc = width_code(static_cast<uint64_t>(count));
    int ws = width_of_code(cs), wc = width_of_code(cc);
    uint64_t payload = static_cast<uint64_t>(elemsz) * static_cast<uint64_t>(count);
    if (payload > SIZE_MAX - 8) return nullptr;
    KLUX_carray *c = static_cast<KLUX_carray *>(KLUX_malloc(sizeof(KLUX_carray)));
    if (c == nullptr) return nullptr;
    c->block = static_cast<uint8_t *>(KLUX_malloc(static_cast<size_t>(payload) + ws + wc));
    if (c->block == nullptr) {
        KLUX_free(c);
        return nullptr;
    }
    c->header = static_cast<uint8_t>((cs << 6) | (cc << 4) | (owns ? 1 : 0));
    write_field(c->block, elemsz, ws);
    write_field(c->block + ws, static_cast<uint32_t>(count), wc);
    std::memcpy(c->block + ws + wc, src, static_cast<size_t>(payload));
    return c;
}

uint32_t KLUX_carray_szof(const KLUX_carray *c) {
    CarrayLayout l;
    return carray_layout(c, &l) ? l.elemsz : 0;
}

int KLUX_carray_sz(const KLUX_carray *c) {
    CarrayLayout l;
    return carray_layout(c, &l) ? static_cast<int>(l.count) : 0;
}

int KLUX_carray_info(const KLUX_carray *c, uint32_t *elemsz, int *count, int *offset) {
    CarrayLayout l;
    if (!carray_layout(c, &l)) return 0;
    if (elemsz) *elemsz = l.elemsz;
    if (count) *count = static_cast<int>(l.count);
    if (offset) *offset = l.offset;
    return static_cast<int>(l.count);
}

void *KLUX_carray_idx(const KLUX_carray *c, int i) {
    CarrayLayout l;
    if (!carray_layout(c, &l) || static_cast<uint32_t>(i) >= l.count) return nullptr;
    return c->block + l.offset + static_cast<size_t>(i) * l.elemsz;
}

void KLUX_carray_delete(KLUX_carray *c) {
    if (c == nullptr) return;
    CarrayLayout l;
    if ((c->header & 1) && carray_layout(c, &l) && l.elemsz >= sizeof(void *)) {
        for (uint32_t i = 0; i < l.count; ++i) {
            void *p = nullptr;
            std::memcpy(&p, c->block + l.offset + static_cast<size_t>(i) * l.elemsz, sizeof p);
            KLUX_free(p);
        }
    }
    KLUX_free(c->block);
    KLUX_free(c);
}

}  // extern "C"
