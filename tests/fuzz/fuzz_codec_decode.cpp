// Random streams through the Speex and CELT decoders, normal and capture
// mode: the decoders must never crash, read or write out of bounds, and
// must keep the capture arrays consistent.
//
// Input: byte 0 picks codec/rate and mode, bytes 1-4 the first wanted
// sample and the wanted length (in frames plus a few samples), the rest is
// the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/audio/abuf.h"
#include "src/audio/compression.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"

namespace {

struct Target {
    int32_t codec;
    int32_t srate;
};

const Target TARGETS[] = {
    {KLMR_CODEC_SPEEX_NB, 8000},  {KLMR_CODEC_SPEEX_WB, 16000}, {KLMR_CODEC_SPEEX_UWB, 16000},
    {KLMR_CODEC_CELT, 8000},      {KLMR_CODEC_CELT, 16000},     {KLMR_CODEC_CELT, 48000},
};

void check_capture(const KLMR_abuf *ab) {
    // Frame ends are increasing positions inside the capture samples.
    const int n = KLUX_intarray_sz(ab->cap_ends);
    int32_t prev = 0;
    for (int i = 0; i < n; i++) {
        const int32_t e = KLUX_intarray_idx(ab->cap_ends, i);
        if (e < prev || e > KLUX_floatarray_sz(ab->cap_samples)) abort();
        prev = e;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 5) return 0;
    const Target &t = TARGETS[data[0] % 6];
    const bool capture = (data[0] / 6) % 2 == 1;
    const int32_t first = (data[1] | (data[2] << 8)) * 7;
    const int32_t wanted = (data[3] % 64) * 160 + (data[4] % 8);
    const unsigned char *stream = data + 5;
    const int32_t len = static_cast<int32_t>(size - 5);

    KLMR_abuf *ab = KLMR_abuf_new(data[0] & 0x80 ? 11025 : t.srate);
    if (t.codec == KLMR_CODEC_CELT) {
        KLMR_celtdec *dec = KLMR_celtdec_new(t.codec, t.srate);
        if (!dec) abort();
        if (capture) {
            dec->bands = KLMR_set_bands(dec->dec);
            dec->mdcts = KLMR_set_mdcts(dec->dec, dec->frame_size);
            dec->nbands = KLMR_celt_no_bands(dec->dec);
            ab->cap_nvalues = dec->nbands;
        }
        KLMR_audmgr_celt_decode(dec, stream, len, first, wanted, ab);
        if (capture) {
            check_capture(ab);
            if (KLUX_floatarray_sz(ab->cap_values) != KLUX_intarray_sz(ab->cap_ends) * dec->nbands) abort();
        }
        KLMR_celtdec_delete(dec);
    } else {
        KLMR_speexdec *dec = KLMR_speexdec_new(t.codec, t.srate);
        if (!dec) abort();
        if (capture && t.codec == KLMR_CODEC_SPEEX_NB) {
            dec->lsp = KLMR_set_lsp(dec->state);
            dec->nbsubframes = KLMR_speex_nbsubframes(dec->state);
            dec->lpcsize = KLMR_speex_lpcsize(dec->state);
            ab->cap_nvalues = dec->lpcsize;
        }
        KLMR_audmgr_speex_decode(dec, stream, len, first, wanted, ab);
        if (dec->lsp) check_capture(ab);
        KLMR_speexdec_delete(dec);
    }
    if (ab->wav_sz < 0 || (ab->wav_sz > 0 && !ab->wav)) abort();
    KLMR_abuf_delete(ab);
    return 0;
}
