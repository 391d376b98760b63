// Audio manager: the partial decode, which leaves a stretch of one stored
// recording in an audio buffer (raw samples borrowed or read from the
// voice file, or decoded from its coded stream, with decoder capture when
// the control block's concatenation method asks for it).
#include <cstdio>
#include <cstring>
#include <string>

#include "src/audio/audmgr.h"
#include "src/audio/audmgr_private.h"
#include "src/utt/error.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"
#include "toolkit/oswrappers.h"

namespace {

void log_spt(KLMR_spurt *spurt, const char *msg, const char *name, int32_t len) {
    const std::string n = name && len > 0 ? std::string(name, static_cast<size_t>(len)) : std::string();
    KLMR_error_log3(spurt->error, msg, n.c_str(), "\n");
}

// Start and length of the named recording, checked against the store;
// false for an unknown name, an absent recording (start -1) or one that
// does not lie inside the audio.
bool find_spt(KLMR_spurt *spurt, const KLMR_audmgr *am, const char *name, int32_t len, int32_t *start,
              int32_t *length) {
    if (!name || len < 1) return false;
    const int id = KLUX_dict_lookup_word(am->names, name, len);
    if (id < 1 || id > am->spt_sz) return false;
    const int32_t s = am->starts[id - 1];
    const int32_t l = am->lengths[id - 1];
    if (s == -1) return false;
    if (s < 0 || l < 0 || static_cast<int64_t>(s) + l > am->audio_sz) {
        log_spt(spurt, "Audmgr: recording beyond the audio: ", name, len);
        return false;
    }
    *start = s;
    *length = l;
    return true;
}

// Reads n bytes at the 64-bit file offset into dst and rewinds the handle;
// false (logged) when the read comes up short.
bool read_file(KLMR_spurt *spurt, int64_t offset, void *dst, size_t n, const char *name, int32_t len) {
    FILE *f = spurt->audio_file;
    bool ok = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
    if (ok && n > 0) ok = std::fread(dst, 1, n, f) == n;
    rewind(f);
    if (!ok) log_spt(spurt, "Audmgr: short read from the voice file: ", name, len);
    return ok;
}

// Capture arrays of the buffer, created where missing and emptied.
bool fresh_capture(KLMR_abuf *abuf, int32_t nvalues, int32_t srate) {
    if (!abuf->cap_samples) abuf->cap_samples = KLUX_floatarray_new();
    if (!abuf->cap_values) abuf->cap_values = KLUX_floatarray_new();
    if (!abuf->cap_ends) abuf->cap_ends = KLUX_intarray_new();
    if (!abuf->cap_samples || !abuf->cap_values || !abuf->cap_ends) return false;
    KLUX_floatarray_clear(abuf->cap_samples);
    KLUX_floatarray_clear(abuf->cap_values);
    KLUX_intarray_clear(abuf->cap_ends);
    abuf->cap_nvalues = nvalues;
    // The decoder clears a buffer of another rate before its first frame,
    // which would take the leading vector with it.
    abuf->srate = srate;
    return true;
}

int32_t raw_decode(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *name, int32_t len) {
    if (abuf->wav_alloc > 0) KLUX_free(abuf->wav);
    abuf->wav = nullptr;
    abuf->wav_alloc = 0;
    int32_t start = 0, length = 0;
    if (!find_spt(spurt, am, name, len, &start, &length)) return 0;
    if (spurt->audio_file) {
        if (length > 0) {
            auto *wav = static_cast<int16_t *>(KLUX_malloc(static_cast<size_t>(length) * sizeof(int16_t)));
            if (!wav) return 0;
            const int64_t at = static_cast<int64_t>(am->audio_file_offset) + 2 * static_cast<int64_t>(start);
            if (!read_file(spurt, at, wav, static_cast<size_t>(length) * sizeof(int16_t), name, len)) {
                KLUX_free(wav);
                return 0;
            }
            abuf->wav = wav;
            abuf->wav_alloc = length;
        }
    } else {
        if (!am->wav) return 0;
        abuf->wav = am->wav + start;  // borrowed: capacity 0
    }
    abuf->wav_sz = length;
    abuf->srate = am->srate;
    spurt->dec_offset = 0;
    return 1;
}

// Fresh decoder for the store's codec (capture as the method asks); false
// when it cannot be made.
bool make_decoder(KLMR_spurt *spurt, const KLMR_audmgr *am, KLMR_abuf *abuf, bool capture) {
    const int32_t method = am->dspctrl.concat_method;
    if (_audmgr_codec_speex(am->codec)) {
        KLMR_speexdec *dec = KLMR_speexdec_new(am->codec, am->srate);
        spurt->speexdec = dec;
        if (!dec) return false;
        if (capture && am->codec == KLMR_CODEC_SPEEX_NB && method != 0) {
            dec->lsp = KLMR_set_lsp(dec->state);
            dec->nbsubframes = KLMR_speex_nbsubframes(dec->state);
            dec->lpcsize = KLMR_speex_lpcsize(dec->state);
            if (!dec->lsp || !fresh_capture(abuf, dec->lpcsize, am->srate)) return false;
            // The vector ahead of the first frame: "no filter", which is
            // what a fresh decoder applies to its first output subframe.
            for (int32_t i = 0; i < dec->lpcsize; i++) KLUX_floatarray_add(abuf->cap_values, -1.0f);
        }
        return true;
    }
    KLMR_celtdec *dec = KLMR_celtdec_new(KLMR_CODEC_CELT, am->srate);
    spurt->celtdec = dec;
    if (!dec || !dec->dec) return false;
    if (capture && method == 3) {
        dec->bands = KLMR_set_bands(dec->dec);
        dec->mdcts = KLMR_set_mdcts(dec->dec, dec->frame_size);
        dec->nbands = KLMR_celt_no_bands(dec->dec);
        if (!dec->bands || !dec->mdcts || !fresh_capture(abuf, dec->nbands, am->srate)) return false;
    }
    return true;
}

int32_t coded_decode(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *name, int32_t len,
                     int32_t first, int32_t count, bool capture) {
    KLMR_speexdec_delete(spurt->speexdec);
    KLMR_celtdec_delete(spurt->celtdec);
    spurt->speexdec = nullptr;
    spurt->celtdec = nullptr;
    if (!make_decoder(spurt, am, abuf, capture)) return 0;
    int32_t start = 0, length = 0;
    if (!find_spt(spurt, am, name, len, &start, &length)) return 0;

    unsigned char *temp = nullptr;
    const unsigned char *bytes = nullptr;
    if (spurt->audio_file) {
        temp = static_cast<unsigned char *>(KLUX_malloc(length > 0 ? static_cast<size_t>(length) : 1));
        if (!temp) return 0;
        const int64_t at = static_cast<int64_t>(am->audio_file_offset) + start;
        if (!read_file(spurt, at, temp, static_cast<size_t>(length), name, len)) {
            KLUX_free(temp);
            return 0;
        }
        bytes = temp;
    } else {
        if (!am->cwav) return 0;
        bytes = am->cwav + start;
    }
    spurt->dec_offset = spurt->speexdec
                            ? KLMR_audmgr_speex_decode(spurt->speexdec, bytes, length, first, count, abuf)
                            : KLMR_audmgr_celt_decode(spurt->celtdec, bytes, length, first, count, abuf);
    KLUX_free(temp);
    return 1;
}

}  // namespace

extern "C" {

int32_t _audmgr_decode_spt(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *name,
                           int32_t name_len, int32_t first, int32_t count, int32_t capture) {
    if (!spurt || !am || !abuf) return 0;
    KLMR_abuf_clear(abuf);
    spurt->dec_first = first;
    if (am->codec == KLMR_CODEC_NONE) return raw_decode(spurt, am, abuf, name, name_len);
    if (!_audmgr_codec_known(am->codec)) return 0;
    return coded_decode(spurt, am, abuf, name, name_len, first, count, capture != 0);
}

int32_t _audmgr_get_partialspt(KLMR_spurt *spurt, KLMR_audmgr *am, KLMR_abuf *abuf, const char *name,
                               int32_t name_len, int32_t first, int32_t count) {
    return _audmgr_decode_spt(spurt, am, abuf, name, name_len, first, count, 1);
}

}  // extern "C"
