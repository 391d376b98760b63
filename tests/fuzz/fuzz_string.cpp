// Fuzzes the text layer and the dynamic string with arbitrary bytes: every
// scanner, number reader and UTF-8 helper must stay inside its input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolkit/KLUX_string.h"
#include "toolkit/dystr.h"
#include "toolkit/oswrappers.h"

// Runs the helpers in three stages: length-bounded calls on the raw bytes, calls on a
// NUL-terminated copy, and edits of a dynamic string. No result is compared with an expected
// value; the test is which memory the calls touch. The copy stays allocated until the end because
// the edits also take source text from it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const int len = static_cast<int>(size);
    const char *raw = reinterpret_cast<const char *>(data);

    // Bounded functions get the bytes as they are (no terminator).
    int code = 0;
    KLUX_check_utf8(raw, len, &code);
    KLUX_strlen_ws(raw, len);
    KLUX_strlen_nws(raw, len);
    KLUX_strlen_digit(raw, len);
    KLUX_strlen_nondigit(raw, len);
    KLUX_strlen_char(raw, len, 'x');
    KLUX_charcount(raw, len, ' ');
    KLUX_strnchr(raw, len, '=');
    KLUX_strnstr(raw, len, "ab", 2);
    KLUX_no_strings(raw, len);
    KLUX_strfield_len(raw, len);
    KLUX_atof(raw, len);
    KLUX_atoi(raw, len);
    KLUX_atoisep(raw, len, ',');
    KLUX_atoifp(raw, len, size ? data[0] % 12 : 3);
    int flen = 0;
    for (const char *p = raw; (p = KLUX_strfield_next(raw, len, p, &flen)) != nullptr; p += flen) {
        KLUX_atof(p, flen);
    }
    KLUX_strfield(raw, len, 3, &flen);
    float floats[8];
    KLUX_strfield_floats(raw, len, 8, floats);
    {
        const char *p = raw, *end = raw + len;
        int value = 0, nodigit = 0;
        while (p < end) {
            const char *q = KLUX_unpack_noseq(p, static_cast<int>(end - p), 3, &value, &nodigit);
            // Stopping when q has not moved prevents an endless loop on text the reader does not
            // consume.
            if (q == p) break;
            p = q;
        }
    }

    // NUL-terminated helpers get a terminated copy.
    char *s = static_cast<char *>(std::malloc(size + 1));
    std::memcpy(s, data, size);
    s[size] = 0;
    // An embedded NUL makes slen shorter than size: the bytes "ab", 0, "c" give size 4 but slen 2.
    const int slen = static_cast<int>(std::strlen(s));
    KLUX_u8_strlen(s);
    KLUX_u8_at(s, 5);
    KLUX_u8_bytelen(s, 3);
    KLUX_strlen_eol(s, -1);
    KLUX_strlen_quote(s, -1);
    int i = 0;
    char ch[8];
    int cp = 0;
    while (s[i]) {
        KLUX_next_utf8_char(s + i, ch);
        KLUX_utf82unicode(&cp, s + i);
        if (!KLUX_u8_inc(s, &i)) break;
    }
    while (KLUX_u8_dec(s, &i, slen)) {
    }
    char out[16];
    KLUX_utf8_strncpy(out, s, static_cast<int>(sizeof out));
    KLUX_unicode2utf8(cp, out);
    char *dup = KLUX_strndup(s, slen / 2);
    KLUX_asciiupper(dup);
    KLUX_free(dup);

    // The first four bytes serve as the raw bits of both the float, NaN and infinity included, and
    // the int; the next two supply the other KLUX_ftoa choices.
    if (size >= 6) {
        float v;
        std::memcpy(&v, data, sizeof v);
        char buf[30];
        KLUX_ftoa(buf, 30, static_cast<int8_t>(data[4]), (data[5] & 1) ? 'f' : 'e', v);
        int iv;
        std::memcpy(&iv, data, sizeof iv);
        KLUX_itoa(iv, buf, 30);
    }

    // Edits of a dynamic string driven by the bytes, sources often inside it.
    KLUX_dystr *d = KLUX_dystr_newcustom(nullptr, 0, 1 + (size ? data[0] % 8 : 0), 32);
    // Three bytes make one edit: operation, then source choice and position, then source offset
    // and length. One or two bytes left at the end are ignored.
    for (size_t k = 0; k + 2 < size; k += 3) {
        const int n = KLUX_dystr_sz(d);
        if (n > 8192) break;  // self-appends double the text: keep it small
        const bool inside = (data[k + 1] & 1) && n > 0;
        // An inside source points into the text being edited, so the edit may move or overwrite
        // the bytes it is reading. Requiring n > 0 also keeps the modulo from dividing by zero.
        const char *src = inside ? KLUX_dystr_cstr(d) + data[k + 2] % n : s + k;
        const int avail = static_cast<int>(std::strlen(src));
        // The range is -1 to 7: a byte of 9 gives -1 and a byte of 17 gives 7. The clip below
        // stops sl from passing the source's NUL.
        int sl = data[k + 2] % 9 - 1;  // -1: up to the NUL
        if (sl > avail) sl = avail;
        // Read as signed to reach negative positions: 0xFF gives -1 and, being odd, also asks for
        // an inside source.
        const int pos = static_cast<int8_t>(data[k + 1]);
        switch (data[k] % 8) {
        case 0: KLUX_dystr_append(d, src, sl); break;
        case 1: KLUX_dystr_insert_range(d, src, sl, pos); break;
        case 2: KLUX_dystr_delete_range(d, pos, sl); break;
        case 3: KLUX_dystr_delete_upto(d, pos); break;
        case 4: KLUX_dystr_truncate(d, pos); break;
        case 5: KLUX_dystr_replace(d, src, sl); break;
        case 6: KLUX_dystr_readline(d, src); break;
        default: KLUX_dystr_append3(d, src, sl, "=", 1, src, sl); break;
        }
    }
    KLUX_dystr_delete(d);
    std::free(s);
    return 0;
}
