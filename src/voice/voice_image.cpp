// Voice-image writer: descriptors, sizes, layout offsets and the data of
// the voice's parts in image order.  See voice_image.h.
#include "src/voice/voice_image.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "src/audio/audmgr.h"
#include "src/voice/voice_private.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// Each phone record is written as 18 raw int32, 72 bytes, which is the stride the loader steps by.
// The table's size, its descriptor and its copy all rest on this figure, so they change together.
const int64_t kPhoneInts = 18;

// The components written for a voice.  A voice without lexicons or
// letter-to-sound systems is written with empty managers (owned here), so
// that every part of the image exists and the loader finds the next one.
struct Parts {
    KLMR_voice *v = nullptr;
    KLMR_lexmgr *lex = nullptr;
    KLMR_ltsmgr *lts = nullptr;
    KLMR_lexmgr *own_lex = nullptr;
    KLMR_ltsmgr *own_lts = nullptr;
    KLUX_dict *dicts[7] = {};
    KLMR_audmgr *store = nullptr;
    int64_t width = 0;
    // Stays false after every early return in the constructor, when the other members may still be
    // null or zero, so each caller tests it before using them.
    bool ok = false;

    explicit Parts(KLMR_voice *voice) : v(voice)
    {
        if (v == nullptr || v->tdat_on_disk || v->audio_on_disk)
            return;  // rows or audio stay in the voice file: nothing to copy from
        KLUX_dict *d[7] = {v->wdict, v->sdict, v->pdict, v->xdict, v->adict, v->mdict, v->odict};
        for (int i = 0; i < 7; i++) {
            if (d[i] == nullptr)
                return;
            dicts[i] = d[i];
        }
        // A missing table matters only when there are phones to copy; with none, just the three
        // counts are written.
        if (v->phones == nullptr && v->no_phones > 0)
            return;
        if (v->raw_pros == nullptr || v->tk_first == nullptr || v->tk_counts == nullptr ||
            v->no_types <= 0 || v->tk_total < 0)
            return;
        // Ints per token row. Rows may be absent when there are no tokens or the width is 0, as
        // nothing is then copied.
        width = _voice_width(v);
        if (v->tk_total > 0 && width > 0 && v->tk_rows == nullptr)
            return;
        if (v->type_stats_flag && v->type_stats == nullptr)
            return;
        // A store without recordings is written as no store (its one-int
        // form), which is what the loader reads back for it.
        store = v->audmgr != nullptr && v->audmgr->spt_sz > 0 ? v->audmgr : nullptr;
        lex = v->lexmgr;
        if (lex == nullptr)
            lex = own_lex = KLMR_lexmgr_new_empty();
        lts = v->ltsmgr;
        if (lts == nullptr)
            lts = own_lts = KLMR_ltsmgr_new_empty(v);
        ok = lex != nullptr && lts != nullptr;
    }
    ~Parts()
    {
        KLMR_lexmgr_delete(own_lex);
        KLMR_ltsmgr_delete(own_lts);
    }
    Parts(const Parts &) = delete;
    Parts &operator=(const Parts &) = delete;

    // Three int32 counts, then the records: 50 phones take 12 + 72 * 50 = 3612 bytes.
    int64_t phone_bytes() const { return 12 + 4 * kPhoneInts * v->no_phones; }
    int64_t tdat_ints() const
    {
        // T, N and the flag, then T firsts, T counts and the N x W rows. With T = 10, N = 100 and
        // W = 5 that is 3 + 20 + 500 = 523 ints. The casts keep the products in 64 bits.
        return 3 + 2 * static_cast<int64_t>(v->no_types) + static_cast<int64_t>(v->tk_total) * width;
    }
    int64_t stats_floats() const
    {
        return v->type_stats_flag ? KLMR_VOICE_TYPE_STATS_SZ * static_cast<int64_t>(v->no_types) : 0;
    }
};

// Byte offsets from the start of the voice data. The all-zero default doubles as the answer for a
// refused voice.
struct Layout {
    int64_t base = 0;         // parts 1-14
    int64_t tdat_start = 0;
    int64_t tdat_end = 0;
    int64_t audio_start = 0;
    int64_t audio_end = 0;
    int64_t data_sz = 0;
};


// Layout of the voice data; false when any size is negative or the total
// does not fit an int32.
bool _layout(const Parts &parts, Layout *l)
{
    const KLMR_voice *v = parts.v;
    // The fourteen parts ahead of the token data, in image order; a part added to the writer
    // before that point must be counted here too.
    int64_t sizes[] = {KLMR_lexmgr_data_sz(parts.lex),
                       KLMR_ltsmgr_data_sz(parts.lts),
                       KLUX_dict_data_sz(parts.dicts[0]),
                       KLUX_dict_data_sz(parts.dicts[1]),
                       KLUX_dict_data_sz(parts.dicts[2]),
                       KLUX_dict_data_sz(parts.dicts[3]),
                       KLUX_dict_data_sz(parts.dicts[4]),
                       KLUX_dict_data_sz(parts.dicts[5]),
                       KLUX_dict_data_sz(parts.dicts[6]),
                       parts.phone_bytes(),
                       KLMR_voice_aphone_data_sz(v),
                       4 * KLMR_VOICE_RAW_PROS_SZ,
                       KLMR_featmgr_data_sz(v->featmgr),
                       KLMR_cfmgr_data_sz(v->cfmgr)};
    int64_t base = 0;
    for (int64_t s : sizes) {
        // A size that is not a multiple of 4 would misalign every later part, and the loader
        // refuses such a part as well.
        if (s < 0 || s % 4 != 0)
            return false;
        base += s;
    }
    int32_t a0 = 0, a1 = 0;
    // The store reports where its audio begins and ends relative to its own part. Even the form
    // without a store takes one int, hence the minimum of 4.
    int64_t audio = KLMR_audmgr_data_sz(parts.store, &a0, &a1);
    if (audio < 4 || a0 < 0 || a1 < a0 || a1 > audio)
        return false;
    l->base = base;
    // Skips the three leading ints and both T-long arrays to reach the first row. With base 1000
    // and the 523 ints above, rows run from 1092 to 1000 + 2092 = 3092.
    l->tdat_start = base + 12 + 8 * static_cast<int64_t>(v->no_types);
    l->tdat_end = base + 4 * parts.tdat_ints();
    // The statistics sit between the rows and the audio store, so the store's relative audio
    // offsets are shifted by this position.
    int64_t store = l->tdat_end + 4 * parts.stats_floats();
    l->audio_start = store + a0;
    l->audio_end = store + a1;
    int64_t lib = KLMR_abuf_library_data_sz(v->audiolib);
    if (lib < 0)
        return false;
    l->data_sz = store + audio + lib;
    return l->data_sz <= INT32_MAX;
}

// Skips the copy for n = 0, so src may be null then. The pointer moves by n either way, so n must
// not be negative.
unsigned char *_put_ints(unsigned char *p, const int32_t *src, int64_t n)
{
    if (n > 0)
        memcpy(p, src, static_cast<size_t>(n) * 4);
    return p + n * 4;
}

// The count is in elements, not bytes. Narrowing it relies on the caller having passed the layout
// check, which bounds the whole image to an int32.
int32_t *_desc(int32_t *out, int64_t count, int32_t type)
{
    out[0] = static_cast<int32_t>(count);
    out[1] = type;
    return out + 2;
}

}  // namespace

extern "C" {

int KLMR_voice_data_sz_offsets(KLMR_voice *v, int32_t *tdat_start, int32_t *tdat_end,
                               int32_t *audio_start, int32_t *audio_end)
{
    Parts parts(v);
    Layout l;
    // The layout check fills in some offsets before its last tests, so a failure there must wipe
    // them to report zeros throughout.
    if (!parts.ok || !_layout(parts, &l))
        l = Layout();
    if (tdat_start != nullptr)
        *tdat_start = static_cast<int32_t>(l.tdat_start);
    if (tdat_end != nullptr)
        *tdat_end = static_cast<int32_t>(l.tdat_end);
    if (audio_start != nullptr)
        *audio_start = static_cast<int32_t>(l.audio_start);
    if (audio_end != nullptr)
        *audio_end = static_cast<int32_t>(l.audio_end);
    return static_cast<int>(l.data_sz);
}

int KLMR_voice_data_sz(KLMR_voice *v)
{
    return KLMR_voice_data_sz_offsets(v, nullptr, nullptr, nullptr, nullptr);
}

// Counts descriptor pairs, the unit KLMR_voice_desc_new takes. The layout is worked out just to
// refuse the same voices as the data size does.
int KLMR_voice_desc_sz(KLMR_voice *v)
{
    Parts parts(v);
    Layout l;
    if (!parts.ok || !_layout(parts, &l))
        return 0;
    int64_t n = KLMR_lexmgr_desc_sz(parts.lex) + KLMR_ltsmgr_desc_sz(parts.lts);
    for (KLUX_dict *d : parts.dicts)
        n += KLUX_dict_desc_sz(d);
    n += KLMR_voice_aphone_desc_sz(v) + KLMR_featmgr_desc_sz(v->featmgr) +
         KLMR_cfmgr_desc_sz(v->cfmgr);
    n += KLMR_audmgr_desc_sz(parts.store);
    n += KLMR_abuf_library_desc_sz(v->audiolib);
    n += 4;  // phone table, raw prosody model, token data, type statistics
    return n > INT32_MAX ? 0 : static_cast<int>(n);
}

// Descriptors must follow the order in which KLMR_voice_fill_data writes the parts, and their
// number must match KLMR_voice_desc_sz.
int32_t *KLMR_voice_fill_desc(KLMR_voice *v, int32_t *out)
{
    Parts parts(v);
    Layout l;
    if (out == nullptr || !parts.ok || !_layout(parts, &l))
        return nullptr;
    out = KLMR_lexmgr_fill_desc(parts.lex, out);
    out = KLMR_ltsmgr_fill_desc(parts.lts, out);
    for (KLUX_dict *d : parts.dicts)
        out = KLUX_dict_fill_desc(d, out);
    // The three counts and the records share one descriptor, hence the + 3.
    out = _desc(out, kPhoneInts * v->no_phones + 3, 1);
    out = KLMR_voice_aphone_fill_desc(v, out);
    out = _desc(out, KLMR_VOICE_RAW_PROS_SZ, 2);
    out = KLMR_featmgr_fill_desc(v->featmgr, out);
    out = KLMR_cfmgr_fill_desc(v->cfmgr, out);
    out = _desc(out, parts.tdat_ints(), 1);
    // Written even without statistics, with count 0, because the descriptor total includes it
    // unconditionally.
    out = _desc(out, parts.stats_floats(), 2);
    out = KLMR_audmgr_fill_desc(parts.store, out);
    return KLMR_abuf_library_fill_desc(v->audiolib, out);
}

// Takes no capacity: out must have room for KLMR_voice_data_sz bytes. Each writer returns the
// position where the next part starts.
unsigned char *KLMR_voice_fill_data(KLMR_voice *v, void *out)
{
    Parts parts(v);
    Layout l;
    if (out == nullptr || !parts.ok || !_layout(parts, &l))
        return nullptr;
    unsigned char *start = static_cast<unsigned char *>(out);
    unsigned char *p = start;
    p = KLMR_lexmgr_fill_data(parts.lex, p);
    p = KLMR_ltsmgr_fill_data(parts.lts, p);
    for (KLUX_dict *d : parts.dicts)
        p = KLUX_dict_fill_data(d, p);
    // The loader accepts the table only if real phones and archiphones add up to the first count.
    const int32_t counts[3] = {v->no_phones, v->no_rphones, v->no_aphones};
    p = _put_ints(p, counts, 3);
    p = _put_ints(p, reinterpret_cast<const int32_t *>(v->phones), kPhoneInts * v->no_phones);
    p = KLMR_voice_aphone_fill_data(v, p);
    memcpy(p, v->raw_pros, 4 * KLMR_VOICE_RAW_PROS_SZ);
    p += 4 * KLMR_VOICE_RAW_PROS_SZ;
    p = KLMR_featmgr_fill_data(v->featmgr, p);
    p = KLMR_cfmgr_fill_data(v->cfmgr, p);
    // The flag tells the loader whether a statistics part follows the rows.
    const int32_t tdat[3] = {v->no_types, v->tk_total, v->type_stats_flag};
    p = _put_ints(p, tdat, 3);
    p = _put_ints(p, v->tk_first, v->no_types);
    p = _put_ints(p, v->tk_counts, v->no_types);
    // Rows come last in this part so that an image can be cut at the first row, with the firsts
    // and counts still in the head block.
    p = _put_ints(p, v->tk_rows, static_cast<int64_t>(v->tk_total) * parts.width);
    int64_t stats = parts.stats_floats();
    if (stats > 0) {
        memcpy(p, v->type_stats, static_cast<size_t>(stats) * 4);
        p += stats * 4;
    }
    p = KLMR_audmgr_fill_data(parts.store, p);
    p = KLMR_abuf_library_fill_data(v->audiolib, p);
    // Every part writes exactly its size; anything else is a component fault.
    return p == start + l.data_sz ? p : nullptr;
}

int32_t *KLMR_voice_desc_new(int n)
{
    if (n < 0)
        return nullptr;
    // Room for at least one pair, so a count of 0 still yields a block and null is left for a
    // negative count or failed allocation.
    return static_cast<int32_t *>(KLUX_malloc(sizeof(int32_t) * 2 * static_cast<size_t>(n > 0 ? n : 1)));
}

void KLMR_voice_desc_delete(int32_t *d) { KLUX_free(d); }

uint8_t *KLMR_voice_data_new(int32_t size)
{
    if (size < 0)
        return nullptr;
    // Zero filling matters because the header writer leaves the padding up to S as it finds it.
    return static_cast<uint8_t *>(KLUX_calloc(1, static_cast<size_t>(size > 0 ? size : 1)));
}

void KLMR_voice_data_delete(uint8_t *p) { KLUX_free(p); }

}  // extern "C"
