// Voice image: writer invariants, whole and split round trips, refusals of
// damaged and truncated images, version handling.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src/audio/abuf_library.h"
#include "src/cost/cf.h"
#include "src/features/features.h"
#include "src/front/aphone.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/utt/error.h"
#include "src/voice/voice_header.h"
#include "src/voice/voice_image.h"
#include "support/image_fixture.h"
#include "toolkit/dict.h"

namespace {

// The deleter frees the voice even when a failed ASSERT returns from the test early.
struct VoiceDel {
    void operator()(KLMR_voice *v) const { KLMR_voice_delete(v); }
};
using VoicePtr = std::unique_ptr<KLMR_voice, VoiceDel>;

// Gives the whole log as one string, each message ending in a newline, so a test can compare the
// exact messages and their order.
std::string errors(const KLMR_voice *v) { return KLMR_error_get(KLMR_voice_error(v)); }

// Loads bytes from an exactly sized heap block (AddressSanitizer sees any
// read beyond it); the voice owns the block.
KLMR_voice *load(const std::vector<uint8_t> &img, size_t n)
{
    // n may be below the image size, to truncate it, or above it, to add trailing bytes. The copy
    // takes the shorter length, so with n = size + 1 the last byte is not set from the image.
    uint8_t *b = KLMR_voice_data_new(static_cast<int32_t>(n));
    memcpy(b, img.data(), n < img.size() ? n : img.size());
    return KLMR_voice_new_const(b, static_cast<int32_t>(n));
}

// Copies the four bytes out because an offset into the image need not be aligned for an int32_t.
// There is no bounds check: at + 4 must not pass the end of the image.
int32_t rd32(const std::vector<uint8_t> &img, int64_t at)
{
    int32_t x;
    memcpy(&x, img.data() + at, 4);
    return x;
}

void wr32(std::vector<uint8_t> &img, int64_t at, int32_t x) { memcpy(img.data() + at, &x, 4); }

std::string temp_path(const char *tag)
{
    // The process id keeps test processes running at the same time off each other's files; cases
    // within one process share the path and rewrite it in turn.
    return "/tmp/tess_voice_image_" + std::to_string(getpid()) + "_" + tag + ".voice";
}

// Offset (from the image start) of the raw prosody part of v's image.
int64_t raw_pros_at(KLMR_voice *v)
{
    // Adds up the sizes of the parts written ahead of the raw prosody. The voice must still be in
    // the state its image was written from, or the sum points elsewhere.
    int64_t at = KLMR_voice_header_data_sz(v->header) + KLMR_lexmgr_data_sz(v->lexmgr) +
                 KLMR_ltsmgr_data_sz(v->ltsmgr);
    const KLUX_dict *d[7] = {v->wdict, v->sdict, v->pdict, v->xdict, v->adict, v->mdict, v->odict};
    for (const KLUX_dict *x : d)
        at += KLUX_dict_data_sz(x);
    return at + 12 + 72 * v->no_phones + KLMR_voice_aphone_data_sz(v);
}

// Does not derive from testing::Test itself, so that plain and parameterised fixtures can both add
// it without inheriting Test twice.
class VoiceImageBase {
protected:
    // Each step needs the one before: the image is written from the voice and the layout is read
    // from the image. A failed ASSERT here leaves only Build, but GoogleTest skips the test body
    // after a fatal failure in SetUp.
    void Build(int codec)
    {
        voice.reset(tess_complete_voice(3, codec));
        ASSERT_NE(voice, nullptr);
        image = tess_voice_image_bytes(voice.get());
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(tess_image_layout(image, &layout));
    }
    VoicePtr voice;
    std::vector<uint8_t> image;
    TessImageLayout layout{};
};

class VoiceImage : public VoiceImageBase, public ::testing::Test {
protected:
    void SetUp() override { Build(0); }
};

TEST_F(VoiceImage, WriterFillsExactlyItsSizeAndDescriptors)
{
    KLMR_voice *v = voice.get();
    int32_t sz = KLMR_voice_data_sz(v);
    ASSERT_GT(sz, 0);
    // Sixteen guard bytes follow the data, so a writer that runs past its own stated size changes
    // an 0xEE.
    std::vector<uint8_t> buf(static_cast<size_t>(sz) + 16, 0xEE);
    EXPECT_EQ(KLMR_voice_fill_data(v, buf.data()), buf.data() + sz);
    for (size_t i = static_cast<size_t>(sz); i < buf.size(); i++)
        ASSERT_EQ(buf[i], 0xEE) << "written past the data at " << i;
    int n = KLMR_voice_desc_sz(v);
    ASSERT_GT(n, 4);
    // Descriptors are pairs of ints, an element count and then a type code. One extra pair is
    // allocated as a guard behind the n real ones.
    int32_t *d = KLMR_voice_desc_new(n + 1);
    d[2 * n] = d[2 * n + 1] = 0x7777;
    EXPECT_EQ(KLMR_voice_fill_desc(v, d), d + 2 * n);
    EXPECT_EQ(d[2 * n], 0x7777);
    // Bytes per element for type codes 0 to 3. A pair of count 10 and code 3 stands for 20 bytes,
    // and the sum over the pairs must equal the data size.
    const int elem[4] = {1, 4, 4, 2};
    int64_t bytes = 0;
    for (int i = 0; i < n; i++) {
        ASSERT_GE(d[2 * i + 1], 0);
        ASSERT_LE(d[2 * i + 1], 3);
        bytes += static_cast<int64_t>(d[2 * i]) * elem[d[2 * i + 1]];
    }
    KLMR_voice_desc_delete(d);
    EXPECT_EQ(bytes, sz);
}

TEST_F(VoiceImage, HeaderFinaliseWritesTheLayout)
{
    KLMR_voice *v = voice.get();
    int32_t ts, te, as, ae;
    int32_t ds = KLMR_voice_data_sz_offsets(v, &ts, &te, &as, &ae);
    EXPECT_EQ(layout.data_sz, ds);
    EXPECT_EQ(layout.tdat_start, ts);
    EXPECT_EQ(layout.tdat_end, te);
    EXPECT_EQ(layout.audio_start, as);
    EXPECT_EQ(layout.audio_end, ae);
    EXPECT_EQ(atoi(KLMR_voice_header_keyval(v->header, "VOICE_DESC_SZ", -1)), KLMR_voice_desc_sz(v));
    // The layout offsets count from the end of the header, so header_sz is added wherever the
    // image itself is indexed.
    EXPECT_EQ(static_cast<int64_t>(image.size()), layout.header_sz + ds);
    // The rows sit where the header says, in the writer's order.
    int64_t w = KLMR_featmgr_width(v);
    // Asserted rather than expected, because the next comparison reads this many bytes from
    // tk_rows.
    ASSERT_EQ(te - ts, 4 * static_cast<int64_t>(v->tk_total) * w);
    EXPECT_EQ(memcmp(image.data() + layout.header_sz + ts, v->tk_rows, static_cast<size_t>(te - ts)), 0);
    // T and N precede the first-token and count tables.
    int64_t T = v->no_types;
    // Three ints and two tables of T ints lie between here and the rows. With T = 10 the type
    // count is at ts - 92, the token total at ts - 88 and the tables at ts - 80 and ts - 40.
    EXPECT_EQ(rd32(image, layout.header_sz + ts - 12 - 8 * T), T);
    EXPECT_EQ(rd32(image, layout.header_sz + ts - 8 - 8 * T), v->tk_total);
}

TEST_F(VoiceImage, WholeRoundTripIsExactAndSilent)
{
    VoicePtr l(load(image, image.size()));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, KLMR_VOICE_LOADED);
    EXPECT_EQ(l->error_flag, 0);
    ASSERT_NE(KLMR_voice_error(l.get()), nullptr);  // a loaded voice has an error log
    EXPECT_EQ(errors(l.get()), "");
    EXPECT_EQ(tess_voice_diff(voice.get(), l.get()), "");
    EXPECT_TRUE(l->cfs_finalised && l->tdat_finalised && l->features_finalised);
    // Candidates through the hard next-best link read back too.
    int a = KLMR_voice_phone2pidx(l.get(), "a", -1), b = KLMR_voice_phone2pidx(l.get(), "b", -1);
    EXPECT_GT(KLMR_voice_no_tkns_nb(l.get(), b, b), 0);
    // Asking the loaded voice for the pair b, b must lead to the candidates that the source voice
    // holds directly under a, b.
    EXPECT_EQ(KLMR_voice_tk_nb(l.get(), b, b, 0)[0], KLMR_voice_tk(voice.get(), a, b, 0)[0]);
    // A loaded voice whose parts are all in memory writes the same data.
    int32_t sz = KLMR_voice_data_sz(l.get());
    ASSERT_EQ(sz, layout.data_sz);
    std::vector<uint8_t> again(static_cast<size_t>(sz));
    ASSERT_EQ(KLMR_voice_fill_data(l.get(), again.data()), again.data() + sz);
    EXPECT_EQ(memcmp(again.data(), image.data() + layout.header_sz, static_cast<size_t>(sz)), 0);
}

// The two flags say which parts stay in the file instead of memory, file_offset is where the image
// starts in that file, and codec goes to the voice builder.
struct SplitCase {
    bool tdat, audio;
    int64_t file_offset;
    int codec;
};

class VoiceSplit : public VoiceImageBase, public ::testing::TestWithParam<SplitCase> {
protected:
    void SetUp() override { Build(GetParam().codec); }
};

TEST_P(VoiceSplit, GivesTheSameVoice)
{
    const SplitCase c = GetParam();
    std::string path = temp_path("split");
    VoicePtr l(tess_split_load(image, path, c.tdat, c.audio, c.file_offset));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(errors(l.get()), "");
    EXPECT_EQ(l->error_flag, 0);
    EXPECT_EQ(l->tdat_on_disk, c.tdat ? 1 : 0);
    EXPECT_EQ(l->audio_on_disk, c.audio ? 1 : 0);
    if (c.tdat) {
        EXPECT_EQ(l->tk_rows, nullptr);
        // Offsets kept in the voice are absolute file positions, so the image's own start in the
        // file is part of them.
        EXPECT_EQ(l->tdat_offset, c.file_offset + layout.header_sz + layout.tdat_start);
    }
    if (c.audio)
        EXPECT_EQ(l->audio_offset, c.file_offset + layout.header_sz + layout.audio_start);
    EXPECT_EQ(tess_voice_diff(voice.get(), l.get()), "");
    // With both parts in memory the writer would succeed, so the refusals below apply only to
    // split cases.
    if (!c.tdat && !c.audio)
        return;
    // The writer refuses a voice whose parts are in the file.
    EXPECT_EQ(KLMR_voice_data_sz(l.get()), 0);
    std::vector<uint8_t> buf(image.size());
    EXPECT_EQ(KLMR_voice_fill_data(l.get(), buf.data()), nullptr);
    // The voice goes before its file does, since its rows or audio are still read from there.
    l.reset();
    unlink(path.c_str());
}

// The offset 13 is not a multiple of four, so nothing may assume aligned parts. Cut to 32 bits,
// 5000000000 would become 705032704 and the reads would land in the wrong place.
INSTANTIATE_TEST_SUITE_P(Pieces, VoiceSplit,
                         ::testing::Values(SplitCase{false, false, 0, 0}, SplitCase{true, false, 0, 0},
                                           SplitCase{false, true, 0, 0}, SplitCase{true, true, 0, 0},
                                           SplitCase{true, true, 13, 0},
                                           // beyond 4 GiB: offsets are 64-bit
                                           SplitCase{true, true, 5000000000LL, 0},
                                           SplitCase{false, true, 8, 1}, SplitCase{true, true, 4, 8}));

TEST_F(VoiceImage, SplitPiecesMustMatchTheHeader)
{
    // Head one int too long: the rows would not start where the header says.
    size_t head = static_cast<size_t>(layout.header_sz + layout.tdat_start + 4);
    uint8_t *h = KLMR_voice_data_new(static_cast<int32_t>(head));
    memcpy(h, image.data(), head);
    size_t rest = image.size() - static_cast<size_t>(layout.header_sz + layout.tdat_end);
    uint8_t *t = KLMR_voice_data_new(static_cast<int32_t>(rest));
    memcpy(t, image.data() + layout.header_sz + layout.tdat_end, rest);
    // The path does not exist, yet the logged error concerns the block sizes: the mismatch is
    // found without needing the file, and before any lexicon is set up.
    VoicePtr l(KLMR_voice_new_const_emb_offset(
        static_cast<int32_t>(image.size()), h, static_cast<int32_t>(head), t,
        static_cast<int32_t>(layout.tdat_end - layout.tdat_start), nullptr, "/nonexistent", 1, 0, 0, 0));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->error_flag, 1);
    EXPECT_EQ(errors(l.get()), "IO: Voice blocks do not match the header\n");
    EXPECT_EQ(l->wdict, nullptr);
}

// Cuts the image at each length from 0 to one byte short. Each cut must both set the error flag
// and log something, wherever in the parts it falls.
TEST_F(VoiceImage, EveryTruncationIsRefused)
{
    for (size_t n = 0; n < image.size(); n++) {
        VoicePtr l(load(image, n));
        ASSERT_NE(l, nullptr) << n;
        ASSERT_EQ(l->error_flag, 1) << "truncated to " << n;
        ASSERT_NE(errors(l.get()), "") << n;
    }
}

// The two directions differ: a missing byte hits the audio library, the last part of the image,
// and sets the error flag, while a spare byte is logged but leaves the voice usable with the flag
// at 0.
TEST_F(VoiceImage, OneByteShortAndOneByteLong)
{
    VoicePtr shorter(load(image, image.size() - 1));
    EXPECT_EQ(errors(shorter.get()), "AudioLib: Voice data overrun\nIO: Not all bytes read\n");
    EXPECT_EQ(shorter->error_flag, 1);
    VoicePtr longer(load(image, image.size() + 1));
    EXPECT_EQ(errors(longer.get()), "IO: Not all bytes read\n");
    EXPECT_EQ(longer->error_flag, 0);
}

TEST_F(VoiceImage, DamagedLexiconsStopTheLoad)
{
    int64_t S = layout.header_sz;
    // The lexicon count is the first int after the header. Since the load stops there, the rest of
    // the image stays unread, which accounts for the second message.
    wr32(image, S, 1 << 20);  // lexicon count far beyond the image
    VoicePtr l(load(image, image.size()));
    EXPECT_EQ(l->error_flag, 1);
    EXPECT_EQ(errors(l.get()), "Lexicons: Voice data overrun\nIO: Not all bytes read\n");
    EXPECT_EQ(l->wdict, nullptr);
}

TEST_F(VoiceImage, TokenDataIsCheckedAgainstTheGrid)
{
    int64_t T = voice->no_types;
    // Start of the token data: type count, token total and statistics flag, then the first-token
    // table at +12 and the count table at +12 + 4 * T.
    int64_t tdat = layout.header_sz + layout.tdat_start - 12 - 8 * T;
    struct Damage {
        const char *what;
        int64_t at;
        int32_t value;
    } table[] = {
        {"type count", tdat, static_cast<int32_t>(T + 1)},
        {"token total", tdat + 4, voice->tk_total + 1},
        {"statistics flag", tdat + 8, 7},
        {"first beyond rows", tdat + 12, voice->tk_total},
        {"next-best beyond grid", tdat + 12 + 4 * (T - 1), static_cast<int32_t>(-T)},
        {"negative count", tdat + 12 + 4 * T, -1},
    };
    for (const Damage &d : table) {
        // Each case damages a fresh copy, so one fault cannot hide another.
        std::vector<uint8_t> img = image;
        // Make sure the damaged slot is a type of the kind the case needs.
        if (strcmp(d.what, "first beyond rows") == 0) {
            int t = 0;
            // A type's first slot is a row index only when the type has tokens, so the search
            // skips empty types. Rows run from 0 to tk_total - 1, which makes tk_total the
            // smallest index out of range.
            while (voice->tk_counts[t] == 0)
                t++;
            wr32(img, tdat + 12 + 4 * t, d.value);
        } else if (strcmp(d.what, "next-best beyond grid") == 0) {
            // The slot of a type without tokens holds a next-best link instead, so the last type
            // has to be empty for this case to mean anything.
            ASSERT_EQ(voice->tk_counts[T - 1], 0);
            wr32(img, d.at, d.value);
        } else {
            wr32(img, d.at, d.value);
        }
        VoicePtr l(load(img, img.size()));
        EXPECT_EQ(l->error_flag, 1) << d.what;
        EXPECT_NE(errors(l.get()).find("Tdat: Token data does not match the unit-type grid\n"),
                  std::string::npos)
            << d.what << ": " << errors(l.get());
        EXPECT_EQ(l->audiolib, nullptr) << d.what;  // stopped there
    }
}

TEST(VoiceImageCost, AbsentCostModelIsLoggedAndSkipped)
{
    VoicePtr v(tess_complete_voice(5));
    KLMR_cfmgr_delete(v->cfmgr);
    // Cleared after the delete so that the voice's own deleter does not free the cost model again.
    v->cfmgr = nullptr;
    std::vector<uint8_t> img = tess_voice_image_bytes(v.get());
    ASSERT_FALSE(img.empty());
    VoicePtr l(load(img, img.size()));
    EXPECT_EQ(errors(l.get()), "Cfmgr: Broken cost architecture\n");
    EXPECT_EQ(l->error_flag, 1);
    EXPECT_EQ(tess_voice_diff(v.get(), l.get()), "");
    EXPECT_NE(l->audiolib, nullptr);
}

// Unlike an absent cost model, which is logged and passed over, a damaged one ends the load, so
// the token tables that follow it are never set.
TEST_F(VoiceImage, DamagedCostModelStopsTheLoad)
{
    int64_t T = voice->no_types;
    int64_t cf = layout.header_sz + layout.tdat_start - 12 - 8 * T - KLMR_cfmgr_data_sz(voice->cfmgr);
    wr32(image, cf, -3);  // negative cost-function count
    VoicePtr l(load(image, image.size()));
    EXPECT_EQ(l->error_flag, 1);
    EXPECT_EQ(errors(l.get()), "Cfmgr: Broken cost architecture\nIO: Not all bytes read\n");
    EXPECT_EQ(l->tk_first, nullptr);
}

TEST(VoiceImageVersion, VersionsCompareInHundredths)
{
    // Decimals are compared as hundredths: 2.3 counts as 230 and is newer than 2.25 at 225, though
    // 3 is less than 25. In this table 2.2 lacks the full model, and 2.1 lacks the audio library
    // as well.
    struct Case {
        const char *version;
        bool full_model, library;
    } table[] = {{"2.3", true, true}, {"2.25", true, true}, {"2.30", true, true},
                 {"2.2", false, true}, {"2.1", false, false}};
    for (const Case &c : table) {
        VoicePtr v(tess_complete_voice(9));
        KLMR_voice_header_set_value(v->header, "LOAD_VERSION", -1, c.version, -1);
        std::vector<uint8_t> img = tess_voice_image_bytes(v.get());
        ASSERT_FALSE(img.empty());
        if (!c.full_model) {
            // Shapes the image like an older one: the first 180 bytes, 45 floats, stay and the 364
            // bytes up to 544 go.
            int64_t at = raw_pros_at(v.get()) + 180;
            img.erase(img.begin() + at, img.begin() + at + 544 - 180);
        }
        // The audio library ends the image, so cutting its size off the tail removes it whether or
        // not bytes were erased earlier.
        if (!c.library)
            img.resize(img.size() - KLMR_abuf_library_data_sz(v->audiolib));
        VoicePtr l(load(img, img.size()));
        EXPECT_EQ(errors(l.get()), "") << c.version;
        EXPECT_EQ(l->error_flag, 0) << c.version;
        int kept = c.full_model ? KLMR_VOICE_RAW_PROS_SZ : 45;
        EXPECT_EQ(memcmp(l->raw_pros, v->raw_pros, 4 * static_cast<size_t>(kept)), 0) << c.version;
        for (int i = kept; i < KLMR_VOICE_RAW_PROS_SZ; i++)
            ASSERT_EQ(l->raw_pros[i], 0.0f) << c.version;
        EXPECT_EQ(KLMR_abuf_library_size(l.get()), c.library ? 1 : 0) << c.version;
    }
}

TEST(VoiceImageWriter, RefusesImagesBeyondAnInt32InSixtyFourBitSums)
{
    VoicePtr v(tess_complete_voice(1));
    int32_t total = v->tk_total;
    // Only sizes are computed: no row is read.
    v->tk_total = INT32_MAX / 8;
    // Starting at -1 shows that the refusal really writes zeros; the OR below is 0 only if all
    // four are.
    int32_t ts = -1, te = -1, as = -1, ae = -1;
    EXPECT_EQ(KLMR_voice_data_sz_offsets(v.get(), &ts, &te, &as, &ae), 0);
    EXPECT_EQ(ts | te | as | ae, 0);
    EXPECT_EQ(KLMR_voice_desc_sz(v.get()), 0);
    EXPECT_EQ(KLMR_voice_header_finalise(v.get()), 0);
    // Restored before the voice is used or freed, as the tables really hold this many tokens.
    v->tk_total = total;
    EXPECT_GT(KLMR_voice_data_sz(v.get()), 0);
}

// Loading hands back a voice object even on failure, so callers must look at error_flag and not
// only at the pointer.
TEST(VoiceImageLoad, BrokenHeaderAndNullImage)
{
    VoicePtr none(KLMR_voice_new_const(nullptr, 100));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->error_flag, 1);
    std::vector<uint8_t> junk(64, 0xFF);
    VoicePtr bad(load(junk, junk.size()));
    EXPECT_EQ(bad->error_flag, 1);
    EXPECT_EQ(errors(bad.get()), "Header: Broken voice header\n");
}

}  // namespace
