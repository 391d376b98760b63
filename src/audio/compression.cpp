// Codec glue: the rate table, the Speex and CELT encoders that write the
// coded unit-audio stream, and the codec-side capture set-up.
#include "src/audio/compression.h"

#include <opus_custom.h>

#include <cstdio>
#include <cstring>

#include "src/audio/codec_internal.h"
#include "toolkit/oswrappers.h"

namespace {

// Largest frame a length byte can announce.
constexpr int32_t SPEEX_MAX_FRAME = 127;  // read back as a signed byte
constexpr int32_t CELT_MAX_FRAME = 255;   // read back as an unsigned byte

// One row per supported rate; frame_size is in samples per channel and kbps in thousands of bits
// per second.
struct CeltRate {
    int32_t srate;
    int32_t frame_size;
    int32_t kbps;
};

// Encoder and decoder both take their frame size from these rows, and the stream has no header to
// record it. Changing a frame_size therefore makes streams coded with the old value undecodable.
constexpr CeltRate CELT_RATES[] = {
    {8000, 160, 24},  {16000, 320, 30}, {22050, 480, 36},
    {32000, 640, 48}, {44100, 864, 58}, {48000, 960, 64},
};

// Numbers other than the two named ones select ultra-wideband. The decoder's constructor repeats
// this mapping, so the two must change together or a stream would be read with the wrong mode. The
// returned modes are static library objects and are not freed.
const SpeexMode *speex_mode_for(int32_t codec) {
    switch (codec) {
    case KLMR_CODEC_SPEEX_NB: return speex_lib_get_mode(SPEEX_MODEID_NB);
    case KLMR_CODEC_SPEEX_WB: return speex_lib_get_mode(SPEEX_MODEID_WB);
    default: return speex_lib_get_mode(SPEEX_MODEID_UWB);
    }
}

// Makes room for a record of n frame bytes: the buffer grows by `step` bytes
// (contents kept) while filled + n + 1 reaches the capacity.
bool out_reserve(unsigned char **out, int32_t *alloc, int32_t filled, int32_t n, int32_t step) {
    // Counting in 64 bits lets the growth loop pass INT32_MAX without wrapping, and the limit is
    // tested afterwards. With 16000 bytes allocated, 15980 filled and n = 19, the sum is exactly
    // 16000, so a step of 16000 grows the buffer to 32000. At least one byte stays spare after the
    // record.
    int64_t cap = *alloc;
    while (static_cast<int64_t>(filled) + n + 1 >= cap) cap += step;
    if (cap == *alloc) return true;
    if (cap > INT32_MAX) return false;
    auto *grown = static_cast<unsigned char *>(KLUX_calloc(1, static_cast<size_t>(cap)));
    if (!grown) return false;
    // Only the filled part is carried over. The old block is released after the copy, so pointers
    // obtained earlier from the encode_compressed getters become stale here.
    if (filled > 0) std::memcpy(grown, *out, static_cast<size_t>(filled));
    KLUX_free(*out);
    *out = grown;
    *alloc = static_cast<int32_t>(cap);
    return true;
}

// Step 1 of encoding: an oversized buffer is replaced by a fresh one of
// 2 * rate bytes; the stream starts empty.
bool out_reset(unsigned char **out, int32_t *alloc, int32_t *filled, int32_t srate) {
    *filled = 0;
    const int32_t base = 2 * srate;
    // A buffer no larger than the base size is reused as it is, old bytes included; only the fill
    // count tells what is valid. The replacement is allocated before the old block is freed, so on
    // failure the encoder still owns a usable buffer.
    if (*alloc > base || !*out) {
        auto *fresh = static_cast<unsigned char *>(KLUX_calloc(1, static_cast<size_t>(base)));
        if (!fresh) return false;
        KLUX_free(*out);
        *out = fresh;
        *alloc = base;
    }
    return true;
}

}  // namespace

extern "C" {

// Looks for an exact match of the rate: 22050 gives 480 samples at 36 kbps, while 24000 has no row
// and keeps the defaults. Either output may be null, which lets callers ask for just one value.
void tess_celt_rate_params(int32_t srate, int32_t *frame_size, int32_t *kbps) {
    int32_t f = 512, k = 48;
    for (const CeltRate &r : CELT_RATES) {
        if (r.srate == srate) {
            f = r.frame_size;
            k = r.kbps;
            break;
        }
    }
    if (frame_size) *frame_size = f;
    if (kbps) *kbps = k;
}

// The thresholds compare frames per second, written as products to avoid a division and held in 64
// bits so they cannot overflow. At 48000 Hz with 960 samples, 75 * 960 = 72000 covers the rate and
// the delay is 960 / 8 = 120. At 96000 Hz with 512 samples, 150 * 512 = 76800 is too small but 300
// * 512 is enough, giving 256.
int32_t tess_celt_delay(int32_t srate, int32_t f) {
    const int64_t rate = srate, fs = f;
    if (rate <= 75 * fs) return f / 8;
    if (rate <= 150 * fs) return f / 4;
    if (rate <= 300 * fs) return f / 2;
    return f;
}

// ------------------------------------------------------------ Speex encoder

KLMR_speexenc *KLMR_speexenc_new(int32_t codec, int32_t srate, float quality) {
    // The upper bound keeps 2 * srate, used for the buffer size and its growth step, within 32
    // bits. The positive lower bound also guarantees that the growth loop in out_reserve advances.
    if (srate <= 0 || srate > INT32_MAX / 2) {
        std::fprintf(stderr, "ERROR: invalid Speex sample rate %d\n", srate);
        return nullptr;
    }
    auto *enc = static_cast<KLMR_speexenc *>(KLUX_calloc(1, sizeof(KLMR_speexenc)));
    if (!enc) return nullptr;
    enc->codec = codec;
    enc->srate = srate;
    enc->quality = quality;
    enc->state = speex_encoder_init(speex_mode_for(codec));
    if (!enc->state) {
        KLUX_free(enc);
        return nullptr;
    }
    spx_int32_t v = srate;
    speex_encoder_ctl(enc->state, SPEEX_SET_SAMPLING_RATE, &v);
    v = 1;
    speex_encoder_ctl(enc->state, SPEEX_SET_VBR, &v);
    // This control reads a float through its pointer, unlike the neighbouring ones, which read a
    // spx_int32_t.
    float q = quality;
    speex_encoder_ctl(enc->state, SPEEX_SET_VBR_QUALITY, &q);
    v = 10;
    speex_encoder_ctl(enc->state, SPEEX_SET_COMPLEXITY, &v);
    spx_int32_t f = 0;
    speex_encoder_ctl(enc->state, SPEEX_GET_FRAME_SIZE, &f);
    enc->frame_size = f;
    // The bit packer has to be initialised before the first path that calls KLMR_speexenc_delete,
    // because that function destroys it whenever the state exists.
    speex_bits_init(&enc->bits);
    enc->frame16 = static_cast<int16_t *>(KLUX_calloc(static_cast<size_t>(f), sizeof(int16_t)));
    enc->framef = static_cast<float *>(KLUX_calloc(static_cast<size_t>(f), sizeof(float)));
    enc->out = static_cast<unsigned char *>(KLUX_calloc(1, static_cast<size_t>(2 * srate)));
    enc->out_alloc = 2 * srate;
    enc->out_sz = 0;
    // Refusing a frame size of zero here is what allows the encode call to divide by it unchecked.
    if (f <= 0 || !enc->frame16 || !enc->framef || !enc->out) {
        KLMR_speexenc_delete(enc);
        return nullptr;
    }
    return enc;
}

// Resets the output but not the codec state, which runs on from the previous call. The samples are
// cut into frames, and each coded frame is appended as a length byte plus its bytes.
int32_t KLMR_audmgr_speex_encode(KLMR_speexenc *enc, const int16_t *samples, int32_t nbytes) {
    if (!enc || !enc->state) return 0;
    if (!out_reset(&enc->out, &enc->out_alloc, &enc->out_sz, enc->srate)) return 0;
    const int32_t S = nbytes / 2;
    if (S < 0 || (S > 0 && !samples)) return 0;
    const int32_t F = enc->frame_size;
    // The loop runs full + 1 times. With F = 160, 400 samples give full = 2 and rem = 80, so the
    // third frame has 80 samples and 80 zeros. With 320 samples the third frame is entirely zeros,
    // and empty input still yields one zero frame.
    const int32_t full = S / F, rem = S % F;
    for (int32_t i = 0; i <= full; i++) {
        const int32_t take = i == full ? rem : F;
        const int16_t *src = samples ? samples + static_cast<int64_t>(i) * F : nullptr;
        // Samples keep their 16-bit scale, which is the range Speex's float interface expects,
        // rather than being scaled to +-1. When take is 0, src is not read, so it may be null.
        for (int32_t j = 0; j < F; j++) enc->framef[j] = j < take ? static_cast<float>(src[j]) : 0.0f;
        // Emptying the packer starts the frame on a byte boundary, so that its record can be
        // skipped or decoded by its length byte alone.
        speex_bits_reset(&enc->bits);
        speex_encode(enc->state, enc->framef, &enc->bits);
        const int32_t n = speex_bits_nbytes(&enc->bits);
        // A length of 128 would be read back as -128 and rejected by the decoder as negative.
        if (n > SPEEX_MAX_FRAME) {
            std::fprintf(stderr,
                         "ERROR: Speex frame %d is %d bytes, more than its length byte holds (%d). "
                         "Aborting.\n",
                         i, n, SPEEX_MAX_FRAME);
            return 0;
        }
        // Room must be secured before enc->out is used below, since growing replaces the buffer.
        if (!out_reserve(&enc->out, &enc->out_alloc, enc->out_sz, n, 2 * enc->srate)) return 0;
        enc->out[enc->out_sz++] = static_cast<unsigned char>(n);
        const int written = speex_bits_write(&enc->bits, reinterpret_cast<char *>(enc->out + enc->out_sz),
                                             enc->out_alloc - enc->out_sz);
        (void)written;
        enc->out_sz += n;
    }
    return 1;
}

// The encoder keeps ownership of the returned buffer. Fetch the pointer again after another encode
// call, which may overwrite or replace it.
unsigned char *KLMR_audmgr_speex_encode_compressed(KLMR_speexenc *enc) { return enc ? enc->out : nullptr; }

int32_t KLMR_audmgr_speex_encode_compressed_filled(KLMR_speexenc *enc) { return enc ? enc->out_sz : 0; }

// Also cleans up a partly built encoder: the record starts zeroed, so members not yet allocated
// are null.
void KLMR_speexenc_delete(KLMR_speexenc *enc) {
    if (!enc) return;
    if (enc->state) {
        speex_encoder_destroy(enc->state);
        speex_bits_destroy(&enc->bits);
    }
    KLUX_free(enc->frame16);
    KLUX_free(enc->framef);
    KLUX_free(enc->out);
    KLUX_free(enc);
}

// ------------------------------------------------------------- CELT encoder

KLMR_celtenc *KLMR_celtenc_new(int32_t complexity, int32_t codec, int32_t srate) {
    int32_t kbps = 48;
    tess_celt_rate_params(srate, nullptr, &kbps);
    return KLMR_celtenc_new_bitrate(complexity, codec, srate, kbps);
}

KLMR_celtenc *KLMR_celtenc_new_bitrate(int32_t complexity, int32_t codec, int32_t srate, int32_t kbps) {
    auto *enc = static_cast<KLMR_celtenc *>(KLUX_calloc(1, sizeof(KLMR_celtenc)));
    if (!enc) return nullptr;
    enc->complexity = complexity;
    enc->codec = codec;
    enc->srate = srate;
    // The record for another codec stays zeroed apart from the three fields above. Encoding with
    // it returns 0, and its output is null with length 0.
    if (codec != KLMR_CODEC_CELT) return enc;
    int32_t F = 512;
    tess_celt_rate_params(srate, &F, nullptr);
    enc->frame_size = F;
    int err = 0;
    // The mode refuses every rate outside 8000 .. 96000 Hz, so the buffers
    // of 2 * rate bytes below stay small.
    enc->mode = opus_custom_mode_create(srate, F, &err);
    if (!enc->mode) {
        std::fprintf(stderr, "ERROR: failed to create Celt mode, message '%s'\n", opus_strerror(err));
        KLUX_free(enc);
        return nullptr;
    }
    enc->enc = opus_custom_encoder_create(enc->mode, 1, &err);
    if (!enc->enc) {
        std::fprintf(stderr, "ERROR: failed to create Celt custom encoder, message: '%s'\n",
                     opus_strerror(err));
        KLMR_celtenc_delete(enc);
        return nullptr;
    }
    opus_custom_encoder_ctl(enc->enc, OPUS_SET_COMPLEXITY(complexity));
    // The control takes bits per second, hence the factor of 1000.
    opus_custom_encoder_ctl(enc->enc, OPUS_SET_BITRATE(static_cast<opus_int32>(kbps) * 1000));
    // Bits per frame, rounded to the nearest byte by adding 4 before dividing by 8. For 22050 Hz,
    // 480 samples and 36 kbps, the inner division gives 783 bits, and 787 / 8 gives 98 bytes. The
    // product is formed in 64 bits.
    enc->bytes_per_frame =
        static_cast<int32_t>((static_cast<int64_t>(F) * kbps * 1000 / srate + 4) / 8);
    enc->scratch16 = static_cast<int16_t *>(KLUX_calloc(static_cast<size_t>(F), 2));
    enc->frame = static_cast<int16_t *>(KLUX_calloc(static_cast<size_t>(F), 4));
    enc->out = static_cast<unsigned char *>(KLUX_calloc(1, static_cast<size_t>(2 * srate)));
    enc->out_alloc = 2 * srate;
    if (!enc->scratch16 || !enc->frame || !enc->out) {
        KLMR_celtenc_delete(enc);
        return nullptr;
    }
    return enc;
}

int32_t KLMR_audmgr_celt_encode(KLMR_celtenc *enc, const int16_t *samples, int32_t nbytes) {
    if (!enc || !enc->enc) return 0;
    if (!out_reset(&enc->out, &enc->out_alloc, &enc->out_sz, enc->srate)) return 0;
    const int32_t S = nbytes / 2;
    if (S < 0 || (S > 0 && !samples)) return 0;
    const int32_t F = enc->frame_size;
    // Frames are encoded into the 16-bit scratch buffer (2F bytes); a frame
    // the length byte cannot announce is refused before anything is coded.
    const int32_t bpf = enc->bytes_per_frame;
    if (bpf <= 0 || bpf > CELT_MAX_FRAME || bpf > 2 * F) {
        std::fprintf(stderr,
                     "ERROR: Celt frames of %d bytes do not fit a length byte (1 to %d). Aborting.\n",
                     bpf, CELT_MAX_FRAME);
        return 0;
    }
    // The coded bytes go to scratch first because their number is known only after the call, and
    // the length byte has to precede them in the stream.
    auto *coded = reinterpret_cast<unsigned char *>(enc->scratch16);
    const int32_t full = S / F, rem = S % F;
    for (int32_t i = 0; i <= full; i++) {
        const int32_t take = i == full ? rem : F;
        // The last frame may have no samples left, and for empty input the samples pointer may be
        // null, so the copy is skipped and the whole frame is zeroed.
        if (take > 0) std::memcpy(enc->frame, samples + static_cast<int64_t>(i) * F, static_cast<size_t>(take) * 2);
        if (take < F) std::memset(enc->frame + take, 0, static_cast<size_t>(F - take) * 2);
        // bpf is the most the codec may write; the return value is the actual length, or a
        // negative error code.
        const int n = opus_custom_encode(enc->enc, enc->frame, F, coded, bpf);
        if (n < 0) {
            std::fprintf(stderr, "ERROR: Celt failed with message '%s' while encoding. Aborting.\n",
                         opus_strerror(n));
            return 0;
        }
        if (n > CELT_MAX_FRAME) {
            std::fprintf(stderr,
                         "ERROR: Celt frame %d is %d bytes, more than its length byte holds (%d). "
                         "Aborting.\n",
                         i, n, CELT_MAX_FRAME);
            return 0;
        }
        if (!out_reserve(&enc->out, &enc->out_alloc, enc->out_sz, n, 2 * enc->srate)) return 0;
        enc->out[enc->out_sz++] = static_cast<unsigned char>(n);
        std::memcpy(enc->out + enc->out_sz, coded, static_cast<size_t>(n));
        enc->out_sz += n;
    }
    return 1;
}

unsigned char *KLMR_audmgr_celt_encode_compressed(KLMR_celtenc *enc) { return enc ? enc->out : nullptr; }

int32_t KLMR_audmgr_celt_encode_compressed_filled(KLMR_celtenc *enc) { return enc ? enc->out_sz : 0; }

void KLMR_celtenc_delete(KLMR_celtenc *enc) {
    if (!enc) return;
    // The encoder refers to its mode, so it must be destroyed before the mode is.
    if (enc->enc) opus_custom_encoder_destroy(enc->enc);
    if (enc->mode) opus_custom_mode_destroy(enc->mode);
    KLUX_free(enc->scratch16);
    KLUX_free(enc->frame);
    KLUX_free(enc->out);
    KLUX_free(enc);
}

// ----------------------------------------------------- capture set-up

float *KLMR_set_lsp(void *state) {
    const int32_t n = KLMR_speex_nbsubframes(state) * KLMR_speex_lpcsize(state);
    if (n <= 0) return nullptr;
    auto *buf = static_cast<float *>(KLUX_calloc(static_cast<size_t>(n), sizeof(float)));
    if (!buf) return nullptr;
    // If the decoder refuses the buffer, it is freed here; otherwise the decoder keeps the
    // pointer, and the buffer must stay alive while capture is in use.
    if (!nb_decoder_set_capture(state, buf)) {
        KLUX_free(buf);
        return nullptr;
    }
    return buf;
}

namespace {
bool is_nb_state(void *state) {
    // Relies on a Speex state beginning with a pointer to its mode, the same layout the library's
    // own dispatch uses. The argument must therefore be a real Speex state or null.
    return state && (*static_cast<const SpeexMode **>(state))->modeID == SPEEX_MODEID_NB;
}
}  // namespace

int32_t KLMR_speex_nbsubframes(void *state) { return is_nb_state(state) ? nb_decoder_capture_subframes() : 0; }

int32_t KLMR_speex_lpcsize(void *state) { return is_nb_state(state) ? nb_decoder_capture_order() : 0; }

// The mode's effective band count plus one, or 0 without a decoder, which KLMR_set_bands uses to
// refuse a null decoder.
int32_t KLMR_celt_no_bands(struct OpusCustomDecoder *dec) {
    if (!dec) return 0;
    int eff = 0;
    celt_mode_info(celt_decoder_mode(dec), nullptr, nullptr, nullptr, &eff);
    return eff + 1;
}

float *KLMR_set_bands(struct OpusCustomDecoder *dec) {
    const int32_t n = KLMR_celt_no_bands(dec);
    if (n <= 0) return nullptr;
    auto *buf = static_cast<float *>(KLUX_calloc(static_cast<size_t>(n), sizeof(float)));
    if (!buf) return nullptr;
    // The codec only borrows this pointer, so freeing the buffer is left to the holder of the
    // result.
    celt_decoder_set_capture_bands(dec, buf);
    return buf;
}

float *KLMR_set_mdcts(struct OpusCustomDecoder *dec, int32_t n) {
    if (!dec) return nullptr;
    // The decoder writes one whole frame of coefficients: never less room.
    int short_size = 0, max_lm = 0;
    celt_mode_info(celt_decoder_mode(dec), &short_size, &max_lm, nullptr, nullptr);
    // The size of the mode's longest frame. A short size of 120 with max_lm 3 gives 960 floats, so
    // a request for 500 is raised to 960, while a request for 2000 is kept.
    const int32_t frame = short_size << max_lm;
    const int32_t room = n > frame ? n : frame;
    auto *buf = static_cast<float *>(KLUX_calloc(static_cast<size_t>(room), sizeof(float)));
    if (!buf) return nullptr;
    celt_decoder_set_capture_mdcts(dec, buf);
    return buf;
}

int32_t KLMR_celt_get_overlap(struct OpusCustomDecoder *dec) { return dec ? celt_decoder_overlap(dec) : 0; }

}  // extern "C"
