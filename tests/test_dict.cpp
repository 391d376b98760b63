// Dictionary: indices and the sign multiplier, growth of the words array,
// the image form and const dictionaries over it (valid, malformed, truncated
// and corrupt images), and the compact-file round trip through KLUX_dict.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/KLUX_string.h"
#include "toolkit/dict.h"

namespace {

// Lets DictPtr free a dictionary through the library's own delete function, also when an ASSERT
// leaves the test early.
struct DictDeleter {
    void operator()(KLUX_dict *d) const { KLUX_dict_delete(d); }
};
using DictPtr = std::unique_ptr<KLUX_dict, DictDeleter>;

// Returns the word's index with the dictionary's sign applied, or 0 if the addition is refused.
// The length is passed explicitly, so the word need not be measured by its NUL.
int add(KLUX_dict *d, const std::string &w) { return KLUX_dict_add_entry(d, w.data(), (int)w.size()); }
int find(const KLUX_dict *d, const std::string &w) {
    return KLUX_dict_lookup_word(d, w.data(), (int)w.size());
}

std::vector<unsigned char> image_of(const KLUX_dict *d) {
    // The 0xAB filling shows up in byte comparisons if KLUX_dict_fill_data leaves part of the
    // image, such as the padding, unwritten. The end pointer it returns must also agree with the
    // size announced before.
    std::vector<unsigned char> img((size_t)KLUX_dict_data_sz(d), 0xAB);
    unsigned char *end = KLUX_dict_fill_data(d, img.data());
    EXPECT_EQ(end, img.data() + img.size());
    return img;
}

// An image assembled by hand: count, words with NULs, zero padding to 4.
std::vector<unsigned char> make_image(const std::vector<std::string> &words, int32_t count) {
    // The count is given apart from the words, so that an image can claim more or fewer words than
    // it holds. It is stored in the byte order of the host.
    std::vector<unsigned char> img(4);
    memcpy(img.data(), &count, 4);
    for (const auto &w : words) {
        img.insert(img.end(), w.begin(), w.end());
        img.push_back(0);
    }
    while (img.size() % 4) img.push_back(0);
    return img;
}
std::vector<unsigned char> make_image(const std::vector<std::string> &words) {
    return make_image(words, (int32_t)words.size());
}

// A heap copy of exactly n bytes so that AddressSanitizer sees any read past it.
struct ExactCopy {
    // For n = 0 one byte is still allocated and nothing is copied, so in that single case the
    // buffer is larger than n.
    explicit ExactCopy(const unsigned char *p, size_t n) : buf(new unsigned char[n ? n : 1]) {
        if (n) memcpy(buf.get(), p, n);
    }
    std::unique_ptr<unsigned char[]> buf;
};

// The words are distinct and none is empty, so after adding them in order to a new dictionary word
// i has index i + 1; "hello" gets 3. They include bytes above 127, a space and a word of 300
// bytes. A duplicate here would shift the indices the tests compare.
std::vector<std::string> sample_words() {
    std::vector<std::string> w = {"a", "bc", "hello", "\xC3\xA9t\xC3\xA9", std::string(300, 'q'),
                                  "x y", "-", "\xFF\x80"};
    for (int i = 0; i < 40; i++) w.push_back("w" + std::to_string(i * 7919));
    return w;
}

TEST(Dict, IndicesInAdditionOrder) {
    DictPtr d(KLUX_dict_new_empty(0));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mode, 1);
    EXPECT_EQ(d->capacity, 100);
    EXPECT_EQ(d->hash->nbuckets, 128);
    EXPECT_EQ(add(d.get(), "b"), 1);
    EXPECT_EQ(add(d.get(), "a"), 2);
    // Adding a known word returns its old index and leaves both the size and the total unchanged.
    EXPECT_EQ(add(d.get(), "b"), 1);
    EXPECT_EQ(KLUX_dict_size(d.get()), 2);
    // The total counts the bytes of the words with their NULs: "b" and "a" take 2 each.
    EXPECT_EQ(d->total, 4);
    EXPECT_EQ(find(d.get(), "a"), 2);
    EXPECT_EQ(find(d.get(), "c"), 0);
    EXPECT_STREQ(KLUX_dict_lookup_index(d.get(), 1), "b");
    // Refused additions: empty or negative lengths change nothing.
    EXPECT_EQ(KLUX_dict_add_entry(d.get(), "zz", 0), 0);
    EXPECT_EQ(KLUX_dict_add_entry(d.get(), "zz", -1), 0);
    EXPECT_EQ(KLUX_dict_size(d.get()), 2);
    // Lookups need the exact length.
    EXPECT_EQ(KLUX_dict_lookup_word(d.get(), "ab", 1), 2);
    EXPECT_EQ(KLUX_dict_lookup_word(d.get(), "a", 0), 0);
    EXPECT_EQ(KLUX_dict_lookup_word(d.get(), "a", -1), 0);
}

TEST(Dict, OutOfRangeIndicesGiveTheEmptyString) {
    DictPtr d(KLUX_dict_new_empty(5));
    add(d.get(), "x");
    add(d.get(), "y");
    // With two words and a positive sign the valid indices are 1 and 2, so 3 is the first one past
    // the end. The check compares pointers, not text: the result must be the shared
    // KLUX_EMPTY_STRING itself.
    for (int i : {0, -1, -2, 3, 1000, INT32_MIN, INT32_MAX}) {
        const char *w = KLUX_dict_lookup_index(d.get(), i);
        EXPECT_EQ(w, KLUX_EMPTY_STRING) << i;
    }
}

TEST(Dict, GrowsWordsArrayByHundred) {
    DictPtr d(KLUX_dict_new_empty(0));
    for (int i = 1; i <= 100; i++) ASSERT_EQ(add(d.get(), "w" + std::to_string(i)), i);
    EXPECT_EQ(d->capacity, 100);
    // Words 1 to 100 fit the first capacity of 100; word 101 forces the step to 200. The loop
    // after it proves that the earlier words survive the growth, by word and by index.
    EXPECT_EQ(add(d.get(), "w101"), 101);
    EXPECT_EQ(d->capacity, 200);
    for (int i = 1; i <= 101; i++) {
        std::string w = "w" + std::to_string(i);
        EXPECT_EQ(find(d.get(), w), i);
        EXPECT_EQ(KLUX_dict_lookup_index(d.get(), i), w);
    }
    // Many more words: the chains lengthen, nothing is lost.
    for (int i = 102; i <= 3000; i++) ASSERT_EQ(add(d.get(), "w" + std::to_string(i)), i);
    // The bucket count does not grow with the dictionary, so 3000 words in 128 buckets make chains
    // of about 23 on average.
    EXPECT_EQ(d->hash->nbuckets, 128);
    for (int i = 1; i <= 3000; i += 37) EXPECT_EQ(find(d.get(), "w" + std::to_string(i)), i);
}

TEST(Dict, SignMultiplier) {
    DictPtr d(KLUX_dict_new_empty(20));
    EXPECT_EQ(KLUX_dict_set_loc(d.get(), -1), 1);
    EXPECT_EQ(add(d.get(), "p"), -1);
    EXPECT_EQ(add(d.get(), "q"), -2);
    EXPECT_EQ(add(d.get(), "r"), -3);
    EXPECT_EQ(add(d.get(), "p"), -1);
    EXPECT_EQ(find(d.get(), "r"), -3);
    EXPECT_STREQ(KLUX_dict_lookup_index(d.get(), -3), "r");
    EXPECT_STREQ(KLUX_dict_lookup_index(d.get(), 3), "");
    EXPECT_STREQ(KLUX_dict_lookup_index(d.get(), INT32_MIN), "");  // no overflow
    // The sign is applied when a word is added or looked up, not stored with it: "r" was added as
    // -3 and is found as 3 after the switch. An index of the wrong sign then gives the empty
    // string.
    KLUX_dict_set_loc(d.get(), 1);
    EXPECT_EQ(find(d.get(), "r"), 3);
    EXPECT_STREQ(KLUX_dict_lookup_index(d.get(), 3), "r");
    EXPECT_STREQ(KLUX_dict_lookup_index(d.get(), -3), "");
}

TEST(DictImage, SizeAndDescriptors) {
    DictPtr d(KLUX_dict_new_empty(0));
    add(d.get(), "a");
    add(d.get(), "bc");
    // "a" and "bc" with their NULs take 2 + 3 = 5 bytes. With the 4-byte count that is 9, padded
    // to 12.
    EXPECT_EQ(d->total, 5);
    EXPECT_EQ(KLUX_dict_data_sz(d.get()), 12);
    EXPECT_EQ(KLUX_dict_desc_sz(d.get()), 2);
    // The -9 entries are sentinels: two descriptors of two integers fill desc[0] to desc[3], and
    // desc[4] must stay untouched.
    int32_t desc[6] = {-9, -9, -9, -9, -9, -9};
    EXPECT_EQ(KLUX_dict_fill_desc(d.get(), desc), desc + 4);
    EXPECT_EQ(desc[0], 1);
    EXPECT_EQ(desc[1], 1);
    EXPECT_EQ(desc[2], 8);
    EXPECT_EQ(desc[3], 0);
    EXPECT_EQ(desc[4], -9);
    // The expected count bytes are little-endian, so this comparison needs a little-endian host.
    const unsigned char want[12] = {2, 0, 0, 0, 'a', 0, 'b', 'c', 0, 0, 0, 0};
    std::vector<unsigned char> img = image_of(d.get());
    ASSERT_EQ(img.size(), 12u);
    EXPECT_EQ(memcmp(img.data(), want, 12), 0);
    // Descriptor byte total equals the data size.
    EXPECT_EQ(4 * desc[0] + desc[2], KLUX_dict_data_sz(d.get()));
}

TEST(DictImage, RoundTripThroughConstDictionary) {
    DictPtr d(KLUX_dict_new_empty(16));
    std::vector<std::string> words = sample_words();
    words.push_back(std::string(5000, 'L'));  // the longest word an image takes
    for (const auto &w : words) add(d.get(), w);
    std::vector<unsigned char> img = image_of(d.get());

    // Both constructors must give the same dictionary from a valid image; the bounded one is also
    // told the image's size.
    for (int bounded = 0; bounded < 2; bounded++) {
        // The dictionary points into img, so img must outlive it and must not be resized
        // meanwhile.
        DictPtr c(bounded ? KLUX_dict_new_const_sz(img.data(), (int)img.size())
                          : KLUX_dict_new_const(img.data()));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->mode, 0);
        EXPECT_EQ(KLUX_dict_size(c.get()), (int)words.size());
        EXPECT_EQ(c->total, d->total);
        EXPECT_EQ(KLUX_dict_data_sz(c.get()), (int)img.size());
        for (size_t i = 0; i < words.size(); i++) {
            EXPECT_EQ(find(c.get(), words[i]), (int)i + 1);
            EXPECT_EQ(KLUX_dict_lookup_index(c.get(), (int)i + 1), words[i]);
        }
        // No word is copied: they point into the image.
        EXPECT_EQ((const void *)KLUX_dict_lookup_index(c.get(), 1), (const void *)(img.data() + 4));
        // A const dictionary takes no additions.
        EXPECT_EQ(add(c.get(), "new"), 0);
        EXPECT_EQ(KLUX_dict_size(c.get()), (int)words.size());
        // Its own image is the same bytes.
        EXPECT_EQ(image_of(c.get()), img);
        // The voice sign applies to a const dictionary too.
        c->loc = 1;
        EXPECT_EQ(find(c.get(), "hello"), 3);
    }
}

TEST(DictImage, EdgeImages) {
    // 0 words: 4 bytes, an empty dictionary.
    std::vector<unsigned char> empty = make_image({});
    ASSERT_EQ(empty.size(), 4u);
    DictPtr e(KLUX_dict_new_const_sz(empty.data(), 4));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->mode, 0);
    EXPECT_EQ(KLUX_dict_size(e.get()), 0);
    EXPECT_EQ(KLUX_dict_data_sz(e.get()), 4);

    // A duplicate stops the build: x, y kept, mode 2.
    std::vector<unsigned char> dup = make_image({"x", "y", "x"});
    DictPtr d(KLUX_dict_new_const(dup.data()));
    ASSERT_TRUE(d);
    // Mode 2 marks a build that stopped early. The words before the stop stay usable, whereas mode
    // 0 means the whole image was taken.
    EXPECT_EQ(d->mode, 2);
    EXPECT_EQ(KLUX_dict_size(d.get()), 2);
    EXPECT_EQ(find(d.get(), "y"), 2);

    // 5000 bytes is accepted, 5001 makes it invalid (the words before stay).
    for (int len : {5000, 5001}) {
        std::vector<unsigned char> img = make_image({"first", std::string((size_t)len, 'm'), "last"});
        for (int bounded = 0; bounded < 2; bounded++) {
            DictPtr c(bounded ? KLUX_dict_new_const_sz(img.data(), (int)img.size())
                              : KLUX_dict_new_const(img.data()));
            ASSERT_TRUE(c);
            if (len == 5000) {
                EXPECT_EQ(c->mode, 0);
                EXPECT_EQ(KLUX_dict_size(c.get()), 3);
                EXPECT_EQ(find(c.get(), "last"), 3);
            } else {
                EXPECT_EQ(c->mode, 2);
                EXPECT_EQ(KLUX_dict_size(c.get()), 1);
                // Only "first" and its NUL count, 6 bytes; its image would be 4 + 6 = 10, padded
                // to 12.
                EXPECT_EQ(c->total, 6);
                EXPECT_EQ(KLUX_dict_data_sz(c.get()), 12);
            }
        }
    }

    // The empty word of an image is found with length 0.
    std::vector<unsigned char> withempty = make_image({"a", "", "b"});
    DictPtr w(KLUX_dict_new_const_sz(withempty.data(), (int)withempty.size()));
    EXPECT_EQ(w->mode, 0);
    // KLUX_dict_add_entry refuses length 0, so an empty word can come in through an image but not
    // through an addition. It takes an index like other words, here 2.
    EXPECT_EQ(KLUX_dict_lookup_word(w.get(), "", 0), 2);
}

TEST(DictImage, CorruptCounts) {
    // Two of the counts are negative and the others exceed the two words present. The smallest of
    // those, 4, is chosen because the padding can pass for a further word, so a count of 3 could
    // be met.
    const int32_t counts[] = {-1, INT32_MIN, 4, 1000, INT32_MAX};
    for (int32_t n : counts) {
        std::vector<unsigned char> img = make_image({"aa", "bb"}, n);
        ExactCopy copy(img.data(), img.size());
        DictPtr d(KLUX_dict_new_const_sz(copy.buf.get(), (int)img.size()));
        ASSERT_TRUE(d) << n;
        EXPECT_EQ(d->mode, 2) << n;
        // The words take 4 + 3 + 3 = 10 bytes, so two zero bytes of padding follow. The first
        // reads as an empty word with index 3; the second would be a duplicate of it, which stops
        // the build.
        EXPECT_LE(KLUX_dict_size(d.get()), 3);  // aa, bb and the empty word in the padding
        EXPECT_LE(4 + d->total, (int)img.size());
    }
    // Sizes below the count field give no dictionary.
    const unsigned char four[4] = {0, 0, 0, 0};
    EXPECT_EQ(KLUX_dict_new_const_sz(four, 3), nullptr);
    EXPECT_EQ(KLUX_dict_new_const_sz(four, -1), nullptr);
    EXPECT_EQ(KLUX_dict_new_const_sz(nullptr, 16), nullptr);
    EXPECT_EQ(KLUX_dict_new_const(nullptr), nullptr);
}

// Every truncation of a valid image, each in a buffer of exactly that size:
// nothing is read past it and the result holds a prefix of the words.
TEST(DictImage, EveryTruncation) {
    DictPtr d(KLUX_dict_new_empty(0));
    std::vector<std::string> words = sample_words();
    for (const auto &w : words) add(d.get(), w);
    std::vector<unsigned char> img = image_of(d.get());
    for (size_t n = 0; n <= img.size(); n++) {
        ExactCopy copy(img.data(), n);
        DictPtr c(KLUX_dict_new_const_sz(copy.buf.get(), (int)n));
        if (n < 4) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ASSERT_TRUE(c);
        // Even a cut that removes padding alone must give mode 2. The words here take 629 bytes,
        // so the image is 4 + 629 = 633 bytes, padded to 636; at 633 to 635 all words are present,
        // yet the size is not the full one.
        EXPECT_EQ(c->mode, n == img.size() ? 0 : 2) << n;
        EXPECT_LE(4 + c->total, (int)n);
        for (int i = 1; i <= KLUX_dict_size(c.get()); i++)
            ASSERT_EQ(KLUX_dict_lookup_index(c.get(), i), words[(size_t)i - 1]);
    }
}

TEST(DictImage, RandomCorruptionStaysInBounds) {
    DictPtr d(KLUX_dict_new_empty(0));
    for (const auto &w : sample_words()) add(d.get(), w);
    std::vector<unsigned char> img = image_of(d.get());
    // The fixed seed makes the sequence the same on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int t = 0; t < 400; t++) {
        std::vector<unsigned char> bad = img;
        for (int k = 0; k < 4; k++) bad[rng() % bad.size()] = (unsigned char)rng();
        // n runs from 4 to the full size, so the count field is always there and the constructor
        // must return a dictionary.
        size_t n = 4 + rng() % (bad.size() - 3);
        ExactCopy copy(bad.data(), n);
        DictPtr c(KLUX_dict_new_const_sz(copy.buf.get(), (int)n));
        ASSERT_TRUE(c);
        for (int i = 1; i <= KLUX_dict_size(c.get()); i++) {
            const char *w = KLUX_dict_lookup_index(c.get(), i);
            // Whatever words are kept, each must be found under its own index. This fails if a
            // duplicate got in or if the hash and the index array disagree.
            ASSERT_EQ(KLUX_dict_lookup_word(c.get(), w, (int)strlen(w)), i);
        }
    }
}

// KLUX_dict_write / KLUX_dict_read through a file, with and without swap.
TEST(DictFile, RoundTrip) {
    for (int nwords : {3, 300}) {
        DictPtr d(KLUX_dict_new_empty(0));
        std::vector<std::string> words;
        for (int i = 0; i < nwords; i++) {
            words.push_back("word" + std::to_string(i));
            add(d.get(), words.back());
        }
        // The same swap flag is used for writing and reading, so the words must come back
        // unchanged either way.
        for (int swap = 0; swap < 2; swap++) {
            int sz = KLUX_dict_write_sz(d.get());
            ASSERT_GT(sz, 24);
            std::vector<unsigned char> buf((size_t)sz);
            ASSERT_EQ(KLUX_dict_write(d.get(), buf.data(), swap), buf.data() + sz);
            FILE *f = tmpfile();
            ASSERT_NE(f, nullptr);
            fwrite(buf.data(), 1, buf.size(), f);
            rewind(f);
            KLUX_dict *raw = nullptr;
            int n = KLUX_dict_read(f, &raw, swap);
            fclose(f);
            // The caller owns the dictionary that was read, so it goes into a DictPtr before the
            // first ASSERT that could leave the test.
            DictPtr r(raw);
            ASSERT_TRUE(r);
            // The result counts items, not bytes: 6 for the 24-byte header and then one for each
            // byte after it. A size of 100 would give 82.
            EXPECT_EQ(n, 6 + sz - 24);
            EXPECT_EQ(r->mode, 0);
            EXPECT_EQ(KLUX_dict_size(r.get()), nwords);
            for (int i = 0; i < nwords; i++) {
                EXPECT_EQ(find(r.get(), words[(size_t)i]), i + 1);
                EXPECT_EQ(KLUX_dict_lookup_index(r.get(), i + 1), words[(size_t)i]);
            }
            // "word" is a prefix of the stored words but not one of them, so the lookup must match
            // whole words.
            EXPECT_EQ(find(r.get(), "word"), 0);
            EXPECT_EQ(add(r.get(), "more"), 0);
            // The sign scales word lookups; index lookups go to the compact form as given.
            r->loc = -1;
            EXPECT_EQ(find(r.get(), "word2"), -3);
            EXPECT_EQ(KLUX_dict_lookup_index(r.get(), 3), words[2]);
            // Its image form equals the source dictionary's.
            std::vector<unsigned char> a = image_of(d.get()), b = image_of(r.get());
            EXPECT_EQ(a, b);
        }
    }
}

TEST(DictFile, FailuresGiveZero) {
    DictPtr d(KLUX_dict_new_empty(0));
    add(d.get(), std::string(255, 'z'));  // too long for the compact form
    EXPECT_EQ(KLUX_dict_write_sz(d.get()), 0);
    unsigned char buf[64];
    EXPECT_EQ(KLUX_dict_write(d.get(), buf, 0), nullptr);

    FILE *f = tmpfile();
    fwrite("\x01\x00\x00", 1, 3, f);
    rewind(f);
    // r starts as a non-null pointer that is no dictionary, so the nullptr check proves that a
    // failed read clears it. It must never be passed to KLUX_dict_delete.
    KLUX_dict *r = reinterpret_cast<KLUX_dict *>(&buf);
    EXPECT_EQ(KLUX_dict_read(f, &r, 0), 0);
    EXPECT_EQ(r, nullptr);
    fclose(f);
}

}  // namespace
