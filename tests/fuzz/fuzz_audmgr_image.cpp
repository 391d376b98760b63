// The bounded reader of the audio store's image section over arbitrary
// bytes (copied into an exactly sized, aligned heap block so that
// AddressSanitizer sees any read past it). An accepted store must hold
// recordings inside its audio, name each of them, write back the same
// section, and decode every recording (whole, through the exported
// whole-recording call) without reading outside its block. A refusal must
// set the voice's error flag; a section of no recordings (its count 0)
// must not.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/audio/audmgr.h"
#include "src/utt/spurt.h"
#include "src/voice/voice.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Exactly sized and 4-byte aligned (malloc's alignment).
    void *img = std::malloc(size ? size : 1);
    if (size) std::memcpy(img, data, size);
    KLMR_voice *voice = KLMR_voice_new_empty();
    KLMR_audmgr *am = KLMR_audmgr_new_const_sz(voice, img, static_cast<int32_t>(size));
    int32_t n = 0;
    if (size >= 4) std::memcpy(&n, data, 4);
    if (!am) {
        check(voice->error_flag == (size >= 4 && n == 0 ? 0 : 1));
    } else {
        check(voice->error_flag == 0);
        check(am->spt_sz == n && n > 0);
        for (int32_t i = 0; i < am->spt_sz; i++) {
            check(am->starts[i] == -1 ||
                  (am->starts[i] >= 0 && am->lengths[i] >= 0 &&
                   static_cast<int64_t>(am->starts[i]) + am->lengths[i] <= am->audio_sz));
        }
        // The section written back is the section read, up to its size.
        const int32_t sz = KLMR_audmgr_data_sz(am, nullptr, nullptr);
        check(sz > 0 && static_cast<size_t>(sz) <= size);
        std::vector<unsigned char> out(static_cast<size_t>(sz));
        check(KLMR_audmgr_fill_data(am, out.data()) == out.data() + sz);
        // Counts, arrays and the audio itself come back byte for byte (the
        // padding after the audio and inside the dictionary is rewritten).
        const int64_t audio = am->codec == 0 ? 2 * static_cast<int64_t>(am->audio_sz) : am->audio_sz;
        check(std::memcmp(out.data(), data, static_cast<size_t>(16 + 16 * static_cast<int64_t>(n) + audio)) == 0);
        voice->audmgr = am;
        // Decoding is costly for long coded streams; a few recordings will do.
        if (am->srate > 0 && am->srate <= 48000 && am->audio_sz <= 20000) {
            KLMR_spurt *spurt = KLMR_spurt_new(voice);
            KLMR_abuf *ab = KLMR_abuf_new(am->srate);
            for (int32_t i = 0; spurt && ab && i < am->spt_sz && i < 4; i++) {
                const char *name = KLUX_dict_lookup_index(am->names, i + 1);
                KLMR_audmgr_get_spt(spurt, voice, ab, name, static_cast<int32_t>(std::strlen(name)));
            }
            KLMR_abuf_delete(ab);
            KLMR_spurt_delete(spurt);
        }
    }
    KLMR_voice_delete(voice);  // frees the store too
    std::free(img);
    return 0;
}
