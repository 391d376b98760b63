// Audio manager decoding: the partial decode (raw from memory and from the
// voice file, coded stretches against the whole-stream decode, capture
// layouts) and whole recordings appended to a buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/audio/audmgr.h"
#include "src/utt/error.h"
#include "src/utt/spurt.h"
#include "support/codec_signal.h"
#include "support/spurt_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

using codec_test::speech_like;

// A voice with a store of one codec and an utterance over it.
struct Rig {
    KLMR_voice *voice = nullptr;
    KLMR_spurt *spurt = nullptr;
    KLMR_abuf *abuf = nullptr;
    Rig(int32_t codec, int32_t rate, int32_t capacity = 2000000) {
        voice = spurt_test_voice(0, "eng", true);
        KLMR_audmgr_add_audmgr(voice, codec, 8, capacity, rate);
        spurt = KLMR_spurt_new(voice);
        abuf = KLMR_abuf_new(rate);
    }
    ~Rig() {
        KLMR_abuf_delete(abuf);
        KLMR_spurt_delete(spurt);
        KLMR_voice_delete(voice);
    }
    KLMR_audmgr *am() const { return voice->audmgr; }
    int32_t add(const char *name, const std::vector<int16_t> &s) const {
        return KLMR_audmgr_addspt(voice, name, static_cast<int32_t>(std::strlen(name)), s.data(),
                                  static_cast<int32_t>(s.size() * 2), 0, 0);
    }
    int32_t partial(KLMR_audmgr *m, const char *name, int32_t first, int32_t count, KLMR_abuf *into = nullptr) const {
        return _audmgr_get_partialspt(spurt, m, into ? into : abuf, name, static_cast<int32_t>(std::strlen(name)),
                                      first, count);
    }
};

std::vector<int16_t> samples_of(const KLMR_abuf *ab) { return std::vector<int16_t>(ab->wav, ab->wav + ab->wav_sz); }

std::vector<int32_t> section_of(const KLMR_audmgr *am) {
    const int32_t sz = KLMR_audmgr_data_sz(am, nullptr, nullptr);
    std::vector<int32_t> img(static_cast<size_t>(sz) / 4);
    KLMR_audmgr_fill_data(am, img.data());
    return img;
}

// ------------------------------------------------------------ raw

TEST(AudmgrDecode, RawFromMemoryIsTheRecording) {
    Rig r(0, 16000);
    const auto a = speech_like(16000, 500), b = speech_like(16000, 321, 200.0);
    ASSERT_EQ(r.add("a", a), 1);
    ASSERT_EQ(r.add("b", b), 1);
    r.spurt->dec_offset = 99;
    // First and count are ignored: the whole recording, R = 0.
    ASSERT_EQ(r.partial(r.am(), "b", 100, 10), 1);
    EXPECT_EQ(samples_of(r.abuf), b);
    EXPECT_EQ(r.abuf->wav_alloc, 0);  // borrowed from the store
    EXPECT_EQ(r.abuf->wav, r.am()->wav + 500);
    EXPECT_EQ(r.spurt->dec_offset, 0);
    EXPECT_EQ(r.abuf->srate, 16000);
    // The same from a loaded store over the image.
    const auto img = section_of(r.am());
    KLMR_audmgr *loaded = KLMR_audmgr_new_const_sz(r.voice, img.data(), static_cast<int32_t>(img.size() * 4));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(r.partial(loaded, "a", 0, 0), 1);
    EXPECT_EQ(samples_of(r.abuf), a);
    // An unknown name: 0 and the buffer cleared.
    EXPECT_EQ(r.partial(loaded, "zz", 0, 0), 0);
    EXPECT_EQ(r.abuf->wav_sz, 0);
    KLMR_abuf_clear(r.abuf);
    KLMR_audmgr_delete(loaded);
}

// A voice file holding a store's audio at offset `at`; the store is read
// with its audio on disk.
struct DiskStore {
    std::string path;
    std::vector<int32_t> img;  // the in-memory part the store points into
    KLMR_audmgr *am = nullptr;
    DiskStore(Rig &r, int64_t at, int32_t file_offset_field) {
        char name[] = "/tmp/tess_audmgr_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        int32_t start = 0, end = 0;
        KLMR_audmgr_data_sz(r.am(), &start, &end);
        img = section_of(r.am());
        const auto *bytes = reinterpret_cast<const unsigned char *>(img.data());
        EXPECT_EQ(pwrite(fd, bytes + start, static_cast<size_t>(end - start), static_cast<off_t>(at)), end - start);
        close(fd);
        // The loader keeps the section up to the audio and the block after it.
        const int32_t post = KLMR_audmgr_sz_postaudio(r.am());
        r.voice->data_pstaudio = static_cast<uint8_t *>(KLUX_malloc(static_cast<size_t>(post)));
        std::memcpy(r.voice->data_pstaudio, bytes + end, static_cast<size_t>(post));
        r.voice->audio_on_disk = 1;
        r.voice->audio_offset = file_offset_field;
        am = KLMR_audmgr_new_const_sz(r.voice, img.data(), start);
        EXPECT_NE(am, nullptr);
        if (am) EXPECT_EQ(am->wav, nullptr);
        r.spurt->audio_file = std::fopen(path.c_str(), "rb");
    }
    ~DiskStore() {
        KLMR_audmgr_delete(am);
        std::remove(path.c_str());
    }
};

TEST(AudmgrDecode, RawFromTheVoiceFileIsTheRecording) {
    Rig r(0, 8000);
    const auto a = speech_like(8000, 300), b = speech_like(8000, 123, 210.0);
    ASSERT_EQ(r.add("a", a), 1);
    ASSERT_EQ(r.add("b", b), 1);
    DiskStore d(r, 4096, 4096);
    ASSERT_NE(d.am, nullptr);
    ASSERT_EQ(r.partial(d.am, "b", 0, 0), 1);
    EXPECT_EQ(samples_of(r.abuf), b);
    EXPECT_GT(r.abuf->wav_alloc, 0);  // owned copy
    EXPECT_EQ(std::ftell(r.spurt->audio_file), 0);  // rewound
    ASSERT_EQ(r.partial(d.am, "a", 0, 0), 1);
    EXPECT_EQ(samples_of(r.abuf), a);
}

TEST(AudmgrDecode, ShortReadFromTheVoiceFileFails) {
    Rig r(0, 8000);
    ASSERT_EQ(r.add("a", speech_like(8000, 300)), 1);
    // The file offset points past the audio actually in the file.
    DiskStore d(r, 0, 500);
    ASSERT_NE(d.am, nullptr);
    EXPECT_EQ(r.partial(d.am, "a", 0, 0), 0);
    EXPECT_EQ(std::string(KLMR_error_get(r.spurt->error)), "Audmgr: short read from the voice file: a\n");
    EXPECT_EQ(std::ftell(r.spurt->audio_file), 0);
}

TEST(AudmgrDecode, FileOffsetsBeyondTwoGigabytes) {
    // The audio starts just below 2^31 bytes into the file and the
    // recording lies a million samples further: its byte offset needs 64
    // bits. The file is sparse.
    Rig r(0, 8000, 1100000);
    ASSERT_EQ(r.add("lead", std::vector<int16_t>(1000000, 0)), 1);
    const auto b = speech_like(8000, 200);
    ASSERT_EQ(r.add("b", b), 1);
    const int32_t at = INT32_MAX - 1023;
    DiskStore d(r, at, at);
    ASSERT_NE(d.am, nullptr);
    ASSERT_EQ(r.partial(d.am, "b", 0, 0), 1);
    EXPECT_EQ(samples_of(r.abuf), b);
}

// ------------------------------------------------------------ coded

struct CodedCase {
    const char *name;
    int32_t codec, rate, F, delay, preroll;
    // Partial against whole over the wanted stretch: after the preroll the
    // cold decoder has converged (measured 74-95 dB for Speex, above 90 dB
    // for CELT on the speech-like signal).
    double min_snr_db;
};

const CodedCase CODED[] = {
    {"speex_nb", KLMR_CODEC_SPEEX_NB, 8000, 160, 80, 40, 50.0},
    {"speex_wb", KLMR_CODEC_SPEEX_WB, 16000, 320, 223, 40, 50.0},
    {"celt_16000", KLMR_CODEC_CELT, 16000, 320, 40, 20, 60.0},
};

double snr(const std::vector<double> &ref, const std::vector<double> &x) {
    double s = 0, e = 0;
    for (size_t i = 0; i < ref.size(); i++) {
        s += ref[i] * ref[i];
        e += (ref[i] - x[i]) * (ref[i] - x[i]);
    }
    return 10.0 * std::log10(s / (e > 0 ? e : 1e-30));
}

TEST(AudmgrDecode, CodedPartialMatchesTheWholeStream) {
    for (const CodedCase &c : CODED) {
        SCOPED_TRACE(c.name);
        Rig r(c.codec, c.rate);
        // Past the preroll of every codec, and a whole number of frames so
        // that the last frame of zeros holds what the codec delay shifts
        // out of the recording's end.
        const int32_t len = (c.rate + c.rate / 4) / c.F * c.F;
        ASSERT_EQ(r.add("s", speech_like(c.rate, len)), 1);
        KLMR_abuf *whole = KLMR_abuf_new(c.rate);
        ASSERT_EQ(r.partial(r.am(), "s", 0, 0, whole), 1);
        const int32_t rw = r.spurt->dec_offset;
        EXPECT_EQ(rw, -c.delay);
        EXPECT_EQ(whole->wav_sz, (len / c.F + 1) * c.F);

        const int32_t pre = c.preroll * c.F;
        const int32_t wants[][2] = {{0, 400}, {pre + 517, 1000}, {len - 700, 700}, {pre + c.F, 0}};
        for (const auto &w : wants) {
            const int32_t first = w[0], count = w[1];
            SCOPED_TRACE(first);
            ASSERT_EQ(r.partial(r.am(), "s", first, count), 1);
            ASSERT_NE(c.codec == KLMR_CODEC_CELT ? static_cast<void *>(r.spurt->celtdec)
                                                 : static_cast<void *>(r.spurt->speexdec),
                      nullptr);
            const int32_t rp = r.spurt->dec_offset;
            // The codec layer's offset: whole frames passed over, less the delay.
            const int32_t skip_to = first >= c.preroll * c.F ? first - c.preroll * c.F : 0;
            EXPECT_EQ(rp, (skip_to + c.F - 1) / c.F * c.F - c.delay);
            // The stretch is covered.
            const int32_t upto = count ? first + count : whole->wav_sz + rw;  // to the stream's end
            ASSERT_LE(rp, first);
            ASSERT_GE(rp + r.abuf->wav_sz, upto);
            std::vector<double> ref, got;
            for (int32_t s = first; s < upto; s++) {
                ref.push_back(whole->wav[s - rw]);
                got.push_back(r.abuf->wav[s - rp]);
            }
            if (first < c.preroll * c.F) {
                EXPECT_EQ(got, ref);  // the same frames from the same cold start
            } else {
                EXPECT_GE(snr(ref, got), c.min_snr_db);
            }
        }
        KLMR_abuf_delete(whole);
    }
}

TEST(AudmgrDecode, CodedFromTheVoiceFileMatchesMemory) {
    Rig r(KLMR_CODEC_CELT, 16000);
    ASSERT_EQ(r.add("x", speech_like(16000, 5000)), 1);
    ASSERT_EQ(r.add("y", speech_like(16000, 9000, 170.0)), 1);
    ASSERT_EQ(r.partial(r.am(), "y", 3000, 2000), 1);
    const auto mem = samples_of(r.abuf);
    const int32_t rmem = r.spurt->dec_offset;
    DiskStore d(r, 100, 100);
    ASSERT_NE(d.am, nullptr);
    EXPECT_EQ(d.am->celtenc, nullptr);  // no encoder for audio on disk
    ASSERT_EQ(r.partial(d.am, "y", 3000, 2000), 1) << KLMR_error_get(r.spurt->error);
    EXPECT_EQ(r.spurt->dec_offset, rmem);
    EXPECT_EQ(samples_of(r.abuf), mem);
    EXPECT_EQ(std::ftell(r.spurt->audio_file), 0);
}

TEST(AudmgrDecode, SpeexCaptureLeadsWithTheNoFilterVector) {
    Rig r(KLMR_CODEC_SPEEX_NB, 8000);
    const int32_t len = 1000;  // 7 frames of 160
    const int32_t frames = len / 160 + 1;
    ASSERT_EQ(r.add("s", speech_like(8000, len)), 1);
    KLMR_audmgr_dspctrl(r.voice)->concat_method = 2;
    // A buffer at another rate still keeps the leading vector.
    KLMR_abuf *ab = KLMR_abuf_new(16000);
    ASSERT_EQ(r.partial(r.am(), "s", 0, 0, ab), 1);
    EXPECT_EQ(ab->srate, 8000);
    EXPECT_EQ(ab->wav_sz, 0);
    EXPECT_EQ(ab->cap_nvalues, 10);
    EXPECT_EQ(r.spurt->dec_offset, -80);
    ASSERT_EQ(KLUX_intarray_sz(ab->cap_ends), 4 * frames);
    for (int32_t i = 0; i < 4 * frames; i++) EXPECT_EQ(KLUX_intarray_idx(ab->cap_ends, i), 40 * (i + 1));
    EXPECT_EQ(KLUX_floatarray_sz(ab->cap_samples), 160 * frames);
    ASSERT_EQ(KLUX_floatarray_sz(ab->cap_values), 10 * 4 * frames);  // one vector per frame end
    for (int32_t j = 0; j < 10; j++) EXPECT_EQ(KLUX_floatarray_idx(ab->cap_values, j), -1.0f);

    // Vector j is capture row j - 1 of the decoder: a direct capture decode
    // of the same stream gives the rows, the last one dropped.
    KLMR_speexdec *dec = KLMR_speexdec_new(KLMR_CODEC_SPEEX_NB, 8000);
    dec->lsp = KLMR_set_lsp(dec->state);
    dec->nbsubframes = KLMR_speex_nbsubframes(dec->state);
    dec->lpcsize = KLMR_speex_lpcsize(dec->state);
    KLMR_abuf *rows = KLMR_abuf_new(8000);
    KLMR_audmgr_speex_decode(dec, r.am()->cwav, r.am()->lengths[0], 0, 0, rows);
    ASSERT_EQ(KLUX_floatarray_sz(rows->cap_values), 10 * (4 * frames - 1));
    for (int32_t i = 0; i < KLUX_floatarray_sz(rows->cap_values); i++)
        ASSERT_EQ(KLUX_floatarray_idx(ab->cap_values, 10 + i), KLUX_floatarray_idx(rows->cap_values, i)) << i;
    // Every vector after the leading one is a filter: ascending LSPs
    // inside (0, pi), none of them a zero row.
    for (int32_t v = 1; v < 4 * frames; v++) {
        for (int32_t j = 0; j < 10; j++) {
            const float x = KLUX_floatarray_idx(ab->cap_values, 10 * v + j);
            EXPECT_GT(x, 0.0f);
            EXPECT_LT(x, static_cast<float>(M_PI));
            if (j > 0) EXPECT_GT(x, KLUX_floatarray_idx(ab->cap_values, 10 * v + j - 1));
        }
    }
    KLMR_speexdec_delete(dec);
    KLMR_abuf_delete(rows);
    KLMR_abuf_delete(ab);
}

TEST(AudmgrDecode, CeltCaptureOnlyWithMethodThree) {
    Rig r(KLMR_CODEC_CELT, 16000);
    ASSERT_EQ(r.add("s", speech_like(16000, 1000)), 1);
    const int32_t frames = 1000 / 320 + 1;
    KLMR_audmgr_dspctrl(r.voice)->concat_method = 2;
    ASSERT_EQ(r.partial(r.am(), "s", 0, 0), 1);
    EXPECT_EQ(r.abuf->wav_sz, 320 * frames);
    EXPECT_EQ(KLUX_floatarray_sz(r.abuf->cap_samples), 0);

    KLMR_audmgr_dspctrl(r.voice)->concat_method = 3;
    ASSERT_EQ(r.partial(r.am(), "s", 0, 0), 1);
    EXPECT_EQ(r.abuf->wav_sz, 0);
    const int32_t nb = KLMR_celt_no_bands(r.spurt->celtdec->dec);
    EXPECT_EQ(r.abuf->cap_nvalues, nb);
    ASSERT_EQ(KLUX_intarray_sz(r.abuf->cap_ends), frames);
    for (int32_t i = 0; i < frames; i++) EXPECT_EQ(KLUX_intarray_idx(r.abuf->cap_ends, i), 320 * (i + 1));
    EXPECT_EQ(KLUX_floatarray_sz(r.abuf->cap_values), nb * frames);
    EXPECT_EQ(KLUX_floatarray_sz(r.abuf->cap_samples), 320 * frames);
}

// ------------------------------------------------------------ whole recordings

TEST(AudmgrDecode, GetSptAppendsTheRecording) {
    {
        Rig r(0, 8000);
        const auto a = speech_like(8000, 300);
        ASSERT_EQ(r.add("a", a), 1);
        const std::vector<int16_t> lead = {7, 8, 9};
        ASSERT_TRUE(KLMR_abuf_wav_extend(r.abuf, 3));
        std::memcpy(r.abuf->wav, lead.data(), 6);
        r.abuf->wav_sz = 3;
        ASSERT_EQ(KLMR_audmgr_get_spt(r.spurt, r.voice, r.abuf, "a", 1), 1);
        auto want = lead;
        want.insert(want.end(), a.begin(), a.end());
        EXPECT_EQ(samples_of(r.abuf), want);
        EXPECT_EQ(KLMR_audmgr_get_spt(r.spurt, r.voice, r.abuf, "q", 1), 0);
        EXPECT_EQ(KLMR_audmgr_get_spt(r.spurt, nullptr, r.abuf, "a", 1), 0);
    }
    for (const CodedCase &c : CODED) {
        SCOPED_TRACE(c.name);
        Rig r(c.codec, c.rate);
        const int32_t len = 2000;
        ASSERT_EQ(r.add("s", speech_like(c.rate, len)), 1);
        KLMR_abuf *whole = KLMR_abuf_new(c.rate);
        ASSERT_EQ(r.partial(r.am(), "s", 0, 0, whole), 1);
        // Capture asked for by the control block does not reach the whole
        // recording: it is decoded to samples.
        KLMR_audmgr_dspctrl(r.voice)->concat_method = 3;
        if (c.codec == KLMR_CODEC_SPEEX_NB) KLMR_audmgr_dspctrl(r.voice)->concat_method = 2;
        ASSERT_EQ(KLMR_audmgr_get_spt(r.spurt, r.voice, r.abuf, "s", 1), 1);
        ASSERT_EQ(r.abuf->wav_sz, whole->wav_sz - c.delay);
        EXPECT_EQ(samples_of(r.abuf), std::vector<int16_t>(whole->wav + c.delay, whole->wav + whole->wav_sz));
        KLMR_abuf_delete(whole);
    }
}

}  // namespace
