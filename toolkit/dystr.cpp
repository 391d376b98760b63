// Growable NUL-terminated byte string on a KLUX_array of 1-byte elements.
// The array's size counts the terminating NUL, so the text is always a
// valid C string.
#include "toolkit/dystr.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "toolkit/KLUX_string.h"
#include "toolkit/array.h"
#include "toolkit/oswrappers.h"

namespace {

const char kNul = 0;

inline KLUX_array *arr(const KLUX_dystr *s) { return s ? s->array : nullptr; }

inline int text_len(const KLUX_array *a) { return (a && a->size > 0) ? static_cast<int>(a->size - 1) : 0; }

// True when [t, t + n) overlaps the string's allocated buffer: such a source
// would dangle once growth moves the buffer (or shift under an insertion).
bool aliases(const KLUX_array *a, const char *t, int n) {
    if (!a || !a->data || !t || n <= 0) return false;
    const uintptr_t lo = reinterpret_cast<uintptr_t>(a->data);
    const uintptr_t hi = lo + a->capacity;
    const uintptr_t b = reinterpret_cast<uintptr_t>(t);
    return b < hi && b + static_cast<uintptr_t>(n) > lo;
}

// A source that is safe to read across a reallocation of the string: either
// t itself, or a private copy when t points into the string's own buffer.
class Source {
public:
    Source(const KLUX_array *a, const char *t, int n) : p_(t) {
        if (aliases(a, t, n)) {
            copy_ = static_cast<char *>(KLUX_malloc(static_cast<size_t>(n)));
            if (copy_) std::memcpy(copy_, t, static_cast<size_t>(n));
            p_ = copy_;
        }
    }
    ~Source() { KLUX_free(copy_); }
    Source(const Source &) = delete;
    Source &operator=(const Source &) = delete;
    const char *get() const { return p_; }  // NULL when the copy failed

private:
    const char *p_;
    char *copy_ = nullptr;
};

// Resolves an append length: < 0 means up to t's NUL. Returns false for a
// missing text with a positive length.
bool resolve(const char *t, int &len) {
    if (len < 0) len = t ? static_cast<int>(std::strlen(t)) : 0;
    return t || len == 0;
}

// Room for `extra` more bytes would overflow the array's 32-bit counts.
inline bool too_big(const KLUX_array *a, int64_t extra) {
    return extra < 0 || extra > static_cast<int64_t>(INT_MAX) - static_cast<int64_t>(a->size);
}

// Appends the pieces in order after the text, growing once for their sum;
// all or nothing. Pieces that point into the string's own buffer are first
// gathered into a private copy, since growth may move the buffer.
int append_pieces(KLUX_dystr *s, const char *const *t, int *len, int count) {
    KLUX_array *a = arr(s);
    if (!a) return 0;
    int64_t total = 0;
    bool alias = false;
    for (int k = 0; k < count; k++) {
        if (!resolve(t[k], len[k])) return 0;
        total += len[k];
        alias = alias || aliases(a, t[k], len[k]);
    }
    if (total == 0) return 1;
    if (too_big(a, total)) return 0;
    const int n = static_cast<int>(total);
    if (alias) {
        char *copy = static_cast<char *>(KLUX_malloc(static_cast<size_t>(n)));
        if (!copy) return 0;
        int off = 0;
        for (int k = 0; k < count; k++) {
            if (len[k] > 0) std::memcpy(copy + off, t[k], static_cast<size_t>(len[k]));
            off += len[k];
        }
        int ok = KLUX_array_extend(a, n);
        if (ok) ok = KLUX_array_append_null(a, copy, n);
        KLUX_free(copy);
        return ok ? 1 : 0;
    }
    if (!KLUX_array_extend(a, n)) return 0;
    for (int k = 0; k < count; k++)
        if (len[k] > 0 && !KLUX_array_append_null(a, t[k], len[k])) return 0;
    return 1;
}

}  // namespace

extern "C" {

KLUX_dystr *KLUX_dystr_newcustom(const char *init, int len, int blocksz, int keep) {
    if (len < 0) return nullptr;
    KLUX_dystr *s = static_cast<KLUX_dystr *>(KLUX_malloc(sizeof(KLUX_dystr)));
    if (!s) return nullptr;
    s->array = KLUX_array_new(blocksz, keep, 1, 0);
    bool ok = s->array != nullptr;
    if (ok && init && len > 0) ok = KLUX_array_append(s->array, init, len) == 1;
    if (ok && len != 0) ok = KLUX_array_extend(s->array, len) == 1;
    if (ok) ok = KLUX_array_append(s->array, &kNul, 1) == 1;
    if (!ok) {
        if (s->array) KLUX_array_delete(s->array);
        KLUX_free(s);
        return nullptr;
    }
    return s;
}

KLUX_dystr *KLUX_dystr_new(const char *init, int len) { return KLUX_dystr_newcustom(init, len, 8, 256); }

int KLUX_dystr_sz(const KLUX_dystr *s) { return text_len(arr(s)); }

char *KLUX_dystr_cstr(const KLUX_dystr *s) {
    const KLUX_array *a = arr(s);
    return a ? reinterpret_cast<char *>(a->data) : nullptr;
}

void KLUX_dystr_delete(KLUX_dystr *s) {
    if (!s) return;
    if (s->array) KLUX_array_delete(s->array);
    KLUX_free(s);
}

int KLUX_dystr_append(KLUX_dystr *s, const char *t, int len) {
    const char *ts[1] = {t};
    int ls[1] = {len};
    return append_pieces(s, ts, ls, 1);
}

int KLUX_dystr_append2(KLUX_dystr *s, const char *t1, int l1, const char *t2, int l2) {
    const char *ts[2] = {t1, t2};
    int ls[2] = {l1, l2};
    return append_pieces(s, ts, ls, 2);
}

int KLUX_dystr_append3(KLUX_dystr *s, const char *t1, int l1, const char *t2, int l2, const char *t3, int l3) {
    const char *ts[3] = {t1, t2, t3};
    int ls[3] = {l1, l2, l3};
    return append_pieces(s, ts, ls, 3);
}

int KLUX_dystr_append4(KLUX_dystr *s, const char *t1, int l1, const char *t2, int l2, const char *t3, int l3,
                       const char *t4, int l4) {
    const char *ts[4] = {t1, t2, t3, t4};
    int ls[4] = {l1, l2, l3, l4};
    return append_pieces(s, ts, ls, 4);
}

int KLUX_dystr_appendint(KLUX_dystr *s, int v) {
    char scratch[40];
    std::memset(scratch, 0, sizeof scratch);
    KLUX_itoa(v, scratch, 31);
    return KLUX_dystr_append(s, scratch, -1);
}

int KLUX_dystr_append2intCR(KLUX_dystr *s, const char *t, int len, int v) {
    if (!KLUX_dystr_append(s, t, len)) return 0;
    if (!KLUX_dystr_appendint(s, v)) return 0;
    return KLUX_dystr_append(s, "\n", 1);
}

int KLUX_dystr_insert_range(KLUX_dystr *s, const char *t, int len, int pos) {
    KLUX_array *a = arr(s);
    if (!a) return 0;
    const int n = t ? KLUX_strnlen(t, len) : 0;
    if (n == 0) return 1;
    if (too_big(a, n)) return 0;
    const uint32_t end = a->size > 0 ? a->size - 1 : 0;
    if (static_cast<uint32_t>(pos) >= end) pos = static_cast<int>(end);
    Source src(a, t, n);
    if (!src.get()) return 0;
    return KLUX_array_insert_range(a, src.get(), n, pos) ? 1 : 0;
}

int KLUX_dystr_delete_range(KLUX_dystr *s, int pos, int n) {
    KLUX_array *a = arr(s);
    if (!a) return 0;
    const int tl = text_len(a);
    if (n <= 0) return 1;
    if (pos < 0) pos = 0;
    if (pos >= tl) return 1;
    if (n > tl - pos) n = tl - pos;
    KLUX_array_delete_range(a, pos, n);
    return 1;
}

int KLUX_dystr_delete_upto(KLUX_dystr *s, int n) {
    KLUX_array *a = arr(s);
    if (!a) return 0;
    const int tl = text_len(a);
    if (static_cast<uint32_t>(n) > static_cast<uint32_t>(tl)) n = tl;
    return KLUX_dystr_delete_range(s, 0, n);
}

int KLUX_dystr_truncate(KLUX_dystr *s, int n) {
    KLUX_array *a = arr(s);
    if (!a) return 0;
    if (n <= 0) return KLUX_dystr_clear(s);
    const int tl = text_len(a);
    if (n >= tl) return 1;
    return KLUX_dystr_delete_range(s, n, tl - n);
}

int KLUX_dystr_clear(KLUX_dystr *s) {
    KLUX_array *a = arr(s);
    if (!a) return 0;
    KLUX_array_clear(a);
    return KLUX_array_append(a, &kNul, 1);
}

int KLUX_dystr_replace(KLUX_dystr *s, const char *t, int len) {
    KLUX_array *a = arr(s);
    if (!a) return 0;
    if (!resolve(t, len)) return 0;
    if (too_big(a, static_cast<int64_t>(len) + 1)) return 0;
    Source src(a, t, len);
    if (len > 0 && !src.get()) return 0;
    // The replace leaves room for len bytes beyond the old size (at least one
    // byte), so the terminator's append below cannot fail.
    if (!KLUX_array_replace(a, len > 0 ? src.get() : &kNul, len)) return 0;
    return KLUX_array_append(a, &kNul, 1);
}

const char *KLUX_dystr_readline(KLUX_dystr *s, const char *text) {
    if (!text) return text;
    int n = 0;
    while (text[n] && text[n] != '\n') n++;
    if (text[n] == '\n') n++;
    KLUX_array *a = arr(s);
    if (!a) return text + n;
    Source src(a, text, n);  // the line may lie in the string itself
    if (n > 0 && !src.get()) return text + n;
    KLUX_dystr_clear(s);
    if (n > 0) KLUX_dystr_append(s, src.get(), n);
    return text + n;
}

int KLUX_dystr_asciireplace(KLUX_dystr *s, int from, int to) {
    char *p = KLUX_dystr_cstr(s);
    if (!p) return 0;
    KLUX_asciireplace(p, from, to);
    return 1;
}

int KLUX_dystr_asciiupper(KLUX_dystr *s) {
    char *p = KLUX_dystr_cstr(s);
    if (!p) return 0;
    KLUX_asciiupper(p);
    return 1;
}

int KLUX_dystr_asciilower(KLUX_dystr *s) {
    char *p = KLUX_dystr_cstr(s);
    if (!p) return 0;
    KLUX_asciilower(p);
    return 1;
}

}  // extern "C"
