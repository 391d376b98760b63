// Voice loader: builds a read-only voice over an image, whole in memory or
// with its token rows and/or unit audio left in the voice file.  Every part
// is read by its bounded reader inside the block that holds it, and loading
// stops at the first part that does not fit or is refused.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "src/audio/audmgr.h"
#include "src/utt/error.h"
#include "src/voice/voice_image.h"
#include "src/voice/voice_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// A stretch of the image held in memory.
struct Block {
    const uint8_t *p = nullptr;
    int64_t len = 0;
};

int32_t _rd32(const uint8_t *p)
{
    int32_t x;
    memcpy(&x, p, 4);
    return x;
}

bool _aligned(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

int64_t _round4(int64_t n) { return (n + 3) & ~static_cast<int64_t>(3); }

// Header value of a slot as a non-negative number, -1 when it is not one.
int64_t _header_num(const KLMR_voice_header *h, int slot)
{
    const char *s = KLMR_voice_header_index_value(h, slot);
    if (s[0] == 0)
        return -1;
    int64_t n = 0;
    for (const char *q = s; *q; q++) {
        if (*q < '0' || *q > '9' || n > INT32_MAX)
            return -1;
        n = n * 10 + (*q - '0');
    }
    return n <= INT32_MAX ? n : -1;
}

// Load version in hundredths ("2.3" is 230, "2.25" is 225).
int _version(const KLMR_voice_header *h)
{
    float f = KLUX_atof(KLMR_voice_header_index_value(h, KLMR_VH_LOAD_VERSION), -1);
    return static_cast<int>(lround(static_cast<double>(f) * 100.0));
}

struct Loader {
    KLMR_voice *v;
    Block blocks[3];  // head (after the header), token block, audio block
    int cur = 0;
    int64_t pos = 0;
    int64_t consumed = 0;
    int64_t limit = 0;
    int version = 0;
    int64_t audio_disk_len = 0;  // bytes of audio left in the file

    explicit Loader(KLMR_voice *voice) : v(voice) {}

    const uint8_t *at() const { return blocks[cur].p + pos; }
    int64_t room() const { return blocks[cur].len - pos; }
    int32_t room32() const { return static_cast<int32_t>(room()); }

    bool fail(const char *msg)
    {
        v->error_flag = 1;
        KLMR_error_log(v->error, msg);
        return false;
    }
    // Accepts a part of bytes bytes at the cursor: it must lie in the block.
    bool take(int64_t bytes, const char *msg)
    {
        if (bytes < 0 || bytes > room() || bytes % 4 != 0)
            return fail(msg);
        pos += bytes;
        consumed += bytes;
        return true;
    }
    void enter(int block)
    {
        cur = block;
        pos = 0;
    }

    bool lexicons();
    bool lts();
    bool dicts();
    bool phones();
    bool aphones();
    bool raw_pros();
    bool features();
    bool costs();
    bool tdat(bool rows_on_disk, int64_t rows_on_file);
    bool stats();
    bool audio();
    bool library();
    bool run(bool rows_on_disk, int64_t rows_on_file);
};

bool Loader::lexicons()
{
    const char *msg = "Lexicons: Voice data overrun\n";
    v->lexmgr = KLMR_lexmgr_new_const_sz(at(), room32());
    return v->lexmgr != nullptr ? take(KLMR_lexmgr_data_sz(v->lexmgr), msg) : fail(msg);
}

bool Loader::lts()
{
    const char *msg = "LTS: Voice data overrun\n";
    v->ltsmgr = KLMR_ltsmgr_new_const_sz(at(), room32());
    return v->ltsmgr != nullptr ? take(KLMR_ltsmgr_data_sz(v->ltsmgr), msg) : fail(msg);
}

bool Loader::dicts()
{
    KLUX_dict **slots[7] = {&v->wdict, &v->sdict, &v->pdict, &v->xdict,
                            &v->adict, &v->mdict, &v->odict};
    const char *msg = "Dict: Voice data overrun\n";
    for (KLUX_dict **slot : slots) {
        KLUX_dict *d = KLUX_dict_new_const_sz(at(), room32());
        if (d == nullptr)
            return fail(msg);
        KLUX_dict_set_loc(d, 1);
        *slot = d;
        if (!take(KLUX_dict_data_sz(d), msg))
            return false;
    }
    return true;
}

bool Loader::phones()
{
    const char *msg = "Phones: Voice data overrun\n";
    if (room() < 12)
        return fail(msg);
    int32_t n = _rd32(at()), rn = _rd32(at() + 4), an = _rd32(at() + 8);
    // Every phone is either real or an archiphone; the table holds them all.
    if (n < 0 || rn < 0 || an < 0 || static_cast<int64_t>(rn) + an != n ||
        12 + 72 * static_cast<int64_t>(n) > room())
        return fail(msg);
    v->no_phones = n;
    v->no_rphones = rn;
    v->no_aphones = an;
    v->phones = reinterpret_cast<KLMR_voice_phone *>(const_cast<uint8_t *>(at() + 12));
    return take(12 + 72 * static_cast<int64_t>(n), msg);
}

bool Loader::aphones()
{
    const char *msg = "Aphone: Voice data overrun\n";
    v->aphones = KLMR_voice_aphone_new_const_sz(v, at(), room32());
    return v->aphones != nullptr ? take(KLMR_voice_aphone_data_sz(v), msg) : fail(msg);
}

bool Loader::raw_pros()
{
    const char *msg = "RawPros: Voice data overrun\n";
    if (version >= 225) {
        if (room() < 4 * KLMR_VOICE_RAW_PROS_SZ)
            return fail(msg);
        v->raw_pros = reinterpret_cast<float *>(const_cast<uint8_t *>(at()));
        return take(4 * KLMR_VOICE_RAW_PROS_SZ, msg);
    }
    // Older images hold the first 45 values of the model.
    const int old = 45;
    if (room() < 4 * old)
        return fail(msg);
    v->raw_pros_copy = static_cast<float *>(KLUX_calloc(sizeof(float), KLMR_VOICE_RAW_PROS_SZ));
    if (v->raw_pros_copy == nullptr)
        return fail("RawPros: Out of memory\n");
    memcpy(v->raw_pros_copy, at(), 4 * old);
    v->raw_pros = v->raw_pros_copy;
    return take(4 * old, msg);
}

bool Loader::features()
{
    const char *msg = "Featmgr: Voice data overrun\n";
    // Grid columns: the unit type, else one per real phone plus the pause.
    v->no_sunits = v->unittype != 0 ? v->unittype : v->no_rphones + 1;
    if (!KLMR_voice_finalise_model(v))
        return fail("Tdat: Unit-type grid too large\n");
    int32_t section = KLMR_featmgr_image_sz(at(), room32());
    if (section < 0)
        return fail(msg);
    v->featmgr = KLMR_featmgr_new_const_sz(v, at(), section);
    if (v->featmgr == nullptr) {
        v->error_flag = 1;  // the feature manager logged why
        return false;
    }
    if (!take(section, msg))
        return false;
    KLMR_voice_finalise_features(v);
    return true;
}

bool Loader::costs()
{
    const char *broken = "Cfmgr: Broken cost architecture\n";
    KLMR_cfmgr *m = KLMR_cfmgr_new_const_sz(at(), room32());
    if (m == nullptr) {
        // A voice without cost functions has an empty part: the token data
        // then starts here.  Anything else is a damaged cost model.
        bool absent = room() >= 12 && _rd32(at()) == v->no_types && _rd32(at() + 4) >= 0;
        v->error_flag = 1;
        KLMR_error_log(v->error, broken);
        return absent;
    }
    v->cfmgr = m;
    if (!take(KLMR_cfmgr_data_sz(m), "Cfmgr: Voice data overrun\n"))
        return false;
    if (!KLMR_voice_finalise_cfs(v))
        return fail(broken);
    return true;
}

bool Loader::tdat(bool rows_on_disk, int64_t rows_on_file)
{
    const char *msg = "Tdat: Voice data overrun\n";
    if (room() < 12)
        return fail(msg);
    int32_t T = _rd32(at()), N = _rd32(at() + 4), flag = _rd32(at() + 8);
    int64_t width = _voice_width(v);
    // The stored grid must be the one the phone table and unit type give.
    if (T != v->no_types || N < 0 || (flag != 0 && flag != 1))
        return fail("Tdat: Token data does not match the unit-type grid\n");
    int64_t head = 12 + 8 * static_cast<int64_t>(T);
    if (head > room())
        return fail(msg);
    const int32_t *first = reinterpret_cast<const int32_t *>(at() + 12);
    const int32_t *counts = first + T;
    int64_t total = 0;
    for (int32_t t = 0; t < T; t++) {
        int64_t c = counts[t], f = first[t];
        bool ok = c > 0 ? (f >= 0 && f + c <= N) : (c == 0 && f <= 0 && -f < T);
        if (!ok)
            return fail("Tdat: Token data does not match the unit-type grid\n");
        total += c;
    }
    if (total != N)
        return fail("Tdat: Token data does not match the unit-type grid\n");
    int64_t rows = 4 * static_cast<int64_t>(N) * width;
    v->tk_first = const_cast<int32_t *>(first);
    v->tk_counts = const_cast<int32_t *>(counts);
    v->tk_total = N;
    v->type_stats_flag = flag;
    if (rows_on_disk) {
        // The rows begin where the head block ends, and the file holds them.
        if (cur != 0 || head != room() || rows != rows_on_file)
            return fail("IO: Token rows do not match the header\n");
        consumed += head + rows;
        enter(1);
    } else {
        if (!take(head + rows, msg))
            return false;
        v->tk_rows = const_cast<int32_t *>(first + 2 * static_cast<int64_t>(T));
    }
    KLMR_voice_finalise_tdat(v);
    return true;
}

bool Loader::stats()
{
    if (!v->type_stats_flag)
        return true;
    v->type_stats = reinterpret_cast<float *>(const_cast<uint8_t *>(at()));
    if (take(4 * static_cast<int64_t>(KLMR_VOICE_TYPE_STATS_SZ) * v->no_types,
             "TypeStats: Voice data overrun\n"))
        return true;
    v->type_stats = nullptr;
    return false;
}

bool Loader::audio()
{
    const char *msg = "Audmgr: Voice data overrun\n";
    if (!v->audio_on_disk) {
        if (room() < 4)
            return fail(msg);
        int32_t n = _rd32(at());
        if (n == 0)
            return take(4, msg);  // no audio store
        if (n < 0)
            return fail(msg);
        v->audmgr = KLMR_audmgr_new_const_sz(v, at(), room32());
        return v->audmgr != nullptr ? take(KLMR_audmgr_data_sz(v->audmgr, nullptr, nullptr), msg)
                                    : fail(msg);
    }
    // Audio in the file: the head of the store's part ends the current
    // block, its audio is the stretch in the file and what follows the
    // audio (the recording names) opens the audio block.
    int64_t pre = room();
    if (pre == 0) {
        // A voice without audio store: its one-int part follows the (empty) audio.
        enter(2);
        if (audio_disk_len != 0 || room() < 4 || _rd32(at()) != 0)
            return fail(msg);
        return take(4, msg);
    }
    if (pre < 16)
        return fail(msg);
    int64_t n = _rd32(at()), a = _rd32(at() + 4), codec = _rd32(at() + 12);
    if (n <= 0 || a < 0 || pre != 16 + 16 * n ||
        _round4(codec == 0 ? 2 * a : a) != audio_disk_len)
        return fail(msg);
    // The store reads its names from the audio block: check that they fit.
    KLUX_dict *names = KLUX_dict_new_const_sz(blocks[2].p, static_cast<int>(blocks[2].len));
    int64_t names_sz = names != nullptr ? KLUX_dict_data_sz(names) : -1;
    KLUX_dict_delete(names);
    if (names_sz < 0)
        return fail(msg);
    v->audmgr = KLMR_audmgr_new_const_sz(v, at(), static_cast<int32_t>(pre));
    if (v->audmgr == nullptr || KLMR_audmgr_sz_postaudio(v->audmgr) != names_sz)
        return fail(msg);
    consumed += pre + audio_disk_len;
    enter(2);
    return take(names_sz, msg);
}

bool Loader::library()
{
    const char *msg = "AudioLib: Voice data overrun\n";
    if (version < 220) {
        v->audiolib = KLMR_abuf_library_new();
        return v->audiolib != nullptr || fail("AudioLib: Out of memory\n");
    }
    v->audiolib = KLMR_abuf_library_new_const_sz(at(), room32());
    return v->audiolib != nullptr ? take(KLMR_abuf_library_data_sz(v->audiolib), msg) : fail(msg);
}

bool Loader::run(bool rows_on_disk, int64_t rows_on_file)
{
    return lexicons() && lts() && dicts() && phones() && aphones() && raw_pros() && features() &&
           costs() && tdat(rows_on_disk, rows_on_file) && stats() && audio() && library();
}

KLMR_voice *_new_voice(void)
{
    KLMR_voice *v = static_cast<KLMR_voice *>(KLUX_malloc(sizeof(KLMR_voice)));
    if (v == nullptr)
        return nullptr;
    v->kind = KLMR_VOICE_LOADED;
    v->error = KLMR_buf_new(KLMR_VOICE_ERROR_BUF_SZ, -1);
    if (v->error == nullptr) {
        KLUX_free(v);
        return nullptr;
    }
    KLMR_buf_clear(v->error);
    return v;
}

}  // namespace

extern "C" {

KLMR_voice *KLMR_voice_new_const_emb_offset(int32_t size, void *head, int32_t head_size,
                                            void *tdat_block, int32_t tdat_size,
                                            void *audio_block, const char *path,
                                            int tdat_on_disk, int32_t mid_size,
                                            int audio_on_disk, int64_t file_offset)
{
    KLMR_voice *v = _new_voice();
    if (v == nullptr) {
        KLUX_free(head);
        if (tdat_on_disk)
            KLUX_free(tdat_block);
        if (audio_on_disk)
            KLUX_free(audio_block);
        return nullptr;
    }
    // The voice owns what it is given from here on, whatever follows.
    v->data = static_cast<uint8_t *>(head);
    v->tdat_on_disk = tdat_on_disk != 0;
    v->audio_on_disk = audio_on_disk != 0;
    if (v->tdat_on_disk)
        v->data_psttdat = static_cast<uint8_t *>(tdat_block);
    if (v->audio_on_disk)
        v->data_pstaudio = static_cast<uint8_t *>(audio_block);
    if ((v->tdat_on_disk || v->audio_on_disk) && path != nullptr)
        v->path = KLUX_strndup(path, -1);

    Loader ld(v);
    const char *mismatch = "IO: Voice blocks do not match the header\n";
    if (head == nullptr || size < 0 || head_size < 0 || head_size > size || !_aligned(head)) {
        ld.fail(mismatch);
        return v;
    }
    v->header = KLMR_voice_header_new_const_sz(head, head_size);
    if (v->header == nullptr) {
        ld.fail("Header: Broken voice header\n");
        return v;
    }
    int64_t S = v->header->header_sz;
    int64_t unittype = KLUX_atoi(KLMR_voice_header_index_value(v->header, KLMR_VH_UNITTYPE), -1);
    if (unittype < 0) {
        ld.fail("Header: Bad unit type\n");
        return v;
    }
    v->unittype = static_cast<int32_t>(unittype);
    ld.version = _version(v->header);
    ld.limit = size - S;

    int64_t rows_on_file = 0;
    if (!v->tdat_on_disk && !v->audio_on_disk) {
        if (head_size != size) {
            ld.fail(mismatch);
            return v;
        }
        ld.blocks[0] = {static_cast<const uint8_t *>(head) + S, head_size - S};
    } else {
        // The pieces are cut where the header's layout says; check every
        // size against it before reading any of them.
        int64_t ts = _header_num(v->header, KLMR_VH_VOICE_TDAT_START);
        int64_t te = _header_num(v->header, KLMR_VH_VOICE_TDAT_END);
        int64_t as = _header_num(v->header, KLMR_VH_VOICE_AUDIO_START);
        int64_t ae = _header_num(v->header, KLMR_VH_VOICE_AUDIO_END);
        int64_t ds = _header_num(v->header, KLMR_VH_VOICE_DATA_SZ);
        bool ok = ts >= 0 && ts <= te && te <= as && as <= ae && ae <= ds && S + ds == size &&
                  tdat_size >= 0 && mid_size >= 0;
        int64_t tlen = 0, alen = 0;
        if (ok && v->tdat_on_disk) {
            ok = head_size == S + ts && tdat_size == te - ts && tdat_block != nullptr &&
                 _aligned(tdat_block);
            tlen = v->audio_on_disk ? mid_size : size - head_size - tdat_size;
            ok = ok && (!v->audio_on_disk || mid_size == as - te);
        } else if (ok) {
            ok = tdat_size == 0 && mid_size == 0;
        }
        if (ok && v->audio_on_disk) {
            ok = static_cast<int64_t>(head_size) + tdat_size + mid_size == S + as &&
                 audio_block != nullptr && _aligned(audio_block);
            alen = size - S - ae;
        }
        if (!ok) {
            ld.fail(mismatch);
            return v;
        }
        ld.blocks[0] = {static_cast<const uint8_t *>(head) + S, head_size - S};
        ld.blocks[1] = {static_cast<const uint8_t *>(tdat_block), tlen};
        ld.blocks[2] = {static_cast<const uint8_t *>(audio_block), alen};
        v->psttdat_sz = static_cast<int32_t>(tlen);
        v->pstaudio_sz = static_cast<int32_t>(alen);
        rows_on_file = tdat_size;
        ld.audio_disk_len = ae - as;
        // 64-bit file offsets: the image may sit deep inside a larger file.
        v->tdat_offset = file_offset + head_size;
        v->audio_offset = file_offset + head_size + tdat_size + mid_size;
    }

    if (!ld.run(v->tdat_on_disk != 0, rows_on_file)) {
        KLMR_error_log(v->error, "IO: Not all bytes read\n");
        return v;
    }
    if (ld.consumed != ld.limit)
        KLMR_error_log(v->error, "IO: Not all bytes read\n");
    return v;
}

KLMR_voice *KLMR_voice_new_const_emb(int32_t size, void *image)
{
    return KLMR_voice_new_const_emb_offset(size, image, size, nullptr, 0, nullptr, nullptr, 0, 0, 0,
                                           0);
}

KLMR_voice *KLMR_voice_new_const(void *image, int32_t size)
{
    return KLMR_voice_new_const_emb(size, image);
}

}  // extern "C"
