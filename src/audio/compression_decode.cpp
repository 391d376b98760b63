// Codec glue: the Speex and CELT decoders that turn a stretch of a coded
// unit-audio stream back into samples or, in capture mode, into codec
// parameters on an audio buffer's capture arrays.
#include <opus_custom.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/audio/codec_internal.h"
#include "src/audio/compression.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"
#include "toolkit/oswrappers.h"

namespace {

// Where one decode call starts and stops (steps 1 and 8 of the walk).
struct Window {
    int64_t skip_to;  // samples passed over before decoding starts
    int64_t stop;     // stop once the buffer holds more than this; -1: none
};

Window window_for(int32_t first, int32_t wanted, int32_t preroll, int32_t F) {
    Window w;
    const int64_t pre = static_cast<int64_t>(preroll) * F;
    w.skip_to = first >= pre ? first - pre : 0;
    w.stop = wanted != 0 ? static_cast<int64_t>(wanted) + static_cast<int64_t>(preroll + 1) * F : -1;
    return w;
}

// Appends n floats to a float array and returns where they go (NULL when
// memory runs out).
float *float_append(KLUX_floatarray *a, int32_t n) {
    const int old = KLUX_floatarray_sz(a);
    if (!KLUX_floatarray_extend(a, n) || !KLUX_floatarray_extendsz(a, n)) return nullptr;
    return KLUX_floatarray_idxptr(a, old);
}

// First value of an LSP vector that means "no filter".
constexpr float kNoFilter = -1.0f;

bool capture_arrays_ok(const KLMR_abuf *abuf) {
    return abuf->cap_samples && abuf->cap_values && abuf->cap_ends;
}

int32_t last_end(const KLMR_abuf *abuf) {
    const int n = KLUX_intarray_sz(abuf->cap_ends);
    return n > 0 ? KLUX_intarray_idx(abuf->cap_ends, n - 1) : 0;
}

// The audio buffer takes the decoder's rate (and is cleared) when they differ.
void adopt_rate(KLMR_abuf *abuf, int32_t srate) {
    if (abuf->srate != srate) {
        abuf->srate = srate;
        KLMR_abuf_clear(abuf);
    }
}

// Reads the record at pos: sets n and returns true when a whole record lies
// inside the stream; otherwise reports the fault and returns false.
bool next_record(const char *codec, const unsigned char *stream, int32_t len, int32_t pos, bool signed_len,
                 int32_t room, int32_t *n) {
    const int32_t v = signed_len ? static_cast<int32_t>(static_cast<signed char>(stream[pos]))
                                 : static_cast<int32_t>(stream[pos]);
    if (v < 0) {
        std::fprintf(stderr, "ERROR: %s frame length %d at byte %d is negative, corrupted stream?\n", codec, v,
                     pos);
        return false;
    }
    if (static_cast<int64_t>(pos) + 1 + v > len) {
        std::fprintf(stderr,
                     "ERROR: %s frame of %d bytes at byte %d runs past the end of the %d-byte stream, "
                     "corrupted stream?\n",
                     codec, v, pos, len);
        return false;
    }
    if (v > room) {
        std::fprintf(stderr, "ERROR: %s frame of %d bytes at byte %d is longer than a frame can be\n", codec, v,
                     pos);
        return false;
    }
    *n = v;
    return true;
}

// Padding of a decode that ran out of stream before covering the wanted
// stretch: how many samples the buffer must hold (counted as the stop rule
// counts them) so that recording samples up to first + wanted - 1 exist.
int64_t needed_count(int32_t first, int32_t wanted, int64_t result, int32_t preroll, int32_t F) {
    if (wanted <= 0) return -1;
    int64_t need = static_cast<int64_t>(first) + wanted - result;
    // Never more than the stretch a full decode would have produced (with
    // skipped_after_walk() the need stays inside it; this guards memory).
    const int64_t cap = static_cast<int64_t>(wanted) + static_cast<int64_t>(preroll + 1) * F;
    if (need > cap) need = cap;
    return need;
}

// A stream that ends while frames are still being passed over holds none of
// the wanted stretch. The missing frames then count as passed over, as a
// stream of the expected length would have them, so that the zeros padded
// after the walk stand where the caller looks for the stretch (recording
// sample s at index s - result) and their number stays bounded by the
// wanted length.
int64_t skipped_after_walk(int64_t skipped, const Window &w, int32_t wanted, int32_t F) {
    if (wanted <= 0 || skipped >= w.skip_to) return skipped;
    return (w.skip_to + F - 1) / F * F;
}

// A corrupted stream can drive the float decoders to NaN or infinity; such
// values become 0 before anyone converts or filters them.
void clean(float *v, int32_t n) {
    for (int32_t i = 0; i < n; i++)
        if (!std::isfinite(v[i])) v[i] = 0.0f;
}

// The codec's own conversion of its float output (speex_decode_int):
// clipped to 16 bits, then rounded half up; NaN gives 0.
int16_t speex_to_int16(float v) {
    if (v > 32767.f) return 32767;
    if (v < -32768.f) return -32768;
    if (!(v == v)) return 0;
    return static_cast<int16_t>(std::floor(.5 + v));
}

// Walks the records of a coded stream (see next_record): the frames before
// the window's start are passed over, F samples each, counted in *skipped;
// every later frame is copied into bytes (room for 2F) and handed to
// decode(n), its length in bytes, which returns false to end the walk.
template <typename Decode>
void walk_frames(const char *codec, const unsigned char *stream, int32_t len, bool signed_len, int32_t F,
                 const Window &w, unsigned char *bytes, int64_t *skipped, Decode decode) {
    int32_t pos = 0;
    while (pos < len) {
        int32_t n = 0;
        if (!next_record(codec, stream, len, pos, signed_len, 2 * F, &n)) break;
        const unsigned char *frame = stream + pos + 1;
        pos += 1 + n;
        if (*skipped < w.skip_to) {
            *skipped += F;
            continue;
        }
        std::memcpy(bytes, frame, static_cast<size_t>(n));
        if (!decode(n)) break;
    }
}

void report_short(const char *codec, int64_t zeroed) {
    std::fprintf(stderr,
                 "WARNING: %s stream ended before the wanted samples, %lld samples left zero\n", codec,
                 static_cast<long long>(zeroed));
}

// Zero samples appended to the buffer's samples up to `need`.
void pad_samples(KLMR_abuf *abuf, int64_t need, const char *codec) {
    if (need <= abuf->wav_sz) return;
    const int64_t add = need - abuf->wav_sz;
    if (add > INT32_MAX - abuf->wav_sz || !KLMR_abuf_wav_extend(abuf, static_cast<int32_t>(add))) {
        std::fprintf(stderr, "ERROR: out of memory padding a %s decode\n", codec);
        return;
    }
    std::memset(abuf->wav + abuf->wav_sz, 0, static_cast<size_t>(add) * sizeof(int16_t));
    abuf->wav_sz = static_cast<int32_t>(need);
    report_short(codec, add);
}

}  // namespace

extern "C" {

// ------------------------------------------------------------- Speex

KLMR_speexdec *KLMR_speexdec_new(int32_t codec, int32_t srate) {
    auto *dec = static_cast<KLMR_speexdec *>(KLUX_calloc(1, sizeof(KLMR_speexdec)));
    if (!dec) return nullptr;
    if (srate > 23999) std::fprintf(stderr, "WARNING: using Speex at high sample rates is not advised\n");
    dec->codec = codec;
    dec->srate = srate;
    const SpeexMode *mode = speex_lib_get_mode(codec == KLMR_CODEC_SPEEX_NB   ? SPEEX_MODEID_NB
                                               : codec == KLMR_CODEC_SPEEX_WB ? SPEEX_MODEID_WB
                                                                              : SPEEX_MODEID_UWB);
    dec->state = speex_decoder_init(mode);
    if (!dec->state) {
        KLUX_free(dec);
        return nullptr;
    }
    spx_int32_t v = srate;
    speex_decoder_ctl(dec->state, SPEEX_SET_SAMPLING_RATE, &v);
    v = 1;
    speex_decoder_ctl(dec->state, SPEEX_SET_ENH, &v);
    spx_int32_t f = 0;
    speex_decoder_ctl(dec->state, SPEEX_GET_FRAME_SIZE, &f);
    dec->frame_size = f;
    speex_bits_init(&dec->bits);
    dec->bytes = static_cast<unsigned char *>(KLUX_calloc(static_cast<size_t>(2 * f), 1));
    dec->fbuf = static_cast<float *>(KLUX_calloc(static_cast<size_t>(f), sizeof(float)));
    if (f <= 0 || !dec->bytes || !dec->fbuf) {
        KLMR_speexdec_delete(dec);
        return nullptr;
    }
    return dec;
}

static int32_t speex_delay(int32_t codec) {
    switch (codec) {
    case KLMR_CODEC_SPEEX_NB: return 80;
    case KLMR_CODEC_SPEEX_WB: return 223;
    case KLMR_CODEC_SPEEX_UWB: return 509;
    default: return 0;
    }
}

int32_t KLMR_audmgr_speex_decode(KLMR_speexdec *dec, const unsigned char *stream, int32_t len, int32_t first,
                                 int32_t wanted, KLMR_abuf *abuf) {
    if (!dec || !dec->state || !abuf) return 0;
    const int32_t F = dec->frame_size;
    const int32_t delay = speex_delay(dec->codec);
    const bool capture = dec->lsp && dec->nbsubframes > 0 && dec->lpcsize > 0;
    if (capture && !capture_arrays_ok(abuf)) return -delay;
    const Window w = window_for(first, wanted, KLMR_SPEEX_PREROLL, F);
    if (!stream) len = 0;

    int64_t skipped = 0;
    walk_frames("Speex", stream, len, true, F, w, dec->bytes, &skipped, [&](int32_t n) {
        speex_bits_read_from(&dec->bits, reinterpret_cast<char *>(dec->bytes), n);
        adopt_rate(abuf, dec->srate);
        if (!capture) {
            if (!KLMR_abuf_wav_extend(abuf, F)) return false;
            int16_t *out = abuf->wav + abuf->wav_sz;
            std::memset(dec->fbuf, 0, static_cast<size_t>(F) * sizeof(float));
            const int ret = speex_decode(dec->state, &dec->bits, dec->fbuf);
            for (int32_t i = 0; i < F; i++) out[i] = ret == 0 ? speex_to_int16(dec->fbuf[i]) : 0;
            abuf->wav_sz += F;
            return !(w.stop >= 0 && abuf->wav_sz > w.stop);
        }
        float *out = float_append(abuf->cap_samples, F);
        if (!out) return false;
        std::memset(out, 0, static_cast<size_t>(F) * sizeof(float));
        speex_decode(dec->state, &dec->bits, out);
        clean(out, F);
        clean(dec->lsp, dec->nbsubframes * dec->lpcsize);
        const int32_t last = last_end(abuf);
        const int32_t sub = F / dec->nbsubframes;
        for (int32_t i = 0; i < dec->nbsubframes; i++) {
            float *row = float_append(abuf->cap_values, dec->lpcsize);
            if (!row) break;
            std::memcpy(row, dec->lsp + static_cast<int64_t>(i) * dec->lpcsize,
                        static_cast<size_t>(dec->lpcsize) * sizeof(float));
            KLUX_intarray_add(abuf->cap_ends, last + (i + 1) * sub);
        }
        return !(w.stop >= 0 && KLUX_floatarray_sz(abuf->cap_samples) > w.stop);
    });

    skipped = skipped_after_walk(skipped, w, wanted, F);
    const int64_t result = skipped - delay;
    if (!capture) {
        pad_samples(abuf, needed_count(first, wanted, result, KLMR_SPEEX_PREROLL, F), "Speex");
    } else {
        // Whole zero frames: silent excitation through "no filter" vectors
        // (-1), so samples, frame ends and LSP vectors stay in step.
        const int64_t need = needed_count(first, wanted, result, KLMR_SPEEX_PREROLL, F);
        int64_t zeroed = 0;
        while (need >= 0 && KLUX_floatarray_sz(abuf->cap_samples) < need) {
            float *out = float_append(abuf->cap_samples, F);
            if (!out) break;
            std::memset(out, 0, static_cast<size_t>(F) * sizeof(float));
            const int32_t last = last_end(abuf);
            const int32_t sub = F / dec->nbsubframes;
            for (int32_t i = 0; i < dec->nbsubframes; i++) {
                float *row = float_append(abuf->cap_values, dec->lpcsize);
                if (row) std::fill(row, row + dec->lpcsize, kNoFilter);
                KLUX_intarray_add(abuf->cap_ends, last + (i + 1) * sub);
            }
            zeroed += F;
        }
        if (zeroed > 0) report_short("Speex", zeroed);
        // One vector per frame end once the caller's leading vector is in:
        // the last subframe's LSPs would filter the subframe after the decode.
        const int nv = KLUX_floatarray_sz(abuf->cap_values);
        KLUX_floatarray_delete_range(abuf->cap_values, nv - dec->lpcsize, dec->lpcsize);
    }
    return static_cast<int32_t>(result);
}

int32_t TEMP_speex_decode_test(KLMR_speexdec *dec, KLMR_speexenc *enc, KLMR_abuf *abuf) {
    if (!enc) return 0;
    return KLMR_audmgr_speex_decode(dec, enc->out, enc->out_sz, 0, 0, abuf);
}

void KLMR_speexdec_delete(KLMR_speexdec *dec) {
    if (!dec) return;
    if (dec->state) {
        speex_decoder_destroy(dec->state);
        speex_bits_destroy(&dec->bits);
    }
    KLUX_free(dec->bytes);
    KLUX_free(dec->fbuf);
    KLUX_free(dec->lsp);
    KLUX_free(dec);
}

// ------------------------------------------------------------- CELT

KLMR_celtdec *KLMR_celtdec_new(int32_t codec, int32_t srate) {
    auto *dec = static_cast<KLMR_celtdec *>(KLUX_calloc(1, sizeof(KLMR_celtdec)));
    if (!dec) return nullptr;
    dec->srate = srate;
    dec->codec = codec;
    if (codec != KLMR_CODEC_CELT) return dec;
    int32_t F = 512;
    tess_celt_rate_params(srate, &F, nullptr);
    dec->frame_size = F;
    int err = 0;
    dec->mode = opus_custom_mode_create(srate, F, &err);
    if (!dec->mode) {
        std::fprintf(stderr, "ERROR: failed to create Celt mode, message '%s'\n", opus_strerror(err));
        KLUX_free(dec);
        return nullptr;
    }
    dec->dec = opus_custom_decoder_create(dec->mode, 1, &err);
    if (!dec->dec) {
        std::fprintf(stderr, "ERROR: Failed to create Celt custom decoder, message '%s'\n", opus_strerror(err));
        KLMR_celtdec_delete(dec);
        return nullptr;
    }
    dec->delay = tess_celt_delay(srate, F);
    dec->bytes = static_cast<unsigned char *>(KLUX_calloc(static_cast<size_t>(2 * F), 1));
    dec->fbuf = static_cast<float *>(KLUX_calloc(static_cast<size_t>(F), sizeof(float)));
    if (!dec->bytes || !dec->fbuf) {
        KLMR_celtdec_delete(dec);
        return nullptr;
    }
    return dec;
}

int32_t KLMR_audmgr_celt_decode(KLMR_celtdec *dec, const unsigned char *stream, int32_t len, int32_t first,
                                int32_t wanted, KLMR_abuf *abuf) {
    if (!dec || !abuf) return 0;
    const int32_t delay = dec->delay;
    if (!dec->dec) return -delay;
    const int32_t F = dec->frame_size;
    const bool capture = dec->bands != nullptr && dec->nbands > 0;
    if (capture && !capture_arrays_ok(abuf)) return -delay;
    const Window w = window_for(first, wanted, KLMR_CELT_PREROLL, F);
    if (!stream) len = 0;

    int64_t skipped = 0;
    walk_frames("Celt", stream, len, false, F, w, dec->bytes, &skipped, [&](int32_t n) {
        if (abuf->srate != dec->srate) {
            std::fprintf(stderr, "ERROR: ab->rate %d != %d\n", abuf->srate, dec->srate);
            adopt_rate(abuf, dec->srate);
        }
        if (!capture) {
            if (!KLMR_abuf_wav_extend(abuf, F)) return false;
            const int ret = opus_custom_decode(dec->dec, dec->bytes, n, abuf->wav + abuf->wav_sz, F);
            if (ret < 0) {
                std::fprintf(stderr, "ERROR: Celt decode error, corrupted stream?\n");
                return false;
            }
            abuf->wav_sz += F;
            return !(w.stop >= 0 && abuf->wav_sz > w.stop);
        }
        // The 16-bit output is meaningless in capture mode; the float
        // buffer (4F bytes) serves as its scratch room. The result is not
        // examined: the captured bands and coefficients are taken as they are.
        auto *scratch = reinterpret_cast<opus_int16 *>(dec->fbuf);
        const int unexamined = opus_custom_decode(dec->dec, dec->bytes, n, scratch, F);
        (void)unexamined;
        float *samples = float_append(abuf->cap_samples, F);
        float *values = float_append(abuf->cap_values, dec->nbands);
        if (!samples || !values) return false;
        if (dec->mdcts)
            std::memcpy(samples, dec->mdcts, static_cast<size_t>(F) * sizeof(float));
        else
            std::memset(samples, 0, static_cast<size_t>(F) * sizeof(float));
        std::memcpy(values, dec->bands, static_cast<size_t>(dec->nbands) * sizeof(float));
        clean(samples, F);
        clean(values, dec->nbands);
        KLUX_intarray_add(abuf->cap_ends, last_end(abuf) + F);
        return !(w.stop >= 0 && KLUX_floatarray_sz(abuf->cap_samples) > w.stop);
    });

    skipped = skipped_after_walk(skipped, w, wanted, F);
    const int64_t result = skipped - delay;
    const int64_t need = needed_count(first, wanted, result, KLMR_CELT_PREROLL, F);
    if (!capture) {
        pad_samples(abuf, need, "Celt");
    } else {
        // Whole silent frames: zero coefficients, zero amplitudes, no
        // transient.
        int64_t zeroed = 0;
        while (need >= 0 && KLUX_floatarray_sz(abuf->cap_samples) < need) {
            float *samples = float_append(abuf->cap_samples, F);
            float *values = float_append(abuf->cap_values, dec->nbands);
            if (!samples || !values) break;
            std::memset(samples, 0, static_cast<size_t>(F) * sizeof(float));
            std::memset(values, 0, static_cast<size_t>(dec->nbands) * sizeof(float));
            KLUX_intarray_add(abuf->cap_ends, last_end(abuf) + F);
            zeroed += F;
        }
        if (zeroed > 0) report_short("Celt", zeroed);
    }
    return static_cast<int32_t>(result);
}

int32_t TEMP_celt_decode_test(KLMR_celtdec *dec, KLMR_celtenc *enc, KLMR_abuf *abuf) {
    if (!enc) return 0;
    return KLMR_audmgr_celt_decode(dec, enc->out, enc->out_sz, 0, 0, abuf);
}

void KLMR_celtdec_delete(KLMR_celtdec *dec) {
    if (!dec) return;
    if (dec->dec) opus_custom_decoder_destroy(dec->dec);
    if (dec->mode) opus_custom_mode_destroy(dec->mode);
    KLUX_free(dec->bytes);
    KLUX_free(dec->fbuf);
    KLUX_free(dec->bands);
    KLUX_free(dec->mdcts);
    KLUX_free(dec);
}

}  // extern "C"
