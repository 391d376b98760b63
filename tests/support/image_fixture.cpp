// Complete voices written to images and loaded back; see image_fixture.h.
#include "support/image_fixture.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "src/audio/abuf.h"
#include "src/audio/abuf_library.h"
#include "src/audio/audmgr.h"
#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/front/aphone.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/voice/voice_header.h"
#include "src/voice/voice_image.h"
#include "support/cost_fixture.h"
#include "support/lex_fixture.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// Header values are stored as text. They are parsed to 64 bits, and text that does not start with
// a number gives 0.
int64_t num(const KLMR_voice_header *h, int slot)
{
    return atoll(KLMR_voice_header_index_value(h, slot));
}

// Allocates with KLMR_voice_data_new because tess_split_load hands these blocks to the voice,
// which then owns them. The length is narrowed to 32 bits, so n must stay below 2 GB.
uint8_t *copy_block(const uint8_t *p, int64_t n)
{
    uint8_t *b = KLMR_voice_data_new(static_cast<int32_t>(n));
    if (b != nullptr && n > 0)
        memcpy(b, p, static_cast<size_t>(n));
    return b;
}

// Bytes a component writes of itself.
template <typename SizeFn, typename FillFn>
std::vector<uint8_t> bytes_of(SizeFn size, FillFn fill)
{
    int64_t n = size();
    // Filling with 0xEE gives bytes the writer leaves untouched the same value in both buffers, so
    // they cannot show up as random differences. The eight extra bytes keep a short overrun inside
    // the vector. A size of zero or less leaves just those eight.
    std::vector<uint8_t> out(static_cast<size_t>(n > 0 ? n : 0) + 8, 0xEE);
    fill(out.data());
    return out;
}

// Returns the rows as one flat array of tk_total times the row width, whether they are in memory
// or still in the voice file. This lets tess_voice_diff compare a split-loaded voice with a whole
// one.
std::vector<int32_t> rows_of(const KLMR_voice *v)
{
    int64_t n = static_cast<int64_t>(v->tk_total) * (v->featmgr ? KLMR_featmgr_width(const_cast<KLMR_voice *>(v)) : 0);
    std::vector<int32_t> rows(static_cast<size_t>(n));
    if (n == 0)
        return rows;
    if (v->tk_rows != nullptr) {
        memcpy(rows.data(), v->tk_rows, static_cast<size_t>(n) * 4);
        return rows;
    }
    // The offset is taken from the start of the file, so it has to include whatever precedes the
    // image there.
    FILE *f = v->path ? fopen(v->path, "rb") : nullptr;
    if (f == nullptr || fseeko(f, static_cast<off_t>(v->tdat_offset), SEEK_SET) != 0 ||
        fread(rows.data(), 4, static_cast<size_t>(n), f) != static_cast<size_t>(n))
        rows.assign(1, -12345);  // unreadable: never equal to real rows
    if (f)
        fclose(f);
    return rows;
}

// The store's audio bytes, from memory or from the voice file.
std::vector<uint8_t> audio_of(const KLMR_voice *v)
{
    // The manager is used without a test, so the caller must first make sure the voice has one.
    const KLMR_audmgr *m = v->audmgr;
    // For raw audio audio_sz counts 16-bit samples, so 1000 means 2000 bytes; for the other codecs
    // it is already a byte count.
    int64_t n = m->codec == 0 ? 2 * static_cast<int64_t>(m->audio_sz) : m->audio_sz;
    std::vector<uint8_t> out(static_cast<size_t>(n));
    if (n == 0)
        return out;
    const void *mem = m->codec == 0 ? static_cast<const void *>(m->wav) : m->cwav;
    if (mem != nullptr) {
        memcpy(out.data(), mem, static_cast<size_t>(n));
        return out;
    }
    FILE *f = v->path ? fopen(v->path, "rb") : nullptr;
    if (f == nullptr || fseeko(f, static_cast<off_t>(v->audio_offset), SEEK_SET) != 0 ||
        fread(out.data(), 1, out.size(), f) != out.size())
        out.assign(1, 0xFF);  // unreadable: never equal to real audio
    if (f)
        fclose(f);
    return out;
}

}  // namespace

// Starts from the cost fixture and adds parts one by one. The values follow simple formulas or
// fixed lists, so a part that is lost, shifted or swapped on the way through an image shows up in
// tess_voice_diff.
KLMR_voice *tess_complete_voice(unsigned seed, int codec)
{
    KLMR_voice *v = tess_cost_voice(seed);
    if (v == nullptr)
        return nullptr;
    tess_cost_add_model(v);
    KLMR_lexmgr_add_lexmgr(v);
    KLMR_lexicon *lex = KLMR_lexmgr_add_lexicon_back(v, "main", 4);
    KLMR_lexicon_add_entry(lex, "abba", 4, "default", 7, "a1 b b a", 8, 1, 3);
    KLMR_lexicon_add_entry(lex, "kiki", 4, "default", 7, "k i1 k i", 8, 0, 2);
    lex_fixture_add_lts(v);
    KLMR_voice_add_aphone(v, "A", 1, 1, 1, 0, 0, 0, 0, 1);
    KLMR_voice_add_rule(v, "A", 1, 0, "b A |", -1, "a", -1);
    KLMR_voice_add_rule(v, "A", 1, 1, "k A |", -1, "i1", -1);
    KLMR_voice_add_rule(v, "A", 1, 6, "A", -1, "a0 i", -1);
    // Type (b, b) has no tokens and borrows those of (a, b).
    int a = KLMR_voice_phone2pidx(v, "a", -1), b = KLMR_voice_phone2pidx(v, "b", -1);
    KLMR_voice_set_nextbest(v, b, b, a, b);
    for (int i = 0; i < KLMR_VOICE_RAW_PROS_SZ; i++)
        v->raw_pros[i] = 0.5f * i + static_cast<float>(seed % 7);
    // Must come before the loop, which writes straight into type_stats.
    KLMR_voice_type_stats_set(v);
    for (int64_t i = 0; i < static_cast<int64_t>(v->no_types) * KLMR_VOICE_TYPE_STATS_SZ; i++)
        v->type_stats[i] = static_cast<float>(i % 97) * 0.25f;
    KLMR_abuf *clip = KLMR_abuf_new(16000);
    int16_t samples[5] = {1, -2, 300, -4000, 5};
    KLMR_abuf_wav_extend(clip, 5);
    memcpy(clip->wav, samples, sizeof samples);
    // The samples are copied directly into the buffer, so the count has to be set by hand.
    clip->wav_sz = 5;
    KLMR_abuf_trans_append(clip, "ding", 4, KLMR_ABUF_WORD, 0.0f, 0.0003f, 0.0f);
    KLMR_abuf_library_add(v, clip, "ding", 4, "a short clip", 12);
    KLMR_abuf_delete(clip);
    KLMR_audmgr_add_audmgr(v, codec, 4, codec == 0 ? 20000 : 200000, 16000);
    const char *names[3] = {"utt001", "utt002", "utt003"};
    for (int r = 0; r < 3; r++) {
        // An odd sample count leaves padding after raw audio.
        std::vector<int16_t> s(static_cast<size_t>(161 + 80 * r));
        for (size_t i = 0; i < s.size(); i++)
            s[i] = static_cast<int16_t>(3000.0 * sin(0.05 * (r + 1) * static_cast<double>(i)));
        // The size is passed in bytes: the first recording's 161 samples become 322. The two
        // trailing numbers also differ between recordings.
        KLMR_audmgr_addspt(v, names[r], 6, s.data(), static_cast<int32_t>(2 * s.size()), 0.5f * r, 1.0f + r);
    }
    return v;
}

// The header is finalised first, because its size decides where the data starts. The caller frees
// the block with KLMR_voice_data_delete; on failure the result is null and *size stays 0.
uint8_t *tess_voice_image(KLMR_voice *v, int32_t *size)
{
    *size = 0;
    if (!KLMR_voice_header_finalise(v))
        return nullptr;
    int32_t hs = KLMR_voice_header_data_sz(v->header);
    int32_t ds = KLMR_voice_data_sz(v);
    if (ds <= 0)
        return nullptr;
    uint8_t *img = KLMR_voice_data_new(hs + ds);
    KLMR_voice_header_fill_data(v->header, img);
    // The writer returns the end of what it wrote. A mismatch with the announced size means the
    // two disagree, so the image is dropped instead of being returned with a wrong length.
    if (KLMR_voice_fill_data(v, img + hs) != img + hs + ds) {
        KLMR_voice_data_delete(img);
        return nullptr;
    }
    *size = hs + ds;
    return img;
}

std::vector<uint8_t> tess_voice_image_bytes(KLMR_voice *v)
{
    int32_t n = 0;
    uint8_t *img = tess_voice_image(v, &n);
    // A refused image leaves img null and n 0, so this becomes an empty vector.
    std::vector<uint8_t> out(img, img + n);
    KLMR_voice_data_delete(img);
    return out;
}

// Copies the numbers out before the header is deleted, so the layout stays valid without it. On
// failure *l is left untouched.
bool tess_image_layout(const std::vector<uint8_t> &image, TessImageLayout *l)
{
    KLMR_voice_header *h =
        KLMR_voice_header_new_const_sz(image.data(), static_cast<int32_t>(image.size()));
    if (h == nullptr)
        return false;
    l->header_sz = h->header_sz;
    l->tdat_start = num(h, KLMR_VH_VOICE_TDAT_START);
    l->tdat_end = num(h, KLMR_VH_VOICE_TDAT_END);
    l->audio_start = num(h, KLMR_VH_VOICE_AUDIO_START);
    l->audio_end = num(h, KLMR_VH_VOICE_AUDIO_END);
    l->data_sz = num(h, KLMR_VH_VOICE_DATA_SZ);
    KLMR_voice_header_delete(h);
    return true;
}

// Writes the whole image to the file, then gives the loader only the parts meant to be in memory.
// The cuts assume that the token rows come before the audio. Take a header of 100 bytes, rows at
// 200 to 600, audio at 650 to 900 and an image of 1100 bytes. With both on disk, the head is bytes
// 0 to 300, the tdat block 700 to 750 and the audio block 1000 to 1100.
KLMR_voice *tess_split_load(const std::vector<uint8_t> &image, const std::string &path,
                            bool tdat_on_disk, bool audio_on_disk, int64_t file_offset)
{
    TessImageLayout l;
    if (!tess_image_layout(image, &l))
        return nullptr;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return nullptr;
    // Large offsets leave a hole (a sparse file) instead of writing junk.
    if (file_offset > (1 << 20)) {
        // Seeking past the end and then writing makes the file that long without storing the gap.
        // This applies above 1 MiB; smaller offsets get real 0xA5 bytes, so a loader that ignored
        // the offset would read visible junk.
        if (fseeko(f, static_cast<off_t>(file_offset), SEEK_SET) != 0) {
            fclose(f);
            return nullptr;
        }
    } else {
        std::vector<uint8_t> junk(static_cast<size_t>(file_offset), 0xA5);
        fwrite(junk.data(), 1, junk.size(), f);
    }
    fwrite(image.data(), 1, image.size(), f);
    // Closing flushes the image to the file, which has to happen before the voice reads from it.
    fclose(f);
    const uint8_t *p = image.data();
    int64_t S = l.header_sz, size = static_cast<int64_t>(image.size());
    int64_t rows_at = S + l.tdat_start, rows_end = S + l.tdat_end;
    int64_t audio_at = S + l.audio_start, audio_end = S + l.audio_end;
    // The head runs up to the first part that stays on disk, or to the end of the image when
    // nothing does.
    int64_t head_end = tdat_on_disk ? rows_at : audio_on_disk ? audio_at : size;
    uint8_t *head = copy_block(p, head_end);
    uint8_t *tdat = nullptr, *audio = nullptr;
    int32_t tdat_size = 0, mid_size = 0;
    if (tdat_on_disk) {
        // This is the size of the rows left in the file, not of the tdat block, which holds what
        // follows them.
        tdat_size = static_cast<int32_t>(rows_end - rows_at);
        // With the audio in memory, the block after the rows runs to the end of the image and so
        // contains the audio; mid_size is then 0.
        int64_t to = audio_on_disk ? audio_at : size;
        mid_size = audio_on_disk ? static_cast<int32_t>(audio_at - rows_end) : 0;
        tdat = copy_block(p + rows_end, to - rows_end);
    }
    if (audio_on_disk)
        audio = copy_block(p + audio_end, size - audio_end);
    return KLMR_voice_new_const_emb_offset(static_cast<int32_t>(size), head,
                                           static_cast<int32_t>(head_end), tdat, tdat_size, audio,
                                           path.c_str(), tdat_on_disk, mid_size, audio_on_disk,
                                           file_offset);
}

// Checks run in a fixed order and the first mismatch is reported. Several later checks depend on
// earlier ones: once the type counts are known to be equal, sizes taken from one voice also fit
// the arrays of the other.
std::string tess_voice_diff(const KLMR_voice *ca, const KLMR_voice *cb)
{
    // The width and size functions take non-const pointers, hence the casts.
    KLMR_voice *a = const_cast<KLMR_voice *>(ca), *b = const_cast<KLMR_voice *>(cb);
    if (a == nullptr || b == nullptr)
        return "missing voice";
    const KLUX_dict *da[7] = {a->wdict, a->sdict, a->pdict, a->xdict, a->adict, a->mdict, a->odict};
    const KLUX_dict *db[7] = {b->wdict, b->sdict, b->pdict, b->xdict, b->adict, b->mdict, b->odict};
    for (int d = 0; d < 7; d++) {
        if (KLUX_dict_size(da[d]) != KLUX_dict_size(db[d]))
            return "dictionary " + std::to_string(d) + " size";
        // Dictionary indices start at 1, so the loop includes the size itself.
        for (int i = 1; i <= KLUX_dict_size(da[d]); i++)
            if (strcmp(KLUX_dict_lookup_index(da[d], i), KLUX_dict_lookup_index(db[d], i)) != 0)
                return "dictionary " + std::to_string(d) + " word " + std::to_string(i);
    }
    if (a->no_phones != b->no_phones || a->no_rphones != b->no_rphones ||
        a->no_aphones != b->no_aphones || a->no_sunits != b->no_sunits ||
        a->unittype != b->unittype || a->no_types != b->no_types)
        return "grid";
    if (a->no_phones > 0 &&
        memcmp(a->phones, b->phones, sizeof(KLMR_voice_phone) * static_cast<size_t>(a->no_phones)) != 0)
        return "phone table";
    // Compares bits, not numbers: 0.0 and -0.0 would count as different.
    if (memcmp(a->raw_pros, b->raw_pros, 4 * KLMR_VOICE_RAW_PROS_SZ) != 0)
        return "raw prosody model";
    // A voice without lexicons or letter-to-sound systems is written with
    // empty managers: compare it so.
    KLMR_lexmgr *no_lex = KLMR_lexmgr_new_empty();
    KLMR_ltsmgr *no_lts = KLMR_ltsmgr_new_empty(nullptr);
    KLMR_lexmgr *la = a->lexmgr ? a->lexmgr : no_lex, *lb = b->lexmgr ? b->lexmgr : no_lex;
    KLMR_ltsmgr *ta = a->ltsmgr ? a->ltsmgr : no_lts, *tb = b->ltsmgr ? b->ltsmgr : no_lts;
    // Each component is compared in the form its own writer produces, so differences in addresses
    // do not matter. Both sides of every part are serialised before the first comparison.
    struct Part {
        const char *name;
        std::vector<uint8_t> x, y;
    } parts[] = {
        {"lexicons",
         bytes_of([&] { return KLMR_lexmgr_data_sz(la); }, [&](uint8_t *o) { KLMR_lexmgr_fill_data(la, o); }),
         bytes_of([&] { return KLMR_lexmgr_data_sz(lb); }, [&](uint8_t *o) { KLMR_lexmgr_fill_data(lb, o); })},
        {"letter-to-sound",
         bytes_of([&] { return KLMR_ltsmgr_data_sz(ta); }, [&](uint8_t *o) { KLMR_ltsmgr_fill_data(ta, o); }),
         bytes_of([&] { return KLMR_ltsmgr_data_sz(tb); }, [&](uint8_t *o) { KLMR_ltsmgr_fill_data(tb, o); })},
        {"archiphones",
         bytes_of([&] { return KLMR_voice_aphone_data_sz(a); }, [&](uint8_t *o) { KLMR_voice_aphone_fill_data(a, o); }),
         bytes_of([&] { return KLMR_voice_aphone_data_sz(b); }, [&](uint8_t *o) { KLMR_voice_aphone_fill_data(b, o); })},
        {"features",
         bytes_of([&] { return KLMR_featmgr_data_sz(a->featmgr); }, [&](uint8_t *o) { KLMR_featmgr_fill_data(a->featmgr, o); }),
         bytes_of([&] { return KLMR_featmgr_data_sz(b->featmgr); }, [&](uint8_t *o) { KLMR_featmgr_fill_data(b->featmgr, o); })},
        {"cost model",
         bytes_of([&] { return KLMR_cfmgr_data_sz(a->cfmgr); }, [&](uint8_t *o) { KLMR_cfmgr_fill_data(a->cfmgr, o); }),
         bytes_of([&] { return KLMR_cfmgr_data_sz(b->cfmgr); }, [&](uint8_t *o) { KLMR_cfmgr_fill_data(b->cfmgr, o); })},
        {"audio library",
         bytes_of([&] { return KLMR_abuf_library_data_sz(a->audiolib); }, [&](uint8_t *o) { KLMR_abuf_library_fill_data(a->audiolib, o); }),
         bytes_of([&] { return KLMR_abuf_library_data_sz(b->audiolib); }, [&](uint8_t *o) { KLMR_abuf_library_fill_data(b->audiolib, o); })},
    };
    // The empty managers can go now, because parts holds finished bytes and no longer refers to
    // them.
    KLMR_lexmgr_delete(no_lex);
    KLMR_ltsmgr_delete(no_lts);
    for (const Part &p : parts)
        if (p.x != p.y)
            return p.name;
    // Equal token totals, first positions and counts mean that the rows compared next belong to
    // the same types.
    if (a->tk_total != b->tk_total ||
        memcmp(a->tk_first, b->tk_first, 4 * static_cast<size_t>(a->no_types)) != 0 ||
        memcmp(a->tk_counts, b->tk_counts, 4 * static_cast<size_t>(a->no_types)) != 0)
        return "token tables";
    // Vectors of different length are unequal, so a different row width is also caught here.
    if (rows_of(a) != rows_of(b))
        return "token rows";
    // The statistics are read only when the flags agree and are set, so a voice without them is
    // not dereferenced.
    if (a->type_stats_flag != b->type_stats_flag ||
        (a->type_stats_flag &&
         memcmp(a->type_stats, b->type_stats,
                4 * KLMR_VOICE_TYPE_STATS_SZ * static_cast<size_t>(a->no_types)) != 0))
        return "type statistics";
    // After this test a store in one voice implies a store in the other, which makes the use of y
    // below valid.
    if ((a->audmgr == nullptr) != (b->audmgr == nullptr))
        return "audio store presence";
    if (a->audmgr != nullptr) {
        const KLMR_audmgr *x = a->audmgr, *y = b->audmgr;
        // The recording count must match before the loop, which indexes both stores with the count
        // of the first.
        if (x->codec != y->codec || x->spt_sz != y->spt_sz || x->audio_sz != y->audio_sz ||
            x->srate != y->srate)
            return "audio store header";
        for (int i = 0; i < x->spt_sz; i++) {
            if (x->starts[i] != y->starts[i] || x->lengths[i] != y->lengths[i] ||
                x->val1[i] != y->val1[i] || x->val2[i] != y->val2[i] ||
                strcmp(KLUX_dict_lookup_index(x->names, i + 1), KLUX_dict_lookup_index(y->names, i + 1)) != 0)
                return "audio store recording " + std::to_string(i);
        }
        // Compared last because it may have to read the voice file.
        std::vector<uint8_t> ax = audio_of(a), ay = audio_of(b);
        if (ax != ay)
            return "audio";
    }
    return "";
}
