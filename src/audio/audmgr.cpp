// Audio manager: building an empty store, adding recordings (raw samples,
// encoded on the way into a coded store, or already coded streams), the
// control block and the voice-level accessors.
#include <cstring>
#include <string>

#include "src/audio/audmgr.h"
#include "src/audio/audmgr_private.h"
#include "src/utt/error.h"
#include "toolkit/oswrappers.h"

namespace {

// Fills a store of named recordings that share one audio array, each described by a start and a
// length. KLMR_audmgr_new_empty fixes the capacity, and nothing here grows it later. Both add
// functions check their arguments, register the name, then append the audio; a failure after
// registration leaves an empty recording behind. A raw store holds samples in wav, a coded one
// holds bytes in cwav, and starts, lengths, audio_sz and audio_alloc count in that same unit.
// Stores that do not own their arrays refuse additions.
std::string name_text(const char *name, int32_t len) {
    if (!name || len <= 0) return std::string();
    return std::string(name, static_cast<size_t>(len));
}

// The temporary string lives until the logging call returns, so its c_str() stays valid
// throughout.
void log_name(KLMR_voice *voice, const char *msg, const char *name, int32_t len) {
    KLMR_error_log3(voice->error, msg, name_text(name, len).c_str(), " not added\n");
}

// Registers the name as recording spt_sz + 1 with its two values and start
// at the end of the audio; 0 (nothing changed) when the store is full, the
// name is known or the dictionary refuses it.
bool register_name(KLMR_audmgr *am, const char *name, int32_t len, float v1, float v2) {
    if (am->spt_sz >= am->spt_alloc) return false;
    if (!name || len < 1) return false;
    if (KLUX_dict_lookup_word(am->names, name, len) != 0) return false;
    const int id = KLUX_dict_add_entry(am->names, name, len);
    // Dictionary ids and array slots must stay in step: recording id uses slot id - 1. The first
    // name has to get id 1 and slot 0, the next id 2 and slot 1.
    if (id != am->spt_sz + 1) return false;
    const int32_t i = am->spt_sz;
    am->spt_sz++;
    am->val1[i] = v1;
    am->val2[i] = v2;
    am->starts[i] = am->audio_sz;
    am->lengths[i] = 0;
    return true;
}

// A refused recording stays registered as an empty one.
void leave_empty(KLMR_audmgr *am) {
    am->starts[am->spt_sz - 1] = 0;
    am->lengths[am->spt_sz - 1] = 0;
}

// Copies n coded bytes after the audio as the newest recording; false when
// they do not fit.
bool store_bytes(KLMR_audmgr *am, const unsigned char *bytes, int32_t n) {
    if (n < 0 || !am->cwav) return false;
    // The sum is taken in 64 bits so that it cannot wrap. A recording that ends exactly at
    // audio_alloc still fits.
    if (static_cast<int64_t>(am->audio_sz) + n > am->audio_alloc) return false;
    if (n > 0) std::memcpy(am->cwav + am->audio_sz, bytes, static_cast<size_t>(n));
    am->starts[am->spt_sz - 1] = am->audio_sz;
    am->lengths[am->spt_sz - 1] = n;
    am->audio_sz += n;
    return true;
}

}  // namespace

extern "C" {

void _audmgr_dspctrl_defaults(KLMR_dspctrl *ctrl) {
    std::memset(ctrl, 0, sizeof(*ctrl));
    ctrl->max_stretch = 1.1f;
    ctrl->min_stretch = 0.9f;
}

// Sets at most one encoder, and none for a raw store. The result is not checked here;
// KLMR_audmgr_addspt tests the pointer before it encodes.
void _audmgr_make_encoder(KLMR_audmgr *am) {
    am->speexenc = nullptr;
    am->celtenc = nullptr;
    if (_audmgr_codec_speex(am->codec))
        am->speexenc = KLMR_speexenc_new(am->codec, am->srate, 10.0f);
    else if (am->codec == KLMR_CODEC_CELT)
        am->celtenc = KLMR_celtenc_new(10, am->codec, am->srate);
}

KLMR_audmgr *KLMR_audmgr_new_empty(int32_t codec, int32_t max_spt, int32_t audio_alloc, int32_t srate) {
    if (!_audmgr_codec_known(codec) || max_spt < 0 || audio_alloc < 0) return nullptr;
    auto *am = static_cast<KLMR_audmgr *>(KLUX_calloc(sizeof(KLMR_audmgr), 1));
    if (!am) return nullptr;
    // Set before the arrays are allocated, so that KLMR_audmgr_delete frees them if a later
    // allocation fails.
    am->owns = 1;
    am->codec = codec;
    am->spt_alloc = max_spt;
    am->audio_alloc = audio_alloc;
    am->srate = srate;
    am->names = KLUX_dict_new_empty(max_spt);
    // At least one element is requested, so a capacity of 0 does not depend on what a zero-size
    // allocation returns and is not mistaken for lack of memory.
    const size_t n = max_spt > 0 ? static_cast<size_t>(max_spt) : 1;
    am->starts = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), n));
    am->lengths = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), n));
    am->val1 = static_cast<float *>(KLUX_calloc(sizeof(float), n));
    am->val2 = static_cast<float *>(KLUX_calloc(sizeof(float), n));
    const size_t room = audio_alloc > 0 ? static_cast<size_t>(audio_alloc) : 1;
    if (codec == KLMR_CODEC_NONE)
        am->wav = static_cast<int16_t *>(KLUX_calloc(sizeof(int16_t), room));
    else
        am->cwav = static_cast<unsigned char *>(KLUX_calloc(1, room));
    _audmgr_dspctrl_defaults(&am->dspctrl);
    // One of wav and cwav is NULL by design, so only both missing counts as a failure.
    if (!am->names || !am->starts || !am->lengths || !am->val1 || !am->val2 || (!am->wav && !am->cwav)) {
        KLMR_audmgr_delete(am);
        return nullptr;
    }
    // A store without a working encoder is still returned; it can take coded streams through
    // KLMR_audmgr_addspt_enc.
    _audmgr_make_encoder(am);
    return am;
}

// Replaces the voice's store. The old one is deleted first, so pointers into it become invalid,
// and if the new one cannot be made the voice is left with none.
KLMR_audmgr *KLMR_audmgr_add_audmgr(KLMR_voice *voice, int32_t codec, int32_t max_spt, int32_t audio_alloc,
                                    int32_t srate) {
    if (!voice) return nullptr;
    KLMR_audmgr_delete(voice->audmgr);
    voice->audmgr = KLMR_audmgr_new_empty(codec, max_spt, audio_alloc, srate);
    return voice->audmgr;
}

void KLMR_audmgr_delete(KLMR_audmgr *am) {
    if (!am) return;
    KLUX_dict_delete(am->names);
    // A store that does not own its arrays leaves them alone, but its dictionary, encoders and the
    // struct itself are released either way.
    if (am->owns) {
        KLUX_free(am->starts);
        KLUX_free(am->lengths);
        KLUX_free(am->val1);
        KLUX_free(am->val2);
        KLUX_free(am->wav);
        KLUX_free(am->cwav);
    }
    KLMR_speexenc_delete(am->speexenc);
    KLMR_celtenc_delete(am->celtenc);
    KLUX_free(am);
}

// Takes raw samples and encodes them if the store is coded. The checks come before register_name
// because a registration is not undone: a call refused earlier uses up neither slot nor name.
int32_t KLMR_audmgr_addspt(KLMR_voice *voice, const char *name, int32_t name_len, const int16_t *samples,
                           int32_t nbytes, float val1, float val2) {
    if (!voice || !voice->audmgr) return 0;
    KLMR_audmgr *am = voice->audmgr;
    if (!am->owns) return 0;  // a loaded store is read-only
    if (!_audmgr_codec_known(am->codec)) {
        KLMR_error_log(voice->error, "Audmgr: unknown codec\n");
        return 0;
    }
    if (nbytes < 0) {
        log_name(voice, "Audmgr: negative byte count: ", name, name_len);
        return 0;
    }
    // With 0 or 1 bytes there is no whole sample, so NULL is accepted and gives an empty recording
    // in a raw store.
    if (!samples && nbytes > 1) return 0;
    if (_audmgr_codec_speex(am->codec) && !am->speexenc) {
        log_name(voice, "Audmgr: no Speex encoder: ", name, name_len);
        return 0;
    }
    if (am->codec == KLMR_CODEC_CELT && !am->celtenc) {
        log_name(voice, "Audmgr: no Celt encoder: ", name, name_len);
        return 0;
    }
    if (!register_name(am, name, name_len, val1, val2)) return 0;

    if (am->codec == KLMR_CODEC_NONE) {
        // An odd last byte is dropped: 5 bytes give 2 samples.
        const int32_t n = nbytes / 2;
        // Counted in samples. With 90 of 100 used, 24 bytes are 12 samples, and 102 exceeds 100,
        // so the recording is refused.
        if (static_cast<int64_t>(am->audio_sz) + n > am->audio_alloc) {
            leave_empty(am);
            log_name(voice, "Audmgr: ran out of audio buffer: ", name, name_len);
            return 0;
        }
        if (n > 0) std::memcpy(am->wav + am->audio_sz, samples, static_cast<size_t>(n) * sizeof(int16_t));
        am->starts[am->spt_sz - 1] = am->audio_sz;
        am->lengths[am->spt_sz - 1] = n;
        am->audio_sz += n;
        return 1;
    }

    const bool speex = _audmgr_codec_speex(am->codec);
    const int32_t ok = speex ? KLMR_audmgr_speex_encode(am->speexenc, samples, nbytes)
                             : KLMR_audmgr_celt_encode(am->celtenc, samples, nbytes);
    if (!ok) {
        leave_empty(am);
        log_name(voice, speex ? "Audmgr: Speex encoding failed: " : "Audmgr: Celt encoding failed: ", name,
                 name_len);
        return 0;
    }
    // The encoded bytes are fetched from the encoder only after it reports success, and
    // store_bytes copies them into the store.
    const unsigned char *bytes = speex ? KLMR_audmgr_speex_encode_compressed(am->speexenc)
                                       : KLMR_audmgr_celt_encode_compressed(am->celtenc);
    const int32_t filled = speex ? KLMR_audmgr_speex_encode_compressed_filled(am->speexenc)
                                 : KLMR_audmgr_celt_encode_compressed_filled(am->celtenc);
    if (!store_bytes(am, bytes, filled)) {
        leave_empty(am);
        log_name(voice,
                 speex ? "Audmgr: ran out of Speex compression buffer: " : "Audmgr: ran out of Celt compression buffer: ",
                 name, name_len);
        return 0;
    }
    return 1;
}

// Appends an already coded stream as it is, so no encoder is needed. The caller names the codec,
// and it must equal the store's; a raw store takes no streams.
int32_t KLMR_audmgr_addspt_enc(KLMR_voice *voice, int32_t codec, const char *name, int32_t name_len,
                               const unsigned char *stream, int32_t nbytes, float val1, float val2) {
    if (!voice || !voice->audmgr) return 0;
    KLMR_audmgr *am = voice->audmgr;
    if (!am->owns) return 0;
    if (codec != am->codec) {
        KLMR_error_log(voice->error, "Audmgr: codec mismatch\n");
        return 0;
    }
    if (am->codec == KLMR_CODEC_NONE || !_audmgr_codec_known(am->codec)) {
        KLMR_error_log(voice->error, "Audmgr: coded stream for a raw store\n");
        return 0;
    }
    if (nbytes < 0) {
        log_name(voice, "Audmgr: negative byte count: ", name, name_len);
        return 0;
    }
    if (!stream && nbytes > 0) return 0;
    if (!register_name(am, name, name_len, val1, val2)) return 0;
    if (!store_bytes(am, stream, nbytes)) {
        leave_empty(am);
        log_name(voice, "Audmgr: ran out of compression buffer: ", name, name_len);
        return 0;
    }
    return 1;
}

// Points into the store itself, so changes through it take effect there, and it is valid only
// until that store is deleted or replaced.
KLMR_dspctrl *KLMR_audmgr_dspctrl(KLMR_voice *voice) {
    return voice && voice->audmgr ? &voice->audmgr->dspctrl : nullptr;
}

int32_t KLMR_audmgr_samplerate(KLMR_voice *voice) {
    return voice && voice->audmgr ? voice->audmgr->srate : 0;
}

}  // extern "C"
