// Voice header: the 32 named text values at the start of a voice image,
// read in place or built in memory and written back.  See voice_header.h.
#include "src/voice/voice_header.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "src/voice/voice.h"
#include "src/voice/voice_image.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

extern "C" {

// Reads and writes a voice's header as a size, a count and a run of NUL-terminated texts, where a
// text's position decides which label in this table it belongs to. A loaded header is checked
// first, and then its value pointers are aimed straight into the image, so the image must outlive
// it. A built header owns a separate string per slot and is the only kind that accepts new values.
// Once the voice's content is settled, finalising stores the layout numbers as text, after which
// the size and fill functions produce the image form. Reordering the labels would change the
// meaning of stored images.
const char *const KLMR_VOICE_HEADER_SLOT_LBL[32] = {
    "HEADER_ID",         "LOAD_VERSION",      "SYSTEM_NAME",       "VOICE_NAME",
    "VOICE_TYPE",        "VOICE_ID",          "SEX",               "LANGUAGE",
    "LANGUAGE_ID",       "LANGUAGE_CODE",     "COUNTRY",           "COUNTRY_ID",
    "COUNTRY_CODE",      "REGION",            "ACCENT",            "ACCENT_ID",
    "VOICE_UUID",        "SYSTEM_UUID",       "SAMPLE_RATE",       "SAMPLE_BITS",
    "ENCODING",          "VOICE_DATA_SZ",     "VOICE_DESC_SZ",     "VOICE_TDAT_START",
    "VOICE_TDAT_END",    "VOICE_AUDIO_START", "VOICE_AUDIO_END",   "LANGUAGE_CODE_ISO",
    "LANGUAGE_CODE_MICROSOFT", "COUNTRY_CODE_ISO", "BUILD_ID",     "UNITTYPE",
};

}  // extern "C"

namespace {

// Serves both as the size limit and as the byte-order test in _read_sizes. A size from 1 to 12000
// fits in 16 bits, so byte-reversed it reads as at least 65536 and can't pass for a native one;
// keep the limit below 65536.
const int32_t kMaxSz = 12000;
// Must equal the number of entries in KLMR_VOICE_HEADER_SLOT_LBL, since lookups index that table
// up to this bound.
const int32_t kNoValues = 32;
const int32_t kFixed = 12;  // size, count, reserved int

int32_t _rd32(const unsigned char *p)
{
    int32_t v;
    // Copied bytewise because an image pointer need not be aligned for int32.
    memcpy(&v, p, 4);
    return v;
}

void _wr32(unsigned char *p, int32_t v) { memcpy(p, &v, 4); }

uint32_t _swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// Stored size and value count, byte-reversed when the size read natively
// is implausibly large (the header was written in the other byte order).
void _read_sizes(const unsigned char *p, int32_t *sz, int32_t *n)
{
    uint32_t s = static_cast<uint32_t>(_rd32(p));
    uint32_t c = static_cast<uint32_t>(_rd32(p + 4));
    // For example, a stored 600 (0x00000258) written in the other order reads as 0x58020000, which
    // is over the limit, and swapping gives 600 again. The count carries no test of its own and
    // follows the decision made for the size.
    if (s > static_cast<uint32_t>(kMaxSz)) {
        s = _swap32(s);
        c = _swap32(c);
    }
    *sz = static_cast<int32_t>(s);
    *n = static_cast<int32_t>(c);
}

// Effective length of a (text, length) key: stops at len or at a NUL;
// a negative len means up to the NUL.
int _keylen(const char *key, int len)
{
    if (key == NULL)
        return 0;
    return KLUX_strnlen(key, len);
}

// First slot (among the first n) whose key begins with the klen bytes of
// key, or -1.
int _find_slot(int n, const char *key, int klen)
{
    if (key == NULL)
        return -1;
    size_t l = static_cast<size_t>(_keylen(key, klen));
    if (n > kNoValues)
        n = kNoValues;
    // Table order settles ambiguous prefixes: "LANGUAGE" matches slot 7 before LANGUAGE_ID, and
    // "VOICE" alone gives VOICE_NAME in slot 3. A label that is a prefix of another must therefore
    // stay ahead of it. A key of length zero matches slot 0.
    for (int i = 0; i < n; i++) {
        const char *k = KLMR_VOICE_HEADER_SLOT_LBL[i];
        // The length test comes first so that memcmp doesn't read past the end of a short label.
        if (strlen(k) >= l && memcmp(k, key, l) == 0)
            return i;
    }
    return -1;
}

// Bytes the values take when written, each with its NUL, so "2.3" counts 4. A NULL value counts 1
// because KLMR_voice_header_fill_data writes it as an empty string; the two must stay in step.
int _values_len(const KLMR_voice_header *h)
{
    int t = 0;
    for (int i = 0; i < h->no_values; i++)
        t += static_cast<int>(strlen(h->values[i] ? h->values[i] : "")) + 1;
    return t;
}

// Expects sizes that KLMR_voice_header_check has already accepted, because the walk over the texts
// below has no end test.
KLMR_voice_header *_new_const(const unsigned char *p, int32_t sz, int32_t n)
{
    KLMR_voice_header *h =
        static_cast<KLMR_voice_header *>(KLUX_malloc(sizeof(KLMR_voice_header)));
    if (h == NULL)
        return NULL;
    // At least one element is requested, so NULL here means failure even for a header with no
    // values.
    h->values = static_cast<char **>(KLUX_calloc(sizeof(char *), n > 0 ? n : 1));
    if (h->values == NULL) {
        KLUX_free(h);
        return NULL;
    }
    // Mode 0 makes KLMR_voice_header_set_value refuse this header and stops delete from freeing
    // the texts, which lie inside the image.
    h->mode = 0;
    h->header_sz = sz;
    h->no_values = n;
    h->data = const_cast<unsigned char *>(p);
    const char *q = reinterpret_cast<const char *>(p + kFixed);
    for (int i = 0; i < n; i++) {
        h->values[i] = const_cast<char *>(q);
        q += strlen(q) + 1;
    }
    return h;
}

}  // namespace

extern "C" {

const char *KLMR_voice_header_id(void) { return "TESSALINE HEADER"; }
const char *KLMR_voice_load_version(void) { return "2.3"; }
int KLMR_voice_header_max_sz(void) { return kMaxSz; }
int KLMR_voice_header_system_no_values(void) { return kNoValues; }

// Returns 1 when the announced size lies within the limit and within the bytes supplied, and every
// announced value ends before that size. Fewer than 32 values are accepted; the later slots then
// simply can't be found.
int KLMR_voice_header_check(const void *image, int32_t size)
{
    if (image == NULL || size < kFixed)
        return 0;
    const unsigned char *p = static_cast<const unsigned char *>(image);
    int32_t sz, n;
    _read_sizes(p, &sz, &n);
    if (sz < kFixed || sz > kMaxSz || sz > size || n < 0 || n > kNoValues)
        return 0;
    const unsigned char *q = p + kFixed;
    const unsigned char *end = p + sz;
    for (int i = 0; i < n; i++) {
        // If the texts use up all the bytes before n is reached, q equals end, the search length
        // is 0 and the header is rejected.
        const void *nul = memchr(q, 0, static_cast<size_t>(end - q));
        if (nul == NULL)
            return 0;
        q = static_cast<const unsigned char *>(nul) + 1;
    }
    return 1;
}

KLMR_voice_header *KLMR_voice_header_new_const_sz(const void *image, int32_t size)
{
    if (!KLMR_voice_header_check(image, size))
        return NULL;
    const unsigned char *p = static_cast<const unsigned char *>(image);
    int32_t sz, n;
    _read_sizes(p, &sz, &n);
    return _new_const(p, sz, n);
}

KLMR_voice_header *KLMR_voice_header_new_const(const void *image)
{
    if (image == NULL)
        return NULL;
    int32_t sz, n;
    _read_sizes(static_cast<const unsigned char *>(image), &sz, &n);
    // The image is trusted to hold the S bytes it announces; the values
    // must still end inside them.
    if (sz < kFixed || sz > kMaxSz)
        return NULL;
    // The announced size also serves as the available size, so this call is left to check the
    // count and the terminators.
    return KLMR_voice_header_new_const_sz(image, sz);
}

// Returns the size recorded at loading or by finalise. It doesn't follow later value changes;
// KLMR_voice_header_data_sz computes the current size.
int KLMR_voice_header_header_sz(const KLMR_voice_header *h) { return h ? h->header_sz : 0; }

int KLMR_voice_header_no_values(const KLMR_voice_header *h) { return h ? h->no_values : 0; }

uint8_t *KLMR_voice_header_data(const KLMR_voice_header *h) { return h ? h->data : NULL; }

int KLMR_voice_header_isdynam(const KLMR_voice_header *h) { return h != NULL && h->mode == 1; }

// The pointer belongs to the header or its image. In a built header it stops being valid when the
// same slot is set again.
const char *KLMR_voice_header_index_value(const KLMR_voice_header *h, int i)
{
    if (h == NULL || i < 0 || i >= h->no_values || h->values[i] == NULL)
        return KLUX_EMPTY_STRING;
    return h->values[i];
}

const char *KLMR_voice_header_index_key(int i)
{
    if (i < 0 || i >= kNoValues)
        return KLUX_EMPTY_STRING;
    return KLMR_VOICE_HEADER_SLOT_LBL[i];
}

const char *KLMR_voice_header_keyval(const KLMR_voice_header *h, const char *key, int len)
{
    if (h == NULL)
        return KLUX_EMPTY_STRING;
    // Only slots below the header's own value count are searched, so a known label beyond that
    // count gives the same result as an unknown key.
    int slot = _find_slot(h->no_values, key, len);
    if (slot < 0)
        return KLUX_EMPTY_STRING;
    return KLMR_voice_header_index_value(h, slot);
}

int KLMR_voice_check_load_version(const KLMR_voice_header *h)
{
    const char *v = KLMR_voice_header_index_value(h, KLMR_VH_LOAD_VERSION);
    // Compared as text, not as numbers: "2.30" would be refused.
    return strcmp(v, "2.1") == 0 || strcmp(v, "2.2") == 0 || strcmp(v, "2.3") == 0;
}

KLMR_voice_header *KLMR_voice_header_new_empty(void)
{
    KLMR_voice_header *h =
        static_cast<KLMR_voice_header *>(KLUX_malloc(sizeof(KLMR_voice_header)));
    if (h == NULL)
        return NULL;
    h->mode = 1;
    h->values = static_cast<char **>(KLUX_calloc(sizeof(char *), kNoValues));
    if (h->values == NULL) {
        KLUX_free(h);
        return NULL;
    }
    // Every slot gets its own heap block, because set_value and delete release slots one by one.
    for (int i = 0; i < kNoValues; i++) {
        h->values[i] = static_cast<char *>(KLUX_malloc(1));
        if (h->values[i] == NULL) {
            // Limits the loop in delete to the slots already allocated.
            h->no_values = i;
            KLMR_voice_header_delete(h);
            return NULL;
        }
    }
    // Must precede the set_value calls, since the slot search covers only the first no_values
    // labels.
    h->no_values = kNoValues;
    KLMR_voice_header_set_value(h, "HEADER_ID", -1, KLMR_voice_header_id(), -1);
    KLMR_voice_header_set_value(h, "LOAD_VERSION", -1, KLMR_voice_load_version(), -1);
    return h;
}

// Returns 1 when the value is stored, and 0 for a loaded header, an unknown key or a failed copy.
// The key is matched by prefix, so a shortened key may set an earlier slot than intended.
int KLMR_voice_header_set_value(KLMR_voice_header *h, const char *key, int klen,
                                const char *value, int vlen)
{
    if (h == NULL || h->mode != 1)
        return 0;
    int slot = _find_slot(h->no_values, key, klen);
    if (slot < 0)
        return 0;
    // The copy is made before the old text is freed, so a failure leaves the slot unchanged and
    // value may point at the slot's current text. A NULL value is stored as an empty string.
    char *copy = KLUX_strndup(value ? value : "", value ? vlen : 0);
    if (copy == NULL)
        return 0;
    printf("%.*s %s\n", _keylen(key, klen), key, h->values[slot] ? h->values[slot] : "");
    KLUX_free(h->values[slot]);
    h->values[slot] = copy;
    return 1;
}

int KLMR_voice_header_finalise(KLMR_voice *v)
{
    if (v == NULL || v->header == NULL || v->header->mode != 1)
        return 0;
    int32_t tdat_start = 0, tdat_end = 0, audio_start = 0, audio_end = 0;
    // Both sizes are obtained before any slot is changed, so a refused voice keeps its header
    // values.
    int32_t data_sz =
        KLMR_voice_data_sz_offsets(v, &tdat_start, &tdat_end, &audio_start, &audio_end);
    int32_t desc_sz = KLMR_voice_desc_sz(v);
    if (data_sz <= 0 || desc_sz <= 0)
        return 0;  // the writer refuses this voice
    const struct {
        const char *key;
        int32_t value;
    } layout[] = {
        {"VOICE_TDAT_END", tdat_end},     {"VOICE_AUDIO_START", audio_start},
        {"VOICE_AUDIO_END", audio_end},   {"VOICE_TDAT_START", tdat_start},
        {"VOICE_DATA_SZ", data_sz},       {"VOICE_DESC_SZ", desc_sz},
    };
    for (const auto &l : layout) {
        char buf[32];
        KLUX_itoa(l.value, buf, static_cast<int>(sizeof buf));
        KLMR_voice_header_set_value(v->header, l.key, -1, buf, -1);
    }
    // Measured after the loop because the numbers just stored change the length of the text.
    v->header->header_sz = KLMR_voice_header_data_sz(v->header);
    return 1;
}

int KLMR_voice_header_desc_sz(void) { return 2; }

// Writes four int32 and returns the position after them, where the next descriptor can go. The
// length entry leaves out the 12 fixed bytes.
int32_t *KLMR_voice_header_fill_desc(const KLMR_voice_header *h, int32_t *out)
{
    if (out == NULL)
        return NULL;
    out[0] = 3;
    out[1] = 1;
    out[2] = KLMR_voice_header_data_sz(h) - kFixed;
    out[3] = 0;
    return out + 4;
}

int KLMR_voice_header_data_sz(const KLMR_voice_header *h)
{
    int t = h ? _values_len(h) : 0;
    // Adding 3 before the division rounds up to a multiple of 4: if the text, the reserved bytes
    // and the extra 4 come to 101, the result is 104, plus the 12 fixed bytes.
    return kFixed + ((t + KLMR_VOICE_HEADER_RESERVED + 4 + 3) / 4) * 4;
}

// The buffer must hold KLMR_voice_header_data_sz bytes. Numbers go out in native byte order, which
// _read_sizes detects when the header is read back.
unsigned char *KLMR_voice_header_fill_data(const KLMR_voice_header *h, void *out)
{
    if (h == NULL || out == NULL)
        return NULL;
    unsigned char *p = static_cast<unsigned char *>(out);
    // The size written is the one the values give now, so the header image
    // always describes itself even before (or without) finalise.
    _wr32(p, KLMR_voice_header_data_sz(h));
    _wr32(p + 4, h->no_values);
    _wr32(p + 8, 0);
    p += kFixed;
    for (int i = 0; i < h->no_values; i++) {
        const char *s = h->values[i] ? h->values[i] : "";
        size_t l = strlen(s) + 1;
        memcpy(p, s, l);
        p += l;
    }
    memset(p, 0, KLMR_VOICE_HEADER_RESERVED);
    return p + KLMR_VOICE_HEADER_RESERVED;
}

// Frees nothing yet: it hands the image to the header, and delete releases it later. The pointer
// given to the constructor must then be the start of a block that KLUX_free can release, and the
// caller must not free it as well.
void KLMR_voice_header_delete_vdata(KLMR_voice_header *h)
{
    if (h != NULL)
        h->data_owned = 1;
}

void KLMR_voice_header_delete(KLMR_voice_header *h)
{
    if (h == NULL)
        return;
    // Only a built header owns its strings; in a loaded one they point into the image, and just
    // the pointer array is freed.
    if (h->mode == 1 && h->values != NULL) {
        for (int i = 0; i < h->no_values; i++)
            KLUX_free(h->values[i]);
    }
    if (h->data_owned)
        KLUX_free(h->data);
    KLUX_free(h->values);
    KLUX_free(h);
}

}  // extern "C"
