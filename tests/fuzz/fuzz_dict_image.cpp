// Fuzzes the dictionary readers: the bounded dictionary-image constructor
// and the compact dictionary file reader in both byte orders.  Whatever is
// accepted must answer every query inside its data and write back the bytes
// it was read from.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "toolkit/cdict.h"
#include "toolkit/dict.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void fuzz_image(const std::vector<unsigned char> &in) {
    KLUX_dict *d = KLUX_dict_new_const_sz(in.data(), (int)in.size());
    check(in.size() >= 4 || d == nullptr);
    if (d == nullptr) return;
    int n = KLUX_dict_size(d);
    check(4 + (int64_t)d->total <= (int64_t)in.size());
    for (int i = 1; i <= n; i++) {
        const char *w = KLUX_dict_lookup_index(d, i);
        check(KLUX_dict_lookup_word(d, w, (int)strlen(w)) == i);
    }
    if (d->mode == 0) {
        std::vector<unsigned char> out((size_t)KLUX_dict_data_sz(d));
        check(KLUX_dict_fill_data(d, out.data()) == out.data() + out.size());
        // Count and words as read (the padding is written as zeros).
        check(memcmp(out.data(), in.data(), 4 + (size_t)d->total) == 0);
    }
    KLUX_dict_delete(d);
}

void fuzz_cdict(const std::vector<unsigned char> &in, int swap) {
    FILE *f = fmemopen((void *)in.data(), in.size(), "rb");
    if (f == nullptr) return;
    KLUX_cdict *c = nullptr;
    int r = KLUX_cdict_read(f, &c, swap);
    fclose(f);
    check((r != 0) == (c != nullptr));
    if (c == nullptr) return;
    for (int i = 0; i <= c->nwords + 1; i++) {
        const char *w = KLUX_cdict_idx(c, i);
        int k = KLUX_cdict_word(c, w, (int)strlen(w));
        check(k >= 0 && k <= c->nwords);
    }
    std::vector<unsigned char> out((size_t)KLUX_cdict_write_sz(c));
    check(out.size() <= in.size());
    check(KLUX_cdict_write(c, out.data(), swap) == out.data() + out.size());
    check(memcmp(out.data(), in.data(), out.size()) == 0);
    KLUX_cdict_delete(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size heap copy, so that any read past the input is caught.
    std::vector<unsigned char> in(data, data + size);
    in.shrink_to_fit();
    fuzz_image(in);
    if (size > 0) {
        fuzz_cdict(in, 0);
        fuzz_cdict(in, 1);
    }
    return 0;
}
