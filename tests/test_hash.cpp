// String hash and chained hash table: the fixed hash values, an independent
// re-implementation over random keys, the byte form of KLUX_hash_function,
// bucket counts, chain order and the length rules of match.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "toolkit/hash.h"

namespace {

// Independent form: arithmetic in 64 bits reduced modulo 2^32 at each step,
// signed bytes taken as b - 256 for b >= 128.
uint32_t reference_hash(const std::string &key) {
    const uint64_t k = 17109811ull, m = 1ull << 32;
    auto sgn = [](unsigned char b) { return b >= 128 ? (int64_t)b - 256 : (int64_t)b; };
    int64_t h = 0;
    size_t n = key.size();
    for (size_t i = 0; i < n; i += 2) {
        int64_t b0 = sgn((unsigned char)key[i]);
        int64_t b1 = i + 1 < n ? sgn((unsigned char)key[i + 1]) : 0;
        int64_t v = (h + b0 * 256 + b1) % (int64_t)m;
        if (v < 0) v += (int64_t)m;
        h = (int64_t)(((uint64_t)v * k) % m);
    }
    return (uint32_t)((((uint64_t)h + n) % m) * k % m);
}

std::string random_key(std::mt19937 &rng, size_t maxlen, bool allow_nul) {
    size_t n = 1 + rng() % maxlen;
    std::string s(n, '\0');
    for (auto &c : s) {
        c = (char)(rng() & 0xFF);
        if (!allow_nul && c == 0) c = 'z';
    }
    return s;
}

TEST(HashValue, WorkedValues) {
    const struct {
        const char *key;
        uint32_t h;
    } cases[] = {
        {"a", 3929054259u}, {"ab", 59602712u}, {"abc", 454254095u}, {"hello", 1854023768u},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(KLUX_hash_value(c.key, (int)strlen(c.key)), c.h) << c.key;
        EXPECT_EQ(reference_hash(c.key), c.h) << c.key;
        // A NUL-terminated key given with length <= 0 hashes like its bytes.
        EXPECT_EQ(KLUX_hash_value(c.key, 0), c.h);
        EXPECT_EQ(KLUX_hash_value(c.key, -1), c.h);
    }
}

TEST(HashValue, MatchesIndependentImplementationOnRandomBytes) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 5000; i++) {
        std::string k = random_key(rng, 40, true);  // high bytes and NULs included
        ASSERT_EQ(KLUX_hash_value(k.data(), (int)k.size()), reference_hash(k)) << i;
    }
}

// The byte form: byte i = bits 8i..8i+7 (shift modulo 32), last byte masked to
// the remaining bits, a zero byte written as 1; the result sums byte i << 8i.
TEST(HashFunction, ByteForm) {
    std::mt19937 rng(99);
    const int widths[] = {1, 7, 8, 12, 16, 24, 31, 32, 40, 64};
    for (int t = 0; t < 2000; t++) {
        std::string k = random_key(rng, 12, false);
        uint32_t h = reference_hash(k);
        for (int nbits : widths) {
            unsigned char out[16];
            memset(out, 0xEE, sizeof out);
            uint32_t r = KLUX_hash_function(k.data(), (int)k.size(), out, nbits);
            int nbytes = (nbits + 7) / 8;
            uint32_t sum = 0;
            for (int i = 0; i < nbytes; i++) {
                uint32_t b = (h >> ((8 * i) % 32)) & 0xFF;
                if (i == nbytes - 1) b &= (1u << (nbits - 8 * i)) - 1;
                if (b == 0) b = 1;
                ASSERT_EQ(out[i], b) << "nbits " << nbits << " byte " << i;
                if (i < 4) sum += b << (8 * i);
            }
            ASSERT_EQ(out[nbytes], 0xEE) << "wrote past ceil(nbits/8) bytes";
            ASSERT_EQ(r, sum);
        }
    }
}

TEST(HashFunction, ZeroBitsWritesNothing) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(KLUX_hash_function("abc", 3, out, 0), 0u);
    EXPECT_EQ(KLUX_hash_function("abc", 3, out, -5), 0u);
    EXPECT_EQ(out[0], 0xEE);
    // "a" hashes to 0xEA309C33: bytes 33 9C 30 EA.
    EXPECT_EQ(KLUX_hash_function("a", 1, out, 32), 0xEA309C33u);
    EXPECT_EQ(out[0], 0x33);
    EXPECT_EQ(out[3], 0xEA);
}

TEST(HashTable, BucketCounts) {
    const struct {
        int n, nb;
    } cases[] = {{-4, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 4}, {100, 128}, {128, 128}, {129, 256}};
    for (const auto &c : cases) {
        KLUX_hash *t = KLUX_hash_new(c.n, 1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->nbuckets, c.nb) << c.n;
        EXPECT_EQ(t->count, 0);
        for (int b = 0; b < t->nbuckets; b++) EXPECT_EQ(t->buckets[b], nullptr);
        KLUX_hash_delete(t);
    }
}

TEST(HashTable, DynamicInsertAndMatch) {
    KLUX_hash *t = KLUX_hash_new(2, 1);
    std::vector<std::string> keys;
    for (int i = 0; i < 60; i++) keys.push_back("k" + std::to_string(i));
    for (size_t i = 0; i < keys.size(); i++) {
        const char *copy = KLUX_hash_insert_uniq(t, keys[i].data(), (int)keys[i].size(), (int)i + 1);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, keys[i].data());
        EXPECT_EQ(std::string(copy), keys[i]);  // private NUL-terminated copy
    }
    EXPECT_EQ(t->count, 60);
    // A repeated key is refused and nothing changes.
    EXPECT_EQ(KLUX_hash_insert_uniq(t, "k7", 2, 99), nullptr);
    EXPECT_EQ(t->count, 60);
    // Lengths below 1 are refused.
    EXPECT_EQ(KLUX_hash_insert_uniq(t, "x", 0, 1), nullptr);
    EXPECT_EQ(KLUX_hash_insert_uniq(t, "x", -3, 1), nullptr);

    // Chains keep insertion order: every chain's values increase.
    int linked = 0;
    for (int b = 0; b < t->nbuckets; b++) {
        int last = 0;
        for (KLUX_hash_entry *e = t->buckets[b]; e; e = e->next, linked++) {
            EXPECT_GT(e->value, last);
            last = e->value;
            EXPECT_EQ(KLUX_hash_value(e->name, e->len) & (uint32_t)(t->nbuckets - 1), (uint32_t)b);
        }
    }
    EXPECT_EQ(linked, 60);

    for (size_t i = 0; i < keys.size(); i++) {
        KLUX_hash_entry *e = KLUX_hash_match(t, keys[i].data(), (int)keys[i].size());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, (int)i + 1);
    }
    // Same leading bytes, other length: not found ("k1" is a prefix of "k10").
    EXPECT_EQ(KLUX_hash_match(t, "k10", 2)->value, 2);
    EXPECT_EQ(KLUX_hash_match(t, "k1x", 3), nullptr);
    EXPECT_EQ(KLUX_hash_match(t, "k", 1), nullptr);
    // A length <= 0 matches only an entry stored with that length.
    EXPECT_EQ(KLUX_hash_match(t, "k1", 0), nullptr);
    EXPECT_EQ(KLUX_hash_match(t, "k1", -1), nullptr);
    // A dynamic table takes no caller entries.
    KLUX_hash_entry e = {nullptr, "zz", 2, 5};
    EXPECT_EQ(KLUX_hash_insert_uniq_const(t, &e), 0);
    KLUX_hash_delete(t);  // frees entries and copies (checked by LeakSanitizer)
}

TEST(HashTable, ConstTableLinksCallerEntries) {
    KLUX_hash *t = KLUX_hash_new(4, 0);
    KLUX_hash_entry es[4] = {
        {nullptr, "one", 3, 1}, {nullptr, "two", 3, 2}, {nullptr, "", 0, 3}, {nullptr, "one", 3, 4}};
    EXPECT_EQ(KLUX_hash_insert_uniq_const(t, &es[0]), 1);
    EXPECT_EQ(KLUX_hash_insert_uniq_const(t, &es[1]), 1);
    EXPECT_EQ(KLUX_hash_insert_uniq_const(t, &es[2]), 1);
    EXPECT_EQ(KLUX_hash_insert_uniq_const(t, &es[3]), 0);  // duplicate
    EXPECT_EQ(t->count, 3);
    EXPECT_EQ(KLUX_hash_match(t, "two", 3), &es[1]);
    // The empty key is found with length 0 (hashed up to the NUL).
    EXPECT_EQ(KLUX_hash_match(t, "", 0), &es[2]);
    EXPECT_EQ(KLUX_hash_insert_uniq(t, "new", 3, 9), nullptr);  // const: no copies
    KLUX_hash_delete(t);  // frees only the bucket array and the record
}

}  // namespace
