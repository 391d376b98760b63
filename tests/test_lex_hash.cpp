// Lexicon hash: bucket counts, uniqueness by word and tag, chains in
// insertion order, default-flag queries and iteration.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "src/front/lex_hash.h"
#include "src/front/lexicon.h"
#include "toolkit/hash.h"
#include "toolkit/oswrappers.h"

namespace {

// Builds a node whose texts are separate allocations. The test frees a node that was refused or
// removed; one still in a table is left to KLMR_lex_hash_delete.
KLMR_lex_hash_node *node(const char *w, int tag, int dflt = 0, const char *pron = "p")
{
    auto *n = static_cast<KLMR_lex_hash_node *>(KLUX_calloc(1, sizeof(KLMR_lex_hash_node)));
    n->wlen = static_cast<int>(strlen(w));
    n->word = static_cast<char *>(KLUX_malloc(n->wlen + 1));
    memcpy(n->word, w, n->wlen + 1);
    n->pron = static_cast<char *>(KLUX_malloc(strlen(pron) + 1));
    memcpy(n->pron, pron, strlen(pron) + 1);
    n->tag = tag;
    n->dflt = dflt;
    return n;
}

void free_node(KLMR_lex_hash_node *n)
{
    KLUX_free(n->word);
    KLUX_free(n->pron);
    KLUX_free(n);
}

// A search key that borrows the caller's text, so it must not outlive w or be passed to free_node.
// The fields not set here stay zero.
KLMR_lex_hash_node query(const char *w, int tag)
{
    KLMR_lex_hash_node q{};
    q.word = const_cast<char *>(w);
    q.wlen = static_cast<int>(strlen(w));
    q.tag = tag;
    return q;
}

TEST(LexHash, BucketCountsArePowersOfTwo)
{
    // Each pair is the requested size and the expected bucket count. Requests are rounded up to a
    // power of two with a minimum of 2: 8192 stays as it is, while 8193 becomes 16384.
    const int cases[][2] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {5000, 8192}, {8192, 8192}, {8193, 16384}};
    for (auto &c : cases) {
        KLMR_lex_hash *h = KLMR_lex_hash_new(c[0], 1);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->nbuckets, c[1]) << c[0];
        EXPECT_EQ(h->form, 1);
        EXPECT_EQ(h->count, 0);
        KLMR_lex_hash_delete(h);
    }
    KLMR_lex_hash *img = KLMR_lex_hash_new(3, 7);
    EXPECT_EQ(img->form, 0);
    EXPECT_NE(img->cbuckets, nullptr);
    // Dynamic operations refuse an image-form table.
    KLMR_lex_hash_node *n = node("w", 1);
    EXPECT_EQ(KLMR_lex_hash_insert_uniq(img, n), 0);
    // The refused insertion did not take the node over, so it is freed here.
    free_node(n);
    KLMR_lex_hash_delete(img);
}

TEST(LexHash, UniqueByWordAndTagAndDefaultQueries)
{
    KLMR_lex_hash *h = KLMR_lex_hash_new(8, 1);
    KLMR_lex_hash_node *a = node("word", 1, 0, "one");
    KLMR_lex_hash_node *b = node("word", 2, 1, "two");
    // Differs from the first node in its default flag and pronunciation only. Neither is part of
    // the key, so the insertion must fail.
    KLMR_lex_hash_node *dup = node("word", 1, 1, "three");
    ASSERT_EQ(KLMR_lex_hash_insert_uniq(h, a), 1);
    ASSERT_EQ(KLMR_lex_hash_insert_uniq(h, b), 1);
    EXPECT_EQ(KLMR_lex_hash_insert_uniq(h, dup), 0);
    EXPECT_EQ(h->count, 2);
    free_node(dup);

    // The queries cover both stored tags, the default query with tag 0, a negative tag, an unused
    // tag and a shorter word that is a prefix of the stored one.
    KLMR_lex_hash_node q1 = query("word", 1), q2 = query("word", 2), q0 = query("word", 0),
                       qm = query("word", -1), q3 = query("word", 3), qs = query("wor", 1);
    EXPECT_EQ(KLMR_lex_hash_match(h, &q1), a);
    EXPECT_EQ(KLMR_lex_hash_match(h, &q2), b);
    // Tag 0 skips the earlier entry without a default flag.
    EXPECT_EQ(KLMR_lex_hash_match(h, &q0), b);
    EXPECT_EQ(KLMR_lex_hash_match(h, &qm), nullptr);
    EXPECT_EQ(KLMR_lex_hash_match(h, &q3), nullptr);
    EXPECT_EQ(KLMR_lex_hash_match(h, &qs), nullptr);

    // Removal takes the node out of the chain without freeing it, so b is still released below.
    // What remains has no default flag, and a query with tag 0 then finds nothing.
    EXPECT_EQ(KLMR_lex_hash_tok_remove(h, &q2), 1);
    EXPECT_EQ(h->count, 1);
    EXPECT_EQ(KLMR_lex_hash_match(h, &q0), nullptr);
    EXPECT_EQ(KLMR_lex_hash_tok_remove(h, &q2), 0);
    free_node(b);
    KLMR_lex_hash_delete(h);
}

TEST(LexHash, SharedBucketKeepsInsertionOrderAndIterationCoversAll)
{
    KLMR_lex_hash *h = KLMR_lex_hash_new(4, 1);
    // An odd starting value shows that the call sets the bucket even for an empty table, where it
    // ends at nbuckets.
    int bucket = -7;
    EXPECT_EQ(KLMR_lex_hash_first(h, &bucket), nullptr);
    EXPECT_EQ(bucket, h->nbuckets);

    // Find words that share a bucket by the toolkit hash itself.
    std::vector<std::string> same;
    // Four buckets mean that the low two bits of the hash select the bucket, hence the mask 3.
    uint32_t target = KLUX_hash_value("w0", 2) & 3u;
    // Tries w0, w1, w2 and so on until three words land in the target bucket; w0 itself is the
    // first.
    for (int i = 0; same.size() < 3; i++) {
        std::string w = "w" + std::to_string(i);
        if ((KLUX_hash_value(w.data(), static_cast<int>(w.size())) & 3u) == target)
            same.push_back(w);
    }
    std::vector<std::string> all = same;
    all.push_back("zz");
    all.push_back("q");
    for (auto &w : all)
        ASSERT_EQ(KLMR_lex_hash_insert_uniq(h, node(w.c_str(), 1)), 1);
    for (auto &w : same) {
        KLMR_lex_hash_node q = query(w.c_str(), 1);
        ASSERT_NE(KLMR_lex_hash_match(h, &q), nullptr) << w;
    }
    // Iteration: buckets in order, chains head to tail.
    std::vector<std::string> seen;
    std::vector<int> buckets;
    // The bucket variable carries the position from one call to the next, so the same variable
    // must be passed through the whole walk.
    for (KLMR_lex_hash_node *n = KLMR_lex_hash_first(h, &bucket); n; n = KLMR_lex_hash_next(h, n, &bucket)) {
        seen.push_back(n->word);
        buckets.push_back(bucket);
        EXPECT_EQ(static_cast<int>(KLUX_hash_value(n->word, n->wlen) & 3u), bucket);
    }
    EXPECT_EQ(bucket, h->nbuckets);
    ASSERT_EQ(seen.size(), all.size());
    for (size_t i = 1; i < buckets.size(); i++)
        EXPECT_LE(buckets[i - 1], buckets[i]);
    // Keeps the visited words of the target bucket in the order of the walk, which must equal the
    // order of insertion.
    std::vector<std::string> chain;
    for (auto &w : seen)
        if ((KLUX_hash_value(w.data(), static_cast<int>(w.size())) & 3u) == target)
            chain.push_back(w);
    EXPECT_EQ(chain, same);
    testing::internal::CaptureStdout();
    // The expected result equals the table's four buckets, although five words are stored and
    // printed.
    EXPECT_EQ(TEMP_print_lex_hash(h), 4);
    std::string printed = testing::internal::GetCapturedStdout();
    std::string expect;
    for (auto &w : seen)
        expect += w + "\n";
    EXPECT_EQ(printed, expect);
    KLMR_lex_hash_delete(h);
}

}  // namespace
