// Decoder capture mode: the captured parameters, rendered with the codecs'
// own synthesis steps, reproduce the normal decode; and the capture counts.
//
// This program links its own static copy of the patched codecs (the
// library's copy is hidden) to reach their internal operations.
#include <gtest/gtest.h>

#include <opus_custom.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/codec_internal.h"
#include "src/audio/compression.h"
#include "src/signal/lsp_track.h"
#include "support/codec_signal.h"
#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"
#include "toolkit/oswrappers.h"

namespace {

using codec_test::speech_like;

std::vector<unsigned char> speex_stream(const std::vector<int16_t> &x) {
    KLMR_speexenc *enc = KLMR_speexenc_new(KLMR_CODEC_SPEEX_NB, 8000, 10.0f);
    EXPECT_EQ(KLMR_audmgr_speex_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2)), 1);
    std::vector<unsigned char> s(enc->out, enc->out + enc->out_sz);
    KLMR_speexenc_delete(enc);
    return s;
}

std::vector<unsigned char> celt_stream(int32_t srate, const std::vector<int16_t> &x) {
    KLMR_celtenc *enc = KLMR_celtenc_new(10, KLMR_CODEC_CELT, srate);
    EXPECT_EQ(KLMR_audmgr_celt_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2)), 1);
    std::vector<unsigned char> s(enc->out, enc->out + enc->out_sz);
    KLMR_celtenc_delete(enc);
    return s;
}

// A speech-like signal with a sudden loud burst, so that CELT codes
// transient (short-block) frames too.
std::vector<int16_t> with_onsets(int32_t srate, int32_t n) {
    std::vector<int16_t> x = speech_like(srate, n);
    uint32_t seed = 12345;
    for (int32_t start : {n / 3, (2 * n) / 3}) {
        for (int32_t i = start; i < std::min(n, start + srate / 50); i++) {
            seed = seed * 1103515245u + 12345u;
            x[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 20000 - 10000);
        }
    }
    return x;
}

// Capture decoder set up the way the partial decode does it.
KLMR_speexdec *speex_capture_decoder() {
    KLMR_speexdec *dec = KLMR_speexdec_new(KLMR_CODEC_SPEEX_NB, 8000);
    dec->lsp = KLMR_set_lsp(dec->state);
    dec->nbsubframes = KLMR_speex_nbsubframes(dec->state);
    dec->lpcsize = KLMR_speex_lpcsize(dec->state);
    return dec;
}

KLMR_celtdec *celt_capture_decoder(int32_t srate) {
    KLMR_celtdec *dec = KLMR_celtdec_new(KLMR_CODEC_CELT, srate);
    dec->bands = KLMR_set_bands(dec->dec);
    dec->mdcts = KLMR_set_mdcts(dec->dec, dec->frame_size);
    dec->nbands = KLMR_celt_no_bands(dec->dec);
    return dec;
}

TEST(SpeexCapture, SetUpShapesAndRefusals) {
    KLMR_speexdec *nb = KLMR_speexdec_new(KLMR_CODEC_SPEEX_NB, 8000);
    EXPECT_EQ(KLMR_speex_nbsubframes(nb->state), 4);
    EXPECT_EQ(KLMR_speex_lpcsize(nb->state), 10);
    float *buf = KLMR_set_lsp(nb->state);
    ASSERT_NE(buf, nullptr);
    for (int i = 0; i < 40; i++) EXPECT_EQ(buf[i], 0.0f);
    nb->lsp = buf;  // the record frees it
    KLMR_speexdec_delete(nb);
    // Capture exists only for the narrowband decoder.
    KLMR_speexdec *wb = KLMR_speexdec_new(KLMR_CODEC_SPEEX_WB, 16000);
    EXPECT_EQ(KLMR_speex_nbsubframes(wb->state), 0);
    EXPECT_EQ(KLMR_set_lsp(wb->state), nullptr);
    KLMR_speexdec_delete(wb);
}

// Excitation through the captured LSPs equals the normal decoder's output
// before its high-pass: the output runs one subframe behind the excitation,
// so captured row r (subframe r's LSPs) filters output subframe r + 1, and
// a fresh decoder passes its first output subframe unfiltered.
TEST(SpeexCapture, SynthesisOfTheCaptureReproducesTheNormalDecode) {
    const int k = 60, F = 160;
    const std::vector<int16_t> x = speech_like(8000, k * F - 33);
    const std::vector<unsigned char> s = speex_stream(x);

    // Reference: the codec's normal float decode without the output high-pass.
    void *ref = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_NB));
    spx_int32_t v = 1;
    speex_decoder_ctl(ref, SPEEX_SET_ENH, &v);
    v = 0;
    speex_decoder_ctl(ref, SPEEX_SET_HIGHPASS, &v);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<float> y(static_cast<size_t>(k) * F);
    size_t pos = 0;
    for (int f = 0; f < k; f++) {
        const int n = static_cast<signed char>(s[pos]);
        speex_bits_read_from(&bits, reinterpret_cast<const char *>(&s[pos + 1]), n);
        speex_decode(ref, &bits, &y[static_cast<size_t>(f) * F]);
        pos += 1 + n;
    }
    ASSERT_EQ(pos, s.size());
    speex_bits_destroy(&bits);
    speex_decoder_destroy(ref);

    KLMR_speexdec *dec = speex_capture_decoder();
    KLMR_abuf *ab = KLMR_abuf_new(8000);
    ab->cap_nvalues = 10;
    EXPECT_EQ(KLMR_audmgr_speex_decode(dec, s.data(), static_cast<int32_t>(s.size()), 0, 0, ab), -80);
    EXPECT_EQ(ab->wav_sz, 0);
    // Counts: k frames give kF samples, 4k frame ends, 4k - 1 LSP vectors.
    ASSERT_EQ(KLUX_floatarray_sz(ab->cap_samples), k * F);
    ASSERT_EQ(KLUX_intarray_sz(ab->cap_ends), 4 * k);
    ASSERT_EQ(KLUX_floatarray_sz(ab->cap_values), (4 * k - 1) * 10);
    for (int j = 0; j < 4 * k; j++) ASSERT_EQ(KLUX_intarray_idx(ab->cap_ends, j), (j + 1) * 40);
    // Every row is a vector of ascending LSPs inside (0, pi): no zero row.
    for (int r = 0; r < 4 * k - 1; r++)
        for (int i = 0; i < 10; i++) {
            const float v = KLUX_floatarray_idx(ab->cap_values, r * 10 + i);
            ASSERT_GT(v, i == 0 ? 0.0f : KLUX_floatarray_idx(ab->cap_values, r * 10 + i - 1)) << r;
            ASSERT_LT(v, static_cast<float>(M_PI)) << r;
        }

    const float *exc = KLUX_floatarray_idxptr(ab->cap_samples, 0);
    const float *lsps = KLUX_floatarray_idxptr(ab->cap_values, 0);
    float mem[10] = {0};
    double max_err = 0, peak = 0;
    for (int j = 0; j < 4 * k; j++) {
        float lpc[10] = {0};
        if (j > 0) lsp_to_lpc(lsps + (j - 1) * 10, lpc, 10, nullptr);
        float out[40];
        iir_mem16(exc + j * 40, lpc, out, 40, 10, mem, nullptr);
        for (int i = 0; i < 40; i++) {
            max_err = std::max(max_err, std::fabs(static_cast<double>(out[i]) - y[static_cast<size_t>(j * 40 + i)]));
            peak = std::max(peak, std::fabs(static_cast<double>(y[static_cast<size_t>(j * 40 + i)])));
        }
    }
    EXPECT_GT(peak, 1000.0);
    EXPECT_LE(max_err, 1e-3 * peak) << "peak " << peak;
    // The excitation is not the speech itself.
    double diff = 0;
    for (int i = 0; i < k * F; i++) diff += std::fabs(exc[i] - y[static_cast<size_t>(i)]);
    EXPECT_GT(diff / (k * F), 50.0);
    KLMR_abuf_delete(ab);
    KLMR_speexdec_delete(dec);
}

TEST(SpeexCapture, PartialCaptureAppendsToTheArraysAndStops) {
    const int F = 160;
    const std::vector<int16_t> x = speech_like(8000, 70 * F);
    const std::vector<unsigned char> s = speex_stream(x);
    KLMR_speexdec *dec = speex_capture_decoder();
    KLMR_abuf *ab = KLMR_abuf_new(8000);
    // The partial decode's leading "no filter" vector and an earlier end.
    for (int i = 0; i < 10; i++) KLUX_floatarray_add(ab->cap_values, -1.0f);
    const int32_t first = 45 * F + 7, wanted = 5 * F;
    const int32_t r = KLMR_audmgr_speex_decode(dec, s.data(), static_cast<int32_t>(s.size()), first, wanted, ab);
    EXPECT_EQ(r, 6 * F - 80);  // skip_to = 5F + 7: six frames passed over
    const int frames = KLUX_floatarray_sz(ab->cap_samples) / F;
    EXPECT_EQ(KLUX_floatarray_sz(ab->cap_samples), frames * F);
    EXPECT_GT(frames * F, wanted + 41 * F);
    EXPECT_LE(frames * F, wanted + 42 * F);
    EXPECT_EQ(KLUX_intarray_sz(ab->cap_ends), 4 * frames);
    EXPECT_EQ(KLUX_floatarray_sz(ab->cap_values), 4 * frames * 10);
    EXPECT_EQ(KLUX_intarray_idx(ab->cap_ends, 4 * frames - 1), frames * F);
    KLMR_abuf_delete(ab);
    KLMR_speexdec_delete(dec);
}

// A capture asked for past the stream's end is padded with silent frames
// whose vectors mean "no filter": rendered, the padding only lets the last
// filter ring out and then stays silent, as the normal decode's zeros do.
TEST(SpeexCapture, PaddingPastTheStreamRendersSilence) {
    const int F = 160;
    const std::vector<unsigned char> s = speex_stream(speech_like(8000, 10 * F));  // 11 frames
    KLMR_speexdec *dec = speex_capture_decoder();
    KLMR_abuf *ab = KLMR_abuf_new(8000);
    ab->cap_nvalues = 10;
    for (int i = 0; i < 10; i++) KLUX_floatarray_add(ab->cap_values, -1.0f);  // the caller's leading vector
    testing::internal::CaptureStderr();
    const int32_t r = KLMR_audmgr_speex_decode(dec, s.data(), static_cast<int32_t>(s.size()), 8 * F, 6 * F, ab);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("stream ended before the wanted samples"), std::string::npos);
    const int n = KLUX_floatarray_sz(ab->cap_samples);
    ASSERT_GE(n, 14 * F - r);
    ASSERT_EQ(n % F, 0);
    ASSERT_EQ(KLUX_floatarray_sz(ab->cap_values), 10 * KLUX_intarray_sz(ab->cap_ends));
    KLMR_lsp_render(ab);
    ASSERT_EQ(ab->wav_sz, n);
    int speech_peak = 0, ring_peak = 0, tail_peak = 0;
    for (int i = 0; i < 11 * F; i++) speech_peak = std::max(speech_peak, std::abs(static_cast<int>(ab->wav[i])));
    for (int i = 11 * F; i < n; i++) {
        const int v = std::abs(static_cast<int>(ab->wav[i]));
        ring_peak = std::max(ring_peak, v);
        if (i >= 11 * F + 2 * F) tail_peak = std::max(tail_peak, v);
    }
    EXPECT_GT(speech_peak, 2000);
    EXPECT_LE(ring_peak, speech_peak);
    EXPECT_LE(tail_peak, 2) << "ringing " << ring_peak;
    KLMR_abuf_delete(ab);
    KLMR_speexdec_delete(dec);
}

// Rendering captured CELT frames with band denormalisation, inverse MDCT
// with overlap and de-emphasis from fresh memories gives the normal decode.
TEST(CeltCapture, RenderingTheCaptureReproducesTheNormalDecode) {
    for (int32_t srate : {16000, 44100}) {
        SCOPED_TRACE(srate);
        const int32_t F = srate == 16000 ? 320 : 864;
        const int k = 40;
        const std::vector<int16_t> x = with_onsets(srate, k * F - 100);
        const std::vector<unsigned char> s = celt_stream(srate, x);

        KLMR_celtdec *plain = KLMR_celtdec_new(KLMR_CODEC_CELT, srate);
        KLMR_abuf *normal = KLMR_abuf_new(srate);
        KLMR_audmgr_celt_decode(plain, s.data(), static_cast<int32_t>(s.size()), 0, 0, normal);
        ASSERT_EQ(normal->wav_sz, k * F);

        KLMR_celtdec *dec = celt_capture_decoder(srate);
        const int32_t nb = dec->nbands;
        int eff = 0, short_size = 0, max_lm = 0, overlap = 0;
        celt_mode_info(dec->mode, &short_size, &max_lm, &overlap, &eff);
        EXPECT_EQ(nb, eff + 1);
        EXPECT_EQ(short_size << max_lm, F);
        EXPECT_EQ(KLMR_celt_get_overlap(dec->dec), overlap);
        KLMR_abuf *ab = KLMR_abuf_new(srate);
        ab->cap_nvalues = nb;
        EXPECT_EQ(KLMR_audmgr_celt_decode(dec, s.data(), static_cast<int32_t>(s.size()), 0, 0, ab), -F / 8);
        EXPECT_EQ(ab->wav_sz, 0);
        // Counts: kF samples, k(bands + 1) values, frame ends F, 2F, ...
        ASSERT_EQ(KLUX_floatarray_sz(ab->cap_samples), k * F);
        ASSERT_EQ(KLUX_floatarray_sz(ab->cap_values), k * nb);
        ASSERT_EQ(KLUX_intarray_sz(ab->cap_ends), k);
        for (int j = 0; j < k; j++) ASSERT_EQ(KLUX_intarray_idx(ab->cap_ends, j), (j + 1) * F);

        const OpusCustomMode *mode = dec->mode;
        std::vector<float> mem(static_cast<size_t>(overlap), 0.0f), freq(static_cast<size_t>(F)),
            syn(static_cast<size_t>(F)), pcm(static_cast<size_t>(F));
        float de = 0;
        int max_diff = 0, transients = 0;
        for (int j = 0; j < k; j++) {
            const float *X = KLUX_floatarray_idxptr(ab->cap_samples, j * F);
            const float *bands = KLUX_floatarray_idxptr(ab->cap_values, j * nb);
            const int blocks = static_cast<int>(bands[nb - 1]);
            EXPECT_TRUE(blocks == 0 || blocks == (1 << max_lm)) << blocks;
            transients += blocks != 0;
            celt_denormalise_bands_linear(mode, X, freq.data(), bands, nb - 1, 1, 1 << max_lm);
            celt_compute_inv_mdcts(mode, blocks, freq.data(), syn.data(), mem.data(), 1, max_lm);
            celt_deemphasis_mono(mode, syn.data(), pcm.data(), F, &de);
            for (int i = 0; i < F; i++) {
                const float v = std::max(-32768.0f, std::min(32767.0f, pcm[static_cast<size_t>(i)] * 32768.0f));
                const int q = static_cast<int>(std::lrintf(v));
                max_diff = std::max(max_diff, std::abs(q - normal->wav[j * F + i]));
            }
        }
        EXPECT_GT(transients, 0);
        EXPECT_LE(max_diff, 1);
        KLMR_abuf_delete(ab);
        KLMR_abuf_delete(normal);
        KLMR_celtdec_delete(dec);
        KLMR_celtdec_delete(plain);
    }
}

// The 48000 Hz mode codes 21 bands up to bin 100 of each 120-bin short
// block (20 kHz): the 160 bins above carry no coefficients and are captured
// as zeros, whatever earlier frames left in the decoder's memory.
TEST(CeltCapture, BinsAboveTheLastBandAreZero) {
    const int32_t srate = 48000, F = 960, k = 12, coded = 800;
    const std::vector<unsigned char> s = celt_stream(srate, with_onsets(srate, k * F));
    KLMR_celtdec *dec = celt_capture_decoder(srate);
    KLMR_abuf *ab = KLMR_abuf_new(srate);
    ab->cap_nvalues = dec->nbands;
    KLMR_audmgr_celt_decode(dec, s.data(), static_cast<int32_t>(s.size()), 0, 0, ab);
    ASSERT_EQ(KLUX_floatarray_sz(ab->cap_samples), (k + 1) * F);
    int coded_nonzero = 0;
    for (int j = 0; j <= k; j++) {
        const float *X = KLUX_floatarray_idxptr(ab->cap_samples, j * F);
        for (int i = 0; i < coded; i++) coded_nonzero += X[i] != 0.0f;
        for (int i = coded; i < F; i++) ASSERT_EQ(X[i], 0.0f) << "frame " << j << " bin " << i;
    }
    EXPECT_GT(coded_nonzero, k * coded / 2);
    KLMR_abuf_delete(ab);
    KLMR_celtdec_delete(dec);
}

// The capture buffers survive a decoder reset, and capture frames keep the
// decoder's own state advancing: switching capture off afterwards gives the
// same samples as a decoder that never captured.
TEST(CeltCapture, DecoderStateAdvancesUnderCapture) {
    const int32_t srate = 16000, F = 320;
    const std::vector<int16_t> x = speech_like(srate, 30 * F);
    const std::vector<unsigned char> s = celt_stream(srate, x);
    const size_t half = 15 * (1 + 75);

    KLMR_celtdec *a = KLMR_celtdec_new(KLMR_CODEC_CELT, srate);
    KLMR_abuf *ra = KLMR_abuf_new(srate);
    KLMR_audmgr_celt_decode(a, s.data(), static_cast<int32_t>(s.size()), 0, 0, ra);

    KLMR_celtdec *b = celt_capture_decoder(srate);
    opus_custom_decoder_ctl(b->dec, OPUS_RESET_STATE);
    KLMR_abuf *cb = KLMR_abuf_new(srate);
    KLMR_audmgr_celt_decode(b, s.data(), static_cast<int32_t>(half), 0, 0, cb);
    EXPECT_EQ(KLUX_intarray_sz(cb->cap_ends), 15);  // still capturing after the reset
    // Capture off: the codec keeps its state, the rest decodes normally.
    celt_decoder_set_capture_bands(b->dec, nullptr);
    celt_decoder_set_capture_mdcts(b->dec, nullptr);
    KLUX_free(b->bands);
    KLUX_free(b->mdcts);
    b->bands = b->mdcts = nullptr;
    b->nbands = 0;
    KLMR_abuf *rb = KLMR_abuf_new(srate);
    KLMR_audmgr_celt_decode(b, s.data() + half, static_cast<int32_t>(s.size() - half), 0, 0, rb);
    ASSERT_EQ(rb->wav_sz, 16 * F);
    // The overlap tail and de-emphasis memory were not kept by capture, so
    // only the first frame after the switch may differ.
    int diff_after = 0;
    for (int i = F; i < rb->wav_sz; i++) diff_after = std::max(diff_after, std::abs(rb->wav[i] - ra->wav[15 * F + i]));
    EXPECT_LE(diff_after, 1);
    KLMR_abuf_delete(ra);
    KLMR_abuf_delete(cb);
    KLMR_abuf_delete(rb);
    KLMR_celtdec_delete(a);
    KLMR_celtdec_delete(b);
}

}  // namespace
