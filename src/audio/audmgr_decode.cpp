// Audio manager: a whole recording appended to an audio buffer, decoded
// through the partial decode without capture and with the codec delay
// dropped.
#include <cstring>

#include "src/audio/audmgr.h"
#include "src/audio/audmgr_private.h"

extern "C" {

int32_t KLMR_audmgr_get_spt(KLMR_spurt *spurt, KLMR_voice *voice, KLMR_abuf *abuf, const char *name,
                            int32_t name_len) {
    if (!voice || !voice->audmgr || !abuf) return 0;
    KLMR_abuf *tmp = KLMR_abuf_new(abuf->srate);
    if (!tmp) return 0;
    if (!_audmgr_decode_spt(spurt, voice->audmgr, tmp, name, name_len, 0, 0, 0)) {
        KLMR_abuf_delete(tmp);
        return 0;
    }
    // Decoded sample k is recording sample R + k: the first -R samples are
    // the codec's delay.
    const int32_t r = spurt->dec_offset;
    int32_t drop = r < 0 ? -r : 0;
    if (drop > tmp->wav_sz) drop = tmp->wav_sz;
    const int32_t n = tmp->wav_sz - drop;
    int32_t ok = 1;
    if (n > 0) {
        if (KLMR_abuf_wav_extend(abuf, n)) {
            std::memcpy(abuf->wav + abuf->wav_sz, tmp->wav + drop, static_cast<size_t>(n) * sizeof(int16_t));
            abuf->wav_sz += n;
        } else {
            ok = 0;
        }
    }
    KLMR_abuf_delete(tmp);
    return ok;
}

}  // extern "C"
