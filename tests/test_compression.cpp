// Coded unit-audio stream: layout, round trips through every codec and rate,
// the decode window (preroll, offsets, stop) and the handling of bad streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/compression.h"
#include "support/codec_signal.h"

namespace {

using codec_test::speech_like;
using codec_test::to_double;

struct Case {
    const char *name;
    int32_t codec;
    int32_t srate;
    int32_t F;
    int32_t delay;
    double min_snr;  // dB at the codec delay, on the speech-like signal
};

const Case CASES[] = {
    {"speex_nb", KLMR_CODEC_SPEEX_NB, 8000, 160, 80, 8.0},
    {"speex_wb", KLMR_CODEC_SPEEX_WB, 16000, 320, 223, 10.0},
    {"speex_uwb", KLMR_CODEC_SPEEX_UWB, 32000, 640, 509, 10.0},
    {"celt_8000", KLMR_CODEC_CELT, 8000, 160, 20, 10.0},
    {"celt_16000", KLMR_CODEC_CELT, 16000, 320, 40, 10.0},
    {"celt_22050", KLMR_CODEC_CELT, 22050, 480, 60, 10.0},
    {"celt_32000", KLMR_CODEC_CELT, 32000, 640, 80, 10.0},
    {"celt_44100", KLMR_CODEC_CELT, 44100, 864, 108, 10.0},
    {"celt_48000", KLMR_CODEC_CELT, 48000, 960, 120, 10.0},
};

bool is_celt(const Case &c) { return c.codec == KLMR_CODEC_CELT; }
int32_t preroll(const Case &c) { return is_celt(c) ? KLMR_CELT_PREROLL : KLMR_SPEEX_PREROLL; }

// Encodes with the encoder the audio manager uses (Speex quality 10, CELT
// complexity 10). ok receives the encode result.
std::vector<unsigned char> encode(const Case &c, const std::vector<int16_t> &x, int32_t *ok = nullptr) {
    std::vector<unsigned char> out;
    int32_t r = 0;
    if (is_celt(c)) {
        KLMR_celtenc *enc = KLMR_celtenc_new(10, c.codec, c.srate);
        EXPECT_NE(enc, nullptr);
        if (!enc) return out;
        EXPECT_EQ(enc->frame_size, c.F);
        r = KLMR_audmgr_celt_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2));
        const unsigned char *p = KLMR_audmgr_celt_encode_compressed(enc);
        out.assign(p, p + KLMR_audmgr_celt_encode_compressed_filled(enc));
        KLMR_celtenc_delete(enc);
    } else {
        KLMR_speexenc *enc = KLMR_speexenc_new(c.codec, c.srate, 10.0f);
        EXPECT_NE(enc, nullptr);
        if (!enc) return out;
        EXPECT_EQ(enc->frame_size, c.F);
        r = KLMR_audmgr_speex_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2));
        const unsigned char *p = KLMR_audmgr_speex_encode_compressed(enc);
        out.assign(p, p + KLMR_audmgr_speex_encode_compressed_filled(enc));
        KLMR_speexenc_delete(enc);
    }
    if (ok) *ok = r;
    return out;
}

struct Decoded {
    int32_t result = 0;
    std::vector<int16_t> samples;
    int32_t srate = 0;
};

Decoded decode(const Case &c, const std::vector<unsigned char> &s, int32_t first, int32_t wanted,
               int32_t abuf_rate = 0) {
    Decoded d;
    KLMR_abuf *ab = KLMR_abuf_new(abuf_rate ? abuf_rate : c.srate);
    if (is_celt(c)) {
        KLMR_celtdec *dec = KLMR_celtdec_new(c.codec, c.srate);
        EXPECT_NE(dec, nullptr);
        if (dec) {
            EXPECT_EQ(dec->delay, c.delay);
            d.result = KLMR_audmgr_celt_decode(dec, s.data(), static_cast<int32_t>(s.size()), first, wanted, ab);
        }
        KLMR_celtdec_delete(dec);
    } else {
        KLMR_speexdec *dec = KLMR_speexdec_new(c.codec, c.srate);
        EXPECT_NE(dec, nullptr);
        if (dec)
            d.result = KLMR_audmgr_speex_decode(dec, s.data(), static_cast<int32_t>(s.size()), first, wanted, ab);
        KLMR_speexdec_delete(dec);
    }
    d.samples.assign(ab->wav, ab->wav + ab->wav_sz);
    d.srate = ab->srate;
    KLMR_abuf_delete(ab);
    return d;
}

// Frame lengths of a stream, read as the decoder reads them; -1 marks a
// record that does not fit.
std::vector<int> records(const Case &c, const std::vector<unsigned char> &s) {
    std::vector<int> n;
    size_t pos = 0;
    while (pos < s.size()) {
        const int v = is_celt(c) ? s[pos] : static_cast<signed char>(s[pos]);
        if (v < 0 || pos + 1 + v > s.size()) {
            n.push_back(-1);
            break;
        }
        n.push_back(v);
        pos += 1 + v;
    }
    return n;
}

class CodecCase : public ::testing::TestWithParam<Case> {};

// S samples make floor(S/F) + 1 well-formed records; a multiple of F gets a
// trailing all-zero frame, and the empty recording one all-zero frame.
TEST_P(CodecCase, StreamLayoutHasOneRecordPerFramePlusOne) {
    const Case &c = GetParam();
    const std::vector<int16_t> zeros;
    const int32_t lens[] = {0, 1, c.F - 1, c.F, 2 * c.F, 2 * c.F + 7, 5 * c.F + c.F / 2};
    const std::vector<int16_t> sig = speech_like(c.srate, 6 * c.F);
    for (int32_t S : lens) {
        std::vector<int16_t> x(sig.begin(), sig.begin() + S);
        int32_t ok = 0;
        const std::vector<unsigned char> s = encode(c, x, &ok);
        EXPECT_EQ(ok, 1);
        const std::vector<int> n = records(c, s);
        ASSERT_EQ(n.size(), static_cast<size_t>(S / c.F + 1)) << "S=" << S;
        for (int v : n) EXPECT_GT(v, 0) << "S=" << S;
        const Decoded d = decode(c, s, 0, 0);
        EXPECT_EQ(d.samples.size(), n.size() * static_cast<size_t>(c.F));
    }
    // The all-zero frame of the empty recording equals the trailing frame of
    // a recording of exactly 2F samples, which encodes to three frames.
    const std::vector<unsigned char> empty = encode(c, zeros);
    ASSERT_EQ(records(c, empty).size(), 1u);
    const Decoded d0 = decode(c, empty, 0, 0);
    ASSERT_EQ(d0.samples.size(), static_cast<size_t>(c.F));
    for (int16_t v : d0.samples) EXPECT_LE(std::abs(v), 2);
}

// Whole-stream decode: length, offset -delay, correlation peak exactly at
// the codec delay and a signal-to-noise floor there.
TEST_P(CodecCase, RoundTripPeaksAtTheCodecDelay) {
    const Case &c = GetParam();
    const int32_t S = c.srate / 2;  // half a second
    const std::vector<int16_t> x = speech_like(c.srate, S);
    const std::vector<unsigned char> s = encode(c, x);
    const Decoded d = decode(c, s, 0, 0);
    EXPECT_EQ(d.result, -c.delay);
    ASSERT_EQ(d.samples.size(), static_cast<size_t>((S / c.F + 1) * c.F));
    const std::vector<double> xd = to_double(x.data(), x.size());
    const std::vector<double> yd = to_double(d.samples.data(), d.samples.size());
    // A tenth of a second after the start-up is plenty for the peak.
    const int from = 4 * c.F, to = from + c.srate / 10;
    int best = -1;
    double best_r = -2;
    for (int lag = 0; lag <= c.F; lag++) {
        const double r = codec_test::xcorr(xd, yd, lag, from, to);
        if (r > best_r) {
            best_r = r;
            best = lag;
        }
    }
    EXPECT_EQ(best, c.delay) << "correlation " << best_r;
    EXPECT_GT(codec_test::snr_db(xd, yd, c.delay, from, to), c.min_snr);
}

// First wanted sample below P*F decodes from the first frame; P*F + 1 skips
// one frame; (P+1)*F + 1 skips two. The decoded stretch covers the wanted
// samples and agrees with the whole-stream decode there.
TEST_P(CodecCase, DecodeWindowSkipsPrerollAndCoversTheStretch) {
    const Case &c = GetParam();
    const int32_t P = preroll(c);
    const int32_t S = (P + 8) * c.F;
    const std::vector<int16_t> x = speech_like(c.srate, S);
    const std::vector<unsigned char> s = encode(c, x);
    const Decoded whole = decode(c, s, 0, 0);
    struct W {
        int32_t first, wanted, result;
    };
    const W cases[] = {
        {0, 3 * c.F, -c.delay},
        {P * c.F - 1, 2 * c.F, -c.delay},
        {P * c.F + 1, 3 * c.F, c.F - c.delay},
        {(P + 1) * c.F + 1, 4 * c.F, 2 * c.F - c.delay},
        {(P + 1) * c.F + 1, 0, 2 * c.F - c.delay},
    };
    for (const W &w : cases) {
        const Decoded d = decode(c, s, w.first, w.wanted);
        EXPECT_EQ(d.result, w.result) << "first " << w.first;
        const int64_t skipped = w.result + c.delay;
        if (w.wanted == 0) {
            // To the end of the stream.
            EXPECT_EQ(static_cast<int64_t>(d.samples.size()), static_cast<int64_t>(whole.samples.size()) - skipped);
            continue;
        }
        // Stops once more than wanted + (P+1)F samples are held.
        const int64_t stop = w.wanted + static_cast<int64_t>(P + 1) * c.F;
        EXPECT_GT(static_cast<int64_t>(d.samples.size()), stop);
        EXPECT_LE(static_cast<int64_t>(d.samples.size()), stop + c.F);
        // Wanted samples lie inside and match the whole decode once the cold
        // decoder has settled.
        ASSERT_LE(static_cast<int64_t>(w.first) + w.wanted - d.result, static_cast<int64_t>(d.samples.size()));
        std::vector<double> a, b;
        for (int32_t r = w.first; r < w.first + w.wanted; r++) {
            a.push_back(whole.samples[r + c.delay]);
            b.push_back(d.samples[r - d.result]);
        }
        if (w.first >= P * c.F) {
            EXPECT_GT(codec_test::snr_db(a, b, 0, 0, static_cast<int>(a.size())), 20.0) << "first " << w.first;
        } else {
            EXPECT_EQ(a, b);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllRates, CodecCase, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Recordings of exact frame multiples (the padded last frame all zeros)
// and of digital silence, alone or between speech, encode and decode
// cleanly under the sanitizers: one record per frame plus one, and
// silence decodes to near silence (a few units of comfort noise).
TEST_P(CodecCase, FrameMultiplesAndDigitalSilenceEncodeAndDecode) {
    const Case &c = GetParam();
    const int32_t F = c.F;
    const std::vector<int16_t> speech = speech_like(c.srate, 12 * F);
    auto cat = [](std::initializer_list<std::vector<int16_t>> parts) {
        std::vector<int16_t> out;
        for (const std::vector<int16_t> &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto zeros = [](int32_t n) { return std::vector<int16_t>(static_cast<size_t>(n), 0); };
    auto head = [&](int32_t n) { return std::vector<int16_t>(speech.begin(), speech.begin() + n); };
    struct Input {
        const char *name;
        std::vector<int16_t> x;
        bool silent;
    };
    const Input inputs[] = {
        {"speech, 4F", head(4 * F), false},
        {"speech, 9F", head(9 * F), false},
        {"speech then 3F of zeros", cat({head(5 * F), zeros(3 * F)}), false},
        {"speech, 2F of zeros, speech", cat({head(5 * F + 17), zeros(2 * F - 17), head(4 * F)}), false},
        {"zeros, F", zeros(F), true},
        {"zeros, 6F", zeros(6 * F), true},
        {"zeros, 6F + 5", zeros(6 * F + 5), true},
    };
    for (const Input &in : inputs) {
        SCOPED_TRACE(in.name);
        const int32_t S = static_cast<int32_t>(in.x.size());
        int32_t ok = 0;
        const std::vector<unsigned char> s = encode(c, in.x, &ok);
        ASSERT_EQ(ok, 1);
        const std::vector<int> n = records(c, s);
        ASSERT_EQ(n.size(), static_cast<size_t>(S / F + 1));
        for (int v : n) EXPECT_GT(v, 0);
        const Decoded d = decode(c, s, 0, 0);
        ASSERT_EQ(d.samples.size(), n.size() * static_cast<size_t>(F));
        if (in.silent)
            for (int16_t v : d.samples) ASSERT_LE(std::abs(v), 16);  // the codecs' comfort noise
    }
}

TEST(CeltStream, EveryRecordOfA16kHzStreamIs76Bytes) {
    const Case c = CASES[4];
    const std::vector<int16_t> x = speech_like(16000, 16000 + 123);
    const std::vector<unsigned char> s = encode(c, x);
    ASSERT_EQ(s.size(), static_cast<size_t>(76 * (x.size() / 320 + 1)));
    for (size_t pos = 0; pos < s.size(); pos += 76) EXPECT_EQ(s[pos], 75);
}

TEST(CeltStream, ModesAndDelaysOfTheRateTable) {
    for (const Case &c : CASES) {
        if (!is_celt(c)) continue;
        KLMR_celtdec *dec = KLMR_celtdec_new(KLMR_CODEC_CELT, c.srate);
        ASSERT_NE(dec, nullptr) << c.srate;
        EXPECT_EQ(dec->frame_size, c.F);
        EXPECT_EQ(dec->delay, c.F / 8);
        EXPECT_EQ(dec->delay, c.delay);
        KLMR_celtdec_delete(dec);
        KLMR_celtenc *enc = KLMR_celtenc_new(10, KLMR_CODEC_CELT, c.srate);
        ASSERT_NE(enc, nullptr);
        const int32_t kbps[] = {24, 30, 36, 48, 58, 64};
        const int idx = static_cast<int>(&c - CASES) - 3;
        EXPECT_EQ(enc->bytes_per_frame, (c.F * kbps[idx] * 1000 / c.srate + 4) / 8);
        KLMR_celtenc_delete(enc);
    }
    // Another rate takes 512-sample frames.
    KLMR_celtdec *dec = KLMR_celtdec_new(KLMR_CODEC_CELT, 24000);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->frame_size, 512);
    EXPECT_EQ(dec->delay, 64);
    KLMR_celtdec_delete(dec);
}

TEST(CeltStream, RateMismatchIsReportedOnceAndTheBufferTakesTheVoiceRate) {
    const Case c = CASES[4];
    const std::vector<unsigned char> s = encode(c, speech_like(16000, 3000));
    testing::internal::CaptureStderr();
    const Decoded d = decode(c, s, 0, 0, 8000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR: ab->rate 8000 != 16000\n");
    EXPECT_EQ(d.srate, 16000);
    EXPECT_EQ(d.samples.size(), static_cast<size_t>((3000 / 320 + 1) * 320));
}

TEST(SpeexStream, RateMismatchIsSilentAndTheBufferTakesTheVoiceRate) {
    const Case c = CASES[0];
    const std::vector<unsigned char> s = encode(c, speech_like(8000, 1000));
    testing::internal::CaptureStderr();
    const Decoded d = decode(c, s, 0, 0, 16000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d.srate, 8000);
    EXPECT_EQ(d.samples.size(), static_cast<size_t>((1000 / 160 + 1) * 160));
}

TEST(SpeexDecoder, HighRateWarns) {
    testing::internal::CaptureStderr();
    KLMR_speexdec *dec = KLMR_speexdec_new(KLMR_CODEC_SPEEX_UWB, 24000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: using Speex at high sample rates is not advised\n");
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->frame_size, 640);
    KLMR_speexdec_delete(dec);
}

// ---- bad streams: the walk ends with a message, nothing is read or written
// past a buffer, and a stretch the stream cannot cover is left zero.

struct Corruption {
    const char *what;
    int codec_case;
    int record;       // index of the record whose length byte is changed
    int length_byte;  // new value
    const char *message;
};

TEST(BadStreams, LengthBytesAreCheckedAgainstTheStream) {
    const Corruption list[] = {
        {"speex negative", 0, 3, 0x90, "is negative"},
        {"speex past end", 0, 5, 120, "runs past the end"},
        {"celt past end", 4, 5, 255, "runs past the end"},
    };
    for (const Corruption &k : list) {
        const Case &c = CASES[k.codec_case];
        const std::vector<int16_t> x = speech_like(c.srate, 6 * c.F + 5);
        std::vector<unsigned char> s = encode(c, x);
        // Locate record k.record and, for "past end", cut the stream there.
        size_t pos = 0;
        for (int r = 0; r < k.record; r++) pos += 1 + s[pos];
        s[pos] = static_cast<unsigned char>(k.length_byte);
        if (std::string(k.what).find("past end") != std::string::npos) s.resize(pos + 1 + 10);
        testing::internal::CaptureStderr();
        const Decoded d = decode(c, s, 0, 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(k.message), std::string::npos) << k.what << ": " << err;
        EXPECT_EQ(d.result, -c.delay);
        EXPECT_EQ(d.samples.size(), static_cast<size_t>(k.record * c.F)) << k.what;
    }
}

TEST(BadStreams, AStretchPastTheStreamIsLeftZeroAndReported) {
    for (int ci : {0, 4}) {
        const Case &c = CASES[ci];
        const std::vector<int16_t> x = speech_like(c.srate, 10 * c.F);
        const std::vector<unsigned char> s = encode(c, x);
        // The stream holds 11 frames; ask for samples 8F .. 8F + 6F.
        const int32_t first = 8 * c.F, wanted = 6 * c.F;
        testing::internal::CaptureStderr();
        const Decoded d = decode(c, s, first, wanted);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("stream ended before the wanted samples"), std::string::npos) << err;
        ASSERT_EQ(static_cast<int64_t>(d.samples.size()), static_cast<int64_t>(first) + wanted - d.result);
        const size_t decoded = 11 * static_cast<size_t>(c.F);
        for (size_t i = decoded; i < d.samples.size(); i++) ASSERT_EQ(d.samples[i], 0) << i;
        // A stretch that starts more than the preroll past the stream's end:
        // every frame is passed over, and the zeros still stand where the
        // offset returned says the stretch is, in a buffer bounded by the
        // wanted length.
        for (const int32_t far : {(preroll(c) + 12) * c.F + 3, 2000000000}) {
            testing::internal::CaptureStderr();
            const Decoded p = decode(c, s, far, wanted);
            EXPECT_NE(testing::internal::GetCapturedStderr().find("stream ended before the wanted samples"),
                      std::string::npos);
            ASSERT_EQ(static_cast<int64_t>(p.samples.size()), static_cast<int64_t>(far) + wanted - p.result)
                << "first " << far;
            EXPECT_LE(static_cast<int64_t>(p.samples.size()), wanted + static_cast<int64_t>(preroll(c) + 1) * c.F);
            for (int16_t v : p.samples) ASSERT_EQ(v, 0);
        }
        // A stretch inside the stream is not padded and says nothing.
        testing::internal::CaptureStderr();
        const Decoded inside = decode(c, s, 2 * c.F, 3 * c.F);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(inside.samples.size(), decoded);
    }
}

// Found by fuzzing: garbage frames drive the ultra-wideband float decoder to
// NaN, which must come out as silence, not as an undefined conversion.
TEST(BadStreams, GarbageFramesDecodeToDefinedSamples) {
    // One 9-byte frame that decodes to 304 NaN samples, then five empty ones.
    const std::vector<unsigned char> s = {0x09, 0x04, 0xff, 0xff, 0xff, 0xff, 0x14, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Case &c = CASES[2];
    testing::internal::CaptureStderr();
    const Decoded d = decode(c, s, 1792, 1441);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.result, -c.delay);
    ASSERT_EQ(d.samples.size(), 6u * 640);
    int zeros = 0;
    for (int i = 0; i < 640; i++) zeros += d.samples[static_cast<size_t>(i)] == 0;
    EXPECT_GE(zeros, 304);
}

TEST(BadStreams, EmptyAndNullStreamsDecodeNothing) {
    for (const Case &c : {CASES[0], CASES[4]}) {
        const std::vector<unsigned char> none;
        const Decoded d = decode(c, none, 0, 0);
        EXPECT_EQ(d.result, -c.delay);
        EXPECT_TRUE(d.samples.empty());
    }
}

// ---- encoder refusals

TEST(Encoders, ACeltFrameLongerThanItsLengthByteIsRefused) {
    // 16000 Hz, 320-sample frames at 128 kbps would need 320-byte frames.
    KLMR_celtenc *enc = KLMR_celtenc_new_bitrate(10, KLMR_CODEC_CELT, 16000, 128);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->bytes_per_frame, 320);
    const std::vector<int16_t> x = speech_like(16000, 1000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(KLMR_audmgr_celt_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2)), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("length byte"), std::string::npos);
    EXPECT_EQ(KLMR_audmgr_celt_encode_compressed_filled(enc), 0);
    KLMR_celtenc_delete(enc);
}

TEST(Encoders, FailuresAreReportedToTheCaller) {
    const std::vector<int16_t> x = speech_like(16000, 1000);
    // A CELT record for another codec has no encoder: encoding fails.
    KLMR_celtenc *none = KLMR_celtenc_new_bitrate(10, KLMR_CODEC_SPEEX_NB, 16000, 30);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->enc, nullptr);
    EXPECT_EQ(KLMR_audmgr_celt_encode(none, x.data(), 2000), 0);
    KLMR_celtenc_delete(none);
    // A negative length writes nothing.
    KLMR_speexenc *enc = KLMR_speexenc_new(KLMR_CODEC_SPEEX_NB, 8000, 10.0f);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(KLMR_audmgr_speex_encode(enc, x.data(), -4), 0);
    EXPECT_EQ(KLMR_audmgr_speex_encode_compressed_filled(enc), 0);
    // A good encode replaces the previous output entirely.
    EXPECT_EQ(KLMR_audmgr_speex_encode(enc, x.data(), 2000), 1);
    const int32_t once = KLMR_audmgr_speex_encode_compressed_filled(enc);
    EXPECT_EQ(KLMR_audmgr_speex_encode(enc, x.data(), 2000), 1);
    EXPECT_GT(once, 0);
    EXPECT_NEAR(KLMR_audmgr_speex_encode_compressed_filled(enc), once, once / 4);
    KLMR_speexenc_delete(enc);
    // Non-positive rates are refused outright.
    EXPECT_EQ(KLMR_speexenc_new(KLMR_CODEC_SPEEX_NB, 0, 10.0f), nullptr);
}

// Rates the codec cannot build a mode for: 11025 Hz takes 512-sample frames,
// whose 64-sample short blocks are too long at that rate; -8000 is no rate.
TEST(Encoders, CeltModeFailuresPrintTheCodecMessage) {
    for (const int32_t rate : {11025, -8000}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(KLMR_celtenc_new(10, KLMR_CODEC_CELT, rate), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ERROR: failed to create Celt mode, message 'invalid argument'\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(KLMR_celtdec_new(KLMR_CODEC_CELT, rate), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ERROR: failed to create Celt mode, message 'invalid argument'\n");
    }
}

TEST(Encoders, OutputBufferGrowsForLongRecordingsAndShrinksBack) {
    // Ten seconds of 8 kHz CELT at 61 bytes a frame outgrow 2 * rate bytes.
    KLMR_celtenc *enc = KLMR_celtenc_new(10, KLMR_CODEC_CELT, 8000);
    ASSERT_NE(enc, nullptr);
    const std::vector<int16_t> x = speech_like(8000, 80000);
    ASSERT_EQ(KLMR_audmgr_celt_encode(enc, x.data(), static_cast<int32_t>(x.size() * 2)), 1);
    EXPECT_EQ(KLMR_audmgr_celt_encode_compressed_filled(enc), 61 * (80000 / 160 + 1));
    EXPECT_GT(enc->out_alloc, 16000);
    const std::vector<unsigned char> s(enc->out, enc->out + enc->out_sz);
    EXPECT_EQ(decode(CASES[3], s, 0, 0).samples.size(), static_cast<size_t>((80000 / 160 + 1) * 160));
    ASSERT_EQ(KLMR_audmgr_celt_encode(enc, x.data(), 320), 1);
    EXPECT_EQ(enc->out_alloc, 16000);
    EXPECT_EQ(KLMR_audmgr_celt_encode_compressed_filled(enc), 2 * 61);
    KLMR_celtenc_delete(enc);
}

TEST(DecodeTest, RoundTripHelpersDecodeTheWholeOutput) {
    const std::vector<int16_t> x = speech_like(16000, 5000);
    KLMR_celtenc *enc = KLMR_celtenc_new(10, KLMR_CODEC_CELT, 16000);
    KLMR_celtdec *dec = KLMR_celtdec_new(KLMR_CODEC_CELT, 16000);
    KLMR_abuf *ab = KLMR_abuf_new(16000);
    ASSERT_EQ(KLMR_audmgr_celt_encode(enc, x.data(), 10000), 1);
    EXPECT_EQ(TEMP_celt_decode_test(dec, enc, ab), -40);
    EXPECT_EQ(ab->wav_sz, (5000 / 320 + 1) * 320);
    KLMR_celtenc_delete(enc);
    KLMR_celtdec_delete(dec);
    KLMR_abuf_delete(ab);

    KLMR_speexenc *senc = KLMR_speexenc_new(KLMR_CODEC_SPEEX_WB, 16000, 10.0f);
    KLMR_speexdec *sdec = KLMR_speexdec_new(KLMR_CODEC_SPEEX_WB, 16000);
    ab = KLMR_abuf_new(16000);
    ASSERT_EQ(KLMR_audmgr_speex_encode(senc, x.data(), 10000), 1);
    EXPECT_EQ(TEMP_speex_decode_test(sdec, senc, ab), -223);
    EXPECT_EQ(ab->wav_sz, (5000 / 320 + 1) * 320);
    KLMR_speexenc_delete(senc);
    KLMR_speexdec_delete(sdec);
    KLMR_abuf_delete(ab);
}

}  // namespace
