// Voice header: building, writing, reading in place, byte order and
// malformed images.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "src/voice/voice.h"
#include "src/voice/voice_header.h"
#include "toolkit/oswrappers.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads a header word in the byte order of the host. memcpy makes it valid at any offset, where a
// cast to int32_t pointer would need an aligned address.
int32_t rd32(const unsigned char *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

void wr32(unsigned char *p, int32_t v) { memcpy(p, &v, 4); }

// Reverses the four bytes: 1088 is 0x00000440 and becomes 0x40040000. The tests use it to build
// images as a machine of the other byte order would store them.
uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// Creating a header prints the two slots it fills, so the output is captured and dropped.
// GoogleTest allows one stdout capture at a time, so this must not be called while a test is
// capturing; the same holds for set_quiet.
KLMR_voice_header *new_header_quiet()
{
    testing::internal::CaptureStdout();
    KLMR_voice_header *h = KLMR_voice_header_new_empty();
    testing::internal::GetCapturedStdout();
    return h;
}

// Both lengths are passed as -1, so key and value are read up to their NUL. A null value is
// allowed and stores an empty string.
int set_quiet(KLMR_voice_header *h, const char *key, const char *value)
{
    testing::internal::CaptureStdout();
    int r = KLMR_voice_header_set_value(h, key, -1, value, -1);
    testing::internal::GetCapturedStdout();
    return r;
}

Bytes write_image(const KLMR_voice_header *h)
{
    // The buffer is zeroed because fill_data leaves the padding untouched. Without this, the
    // byte-for-byte comparison of two written images would depend on leftover memory.
    Bytes out(static_cast<size_t>(KLMR_voice_header_data_sz(h)), 0);
    unsigned char *end = KLMR_voice_header_fill_data(h, out.data());
    // fill_data stops after the reserved block; 4 to 7 padding bytes follow.
    long pad = static_cast<long>(out.size()) - (end - out.data());
    // With T bytes of values, the size reserves round4(T + 1022) after the first 12 bytes while
    // fill_data writes T + 1018. The difference is 4 plus the 0 to 3 bytes added by rounding.
    EXPECT_GE(pad, 4);
    EXPECT_LE(pad, 7);
    return out;
}

// Reads the image from an exactly sized heap block, so any read past the
// given size is caught by the address sanitizer.
KLMR_voice_header *read_exact(const Bytes &img, size_t size, std::vector<unsigned char> **keep)
{
    *keep = new std::vector<unsigned char>(img.begin(), img.begin() + static_cast<long>(size));
    // The header keeps pointing into the vector, so the caller owns both and must delete the
    // header before the vector.
    return KLMR_voice_header_new_const_sz((*keep)->data(), static_cast<int32_t>(size));
}

TEST(VoiceHeader, FreshHeaderLayout)
{
    testing::internal::CaptureStdout();
    KLMR_voice_header *h = KLMR_voice_header_new_empty();
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(printed, "HEADER_ID \nLOAD_VERSION \n");
    EXPECT_TRUE(KLMR_voice_header_isdynam(h));
    EXPECT_EQ(KLMR_voice_header_no_values(h), 32);
    EXPECT_EQ(KLMR_voice_header_header_sz(h), 0);  // set by finalise
    // T = 17 + 4 + 30 = 51; S = 12 + round4(51 + 1022) = 1088.
    EXPECT_EQ(KLMR_voice_header_data_sz(h), 1088);
    EXPECT_STREQ(KLMR_voice_header_index_value(h, 0), "TESSALINE HEADER");
    EXPECT_STREQ(KLMR_voice_header_index_value(h, 1), "2.3");
    // An index outside 0 to 31 gives an empty string, not null, so callers can use the result as
    // text without a check.
    EXPECT_STREQ(KLMR_voice_header_index_value(h, 32), "");
    EXPECT_STREQ(KLMR_voice_header_index_value(h, -1), "");
    EXPECT_EQ(KLMR_voice_check_load_version(h), 1);

    Bytes img(1088, 0xEE);  // padding is left as the buffer holds it
    unsigned char *end = KLMR_voice_header_fill_data(h, img.data());
    // The end is at offset 1081, which leaves 7 bytes of padding up to 1088.
    EXPECT_EQ(end - img.data(), 12 + 51 + 1018);
    EXPECT_EQ(rd32(img.data()), 1088);
    EXPECT_EQ(rd32(img.data() + 4), 32);
    // The literal is split after the first NUL because "\02" would be read as one octal escape.
    // The 21 bytes are 16 + 1 for the id and 3 + 1 for the version.
    EXPECT_EQ(memcmp(img.data() + 12, "TESSALINE HEADER\0" "2.3\0", 21), 0);
    for (int i = 12 + 21; i < 12 + 51; i++)
        EXPECT_EQ(img[i], 0) << i;  // 30 empty values
    for (int i = 12 + 51; i < 12 + 51 + 1018; i++)
        ASSERT_EQ(img[i], 0) << i;  // reserved block
    for (int i = 12 + 51 + 1018; i < 1088; i++)
        EXPECT_EQ(img[i], 0xEE) << i;

    // fill_desc writes four ints although desc_sz returns 2, so the array is sized by the former.
    // The third int is the image size without its first 12 bytes, here 1076.
    int32_t desc[4];
    EXPECT_EQ(KLMR_voice_header_desc_sz(), 2);
    EXPECT_EQ(KLMR_voice_header_fill_desc(h, desc), desc + 4);
    EXPECT_EQ(desc[0], 3);
    EXPECT_EQ(desc[1], 1);
    EXPECT_EQ(desc[2], 1088 - 12);
    EXPECT_EQ(desc[3], 0);
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, WrittenHeaderReadsBackInPlace)
{
    KLMR_voice_header *h = new_header_quiet();
    std::vector<std::string> want(32);
    for (int i = 0; i < 32; i++) {
        // Slots 0 and 1 keep the id and version that creation stored; the loop fills the other 30.
        if (i < 2) {
            want[i] = KLMR_voice_header_index_value(h, i);
            continue;
        }
        // The value carries its own key and a length that varies with the slot, so an offset that
        // is off by one value or one byte shows up as a mismatch. The runs of v add up to 7 * 495
        // = 3465 bytes, which leaves room below the 12000 limit.
        want[i] = std::string(KLMR_voice_header_index_key(i)) + "=" + std::string(i * 7, 'v');
        ASSERT_EQ(set_quiet(h, KLMR_voice_header_index_key(i), want[i].c_str()), 1) << i;
    }
    Bytes img = write_image(h);
    // The size written is the size the values have, not a stale one.
    EXPECT_EQ(rd32(img.data()), KLMR_voice_header_data_sz(h));
    EXPECT_EQ(static_cast<int>(img.size()), KLMR_voice_header_data_sz(h));
    EXPECT_EQ(img.size() % 4, 0u);

    std::vector<unsigned char> *keep;
    KLMR_voice_header *c = read_exact(img, img.size(), &keep);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(KLMR_voice_header_isdynam(c));
    // A header read from an image reports the stored size at once, unlike a dynamic one, which
    // reports 0 until it is finalised.
    EXPECT_EQ(KLMR_voice_header_header_sz(c), static_cast<int>(img.size()));
    EXPECT_EQ(KLMR_voice_header_data(c), keep->data());
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(KLMR_voice_header_index_value(c, i), want[i]) << i;
        // Values are read in place.
        const char *p = KLMR_voice_header_index_value(c, i);
        EXPECT_TRUE(p >= reinterpret_cast<const char *>(keep->data()) &&
                    p < reinterpret_cast<const char *>(keep->data() + keep->size()));
    }
    // Written again from the const header, the image is the same byte for byte.
    Bytes again(img.size(), 0);
    KLMR_voice_header_fill_data(c, again.data());
    EXPECT_EQ(again, img);
    // Setting a value on a const header is refused and prints nothing.
    testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_voice_header_set_value(c, "SEX", 3, "f", 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    KLMR_voice_header_delete(c);
    delete keep;
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, OtherByteOrderSwapsOnlySizeAndCount)
{
    KLMR_voice_header *h = new_header_quiet();
    set_quiet(h, "VOICE_NAME", "kate");
    Bytes img = write_image(h);
    ASSERT_EQ(rd32(img.data()), 1088 + 4);  // "kate\0" less the old NUL: T = 55
    Bytes sw = img;
    // The size 1092 is 0x444 and swaps to 0x44040000, far above the 12000 limit, which is how a
    // reader can tell that the words need swapping. The values are single bytes and stay as they
    // are.
    wr32(sw.data(), static_cast<int32_t>(swap32(static_cast<uint32_t>(rd32(img.data())))));
    wr32(sw.data() + 4, static_cast<int32_t>(swap32(32)));
    KLMR_voice_header *c = KLMR_voice_header_new_const(sw.data());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(KLMR_voice_header_header_sz(c), 1092);
    EXPECT_EQ(KLMR_voice_header_no_values(c), 32);
    EXPECT_STREQ(KLMR_voice_header_keyval(c, "VOICE_NAME", 10), "kate");
    KLMR_voice_header_delete(c);

    // The worked example: first four bytes 00 00 04 40 mean S = 1088.
    Bytes ex(1088, 0);
    const unsigned char be[8] = {0x00, 0x00, 0x04, 0x40, 0x00, 0x00, 0x00, 0x20};
    memcpy(ex.data(), be, 8);
    c = KLMR_voice_header_new_const_sz(ex.data(), 1088);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(KLMR_voice_header_header_sz(c), 1088);
    EXPECT_EQ(KLMR_voice_header_no_values(c), 32);
    // The zero bytes after the first 12 serve as 32 empty values of one NUL each, so slot 31 is
    // the NUL at offset 43.
    EXPECT_STREQ(KLMR_voice_header_index_value(c, 31), "");
    KLMR_voice_header_delete(c);
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, EveryTruncationIsRefusedWithoutReadingPastIt)
{
    KLMR_voice_header *h = new_header_quiet();
    set_quiet(h, "SYSTEM_NAME", "tessaline");
    set_quiet(h, "UNITTYPE", "0");
    Bytes img = write_image(h);
    // The values take 61 bytes, so the image is 12 + round4(1083) = 1096 bytes and the loop tries
    // each size from 0 to 1096. Even a cut within the padding is refused, because the stored size
    // must fit in the given one.
    for (size_t n = 0; n <= img.size(); n++) {
        std::vector<unsigned char> *keep;
        KLMR_voice_header *c = read_exact(img, n, &keep);
        EXPECT_EQ(KLMR_voice_header_check(keep->data(), static_cast<int32_t>(n)),
                  n == img.size() ? 1 : 0)
            << n;
        if (n == img.size()) {
            ASSERT_NE(c, nullptr);
            // UNITTYPE is the last slot, so finding it means the reader stepped over all 31 values
            // before it.
            EXPECT_STREQ(KLMR_voice_header_keyval(c, "UNITTYPE", 8), "0");
        } else {
            EXPECT_EQ(c, nullptr) << n;
        }
        KLMR_voice_header_delete(c);
        delete keep;
    }
    // A larger image holding the header is fine.
    Bytes big = img;
    big.resize(img.size() + 100, 7);
    EXPECT_EQ(KLMR_voice_header_check(big.data(), static_cast<int32_t>(big.size())), 1);
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, MalformedHeadersAreRefused)
{
    KLMR_voice_header *h = new_header_quiet();
    const Bytes img = write_image(h);
    const int32_t S = rd32(img.data());
    // The order of this table matters: the loop for the unbounded reader below picks cases by
    // index. S is passed as a parameter because a lambda that captured it would not convert to a
    // plain function pointer.
    struct Case {
        const char *name;
        void (*spoil)(Bytes &b, int32_t S);
    } cases[] = {
        {"33 values", [](Bytes &b, int32_t) { wr32(b.data() + 4, 33); }},
        {"negative count", [](Bytes &b, int32_t) { wr32(b.data() + 4, -1); }},
        {"size below 12", [](Bytes &b, int32_t) { wr32(b.data(), 11); }},
        {"size above 12000 both ways", [](Bytes &b, int32_t) { wr32(b.data(), 0x7fffffff); }},
        {"size 12001", [](Bytes &b, int32_t) { wr32(b.data(), static_cast<int32_t>(swap32(12001))); }},
        {"size beyond image", [](Bytes &b, int32_t S) { wr32(b.data(), S + 4); }},
        {"value without NUL", [](Bytes &b, int32_t S) {
             // This overwrites everything from offset 12 to the end, reserved block and padding
             // included, so no NUL is left to stop a scan.
             memset(b.data() + 12, 'x', static_cast<size_t>(S - 12));
         }},
        {"32 values in a 40-byte header", [](Bytes &b, int32_t) {
             // The buffer still holds zeros after offset 40. A reader that looked for NULs up to
             // the end of the buffer would find the other 31 values there and accept the header,
             // so the scan has to stop at the stored size.
             wr32(b.data(), 40);
             memset(b.data() + 12, 'y', 28);
             b[39] = 0;  // only one value ends inside
         }},
    };
    for (const Case &c : cases) {
        Bytes b = img;
        // A bad size must be out of range in both byte orders, or the reader would take the other
        // reading. 0x7fffffff swaps to a negative number, and 11 swaps to 0x0B000000. The swapped
        // 12001 is negative as stored and one above the limit when swapped back.
        c.spoil(b, S);
        auto *exact = new std::vector<unsigned char>(b);
        EXPECT_EQ(KLMR_voice_header_check(exact->data(), static_cast<int32_t>(exact->size())), 0)
            << c.name;
        EXPECT_EQ(KLMR_voice_header_new_const_sz(exact->data(), static_cast<int32_t>(exact->size())),
                  nullptr)
            << c.name;
        delete exact;
    }
    // The unbounded reader trusts the stored size but still refuses what
    // cannot be a header.
    for (int i : {0, 1, 2, 3, 4, 6, 7}) {
        // Case 5 is left out: its stored size of 1092 is plausible in itself, and it takes the
        // real buffer size of 1088 to see that it is wrong. new_const is not given that size.
        Bytes b = img;
        cases[i].spoil(b, S);
        EXPECT_EQ(KLMR_voice_header_new_const(b.data()), nullptr) << cases[i].name;
    }
    EXPECT_EQ(KLMR_voice_header_new_const(nullptr), nullptr);
    EXPECT_EQ(KLMR_voice_header_check(nullptr, 100), 0);
    // Fewer values than slots: the missing ones read as empty.
    Bytes few(1036, 0);
    // The reader does not require the size the writer would choose. Seven bytes of values would be
    // written as 12 + round4(1029) = 1044, yet 1036 is accepted. The id "ID" passes as well, so
    // its text is not checked on reading.
    wr32(few.data(), 1036);
    wr32(few.data() + 4, 2);
    memcpy(few.data() + 12, "ID\0" "2.2\0", 7);
    KLMR_voice_header *c = KLMR_voice_header_new_const_sz(few.data(), 1036);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(KLMR_voice_check_load_version(c), 1);
    EXPECT_STREQ(KLMR_voice_header_keyval(c, "UNITTYPE", 8), "");
    KLMR_voice_header_delete(c);
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, KeysMatchByPrefixInSlotOrder)
{
    KLMR_voice_header *h = new_header_quiet();
    // Each slot holds its own number, so a lookup result names the slot that matched. The
    // temporary string is gone after the call, so this also relies on set_value copying the text.
    for (int i = 2; i < 32; i++)
        set_quiet(h, KLMR_voice_header_index_key(i), std::to_string(i).c_str());
    // A key matches the first slot whose name begins with it. "ACCENT" fits slots 14 and 15 and
    // gives 14, while "LANGUAGE_CODE_M" passes over LANGUAGE_CODE_ISO in slot 27 and gives 28.
    // Moving a slot can therefore change what a short key finds.
    struct {
        const char *key;
        int len;
        const char *want;
    } cases[] = {
        {"ACCENT", 6, "14"},
        {"ACCENT_ID", 9, "15"},
        {"LANGUAGE_CODE", 13, "9"},
        {"LANGUAGE_CODE_M", 15, "28"},
        {"COUNTRY_CODE_ISOX", 16, "29"},  // the length bounds the key
        {"SAMPLE_BITS", -1, "19"},       // negative: up to the NUL
        {"ACCENT_IDX", 10, ""},           // longer than every key
        {"XYZ", 3, ""},
        {"VOICE\0NAME", 10, "3"},         // a NUL ends the key: "VOICE"
        {"UNITTYPE", 8, "31"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(KLMR_voice_header_keyval(h, c.key, c.len), c.want) << c.key;
    EXPECT_STREQ(KLMR_voice_header_keyval(h, nullptr, 3), "");
    EXPECT_STREQ(KLMR_voice_header_keyval(nullptr, "SEX", 3), "");
    EXPECT_STREQ(KLMR_voice_header_index_key(31), "UNITTYPE");
    EXPECT_STREQ(KLMR_voice_header_index_key(32), "");
    EXPECT_STREQ(KLMR_voice_header_index_key(-1), "");
    EXPECT_STREQ(KLMR_VOICE_HEADER_SLOT_LBL[27], "LANGUAGE_CODE_ISO");
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, SetValuePrintsTheKeyByItsLengthAndCopiesBoundedValues)
{
    KLMR_voice_header *h = new_header_quiet();
    // The key is not NUL-terminated: exactly 6 heap bytes.
    char *key = new char[6];
    memcpy(key, "ACCENT", 6);
    char *val = new char[4];
    // The fourth byte lies beyond the length of 3 passed below, so a "b" in the output would mean
    // the length was ignored.
    memcpy(val, "rpgb", 4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(KLMR_voice_header_set_value(h, key, 6, val, 3), 1);
    EXPECT_EQ(KLMR_voice_header_set_value(h, key, 6, "RP", -1), 1);
    EXPECT_EQ(KLMR_voice_header_set_value(h, "NOPE", 4, "x", 1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // set_value prints the key with the value being replaced, not the new one: first the empty
    // string, then "rpg". The unknown key is refused and prints nothing.
    EXPECT_EQ(out, "ACCENT \nACCENT rpg\n");
    EXPECT_STREQ(KLMR_voice_header_index_value(h, 14), "RP");
    delete[] key;
    delete[] val;
    EXPECT_EQ(set_quiet(h, "VOICE_NAME", nullptr), 1);
    EXPECT_STREQ(KLMR_voice_header_index_value(h, 3), "");
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, LoadVersionCheck)
{
    // Versions are compared as exact text, not as numbers: "2.30" is refused although it equals
    // 2.3 in value, and a space before or after also fails.
    struct {
        const char *v;
        int ok;
    } cases[] = {{"2.1", 1}, {"2.2", 1}, {"2.3", 1}, {"2.30", 0}, {"2.4", 0},
                 {"2.0", 0}, {"", 0},    {"2.3 ", 0}, {" 2.3", 0}};
    KLMR_voice_header *h = new_header_quiet();
    for (const auto &c : cases) {
        set_quiet(h, "LOAD_VERSION", c.v);
        EXPECT_EQ(KLMR_voice_check_load_version(h), c.ok) << "'" << c.v << "'";
    }
    EXPECT_EQ(KLMR_voice_check_load_version(nullptr), 0);
    KLMR_voice_header_delete(h);
}

TEST(VoiceHeader, ConstantsOwnedImageAndNulls)
{
    EXPECT_STREQ(KLMR_voice_header_id(), "TESSALINE HEADER");
    EXPECT_STREQ(KLMR_voice_load_version(), "2.3");
    EXPECT_EQ(KLMR_voice_header_max_sz(), 12000);
    EXPECT_EQ(KLMR_voice_header_system_no_values(), 32);
    // A null header counts as having no value bytes at all: 12 + round4(1022) = 1036.
    EXPECT_EQ(KLMR_voice_header_data_sz(nullptr), 1036);
    EXPECT_EQ(KLMR_voice_header_fill_data(nullptr, nullptr), nullptr);
    EXPECT_EQ(KLMR_voice_header_header_sz(nullptr), 0);
    EXPECT_EQ(KLMR_voice_header_isdynam(nullptr), 0);
    KLMR_voice_header_delete(nullptr);
    KLMR_voice_header_delete_vdata(nullptr);

    // A header that owns its image frees it (LeakSanitizer checks).
    KLMR_voice_header *h = new_header_quiet();
    int sz = KLMR_voice_header_data_sz(h);
    // The image comes from the library's own allocator because delete_vdata below hands it back to
    // the library to free. A vector's buffer could not be used here.
    unsigned char *img = static_cast<unsigned char *>(KLUX_malloc(static_cast<size_t>(sz)));
    KLMR_voice_header_fill_data(h, img);
    KLMR_voice_header *c = KLMR_voice_header_new_const_sz(img, sz);
    ASSERT_NE(c, nullptr);
    // The image goes first, since this call needs the header to find it. The header itself is then
    // freed by the plain delete.
    KLMR_voice_header_delete_vdata(c);
    KLMR_voice_header_delete(c);
    KLMR_voice_header_delete(h);

    // finalise needs a voice with a dynamic header.
    EXPECT_EQ(KLMR_voice_header_finalise(nullptr), 0);
}

}  // namespace
