// Audio manager store: building, adding recordings (and the refusals with
// their messages), the control block, and the voice-image section with its
// bounded reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/audio/audmgr.h"
#include "src/utt/error.h"
#include "src/voice/voice.h"
#include "support/codec_signal.h"

namespace {

using codec_test::speech_like;

// Builds audio stores inside a voice, feeds them raw or coded recordings, and checks both the
// stored arrays and the error text collected in the voice. A store is attached with
// KLMR_audmgr_add_audmgr before anything is added; add and add_enc then return 1, or 0 for a
// refusal. Names live in a dictionary numbered from 1, while starts, lengths and the two values
// are indexed from 0. The image tests write a store with section_of and read it back with a reader
// that trusts its input and one that is given a size. Stores read back do not own their data, so
// the image must outlive them.
struct VoiceDeleter {
    void operator()(KLMR_voice *v) const { KLMR_voice_delete(v); }
};
using VoicePtr = std::unique_ptr<KLMR_voice, VoiceDeleter>;

VoicePtr building_voice() { return VoicePtr(KLMR_voice_new_empty()); }

// Copies the voice's message text. An empty string does not prove success, since some refusals,
// such as a name already known, return 0 without a message.
std::string errors(KLMR_voice *v) { return KLMR_error_get(KLMR_voice_error(v)); }

// The length passed on is in bytes, two per sample, and the name goes with an explicit length. a
// and b end up in val1 and val2.
int32_t add(KLMR_voice *v, const char *name, const std::vector<int16_t> &s, float a = 0, float b = 0) {
    return KLMR_audmgr_addspt(v, name, static_cast<int32_t>(std::strlen(name)), s.data(),
                              static_cast<int32_t>(s.size() * 2), a, b);
}

int32_t add_enc(KLMR_voice *v, int32_t codec, const char *name, const std::vector<unsigned char> &s) {
    return KLMR_audmgr_addspt_enc(v, codec, name, static_cast<int32_t>(std::strlen(name)), s.data(),
                                  static_cast<int32_t>(s.size()), 0, 0);
}

// The result is numbered from 1, so callers subtract 1 before using it with starts or lengths.
int32_t index_of(const KLMR_audmgr *am, const char *name) {
    return KLUX_dict_lookup_word(am->names, name, static_cast<int>(std::strlen(name)));
}

// The section of a store as the image writer lays it out.
std::vector<int32_t> section_of(const KLMR_audmgr *am) {
    const int32_t sz = KLMR_audmgr_data_sz(am, nullptr, nullptr);
    // The size is rounded up to whole words, and the nonzero filler makes padding that was not
    // written visible to tests that expect zeros. The end pointer must then agree with the size
    // computed beforehand.
    std::vector<int32_t> img(static_cast<size_t>(sz + 3) / 4, 0x5a5a5a5a);
    auto *end = KLMR_audmgr_fill_data(am, img.data());
    EXPECT_EQ(end - reinterpret_cast<unsigned char *>(img.data()), sz);
    img.resize(static_cast<size_t>(sz) / 4);
    return img;
}

TEST(AudmgrStore, EmptyStoreDefaults) {
    const int32_t codecs[] = {0, 1, 2, 3, 8};
    for (int32_t c : codecs) {
        KLMR_audmgr *am = KLMR_audmgr_new_empty(c, 4, 1000, c == 1 ? 16000 : c == 3 ? 32000 : 8000);
        ASSERT_NE(am, nullptr) << c;
        EXPECT_EQ(am->owns, 1);
        EXPECT_EQ(am->codec, c);
        EXPECT_EQ(am->spt_alloc, 4);
        EXPECT_EQ(am->audio_alloc, 1000);
        EXPECT_EQ(am->dspctrl.join_mode, 0);
        EXPECT_FLOAT_EQ(am->dspctrl.max_stretch, 1.1f);
        EXPECT_FLOAT_EQ(am->dspctrl.min_stretch, 0.9f);
        EXPECT_EQ(am->dspctrl.concat_method, 0);
        // Exactly one buffer exists: wav holds samples for codec 0, cwav holds bytes for the coded
        // ones. Codecs 1 to 3 also get a Speex encoder and codec 8 a CELT encoder.
        EXPECT_EQ(am->wav != nullptr, c == 0);
        EXPECT_EQ(am->cwav != nullptr, c != 0);
        EXPECT_EQ(am->speexenc != nullptr, c >= 1 && c <= 3);
        EXPECT_EQ(am->celtenc != nullptr, c == 8);
        KLMR_audmgr_delete(am);
    }
    // An unknown codec makes no store.
    EXPECT_EQ(KLMR_audmgr_new_empty(5, 4, 1000, 8000), nullptr);
    // A negative recording count or audio capacity is refused in the same way as an unknown codec.
    EXPECT_EQ(KLMR_audmgr_new_empty(0, -1, 1000, 8000), nullptr);
    EXPECT_EQ(KLMR_audmgr_new_empty(0, 4, -1, 8000), nullptr);
    KLMR_audmgr_delete(nullptr);
}

TEST(AudmgrStore, VoiceAccessors) {
    EXPECT_EQ(KLMR_audmgr_dspctrl(nullptr), nullptr);
    EXPECT_EQ(KLMR_audmgr_samplerate(nullptr), 0);
    VoicePtr v = building_voice();
    // A voice without a store answers like a null voice: no control block and rate 0.
    EXPECT_EQ(KLMR_audmgr_dspctrl(v.get()), nullptr);
    EXPECT_EQ(KLMR_audmgr_samplerate(v.get()), 0);
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), 0, 2, 10, 16000), nullptr);
    EXPECT_EQ(KLMR_audmgr_samplerate(v.get()), 16000);
    KLMR_dspctrl *c = KLMR_audmgr_dspctrl(v.get());
    ASSERT_EQ(c, &v->audmgr->dspctrl);
    // Replacing the store gives fresh defaults.
    c->concat_method = 2;
    // c points into the old store, so it must not be used after this call; the next line fetches
    // the control block again.
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), 0, 2, 10, 22050), nullptr);
    EXPECT_EQ(KLMR_audmgr_dspctrl(v.get())->concat_method, 0);
    EXPECT_EQ(KLMR_audmgr_samplerate(v.get()), 22050);
}

TEST(AudmgrStore, RawRecordingsBackToBack) {
    VoicePtr v = building_voice();
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), 0, 3, 10, 8000), nullptr);
    const std::vector<int16_t> a = {1, 2, 3}, b = {-4, 5, -6, 7};
    EXPECT_EQ(add(v.get(), "a", a, 0.5f, 1.5f), 1);
    EXPECT_EQ(add(v.get(), "bb", b, 2.5f, 3.5f), 1);
    KLMR_audmgr *am = v->audmgr;
    // For a raw store, sizes, starts and lengths count samples. The second recording starts at 3,
    // right behind the first, and 3 + 4 makes 7 of the 10 available.
    EXPECT_EQ(am->spt_sz, 2);
    EXPECT_EQ(am->audio_sz, 7);
    EXPECT_EQ(index_of(am, "a"), 1);
    EXPECT_EQ(index_of(am, "bb"), 2);
    EXPECT_EQ(am->starts[0], 0);
    EXPECT_EQ(am->lengths[0], 3);
    EXPECT_EQ(am->starts[1], 3);
    EXPECT_EQ(am->lengths[1], 4);
    EXPECT_FLOAT_EQ(am->val1[1], 2.5f);
    EXPECT_FLOAT_EQ(am->val2[1], 3.5f);
    const std::vector<int16_t> all(am->wav, am->wav + 7);
    EXPECT_EQ(all, (std::vector<int16_t>{1, 2, 3, -4, 5, -6, 7}));
    // An odd byte count is rounded down to whole samples.
    const int16_t c[2] = {9, 9};
    // Three bytes hold one whole sample, so the length becomes 1 and the odd byte is dropped.
    EXPECT_EQ(KLMR_audmgr_addspt(v.get(), "c", 1, c, 3, 0, 0), 1);
    EXPECT_EQ(am->lengths[2], 1);
    EXPECT_EQ(errors(v.get()), "");
}

TEST(AudmgrStore, CodedRecordingsAreEncoded) {
    // Raw samples given to a coded store are encoded on the way in: the
    // stored bytes are exactly the encoder's stream.
    VoicePtr v = building_voice();
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), KLMR_CODEC_SPEEX_NB, 2, 100000, 8000), nullptr);
    const auto s = speech_like(8000, 1000);
    ASSERT_EQ(add(v.get(), "x", s), 1);
    // The reference encoder has to be created with the settings the store uses, because the test
    // compares the streams byte for byte. For a coded store the length is in bytes.
    KLMR_speexenc *ref = KLMR_speexenc_new(KLMR_CODEC_SPEEX_NB, 8000, 10.0f);
    ASSERT_EQ(KLMR_audmgr_speex_encode(ref, s.data(), static_cast<int32_t>(s.size() * 2)), 1);
    KLMR_audmgr *am = v->audmgr;
    ASSERT_EQ(am->lengths[0], KLMR_audmgr_speex_encode_compressed_filled(ref));
    EXPECT_EQ(std::memcmp(am->cwav, KLMR_audmgr_speex_encode_compressed(ref), am->lengths[0]), 0);
    KLMR_speexenc_delete(ref);

    // This replaces the Speex store, so am from above is no longer used and the new store is read
    // through v->audmgr.
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), KLMR_CODEC_CELT, 2, 100000, 16000), nullptr);
    const auto s16 = speech_like(16000, 700);
    // 700 samples fill two frames of 320 and leave 60 for a third, which still gives a full
    // record. Each record begins with its own length byte, so the first byte is 75 and the total
    // is 228.
    ASSERT_EQ(add(v.get(), "y", s16), 1);
    // 700 samples of 320-sample frames: 3 records of 1 + 75 bytes.
    EXPECT_EQ(v->audmgr->lengths[0], 3 * 76);
    EXPECT_EQ(v->audmgr->cwav[0], 75);
}

struct Refusal {
    const char *what;
    int32_t codec;      // store codec
    int32_t capacity;   // audio capacity of the store
    int32_t max_spt;
    int mode;           // how the recording is added (below)
    int32_t expect_count;  // recordings registered afterwards
    const char *message;   // the voice's error text afterwards
};

// Modes: 0 add "r" (raw samples of 400 samples) twice (second refused);
// 1 add "r" once to a store that is too small; 2 add three recordings to a
// store of 2; 3 a negative byte count; 4 a coded stream of another codec;
// 5 a coded stream to a raw store; 6 a coded stream that does not fit;
// 7 raw samples too many for the coded buffer; 8 a second addition under a
// name refused for lack of room.
const Refusal REFUSALS[] = {
    {"known name", 0, 10000, 4, 0, 1, ""},
    {"raw out of room", 0, 100, 4, 1, 1, "Audmgr: ran out of audio buffer: r not added\n"},
    {"store full", 0, 10000, 2, 2, 2, ""},
    {"negative bytes", 0, 10000, 4, 3, 0, "Audmgr: negative byte count: r not added\n"},
    {"codec mismatch", 8, 10000, 4, 4, 0, "Audmgr: codec mismatch\n"},
    {"coded to raw", 0, 10000, 4, 5, 0, "Audmgr: coded stream for a raw store\n"},
    {"coded out of room", 8, 10, 4, 6, 1, "Audmgr: ran out of compression buffer: r not added\n"},
    {"speex out of room", 2, 20, 4, 7, 1, "Audmgr: ran out of Speex compression buffer: r not added\n"},
    {"celt out of room", 8, 20, 4, 7, 1, "Audmgr: ran out of Celt compression buffer: r not added\n"},
    {"refused name stays", 2, 20, 4, 8, 1, "Audmgr: ran out of Speex compression buffer: r not added\n"},
};

TEST(AudmgrStore, RefusalTable) {
    // Indexed by codec number. The zeros for 4 to 7 are placeholders that no row of the table
    // reaches.
    const int32_t rate_of[9] = {8000, 16000, 8000, 32000, 0, 0, 0, 0, 16000};
    for (const Refusal &r : REFUSALS) {
        SCOPED_TRACE(r.what);
        VoicePtr v = building_voice();
        const int32_t rate = rate_of[r.codec];
        ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), r.codec, r.max_spt, r.capacity, rate), nullptr);
        KLMR_audmgr *am = v->audmgr;
        // 400 samples exceed the raw capacity of 100 in mode 1, but two such recordings fit easily
        // into 10000, so in mode 0 only the repeated name can cause the refusal.
        const auto s = speech_like(rate, 400);
        const std::vector<unsigned char> stream(30, 7);
        // Starts at a value that is neither success nor refusal, so a mode without a case in the
        // switch fails the check below.
        int32_t last = -1;
        switch (r.mode) {
        case 0:
            ASSERT_EQ(add(v.get(), "r", s), 1);
            last = add(v.get(), "r", s);
            break;
        case 1: last = add(v.get(), "r", s); break;
        case 2:
            ASSERT_EQ(add(v.get(), "p", std::vector<int16_t>(3, 1)), 1);
            ASSERT_EQ(add(v.get(), "q", std::vector<int16_t>(3, 1)), 1);
            // Nine samples fit into the audio buffer, so it is the limit of two recordings that
            // refuses the third, and it does so without a message.
            last = add(v.get(), "r", std::vector<int16_t>(3, 1));
            break;
        // Called directly because add derives its byte count from a vector and cannot produce a
        // negative one.
        case 3: last = KLMR_audmgr_addspt(v.get(), "r", 1, s.data(), -2, 0, 0); break;
        case 4: last = add_enc(v.get(), 2, "r", stream); break;
        // Codec 0 matches the store, so the mismatch check does not apply; a raw store still
        // refuses coded input, with a message of its own.
        case 5: last = add_enc(v.get(), 0, "r", stream); break;
        case 6: last = add_enc(v.get(), r.codec, "r", stream); break;
        case 7: last = add(v.get(), "r", s); break;
        case 8:
            // The first call fails for lack of room but leaves the name registered. The single
            // sample that follows is then refused as a known name, silently, so the message
            // appears only once.
            ASSERT_EQ(add(v.get(), "r", s), 0);
            last = add(v.get(), "r", std::vector<int16_t>(1, 0));
            break;
        }
        EXPECT_EQ(last, 0);
        // The count shows when a check happens. A negative size, a codec mismatch or coded input
        // for a raw store is caught before the name is registered and leaves 0; running out of
        // room is noticed afterwards and leaves 1.
        EXPECT_EQ(am->spt_sz, r.expect_count);
        EXPECT_EQ(errors(v.get()), r.message);
        // A refused recording stays registered as an empty one and takes
        // no audio.
        const int32_t id = index_of(am, "r");
        if (r.mode == 1 || r.mode >= 6) {
            ASSERT_EQ(id, r.expect_count);
            EXPECT_EQ(am->lengths[id - 1], 0);
            EXPECT_EQ(am->starts[id - 1], 0);
            EXPECT_EQ(am->audio_sz, 0);
        }
    }
}

TEST(AudmgrStore, NoStoreOrVoice) {
    const std::vector<int16_t> s(4, 1);
    EXPECT_EQ(KLMR_audmgr_addspt(nullptr, "a", 1, s.data(), 8, 0, 0), 0);
    // A voice without a store refuses recordings just as a null voice does, and writes no error
    // text.
    VoicePtr v = building_voice();
    EXPECT_EQ(KLMR_audmgr_addspt(v.get(), "a", 1, s.data(), 8, 0, 0), 0);
    EXPECT_EQ(KLMR_audmgr_addspt_enc(v.get(), 8, "a", 1, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(errors(v.get()), "");
}

// ------------------------------------------------------------ image

TEST(AudmgrImage, NoStore) {
    EXPECT_EQ(KLMR_audmgr_desc_sz(nullptr), 1);
    int32_t desc[4] = {9, 9, 9, 9};
    // A description is a list of pairs, and desc_sz counts pairs rather than integers. Without a
    // store there is one pair, matching the single zero word that fill_data writes.
    EXPECT_EQ(KLMR_audmgr_fill_desc(nullptr, desc), desc + 2);
    EXPECT_EQ(desc[0], 1);
    EXPECT_EQ(desc[1], 1);
    // Both start at a nonzero value to show that the call really sets them to 0.
    int32_t a = 7, b = 7;
    EXPECT_EQ(KLMR_audmgr_data_sz(nullptr, &a, &b), 4);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    int32_t out[2] = {5, 5};
    EXPECT_EQ(KLMR_audmgr_fill_data(nullptr, out), reinterpret_cast<unsigned char *>(out) + 4);
    EXPECT_EQ(out[0], 0);
    // The section of no store reads back as no store, without a refusal.
    VoicePtr v = building_voice();
    EXPECT_EQ(KLMR_audmgr_new_const(v.get(), out), nullptr);
    // Four bytes hold only the recording count. A count of zero has to end the read before the
    // rest of the header is looked at.
    EXPECT_EQ(KLMR_audmgr_new_const_sz(v.get(), out, 4), nullptr);
    EXPECT_EQ(v->error_flag, 0);
    EXPECT_EQ(errors(v.get()), "");
}

TEST(AudmgrImage, RawLayoutAndPadding) {
    VoicePtr v = building_voice();
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), 0, 2, 10, 8000), nullptr);
    ASSERT_EQ(add(v.get(), "ab", {100, -200, 300}, 1.25f, -2.5f), 1);
    KLMR_audmgr *am = v->audmgr;
    EXPECT_EQ(KLMR_audmgr_desc_sz(am), 4 + KLUX_dict_desc_sz(am->names));
    // Two integers per pair, hence the factor 2, and fill_desc must finish exactly at the end. The
    // first four pairs each give a number of items and a type code: 4 + 2N = 6 integers, 2N = 2
    // floats, S samples and B bytes, followed by the dictionary's own pairs.
    std::vector<int32_t> desc(static_cast<size_t>(2 * KLMR_audmgr_desc_sz(am)));
    EXPECT_EQ(KLMR_audmgr_fill_desc(am, desc.data()), desc.data() + desc.size());
    // N = 1, S = 4 (3 samples rounded up to even), B = 0.
    EXPECT_EQ(std::vector<int32_t>(desc.begin(), desc.begin() + 8), (std::vector<int32_t>{6, 1, 2, 2, 4, 3, 0, 0}));
    int32_t start = 0, end = 0;
    const int32_t sz = KLMR_audmgr_data_sz(am, &start, &end);
    // Six integers and two floats of 4 bytes put the audio at 32. Four samples of 2 bytes, padding
    // included, end it at 40, where the dictionary begins.
    EXPECT_EQ(start, 32);
    EXPECT_EQ(end, 40);
    EXPECT_EQ(sz, 40 + KLUX_dict_data_sz(am->names));
    EXPECT_EQ(KLMR_audmgr_sz_postaudio(am), KLUX_dict_data_sz(am->names));
    const auto img = section_of(am);
    // Words 0 to 3 are recording count, audio size, rate and codec; then come the start and the
    // length. The audio size keeps the true 3 samples, and only the space taken is rounded up.
    EXPECT_EQ(img[0], 1);
    EXPECT_EQ(img[1], 3);
    EXPECT_EQ(img[2], 8000);
    EXPECT_EQ(img[3], 0);
    EXPECT_EQ(img[4], 0);
    EXPECT_EQ(img[5], 3);
    float f[2];
    std::memcpy(f, &img[6], 8);
    EXPECT_FLOAT_EQ(f[0], 1.25f);
    EXPECT_FLOAT_EQ(f[1], -2.5f);
    int16_t s[4];
    // The samples are copied out rather than read through a cast pointer, because the image is an
    // array of int32_t.
    std::memcpy(s, &img[8], 8);
    EXPECT_EQ(s[0], 100);
    EXPECT_EQ(s[2], 300);
    EXPECT_EQ(s[3], 0);  // the two padding bytes
    EXPECT_EQ(img[10], 1);  // dictionary image: its count
    // With a NULL first out-parameter the second is not written.
    int32_t e2 = -1;
    KLMR_audmgr_data_sz(am, nullptr, &e2);
    EXPECT_EQ(e2, -1);
}

TEST(AudmgrImage, CodedPadding) {
    VoicePtr v = building_voice();
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), 8, 2, 100, 16000), nullptr);
    ASSERT_EQ(add_enc(v.get(), 8, "c", {1, 2, 3, 4, 5}), 1);
    KLMR_audmgr *am = v->audmgr;
    std::vector<int32_t> desc(static_cast<size_t>(2 * KLMR_audmgr_desc_sz(am)));
    KLMR_audmgr_fill_desc(am, desc.data());
    EXPECT_EQ(desc[4], 0);  // S
    EXPECT_EQ(desc[6], 8);  // B: 5 bytes rounded up to 8
    int32_t start = 0, end = 0;
    KLMR_audmgr_data_sz(am, &start, &end);
    // Five coded bytes take up 8, which keeps the dictionary behind them on a 4-byte boundary; the
    // filler bytes are written as zero.
    EXPECT_EQ(end - start, 8);
    const auto img = section_of(am);
    const auto *bytes = reinterpret_cast<const unsigned char *>(img.data()) + start;
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8), (std::vector<unsigned char>{1, 2, 3, 4, 5, 0, 0, 0}));
}

// Writes a store, reads it back (trusted and bounded readers) and compares.
void expect_round_trip(KLMR_voice *v, const KLMR_audmgr *am) {
    // img is declared outside the loop because both stores read back refer to it. Each one is
    // deleted before the function returns, so none outlives the image.
    const auto img = section_of(am);
    const int32_t sz = static_cast<int32_t>(img.size() * 4);
    for (int bounded = 0; bounded < 2; bounded++) {
        SCOPED_TRACE(bounded ? "bounded" : "trusted");
        KLMR_audmgr *back = bounded ? KLMR_audmgr_new_const_sz(v, img.data(), sz) : KLMR_audmgr_new_const(v, img.data());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->owns, 0);
        EXPECT_EQ(back->codec, am->codec);
        EXPECT_EQ(back->srate, am->srate);
        EXPECT_EQ(back->spt_sz, am->spt_sz);
        EXPECT_EQ(back->audio_sz, am->audio_sz);
        // The stretch limits are not part of the section, so a store read back starts with the
        // default control block.
        EXPECT_FLOAT_EQ(back->dspctrl.max_stretch, 1.1f);
        EXPECT_EQ(back->speexenc != nullptr, am->codec >= 1 && am->codec <= 3);
        EXPECT_EQ(back->celtenc != nullptr, am->codec == 8);
        for (int32_t i = 0; i < am->spt_sz; i++) {
            EXPECT_EQ(back->starts[i], am->starts[i]);
            EXPECT_EQ(back->lengths[i], am->lengths[i]);
            EXPECT_EQ(back->val1[i], am->val1[i]);
            EXPECT_EQ(back->val2[i], am->val2[i]);
            // Takes the name from the original by number and looks it up in the copy, which checks
            // the spelling and the numbering together.
            const char *w = KLUX_dict_lookup_index(am->names, i + 1);
            EXPECT_EQ(KLUX_dict_lookup_word(back->names, w, static_cast<int>(std::strlen(w))), i + 1);
        }
        if (am->codec == 0)
            EXPECT_EQ(std::memcmp(back->wav, am->wav, sizeof(int16_t) * am->audio_sz), 0);
        else
            EXPECT_EQ(std::memcmp(back->cwav, am->cwav, am->audio_sz), 0);
        // The store over the image writes the same image again.
        EXPECT_EQ(section_of(back), img);
        KLMR_audmgr_delete(back);
    }
    EXPECT_EQ(v->error_flag, 0);
}

TEST(AudmgrImage, RoundTrips) {
    struct C {
        int32_t codec, rate;
    } cases[] = {{0, 16000}, {1, 16000}, {2, 8000}, {3, 32000}, {8, 16000}};
    for (const C &c : cases) {
        SCOPED_TRACE(c.codec);
        VoicePtr v = building_voice();
        ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), c.codec, 3, 200000, c.rate), nullptr);
        ASSERT_EQ(add(v.get(), "first", speech_like(c.rate, 1234), 0.5f, 7.0f), 1);
        ASSERT_EQ(add(v.get(), "second", speech_like(c.rate, 777, 180.0), -1.0f, 3.0f), 1);
        // Five samples are far less than a frame, so the coded stores also have to carry a very
        // short recording through the image.
        ASSERT_EQ(add(v.get(), "third", std::vector<int16_t>(5, 0)), 1);
        expect_round_trip(v.get(), v->audmgr);
    }
    // A store without recordings writes a section that reads as none.
    VoicePtr v = building_voice();
    ASSERT_NE(KLMR_audmgr_add_audmgr(v.get(), 0, 3, 10, 8000), nullptr);
    const auto img = section_of(v->audmgr);
    EXPECT_EQ(img[0], 0);
    // A count of zero gives no store, but it is not an error, so the flag stays 0. Callers must
    // look at the flag to tell this from a refused section.
    EXPECT_EQ(KLMR_audmgr_new_const_sz(v.get(), img.data(), static_cast<int32_t>(img.size() * 4)), nullptr);
    EXPECT_EQ(v->error_flag, 0);
}

struct BadSection {
    const char *what;
    int word;         // int32 index to overwrite (-1: none)
    int32_t value;
    int32_t cut;      // bytes removed from the end of the section
    const char *message;
};

TEST(AudmgrImage, BoundedReaderRefusals) {
    VoicePtr src = building_voice();
    ASSERT_NE(KLMR_audmgr_add_audmgr(src.get(), 0, 2, 100, 8000), nullptr);
    ASSERT_EQ(add(src.get(), "a", {1, 2, 3, 4}), 1);
    ASSERT_EQ(add(src.get(), "b", {5, 6}), 1);
    const auto good = section_of(src->audmgr);
    // Layout: 0 N, 1 A, 2 rate, 3 codec, 4-5 starts, 6-7 lengths, 8-11
    // values, 12-14 audio (6 samples), then the dictionary.
    const int32_t dict_words = static_cast<int32_t>(good.size()) - 15;
    // 1 << 28 recordings at 16 bytes each come to 2^32, which wraps to 0 in 32 bits, so the size
    // check needs wider arithmetic. Start 5 with length 2 reaches 7, past the 6 samples stored,
    // and so does a length of 7 from start 0. The dictionary cut leaves one word of the
    // dictionary, the header cut just 8 bytes in all.
    const BadSection cases[] = {
        {"unknown codec", 3, 5, 0, "Audmgr: unknown codec\n"},
        {"negative count", 0, -1, 0, "Audmgr: negative recording count\n"},
        {"huge count", 0, 1 << 28, 0, "Audmgr: audio section truncated\n"},
        {"negative audio size", 1, -4, 0, "Audmgr: negative audio size\n"},
        {"audio beyond section", 1, 1000, 0, "Audmgr: audio section truncated\n"},
        {"start beyond audio", 5, 5, 0, "Audmgr: recording beyond the audio\n"},
        {"length beyond audio", 6, 7, 0, "Audmgr: recording beyond the audio\n"},
        {"negative length", 7, -1, 0, "Audmgr: recording beyond the audio\n"},
        {"dictionary count", 15, 3, 0, "Audmgr: bad recording-name dictionary\n"},
        {"dictionary cut", -1, 0, 4 * dict_words - 4, "Audmgr: bad recording-name dictionary\n"},
        {"header cut", -1, 0, static_cast<int32_t>(good.size() * 4) - 8, "Audmgr: audio section truncated\n"},
    };
    for (const BadSection &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, and a new voice is made for it, so the flag and the
        // message come from that one defect.
        auto img = good;
        if (c.word >= 0) img[static_cast<size_t>(c.word)] = c.value;
        VoicePtr v = building_voice();
        // Only the stated size shrinks while the vector keeps all its bytes, so the reader has to
        // go by its size argument.
        const int32_t size = static_cast<int32_t>(img.size() * 4) - c.cut;
        EXPECT_EQ(KLMR_audmgr_new_const_sz(v.get(), img.data(), size), nullptr);
        EXPECT_EQ(v->error_flag, 1);
        EXPECT_EQ(errors(v.get()), c.message);
    }
    // The good section reads.
    VoicePtr v = building_voice();
    KLMR_audmgr *am = KLMR_audmgr_new_const_sz(v.get(), good.data(), static_cast<int32_t>(good.size() * 4));
    ASSERT_NE(am, nullptr);
    KLMR_audmgr_delete(am);
    // The trusted reader refuses an unknown codec too.
    auto img = good;
    // Word 3 is the codec, and 4 lies between the Speex codecs 1 to 3 and CELT at 8. This reader
    // is given no size, yet it still has to reject a codec it cannot serve and set the flag.
    img[3] = 4;
    EXPECT_EQ(KLMR_audmgr_new_const(v.get(), img.data()), nullptr);
    EXPECT_EQ(v->error_flag, 1);
}

}  // namespace
