// The codecs inside the library against the system's shared libspeex and
// libopus: Speex streams and normal decodes are identical; CELT streams
// never use the pitch post-filter, and frames that do are refused.
//
// This program links the system libraries; the library's own codec copies
// are hidden, so every speex_* / opus_* call here goes to the system ones.
#include <gtest/gtest.h>

#include <opus_custom.h>
#include <speex/speex.h>

#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/compression.h"
#include "support/codec_signal.h"

namespace {

using codec_test::speech_like;

// Pairs the library's codec id with the system library's mode id for the same band, so both sides
// of a comparison are set up from one row.
struct SpeexCase {
    int32_t codec;
    int mode_id;
    int32_t srate;
};

const SpeexCase SPEEX_CASES[] = {
    {KLMR_CODEC_SPEEX_NB, SPEEX_MODEID_NB, 8000},
    {KLMR_CODEC_SPEEX_WB, SPEEX_MODEID_WB, 16000},
    {KLMR_CODEC_SPEEX_UWB, SPEEX_MODEID_UWB, 32000},
};

// The audio manager's Speex settings with the system library.
std::vector<unsigned char> system_speex_encode(const SpeexCase &c, const std::vector<int16_t> &x) {
    void *st = speex_encoder_init(speex_lib_get_mode(c.mode_id));
    spx_int32_t v = c.srate;
    speex_encoder_ctl(st, SPEEX_SET_SAMPLING_RATE, &v);
    v = 1;
    speex_encoder_ctl(st, SPEEX_SET_VBR, &v);
    // The VBR quality control reads a float, while the other controls here read or write a
    // spx_int32_t; passing `v` for it would be misread.
    float q = 10.0f;
    speex_encoder_ctl(st, SPEEX_SET_VBR_QUALITY, &q);
    v = 10;
    speex_encoder_ctl(st, SPEEX_SET_COMPLEXITY, &v);
    // The frame length depends on the mode, so it is asked of the encoder; it sizes the buffer and
    // cuts the input.
    spx_int32_t F = 0;
    speex_encoder_ctl(st, SPEEX_GET_FRAME_SIZE, &F);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<unsigned char> out;
    std::vector<float> frame(static_cast<size_t>(F));
    // The `<=` gives one frame beyond the whole ones, filled up with zeros. For 4077 samples and
    // 160-sample frames, i runs 0 to 25: 26 frames, the last with 77 samples and 83 zeros.
    for (size_t i = 0; i <= x.size() / F; i++) {
        for (int j = 0; j < F; j++) {
            const size_t k = i * F + j;
            // Samples go in as floats on the 16-bit scale, not normalised to 1.0, as speex_encode
            // expects.
            frame[static_cast<size_t>(j)] = k < x.size() ? x[k] : 0.0f;
        }
        // Without the reset, each packet would also carry the bits of the frames before it.
        speex_bits_reset(&bits);
        speex_encode(st, frame.data(), &bits);
        char buf[512];
        const int n = speex_bits_write(&bits, buf, sizeof buf);
        // Each packet is stored as one length byte followed by its n bytes; system_speex_decode
        // walks the same layout.
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), buf, buf + n);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(st);
    return out;
}

std::vector<int16_t> system_speex_decode(const SpeexCase &c, const std::vector<unsigned char> &s) {
    void *st = speex_decoder_init(speex_lib_get_mode(c.mode_id));
    spx_int32_t v = c.srate;
    speex_decoder_ctl(st, SPEEX_SET_SAMPLING_RATE, &v);
    v = 1;
    // Enhancement alters the decoded samples, so it has to match the library's decoder for the
    // sample comparison to hold.
    speex_decoder_ctl(st, SPEEX_SET_ENH, &v);
    spx_int32_t F = 0;
    speex_decoder_ctl(st, SPEEX_GET_FRAME_SIZE, &F);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<int16_t> out;
    for (size_t pos = 0; pos < s.size();) {
        // The length is read as a signed byte, so this walk relies on packets of at most 127
        // bytes.
        const int n = static_cast<signed char>(s[pos]);
        speex_bits_read_from(&bits, reinterpret_cast<const char *>(&s[pos + 1]), n);
        std::vector<int16_t> frame(static_cast<size_t>(F));
        speex_decode_int(st, &bits, frame.data());
        out.insert(out.end(), frame.begin(), frame.end());
        pos += 1 + n;
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(st);
    return out;
}

TEST(SystemSpeex, StreamsAndNormalDecodesAreIdentical) {
    for (const SpeexCase &c : SPEEX_CASES) {
        SCOPED_TRACE(c.codec);
        // The extra 77 samples leave a partly filled last frame in all three modes, so the zero
        // padding is compared too.
        const std::vector<int16_t> x = speech_like(c.srate, c.srate / 2 + 77);
        KLMR_speexenc *enc = KLMR_speexenc_new(c.codec, c.srate, 10.0f);
        // The size argument is in bytes, two per sample.
        ASSERT_EQ(KLMR_audmgr_speex_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2)), 1);
        // Copied out before the encoder that holds the buffer is deleted.
        const std::vector<unsigned char> ours(enc->out, enc->out + enc->out_sz);
        KLMR_speexenc_delete(enc);
        EXPECT_EQ(ours, system_speex_encode(c, x));

        testing::internal::CaptureStderr();  // the high-rate warning
        KLMR_speexdec *dec = KLMR_speexdec_new(c.codec, c.srate);
        testing::internal::GetCapturedStderr();
        KLMR_abuf *ab = KLMR_abuf_new(c.srate);
        KLMR_audmgr_speex_decode(dec, ours.data(), static_cast<int32_t>(ours.size()), 0, 0, ab);
        const std::vector<int16_t> mine(ab->wav, ab->wav + ab->wav_sz);
        // Both decoders get the same stream, so a difference here comes from decoding alone.
        const std::vector<int16_t> theirs = system_speex_decode(c, ours);
        ASSERT_EQ(mine.size(), theirs.size());
        EXPECT_TRUE(mine == theirs);
        KLMR_abuf_delete(ab);
        KLMR_speexdec_delete(dec);
    }
}

// The system's CELT encoder, pitch pre-filter on as usual.
std::vector<unsigned char> system_celt_encode(const std::vector<int16_t> &x, int32_t srate, int32_t F,
                                              int32_t kbps) {
    int err = 0;
    OpusCustomMode *mode = opus_custom_mode_create(srate, F, &err);
    OpusCustomEncoder *enc = opus_custom_encoder_create(mode, 1, &err);
    opus_custom_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10));
    opus_custom_encoder_ctl(enc, OPUS_SET_BITRATE(kbps * 1000));
    // Bits per frame, rounded to the nearest byte. At 16000 Hz, 320 samples and 30 kbps: 600 bits,
    // (600 + 4) / 8 = 75 bytes; at 48000 Hz, 960 samples and 64 kbps: 1280 bits, 160 bytes. The
    // result must stay within 255 to fit the length byte.
    const int bpf = (F * kbps * 1000 / srate + 4) / 8;
    std::vector<unsigned char> out;
    std::vector<int16_t> frame(static_cast<size_t>(F));
    // When the input is an exact multiple of F, the extra pass encodes a frame of pure silence:
    // 8000 samples at F = 320 give 26 frames, not 25.
    for (size_t i = 0; i <= x.size() / F; i++) {
        for (int j = 0; j < F; j++) {
            const size_t k = i * F + j;
            frame[static_cast<size_t>(j)] = k < x.size() ? x[k] : 0;
        }
        unsigned char buf[1275];
        const int n = opus_custom_encode(enc, frame.data(), F, buf, bpf);
        EXPECT_GT(n, 0);
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), buf, buf + n);
    }
    // The encoder refers to the mode, so the mode is destroyed after it.
    opus_custom_encoder_destroy(enc);
    opus_custom_mode_destroy(mode);
    return out;
}

// Post-filter period of every frame, as the system decoder reports it.
std::vector<int> system_celt_pitches(const std::vector<unsigned char> &s, int32_t srate, int32_t F) {
    int err = 0;
    OpusCustomMode *mode = opus_custom_mode_create(srate, F, &err);
    OpusCustomDecoder *dec = opus_custom_decoder_create(mode, 1, &err);
    std::vector<int> pitches;
    std::vector<int16_t> pcm(static_cast<size_t>(F));
    // Frames are decoded in stream order because the decoder carries state from one to the next.
    // The length byte is unsigned here, so packets up to 255 bytes are stepped over correctly.
    for (size_t pos = 0; pos < s.size(); pos += 1 + s[pos]) {
        EXPECT_EQ(opus_custom_decode(dec, &s[pos + 1], s[pos], pcm.data(), F), F);
        // Starts at -1, so a control call that leaves it unset is not mistaken for 0, which means
        // no post-filter.
        opus_int32 p = -1;
        opus_custom_decoder_ctl(dec, OPUS_GET_PITCH(&p));
        pitches.push_back(p);
    }
    opus_custom_decoder_destroy(dec);
    opus_custom_mode_destroy(mode);
    return pitches;
}

TEST(SystemCelt, OurStreamsNeverUseThePostFilter) {
    for (int32_t srate : {16000, 48000}) {
        // Both frame sizes last 20 ms.
        const int32_t F = srate == 16000 ? 320 : 960;
        const std::vector<int16_t> x = speech_like(srate, srate / 2, 110.0);
        KLMR_celtenc *enc = KLMR_celtenc_new(10, KLMR_CODEC_CELT, srate);
        ASSERT_EQ(KLMR_audmgr_celt_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2)), 1);
        const std::vector<unsigned char> ours(enc->out, enc->out + enc->out_sz);
        KLMR_celtenc_delete(enc);
        for (int p : system_celt_pitches(ours, srate, F)) EXPECT_EQ(p, 0);
        // The same signal through the system encoder does use it.
        int with_pf = 0;
        // This is the control: if the system encoder never chose the filter for this signal, the
        // zeros above would prove nothing.
        for (int p : system_celt_pitches(system_celt_encode(x, srate, F, srate == 16000 ? 30 : 64), srate, F))
            with_pf += p != 0;
        EXPECT_GT(with_pf, 0) << srate;
    }
}

TEST(SystemCelt, FramesSignallingThePostFilterAreRefused) {
    const int32_t srate = 16000, F = 320;
    const std::vector<int16_t> x = speech_like(srate, srate / 2, 110.0);
    const std::vector<unsigned char> s = system_celt_encode(x, srate, F, 30);
    const std::vector<int> pitches = system_celt_pitches(s, srate, F);
    // Index of the first frame with a nonzero period, which is also the number of frames before
    // it.
    size_t first_pf = 0;
    while (first_pf < pitches.size() && pitches[first_pf] == 0) first_pf++;
    // A stream without such a frame would leave nothing to refuse.
    ASSERT_LT(first_pf, pitches.size());
    KLMR_celtdec *dec = KLMR_celtdec_new(KLMR_CODEC_CELT, srate);
    KLMR_abuf *ab = KLMR_abuf_new(srate);
    testing::internal::CaptureStderr();
    KLMR_audmgr_celt_decode(dec, s.data(), static_cast<int32_t>(s.size()), 0, 0, ab);
    const std::string err = testing::internal::GetCapturedStderr();
    // Matching the whole text also checks that the error is printed just once for the stream.
    EXPECT_EQ(err, "ERROR: Celt decode error, corrupted stream?\n");
    // Decoding keeps the frames before the refused one and adds nothing from it or after it: with
    // first_pf = 3, the buffer holds 3 * 320 = 960 samples.
    EXPECT_EQ(ab->wav_sz, static_cast<int32_t>(first_pf) * F);
    KLMR_abuf_delete(ab);
    KLMR_celtdec_delete(dec);
}

}  // namespace
