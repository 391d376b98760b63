// Compact dictionary: exact sizes and field widths, lookups both ways, the
// byte-swapped form, the debug listing, and reading truncated or corrupt
// files under the sanitizers.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/KLUX_string.h"
#include "toolkit/cdict.h"
#include "toolkit/misc.h"

namespace {

// Lets unique_ptr free a dictionary through the library's own delete call. unique_ptr skips the
// deleter for a null pointer, so wrapping a failed result is harmless.
struct DictDeleter {
    void operator()(KLUX_dict *d) const { KLUX_dict_delete(d); }
};
struct CdictDeleter {
    void operator()(KLUX_cdict *c) const { KLUX_cdict_delete(c); }
};
using DictPtr = std::unique_ptr<KLUX_dict, DictDeleter>;
using CdictPtr = std::unique_ptr<KLUX_cdict, CdictDeleter>;

// Index numbers follow insertion order from 1, so expect_all_found needs the words to be distinct
// and in the same order. The explicit length lets a word hold any byte values. With n left at 0
// the hash gets 128 buckets, which the size tests count on.
DictPtr make_dict(const std::vector<std::string> &words, int n = 0) {
    DictPtr d(KLUX_dict_new_empty(n));
    for (const auto &w : words) KLUX_dict_add_entry(d.get(), w.data(), (int)w.size());
    return d;
}

std::vector<std::string> numbered(int n) {
    std::vector<std::string> w;
    for (int i = 0; i < n; i++) w.push_back("w" + std::to_string(i));
    return w;
}

// The buffer has exactly the announced size, and the writer must return the address one past its
// last byte. This checks the size function and the writer against each other on each call.
std::vector<unsigned char> file_image(const KLUX_cdict *c, int swap) {
    std::vector<unsigned char> out((size_t)KLUX_cdict_write_sz(c));
    EXPECT_EQ(KLUX_cdict_write(c, out.data(), swap), out.data() + out.size());
    return out;
}

// Assembles the value byte by byte, so the result does not depend on the host's byte order. Bytes
// 12 01 00 00 (hex) read with big false give 0x112, that is 274.
int32_t int_at(const std::vector<unsigned char> &v, size_t off, bool big) {
    uint32_t x = 0;
    for (int i = 0; i < 4; i++) {
        unsigned b = v[off + (size_t)(big ? i : 3 - i)];
        x = (x << 8) | b;
    }
    return (int32_t)x;
}

// Reads a compact dictionary from exactly n bytes (a heap copy of that size
// behind a memory stream, so any read past it is caught).
int read_bytes(const unsigned char *p, size_t n, int swap, KLUX_cdict **c) {
    FILE *f;
    std::unique_ptr<unsigned char[]> copy(new unsigned char[n ? n : 1]);
    if (n) memcpy(copy.get(), p, n);
    // fmemopen may refuse a zero length, so an empty temporary file stands in for the empty input.
    f = n ? fmemopen(copy.get(), n, "rb") : tmpfile();
    EXPECT_NE(f, nullptr);
    // The result is 0 on refusal. On success it counts items, not bytes: six header integers plus
    // datasz single bytes.
    int r = KLUX_cdict_read(f, c, swap);
    fclose(f);
    return r;
}

// Checks both directions: word to index and index to word, with indices starting at 1. The ASSERT
// on the count leaves only this helper, so the calling test goes on after a mismatch.
void expect_all_found(const KLUX_cdict *c, const std::vector<std::string> &words) {
    ASSERT_EQ(KLUX_cdict_sz(c), (int)words.size());
    for (size_t i = 0; i < words.size(); i++) {
        EXPECT_EQ(KLUX_cdict_word(c, words[i].data(), (int)words[i].size()), (int)i + 1) << words[i];
        EXPECT_EQ(KLUX_cdict_idx(c, (int)i + 1), words[i]);
    }
}

TEST(Cdict, WorkedSizes) {
    DictPtr d = make_dict({"a", "bb", "ccc"});
    ASSERT_EQ(d->hash->nbuckets, 128);
    CdictPtr c(KLUX_cdict_new(d.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->nwords, 3);
    EXPECT_EQ(c->bszdat, 1);
    EXPECT_EQ(c->bszlkp, 1);
    EXPECT_EQ(c->bszbct, 1);
    EXPECT_EQ(c->nbuckets, 128);
    // One lookup entry per word and one entry per bucket come before the data area, each a single
    // byte wide here.
    EXPECT_EQ(c->data - c->block, 3 + 128);
    // Each record takes its text plus a length byte, a closing zero and a one-byte index: 4 + 5 +
    // 6 = 15. One more byte for each of the 128 buckets gives 143.
    EXPECT_EQ(c->datasz - (c->data - c->block), 143);  // data area
    EXPECT_EQ(c->datasz, 274);
    // The 274 bytes of the block follow a header of six 4-byte integers: 274 + 24 = 298.
    EXPECT_EQ(KLUX_cdict_write_sz(c.get()), 298);

    std::vector<unsigned char> img = file_image(c.get(), 0);
    const int32_t head[6] = {3, 1, 1, 1, 128, 274};
    for (int i = 0; i < 6; i++) EXPECT_EQ(int_at(img, 4 * (size_t)i, false), head[i]);
    expect_all_found(c.get(), {"a", "bb", "ccc"});
    // Right bytes, other length; lengths <= 0; absent words.
    EXPECT_EQ(KLUX_cdict_word(c.get(), "bbx", 2), 2);
    EXPECT_EQ(KLUX_cdict_word(c.get(), "bb", 1), 0);
    EXPECT_EQ(KLUX_cdict_word(c.get(), "cc", 2), 0);
    EXPECT_EQ(KLUX_cdict_word(c.get(), "a", 0), 0);
    EXPECT_EQ(KLUX_cdict_word(c.get(), "a", -1), 0);
    EXPECT_EQ(KLUX_cdict_idx(c.get(), 0), KLUX_EMPTY_STRING);
    EXPECT_EQ(KLUX_cdict_idx(c.get(), 4), KLUX_EMPTY_STRING);
    EXPECT_EQ(KLUX_cdict_idx(c.get(), -1), KLUX_EMPTY_STRING);
}

TEST(Cdict, FieldWidthsFollowTheSizes) {
    const struct {
        // bszdat depends on the largest index, so it grows between 255 and 256 words. bszlkp
        // depends on the size of the data area: 255 words already need 1803 bytes, too many for
        // one byte, and 9000 words need 80018, too many for two. The width then goes straight to
        // 4.
        int nwords, bszdat, bszlkp;
    } cases[] = {{255, 1, 2}, {256, 2, 2}, {300, 2, 2}, {9000, 2, 4}};
    for (const auto &t : cases) {
        std::vector<std::string> w = numbered(t.nwords);
        DictPtr d = make_dict(w);
        CdictPtr c(KLUX_cdict_new(d.get()));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->bszdat, t.bszdat) << t.nwords;
        EXPECT_EQ(c->bszlkp, t.bszlkp) << t.nwords;
        EXPECT_EQ(c->bszbct, t.bszlkp) << t.nwords;
        int64_t area = 128;
        for (const auto &s : w) area += (int64_t)s.size() + 2 + t.bszdat;
        // For 255 words: 1803 bytes of data plus (255 + 128) entries of 2 bytes make 2569.
        EXPECT_EQ(c->datasz, area + (int64_t)(t.nwords + 128) * t.bszlkp);
        expect_all_found(c.get(), w);
    }
}

TEST(Cdict, WordLengthLimit) {
    // 254 is the longest text accepted. One byte more makes the whole build return null, even
    // though the other word is fine.
    DictPtr ok = make_dict({"x", std::string(254, 'k')});
    CdictPtr c(KLUX_cdict_new(ok.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(KLUX_cdict_word(c.get(), std::string(254, 'k').data(), 254), 2);
    DictPtr bad = make_dict({"x", std::string(255, 'k')});
    EXPECT_EQ(KLUX_cdict_new(bad.get()), nullptr);
    EXPECT_EQ(KLUX_cdict_new(nullptr), nullptr);
}

TEST(Cdict, SwappedFormAndRoundTrips) {
    std::vector<std::string> w = numbered(300);
    // Bytes above 0x7F check that the text is stored and looked up unchanged. As word 301 its
    // index is 0x012D, so its two index bytes differ and a missed swap would show.
    w.push_back("\xC3\xA9\xFF");
    DictPtr d = make_dict(w);
    CdictPtr c(KLUX_cdict_new(d.get()));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->bszdat, 2);
    std::vector<unsigned char> le = file_image(c.get(), 0), be = file_image(c.get(), 1);
    ASSERT_EQ(le.size(), be.size());
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(int_at(le, 4 * i, false), int_at(be, 4 * i, true));
    // Every lookup entry and record index is byte-reversed; texts are not.
    const size_t lk = 24, data = 24 + (size_t)(c->data - c->block);
    for (int i = 1; i <= c->nwords; i++) {
        // Lookup entries are two bytes wide here and start right after the 24-byte header. Each
        // one holds the offset of a word's text from the start of the data area.
        size_t e = lk + (size_t)(i - 1) * 2;
        EXPECT_EQ(le[e], be[e + 1]);
        EXPECT_EQ(le[e + 1], be[e]);
        size_t off = le[e] | (size_t)le[e + 1] << 8;
        const std::string &s = w[(size_t)i - 1];
        EXPECT_EQ(memcmp(&le[data + off], s.data(), s.size()), 0);
        EXPECT_EQ(memcmp(&be[data + off], s.data(), s.size()), 0);
        // The index follows the text and its closing zero. For word 301 the bytes are 2D 01 in the
        // first image and 01 2D in the second.
        size_t ix = data + off + s.size() + 1;
        EXPECT_EQ(le[ix] | le[ix + 1] << 8, i);
        EXPECT_EQ(be[ix] << 8 | be[ix + 1], i);
    }
    for (int swap = 0; swap < 2; swap++) {
        const std::vector<unsigned char> &img = swap ? be : le;
        KLUX_cdict *raw = nullptr;
        EXPECT_EQ(read_bytes(img.data(), img.size(), swap, &raw), 6 + c->datasz);
        CdictPtr r(raw);
        ASSERT_TRUE(r);
        expect_all_found(r.get(), w);
        // Writing the read copy again gives the same bytes.
        EXPECT_EQ(file_image(r.get(), swap), img);
        // The other byte order is refused, not misread.
        KLUX_cdict *other = (KLUX_cdict *)1;
        // Read in the wrong order, the word count 301 becomes 0x2D010000. The pointer starts out
        // non-null, so the null check below proves that the reader cleared it.
        EXPECT_EQ(read_bytes(img.data(), img.size(), !swap, &other), 0);
        EXPECT_EQ(other, nullptr);
    }
}

TEST(Cdict, EveryTruncationIsRefused) {
    for (int swap = 0; swap < 2; swap++) {
        DictPtr d = make_dict(numbered(40), 8);
        CdictPtr c(KLUX_cdict_new(d.get()));
        std::vector<unsigned char> img = file_image(c.get(), swap);
        // Covers cuts inside the header, the tables and the records, as well as the empty file at
        // n = 0. Every prefix is read afresh, so the dictionary is kept small.
        for (size_t n = 0; n < img.size(); n++) {
            KLUX_cdict *r = (KLUX_cdict *)1;
            ASSERT_EQ(read_bytes(img.data(), n, swap, &r), 0) << n;
            ASSERT_EQ(r, nullptr);
        }
        KLUX_cdict *r = nullptr;
        EXPECT_GT(read_bytes(img.data(), img.size(), swap, &r), 0);
        KLUX_cdict_delete(r);
    }
}

// Single-byte corruptions anywhere: either refused or a record whose every
// query stays inside its block (AddressSanitizer checks the reads).
TEST(Cdict, CorruptBytesStayInBounds) {
    DictPtr d = make_dict({"a", "bb", "ccc", "dddd", "e"}, 4);
    CdictPtr c(KLUX_cdict_new(d.get()));
    for (int swap = 0; swap < 2; swap++) {
        std::vector<unsigned char> img = file_image(c.get(), swap);
        int accepted = 0;
        for (size_t pos = 0; pos < img.size(); pos++) {
            // The values aim at counts, widths and offsets: zero, small numbers, the largest
            // signed and unsigned bytes, and a flip of the lowest bit.
            for (unsigned v : {0u, 1u, 2u, 4u, 0x7Fu, 0xFFu, img[pos] ^ 1u}) {
                std::vector<unsigned char> bad = img;
                bad[pos] = (unsigned char)v;
                KLUX_cdict *raw = nullptr;
                int n = read_bytes(bad.data(), bad.size(), swap, &raw);
                CdictPtr r(raw);
                // The count and the pointer must agree: a refusal gives 0 and null, a success
                // gives neither.
                ASSERT_EQ(n != 0, r != nullptr);
                if (!r) continue;
                accepted++;
                // The limit comes from the record read, since the corrupt byte may have changed
                // nwords. The loop also tries one index past the end, and 0 and -1 below the
                // start.
                for (int i = -1; i <= r->nwords + 1; i++) {
                    const char *w = KLUX_cdict_idx(r.get(), i);
                    int k = KLUX_cdict_word(r.get(), w, (int)strlen(w));
                    // A damaged record may give another word's index or none, so only the range
                    // from 0 to nwords is required.
                    ASSERT_GE(k, 0);
                    ASSERT_LE(k, r->nwords);
                }
            }
        }
        EXPECT_GT(accepted, 0);  // changes that keep the structure are read
    }
}

TEST(Cdict, DictionaryWithCompactFormAnswersThroughIt) {
    std::vector<std::string> w = {"one", "two", "three"};
    DictPtr d = make_dict(w);
    std::vector<unsigned char> img((size_t)KLUX_dict_write_sz(d.get()));
    KLUX_dict_write(d.get(), img.data(), 0);
    FILE *f = fmemopen(img.data(), img.size(), "rb");
    KLUX_dict *raw = nullptr;
    // The same item count as for a compact dictionary: the 24 header bytes count as six integers,
    // the rest as single bytes.
    EXPECT_EQ(KLUX_dict_read(f, &raw, 0), 6 + (int)img.size() - 24);
    fclose(f);
    DictPtr r(raw);
    ASSERT_TRUE(r);
    ASSERT_NE(r->compact, nullptr);
    // No hash table is built on reading, so the size and both lookups below have to be answered
    // from the compact form.
    EXPECT_EQ(r->hash, nullptr);
    EXPECT_EQ(KLUX_dict_size(r.get()), 3);
    EXPECT_EQ(KLUX_dict_lookup_word(r.get(), "three", 5), 3);
    EXPECT_STREQ(KLUX_dict_lookup_index(r.get(), 2), "two");
}

TEST(Cdict, BindingHelpers) {
    DictPtr d = make_dict({"alpha", "beta"});
    CdictPtr c(KLUX_cdict_new(d.get()));
    // A null buffer asks only for the size needed. With a buffer, the result is 0 on success and
    // -1 when it is too small, tested here with a single byte missing.
    int sz = KLUXPy_cdict_write(c.get(), nullptr);
    EXPECT_EQ(sz, KLUX_cdict_write_sz(c.get()));
    KLUX_fixedbuf *small = KLUX_fixedbuf_new(sz - 1);
    EXPECT_EQ(KLUXPy_cdict_write(c.get(), small), -1);
    KLUX_fixedbuf_delete(small);
    KLUX_fixedbuf *fb = KLUX_fixedbuf_new(sz);
    EXPECT_EQ(KLUXPy_cdict_write(c.get(), fb), 0);
    EXPECT_EQ(memcmp(KLUX_fixedbuf_get(fb), file_image(c.get(), 0).data(), (size_t)sz), 0);

    std::string path = testing::TempDir() + "cdict_binding.bin";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(KLUX_fixedbuf_get(fb), 1, (size_t)sz, f);
    fclose(f);
    // The buffer is released before loading, so the words found below come from the file alone.
    KLUX_fixedbuf_delete(fb);
    CdictPtr r(KLUXPy_cdict_load(path.c_str()));
    ASSERT_TRUE(r);
    expect_all_found(r.get(), {"alpha", "beta"});
    remove(path.c_str());
    EXPECT_EQ(KLUXPy_cdict_load((path + ".missing").c_str()), nullptr);
}

TEST(Cdict, DebugListing) {
    // Two buckets keep the listing short and put one word in each.
    DictPtr d(KLUX_dict_new_empty(2));
    KLUX_dict_add_entry(d.get(), "a", 1);
    KLUX_dict_add_entry(d.get(), "ab", 2);
    CdictPtr c(KLUX_cdict_new(d.get()));
    // "a" hashes to 0xEA309C33 (bucket 1), "ab" to 0x038D7718 (bucket 0).
    testing::internal::CaptureStdout();
    EXPECT_EQ(TEMP_cdict_print(c.get()), 2);
    std::string out = testing::internal::GetCapturedStdout();
    // The "ab" record takes 2 + 3 = 5 bytes and its bucket one more, so bucket 1 starts at offset
    // 6. The "a" record and its bucket add 5, and with two lookup and two bucket entries datasz is
    // 11 + 4 = 15.
    EXPECT_EQ(out,
              "size: 2 bctsz: 2 datasz: 15\n"
              "bszlkp: 1 bszbct: 1 bszdat: 1\n"
              "LOOKUP\n"
              "a 1\n"
              "ab 2\n"
              "BUCKET OFFSETS\n"
              "1 0\n"
              "2 6\n"
              "BUCKET CONTENTS\n"
              "BUCKET 0 ab:2\n"
              "BUCKET 1 a:1\n");
}

}  // namespace
