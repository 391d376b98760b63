// The whole voice loader over damaged images, whole and in pieces.
//
// Input byte 0 is the mode: bit 0 token rows in the file, bit 1 audio in
// the file, bit 2 the head block cut 4 bytes off where the header says,
// bit 3 patch mode.  In patch mode the image is the complete test voice's
// (raw store) with the rest of the input applied as patches: groups of
// 4 bytes {offset (3 bytes, modulo the size), value}, and a final group of
// fewer than 4 bytes truncates the image by its first byte's value.
// Otherwise the rest of the input is the image.  Every block is copied
// into an exactly sized heap block, so AddressSanitizer sees any read past
// it.  Whatever loads is queried through the token database, the phone
// table and the features, and a voice loaded whole and without errors is
// written back, which must fill exactly its data size.
//
// With FUZZ_VOICE_LOAD_WRITE_SEEDS=<dir> in the environment the program
// writes seeds (the test voices' images, raw, Speex and CELT) and exits.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "src/features/features.h"
#include "src/voice/voice.h"
#include "src/voice/voice_header.h"
#include "src/voice/voice_image.h"
#include "support/image_fixture.h"

namespace {

volatile size_t g_sink;

const std::vector<uint8_t> &base_image()
{
    static std::vector<uint8_t> img = [] {
        KLMR_voice *v = tess_complete_voice(3, 0);
        std::vector<uint8_t> out = tess_voice_image_bytes(v);
        KLMR_voice_delete(v);
        return out;
    }();
    return img;
}

uint8_t *block(const uint8_t *p, int64_t n)
{
    if (n < 0)
        n = 0;
    uint8_t *b = KLMR_voice_data_new(static_cast<int32_t>(n));
    if (n > 0)
        memcpy(b, p, static_cast<size_t>(n));
    return b;
}

int64_t clamp(int64_t x, int64_t lo, int64_t hi) { return x < lo ? lo : x > hi ? hi : x; }

int64_t header_value(const std::vector<uint8_t> &img, int slot)
{
    KLMR_voice_header *h = KLMR_voice_header_new_const_sz(img.data(), static_cast<int32_t>(img.size()));
    int64_t v = h != nullptr ? atoll(KLMR_voice_header_index_value(h, slot)) : 0;
    if (slot < 0)
        v = h != nullptr ? h->header_sz : 0;
    KLMR_voice_header_delete(h);
    return clamp(v, 0, INT32_MAX);  // damaged values must not overflow the cuts
}

KLMR_voice *load(const std::vector<uint8_t> &img, int mode)
{
    int64_t size = static_cast<int64_t>(img.size());
    bool rows = mode & 1, audio = mode & 2;
    if (!rows && !audio)
        return KLMR_voice_new_const(block(img.data(), size), static_cast<int32_t>(size));
    int64_t S = header_value(img, -1);
    int64_t ts = clamp(S + header_value(img, KLMR_VH_VOICE_TDAT_START), 0, size);
    int64_t te = clamp(S + header_value(img, KLMR_VH_VOICE_TDAT_END), ts, size);
    int64_t as = clamp(S + header_value(img, KLMR_VH_VOICE_AUDIO_START), te, size);
    int64_t ae = clamp(S + header_value(img, KLMR_VH_VOICE_AUDIO_END), as, size);
    int64_t head = clamp((rows ? ts : as) - ((mode & 4) ? 4 : 0), 0, size);
    int64_t tdat_end = audio ? as : size;
    uint8_t *t = rows ? block(img.data() + te, tdat_end - te) : nullptr;
    uint8_t *a = audio ? block(img.data() + ae, size - ae) : nullptr;
    return KLMR_voice_new_const_emb_offset(
        static_cast<int32_t>(size), block(img.data(), head), static_cast<int32_t>(head), t,
        rows ? static_cast<int32_t>(te - ts) : 0, a, "/nonexistent/voice", rows,
        rows && audio ? static_cast<int32_t>(as - te) : 0, audio, 4096);
}

void exercise(KLMR_voice *v, int mode)
{
    size_t sink = 0;
    for (int id = 0; id <= v->no_phones + 1; id++)
        sink += strlen(KLMR_voice_pidx2phone(v, id));
    for (int r = 0; r <= v->no_rphones && v->tk_counts != nullptr; r++) {
        for (int c = 0; c < v->no_sunits; c++) {
            int n = KLMR_voice_no_tkns_nb(v, r, c);
            for (int k = 0; k < n && k < 64; k++) {
                int32_t *row = KLMR_voice_tk_nb(v, r, c, k);
                if (row != nullptr && v->featmgr != nullptr && KLMR_featmgr_width(v) > 0)
                    sink += static_cast<size_t>(row[KLMR_featmgr_width(v) - 1]);
            }
        }
    }
    if (v->featmgr != nullptr)
        for (int f = 0; f < KLMR_featmgr_no_feats(v); f++)
            sink += strlen(KLMR_featmgr_featname(v, f));
    if ((mode & 3) == 0 && v->error_flag == 0) {
        int32_t sz = KLMR_voice_data_sz(v);
        if (sz > 0) {
            std::vector<uint8_t> out(static_cast<size_t>(sz));
            if (KLMR_voice_fill_data(v, out.data()) != out.data() + sz)
                abort();
            sink += out[out.size() / 2];
        }
    }
    g_sink = g_sink + sink;
}

void write_seeds(const char *dir)
{
    const int codecs[3] = {0, 1, 8};
    for (int c : codecs) {
        KLMR_voice *v = tess_complete_voice(3, c);
        std::vector<uint8_t> img = tess_voice_image_bytes(v);
        KLMR_voice_delete(v);
        for (int mode : {0, 3}) {
            std::string path = std::string(dir) + "/voice_codec" + std::to_string(c) + "_mode" +
                               std::to_string(mode);
            FILE *f = fopen(path.c_str(), "wb");
            if (f == nullptr)
                continue;
            uint8_t m = static_cast<uint8_t>(mode);
            fwrite(&m, 1, 1, f);
            fwrite(img.data(), 1, img.size(), f);
            fclose(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = getenv("FUZZ_VOICE_LOAD_WRITE_SEEDS");
    if (dir != nullptr && dir[0] != '\0') {
        write_seeds(dir);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    int mode = data[0];
    std::vector<uint8_t> img;
    if (mode & 8) {
        img = base_image();
        size_t i = 1;
        for (; i + 4 <= size; i += 4) {
            size_t at = (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8 |
                         static_cast<size_t>(data[i + 2]) << 16) % img.size();
            img[at] = data[i + 3];
        }
        if (i < size)
            img.resize(img.size() - (data[i] < img.size() ? data[i] : 0));
    } else {
        img.assign(data + 1, data + size);
    }
    KLMR_voice *v = load(img, mode);
    if (v != nullptr)
        exercise(v, mode);
    KLMR_voice_delete(v);
    return 0;
}
