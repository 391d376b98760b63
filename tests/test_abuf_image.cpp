// Audio buffer images and the audio library: layout, round trips, bounded
// reading of damaged images, and library add / replace / get.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/abuf_image.h"
#include "src/audio/abuf_library.h"
#include "src/voice/voice.h"
#include "toolkit/KLUX_string.h"

namespace {

// Lets a unique_ptr release a buffer through the library's own delete function, so a test that
// leaves early on a failed ASSERT still frees it.
struct AbufDeleter {
    void operator()(KLMR_abuf *a) const { KLMR_abuf_delete(a); }
};
using AbufPtr = std::unique_ptr<KLMR_abuf, AbufDeleter>;

// An aligned image buffer that ASan bounds exactly at its size.
struct Image {
    // A length of 0 still allocates one byte, so the pointer is real and an empty image is refused
    // for its length, not for being NULL. The 0xAB fill makes bytes that a writer forgot, such as
    // padding, differ from the expected zeros.
    explicit Image(size_t n) : size(n), data((unsigned char *)malloc(n ? n : 1)) { memset(data, 0xAB, n); }
    ~Image() { free(data); }
    // The destructor frees data, so a copied Image would free the same block twice.
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    size_t size;
    unsigned char *data;
};

// Sums the byte size of a descriptor: n pairs of element count and element kind. The kind indexes
// elem directly, so it must be 0 to 3. Widening to 64 bits before multiplying keeps large counts
// from overflowing.
int64_t desc_bytes(const int32_t *d, int32_t n) {
    static const int elem[4] = {1, 4, 4, 2};
    int64_t total = 0;
    for (int32_t i = 0; i < n; i++) total += (int64_t)d[2 * i] * elem[d[2 * i + 1]];
    return total;
}

// Builds the buffer that the round trip and damage tests share. Its names take 4 + 4 + 5 + 4 + 4 +
// 3 = 24 pool bytes with their NULs, which the damage test relies on to find the pool.
AbufPtr sample_buffer() {
    AbufPtr ab(KLMR_abuf_new(22050));
    KLMR_abuf_wav_extend(ab.get(), 7);
    for (int i = 0; i < 7; i++) ab->wav[i] = (int16_t)(i * 1000 - 3000);
    ab->wav_sz = 7;
    const struct {
        const char *name;
        int type;
    } entries[] = {{"sil", 0}, {"w12", 1}, {"aa12", 0}, {"m 1", 2}, {"s 1", 0}, {"ab", 0}};
    // Steps of 0.125 are exact in binary floating point, so start and end times can later be
    // compared with plain equality.
    float t = 0;
    for (auto &e : entries) {
        KLMR_abuf_trans_append(ab.get(), e.name, (int32_t)strlen(e.name), e.type, t, t + 0.125f, t);
        t += 0.125f;
    }
    return ab;
}

// Compares names, types, times and the per-type counters, but not samples or request records,
// since a read-only buffer has none of the latter.
void expect_same_transcription(const KLMR_abuf *a, const KLMR_abuf *b) {
    // Stops the loop from indexing past the shorter list. A failed ASSERT only leaves this helper;
    // the calling test carries on.
    ASSERT_EQ(a->trans_sz, b->trans_sz);
    for (int32_t i = 0; i < a->trans_sz; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(a->trans[i].name, b->trans[i].name);
        if (a->trans[i].fullname)
            EXPECT_STREQ(a->trans[i].fullname, b->trans[i].fullname);
        else
            EXPECT_EQ(b->trans[i].fullname, nullptr);
        EXPECT_EQ(a->trans[i].type, b->trans[i].type);
        EXPECT_EQ(a->trans[i].start, b->trans[i].start);
        EXPECT_EQ(a->trans[i].end, b->trans[i].end);
    }
    for (int t = 0; t < 4; t++) EXPECT_EQ(a->type_sz[t], b->type_sz[t]);
}

TEST(AbufImage, LayoutOfTheSmallExample) {
    AbufPtr ab(KLMR_abuf_new(16000));
    KLMR_abuf_wav_extend(ab.get(), 3);
    ab->wav[0] = 5;
    ab->wav[1] = -6;
    ab->wav[2] = 7;
    ab->wav_sz = 3;
    KLMR_abuf_trans_append(ab.get(), "sil", 3, 0, 0.0f, 0.5f, 0.25f);
    KLMR_abuf_trans_append(ab.get(), "abc 1", 5, 0, 0.5f, 0.75f, 0.625f);
    // Checked before filling because desc and img below have fixed sizes: 4 pairs need 8 ints, and
    // the data must fit in 64 bytes.
    ASSERT_EQ(KLMR_abuf_data_sz(ab.get()), 64);
    ASSERT_EQ(KLMR_abuf_desc_sz(ab.get()), 4);
    int32_t desc[8];
    EXPECT_EQ(KLMR_abuf_fill_desc(ab.get(), desc), desc + 8);
    // Pairs of count and kind: 7 ints are 28 bytes, 4 shorts are 8 (3 samples plus one of
    // padding), 4 floats are 16 (start and end of two entries) and 12 chars are the padded pool.
    // Together that is 28 + 8 + 16 + 12 = 64.
    const int32_t want_desc[8] = {7, 1, 4, 3, 4, 2, 12, 0};
    EXPECT_EQ(memcmp(desc, want_desc, sizeof desc), 0);
    EXPECT_EQ(desc_bytes(desc, 4), 64);

    Image img(64);
    ASSERT_EQ(KLMR_abuf_fill_data(ab.get(), img.data), img.data + 64);
    int32_t head[7];
    memcpy(head, img.data, sizeof head);
    // Starts with 3 samples, 10 pool bytes ("sil" and "abc 1" with their NULs, before padding) and
    // 2 entries. The rate is at index 4, and one type per entry follows it, so the header grows
    // with the transcription.
    const int32_t want_head[7] = {3, 10, 2, 2, 16000, 0, 0};
    EXPECT_EQ(memcmp(head, want_head, sizeof head), 0);
    int16_t s[4];
    // The samples start right after the 28-byte header. Four are read so that the padding one is
    // checked too.
    memcpy(s, img.data + 28, 8);
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[2], 7);
    EXPECT_EQ(s[3], 0);  // padding
    // The pool starts at 28 + 8 + 16 = 52. Its last two zero bytes are padding up to a multiple of
    // four.
    EXPECT_EQ(memcmp(img.data + 52, "sil\0abc 1\0\0\0", 12), 0);

    AbufPtr back(KLMR_abuf_new_const_sz(img.data, 64));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->trans[0].name, "sil");
    EXPECT_EQ(back->trans[0].fullname, nullptr);
    EXPECT_STREQ(back->trans[1].name, "abc");
    EXPECT_STREQ(back->trans[1].fullname, "abc 1");
    // For "abc 1" the reported stress is the space that follows the short name, not the digit.
    EXPECT_EQ(KLMR_abuf_trans_phone_stress(&back->trans[1]), ' ');
    EXPECT_EQ(back->trans[1].start, 0.5f);
    EXPECT_EQ(back->trans[1].end, 0.75f);
    EXPECT_EQ(back->trans[1].dspreq, nullptr);
    EXPECT_EQ(back->wav_sz, 3);
    EXPECT_EQ(KLMR_abuf_wav(back.get(), 1), -6);
    // The read-only buffer borrows samples and pool from the image.
    EXPECT_EQ((unsigned char *)back->wav, img.data + 28);
    EXPECT_EQ(back->wav_alloc, 0);
    EXPECT_EQ(back->pool_alloc, 0);
    // The entry records hold pointers, which the image does not store, so unlike samples and pool
    // they are allocated: one for each of the two entries.
    EXPECT_EQ(back->trans_alloc, 2);
    EXPECT_EQ(back->cap_values, nullptr);
}

TEST(AbufImage, RoundTripAndCopies) {
    AbufPtr ab = sample_buffer();
    // Comes to 132 bytes here: 44 of header (5 ints and 6 types), 16 of samples with padding, 48
    // of times and 24 of pool.
    int32_t n = KLMR_abuf_data_sz(ab.get());
    Image img((size_t)n);
    ASSERT_EQ(KLMR_abuf_fill_data(ab.get(), img.data), img.data + n);
    std::vector<unsigned char> snapshot(img.data, img.data + n);
    {
        // Borrows from img, so img must outlive it. The inner block ends its life before the final
        // comparison, which therefore also covers what deleting it does to the image.
        AbufPtr back(KLMR_abuf_new_const(img.data));
        ASSERT_TRUE(back);
        expect_same_transcription(ab.get(), back.get());
        EXPECT_EQ(memcmp(back->wav, ab->wav, 14), 0);
        EXPECT_EQ(back->srate, 22050);
        // A read-only buffer writes back the same image.
        ASSERT_EQ(KLMR_abuf_data_sz(back.get()), n);
        Image again((size_t)n);
        KLMR_abuf_fill_data(back.get(), again.data);
        // Compares all n bytes, padding included, so the writer has to set the padding to a fixed
        // value.
        EXPECT_EQ(memcmp(again.data, img.data, (size_t)n), 0);
        // A copy owns everything and gets fresh request records.
        AbufPtr cp(KLMR_abuf_copy(back.get()));
        expect_same_transcription(ab.get(), cp.get());
        EXPECT_NE(cp->wav_alloc, 0);
        EXPECT_NE(cp->trans[0].dspreq, nullptr);
        // Appending to the copy of a read-only buffer works as for any.
        KLMR_abuf_append(cp.get(), back.get());
        // The six copied entries plus the six appended ones.
        EXPECT_EQ(cp->trans_sz, 12);
        // The sized reader accepts the exact size and refuses one byte less.
        AbufPtr sized(KLMR_abuf_new_const_sz(img.data, n));
        EXPECT_TRUE(sized);
        EXPECT_EQ(KLMR_abuf_new_const_sz(img.data, n - 1), nullptr);
    }
    EXPECT_EQ(memcmp(snapshot.data(), img.data, (size_t)n), 0);  // nothing written into the image
}

TEST(AbufImage, DamagedImagesAreRefused) {
    AbufPtr ab = sample_buffer();
    int32_t n = KLMR_abuf_data_sz(ab.get());
    std::vector<unsigned char> good((size_t)n);
    KLMR_abuf_fill_data(ab.get(), good.data());
    // Every truncation, each in a buffer of exactly that size.
    for (int32_t len = 0; len < n; len++) {
        Image img((size_t)len);
        memcpy(img.data, good.data(), (size_t)len);
        EXPECT_EQ(KLMR_abuf_new_const_sz(img.data, len), nullptr) << len;
    }
    // Returns a fresh copy of the good image with one 32-bit field overwritten, so each case has a
    // single fault. Offsets 0, 4, 8 and 16 hold the sample count, pool size, entry count and rate;
    // the types start at 20.
    auto patched = [&](size_t off, int32_t v) {
        std::vector<unsigned char> b = good;
        memcpy(b.data() + off, &v, 4);
        return b;
    };
    const int32_t t = ab->trans_sz;
    const size_t pool_off = (size_t)n - 24;  // the pool of this buffer: 24 bytes, no padding
    std::vector<unsigned char> no_nul = good;
    // Overwrites each terminator in the pool, so a search for the end of a name would run off the
    // image.
    memset(no_nul.data() + pool_off, 'x', 24);
    // The huge counts also target 32-bit arithmetic: 0x20000000 entries with 8 bytes of times each
    // make 2^32, which wraps to 0. A pool of t - 1 = 5 bytes cannot hold six names, as each needs
    // at least its NUL.
    const struct {
        const char *name;
        std::vector<unsigned char> image;
    } cases[] = {
        {"negative samples", patched(0, -1)},
        {"negative pool", patched(4, -5)},
        {"negative entries", patched(8, -1)},
        {"huge samples", patched(0, 0x7fffff00)},
        {"huge entries", patched(8, 0x20000000)},
        {"more entries than pool bytes", patched(4, t - 1)},
        {"bad type", patched(20 + 4, 9)},
        {"names without NUL", no_nul},
        // Copying or appending such a buffer would reserve ten seconds at
        // that rate (gigabytes) or overflow the size arithmetic.
        {"negative sample rate", patched(16, -16000)},
        {"absurd sample rate", patched(16, 0x7fffffff)},
        {"sample rate just over the limit", patched(16, 1000001)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Image img(c.image.size());
        memcpy(img.data, c.image.data(), c.image.size());
        EXPECT_EQ(KLMR_abuf_new_const_sz(img.data, (int32_t)c.image.size()), nullptr);
    }
    // Counts alone already refuse what cannot be an image.
    EXPECT_EQ(KLMR_abuf_new_const(patched(8, -1).data()), nullptr);
    EXPECT_EQ(KLMR_abuf_new_const(NULL), nullptr);
    // The highest rate is still read, and a copy of it is ordinary.
    {
        std::vector<unsigned char> fast = patched(16, 1000000);
        Image img(fast.size());
        memcpy(img.data, fast.data(), fast.size());
        AbufPtr back(KLMR_abuf_new_const_sz(img.data, (int32_t)fast.size()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(KLMR_abuf_wav_srate(back.get()), 1000000);
        AbufPtr copy(KLMR_abuf_copy(back.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(KLMR_abuf_wav_sz(copy.get()), 7);
    }
    // The samples are used in place: an odd address cannot hold them.
    {
        // malloc returns an aligned block, so data + 1 is certain to be odd. The content is intact
        // and the size is right, which leaves the address as the only reason to refuse.
        Image img((size_t)n + 1);
        memcpy(img.data + 1, good.data(), (size_t)n);
        EXPECT_EQ(KLMR_abuf_new_const_sz(img.data + 1, n), nullptr);
        EXPECT_EQ(KLMR_abuf_new_const(img.data + 1), nullptr);
    }
}

// ---------------------------------------------------------------- library

struct VoiceWithLibrary {
    VoiceWithLibrary() {
        memset(&voice, 0, sizeof voice);
        voice.audiolib = KLMR_abuf_library_new();
    }
    ~VoiceWithLibrary() { KLMR_abuf_library_delete(voice.audiolib); }
    KLMR_voice voice;
};

// Makes a clip of n rising samples beginning at first, so a sample's value tells which clip and
// position it came from. With phone NULL the transcription stays empty.
AbufPtr clip(int16_t first, int32_t n, const char *phone) {
    AbufPtr ab(KLMR_abuf_new(16000));
    KLMR_abuf_wav_extend(ab.get(), n);
    for (int32_t i = 0; i < n; i++) ab->wav[i] = (int16_t)(first + i);
    ab->wav_sz = n;
    if (phone) KLMR_abuf_trans_append(ab.get(), phone, (int32_t)strlen(phone), 0, 0.0f, 0.01f, 0.005f);
    return ab;
}

TEST(AbufLibrary, AddReplaceGet) {
    VoiceWithLibrary v;
    KLMR_voice *voice = &v.voice;
    AbufPtr a = clip(10, 5, "aa12"), b = clip(20, 3, NULL), c = clip(30, 9, "sil");
    EXPECT_EQ(KLMR_abuf_library_add(voice, a.get(), "hello", 5, "greeting", 8), 1);
    // The explicit lengths decide what is stored: 3 bytes of "bye!!" and 8 of "farewell xyz".
    EXPECT_EQ(KLMR_abuf_library_add(voice, b.get(), "bye!!", 3, "farewell xyz", 8), 1);
    EXPECT_EQ(KLMR_abuf_library_size(voice), 2);
    EXPECT_STREQ(KLMR_abuf_library_get_name(voice, 1), "bye");
    EXPECT_STREQ(KLMR_abuf_library_get_description(voice, 1), "farewell");
    // The returned buffer belongs to the library, so it is held as a plain pointer and not deleted
    // here.
    KLMR_abuf *got = KLMR_abuf_library_get(voice, "hello", 5);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, a.get());  // a copy
    // Clip a starts at 10, so sample 4 is 14.
    EXPECT_EQ(KLMR_abuf_wav(got, 4), 14);
    EXPECT_STREQ(got->trans[0].fullname, "aa12");
    // A prefix of a stored name is not a match.
    EXPECT_EQ(KLMR_abuf_library_get(voice, "hell", 4), nullptr);
    EXPECT_EQ(KLMR_abuf_library_get(voice, "nobody", 6), nullptr);

    // Replacing keeps the count and the slot.
    EXPECT_EQ(KLMR_abuf_library_add(voice, c.get(), "hello", 5, "again", 5), 1);
    EXPECT_EQ(KLMR_abuf_library_size(voice), 2);
    // Fetched again because the earlier pointer refers to the buffer that was just replaced.
    got = KLMR_abuf_library_get(voice, "hello", 5);
    EXPECT_EQ(got->wav_sz, 9);
    EXPECT_STREQ(KLMR_abuf_library_get_name(voice, 0), "hello");
    EXPECT_STREQ(KLMR_abuf_library_get_description(voice, 0), "again");

    // Indexes outside 0 to 1 give an empty string instead of NULL, so callers can use the result
    // without a check.
    EXPECT_STREQ(KLMR_abuf_library_get_name(voice, 2), "");
    EXPECT_STREQ(KLMR_abuf_library_get_name(voice, -1), "");
    EXPECT_EQ(KLMR_abuf_library_get_description(voice, 2), KLUX_EMPTY_STRING);
    EXPECT_EQ(KLMR_abuf_library_add(voice, a.get(), "", 0, "x", 1), 0);
    EXPECT_EQ(KLMR_abuf_library_add(voice, NULL, "z", 1, "x", 1), 0);
    EXPECT_EQ(KLMR_abuf_library_add(NULL, a.get(), "z", 1, "x", 1), 0);
    // The three refused adds above, with an empty name, no buffer and no voice, left the count
    // unchanged.
    EXPECT_EQ(KLMR_abuf_library_size(voice), 2);
    EXPECT_EQ(KLMR_abuf_library_size(NULL), 0);

    // An empty clip without a rate is stored and freed like any other.
    AbufPtr empty(KLMR_abuf_new(0));
    EXPECT_EQ(KLMR_abuf_library_add(voice, empty.get(), "quiet", 5, NULL, 0), 1);
    EXPECT_EQ(KLMR_abuf_library_get(voice, "quiet", 5)->wav_sz, 0);
    EXPECT_STREQ(KLMR_abuf_library_get_description(voice, 2), "");

    // Growth past the first 100 slots.
    for (int i = 0; i < 150; i++) {
        std::string nm = "clip" + std::to_string(i);
        ASSERT_EQ(KLMR_abuf_library_add(voice, b.get(), nm.c_str(), (int32_t)nm.size(), nm.c_str(),
                                        (int32_t)nm.size()),
                  1);
    }
    // Three clips were there before the loop, so 150 more make 153, and the last one, "clip149",
    // has index 3 + 149 = 152. One source buffer can serve all of them because each add stores a
    // copy.
    EXPECT_EQ(KLMR_abuf_library_size(voice), 153);
    EXPECT_EQ(voice->audiolib->capacity, 200);
    EXPECT_STREQ(KLMR_abuf_library_get_description(voice, 152), "clip149");
}

TEST(AbufLibrary, ImageRoundTripAndReplaceInLoadedLibrary) {
    VoiceWithLibrary v;
    KLMR_voice *voice = &v.voice;
    AbufPtr a = clip(10, 5, "aa12"), b = clip(-20, 4, "sil"), c = clip(1, 2, NULL);
    KLMR_abuf_library_add(voice, a.get(), "one", 3, "first clip", 10);
    KLMR_abuf_library_add(voice, b.get(), "two", 3, "", 0);
    KLMR_abuf_library_add(voice, c.get(), "three", 5, "3", 1);
    const KLMR_abuf_library *lib = voice->audiolib;

    int32_t nd = KLMR_abuf_library_desc_sz(lib);
    // Each of the three clips contributes the four pairs of an audio buffer, hence 12. The other
    // four are there even when the library is empty.
    EXPECT_EQ(nd, 2 + 2 + 12);
    // nd counts pairs, so the array needs two ints for each.
    std::vector<int32_t> desc(2 * (size_t)nd);
    EXPECT_EQ(KLMR_abuf_library_fill_desc(lib, desc.data()), desc.data() + 2 * nd);
    int32_t n = KLMR_abuf_library_data_sz(lib);
    EXPECT_EQ(desc_bytes(desc.data(), nd), n);
    Image img((size_t)n);
    ASSERT_EQ(KLMR_abuf_library_fill_data(lib, img.data), img.data + n);
    std::vector<unsigned char> snapshot(img.data, img.data + n);

    KLMR_voice loaded;
    memset(&loaded, 0, sizeof loaded);
    // The loaded library borrows from img, so it is deleted by hand below while img is still
    // alive.
    loaded.audiolib = KLMR_abuf_library_new_const_sz(img.data, n);
    ASSERT_NE(loaded.audiolib, nullptr);
    EXPECT_EQ(KLMR_abuf_library_size(&loaded), 3);
    const char *names[3] = {"one", "two", "three"}, *descs[3] = {"first clip", "", "3"};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(KLMR_abuf_library_get_name(&loaded, i), names[i]);
        EXPECT_STREQ(KLMR_abuf_library_get_description(&loaded, i), descs[i]);
        KLMR_abuf *orig = KLMR_abuf_library_get(voice, names[i], (int32_t)strlen(names[i]));
        KLMR_abuf *back = KLMR_abuf_library_get(&loaded, names[i], (int32_t)strlen(names[i]));
        ASSERT_NE(back, nullptr);
        // Zero marks samples that are borrowed from the image, not owned.
        EXPECT_EQ(back->wav_alloc, 0);
        ASSERT_EQ(back->wav_sz, orig->wav_sz);
        EXPECT_EQ(memcmp(back->wav, orig->wav, 2 * (size_t)orig->wav_sz), 0);
        expect_same_transcription(orig, back);
    }
    // The loaded library writes back the same section.
    ASSERT_EQ(KLMR_abuf_library_data_sz(loaded.audiolib), n);
    Image again((size_t)n);
    KLMR_abuf_library_fill_data(loaded.audiolib, again.data);
    EXPECT_EQ(memcmp(again.data, img.data, (size_t)n), 0);

    // A known name is replaced without freeing anything inside the image; a
    // new name is refused by the read-only dictionary.
    AbufPtr d = clip(99, 6, "zz12");
    EXPECT_EQ(KLMR_abuf_library_add(&loaded, d.get(), "two", 3, "replaced", 8), 1);
    EXPECT_EQ(KLMR_abuf_library_get(&loaded, "two", 3)->wav_sz, 6);
    // The replacement keeps index 1, the place "two" had in the image.
    EXPECT_STREQ(KLMR_abuf_library_get_description(&loaded, 1), "replaced");
    EXPECT_EQ(KLMR_abuf_library_add(&loaded, d.get(), "four", 4, "new", 3), 0);
    EXPECT_EQ(KLMR_abuf_library_size(&loaded), 3);
    KLMR_abuf_library_delete(loaded.audiolib);
    // Done after the delete, so it shows that neither the replacement nor the release wrote to the
    // image.
    EXPECT_EQ(memcmp(snapshot.data(), img.data, (size_t)n), 0);

    // Every truncation of the section is refused by the sized reader.
    for (int32_t len = 0; len < n; len++) {
        Image cut((size_t)len);
        memcpy(cut.data, snapshot.data(), (size_t)len);
        EXPECT_EQ(KLMR_abuf_library_new_const_sz(cut.data, len), nullptr) << len;
    }
    // A clip count that disagrees with the dictionary is refused.
    std::vector<unsigned char> wrong = snapshot;
    int32_t two = 2;
    // The first int of the section is the clip count. The dictionary still lists three names, so a
    // count of 2 contradicts it.
    memcpy(wrong.data(), &two, 4);
    EXPECT_EQ(KLMR_abuf_library_new_const_sz(wrong.data(), n), nullptr);
    int32_t neg = -1;
    memcpy(wrong.data(), &neg, 4);
    // The reader without a size cannot check bounds, but it still refuses a negative count.
    EXPECT_EQ(KLMR_abuf_library_new_const(wrong.data()), nullptr);
}

TEST(AbufLibrary, EmptySection) {
    KLMR_abuf_library *lib = KLMR_abuf_library_new();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(KLMR_abuf_library_data_sz(lib), 4 + 4);  // count + empty dictionary image
    EXPECT_EQ(KLMR_abuf_library_desc_sz(lib), 4);
    int32_t desc[8];
    KLMR_abuf_library_fill_desc(lib, desc);
    EXPECT_EQ(desc[2], 0);
    Image img(8);
    EXPECT_EQ(KLMR_abuf_library_fill_data(lib, img.data), img.data + 8);
    KLMR_abuf_library *back = KLMR_abuf_library_new_const_sz(img.data, 8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 0);
    KLMR_voice v;
    memset(&v, 0, sizeof v);
    v.audiolib = back;
    EXPECT_EQ(KLMR_abuf_library_get(&v, "x", 1), nullptr);
    EXPECT_STREQ(KLMR_abuf_library_get_name(&v, 0), "");
    // The voice merely holds the pointer, so both libraries are deleted explicitly; v must not be
    // used for lookups after this.
    KLMR_abuf_library_delete(back);
    KLMR_abuf_library_delete(lib);
    KLMR_abuf_library_delete(NULL);
}

}  // namespace
