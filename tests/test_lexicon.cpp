// Lexicons and the lexicon manager: behaviour against a std::map model,
// tag semantics, list order and strict lookups, image round trips and
// bounded reading of damaged images.
#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "src/front/lexicon.h"
#include "src/voice/voice.h"
#include "support/lex_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

int L(const std::string &s) { return static_cast<int>(s.size()); }

// The value side of the model. Together with the (word, tag) key it mirrors one lexicon entry.
struct Entry {
    std::string pron;
    int dflt;
    int freq;
};
using Model = std::map<std::pair<std::string, std::string>, Entry>;

// The answer the model expects for (word, tag); tag "" means any default
// entry (the first default entry in insertion order is not defined by the
// model, so tests with empty tags use one default entry per word).
bool model_lookup(const Model &m, const std::string &w, const std::string &tag, Entry *out)
{
    // A named tag needs an exact match and ignores the default flag. Only the empty tag goes on to
    // the scan for a default entry.
    if (!tag.empty()) {
        auto it = m.find({w, tag});
        if (it == m.end())
            return false;
        *out = it->second;
        return true;
    }
    for (auto &kv : m)
        if (kv.first.first == w && kv.second.dflt) {
            *out = kv.second;
            return true;
        }
    return false;
}

// Serialises a manager and checks that the size reported beforehand agrees with the end pointer
// returned by the writer. The spare 8 bytes are cut off again, so the result has exactly the
// reported size.
std::vector<uint8_t> image_of(const KLMR_lexmgr *mgr)
{
    int sz = KLMR_lexmgr_data_sz(mgr);
    std::vector<uint8_t> buf(static_cast<size_t>(sz) + 8, 0xEE);
    unsigned char *end = KLMR_lexmgr_fill_data(mgr, buf.data());
    EXPECT_EQ(end, buf.data() + sz);
    buf.resize(static_cast<size_t>(sz));
    return buf;
}

TEST(Lexicon, RandomOperationsMatchMapModel)
{
    std::mt19937 rng(1234);
    // Several words are prefixes of others and one contains multi-byte characters, so comparisons
    // that ignore the length or assume ASCII would show up.
    const char *words[] = {"a", "ab", "abc", "b", "ba", "cab", "long-word", "\xC3\xA9t\xC3\xA9"};
    const char *tags[] = {"default", "letter", "noun"};
    // Each round starts with an empty lexicon and model but continues the same random sequence, so
    // the four rounds differ while the whole test stays repeatable.
    for (int round = 0; round < 4; round++) {
        KLMR_lexicon *lex = KLMR_lexicon_new_empty("model", 5);
        KLMR_lexicon_search *s = KLMR_lexicon_search_new();
        Model m;
        for (int step = 0; step < 600; step++) {
            std::string w = words[rng() % 8];
            std::string t = tags[rng() % 3];
            // Out of ten values, 0 to 4 add, 5 and 6 delete, and 7 to 9 look up, with 9 using an
            // empty tag. Additions outnumber deletions, yet the small word and tag sets make
            // repeated keys frequent.
            int op = rng() % 10;
            if (op < 5) {
                std::string p = "p" + std::to_string(rng() % 50);
                // One default entry per word keeps empty-tag lookups defined.
                int dflt = t == "default";
                int freq = static_cast<int>(rng() % 9);
                ASSERT_EQ(KLMR_lexicon_add_entry(lex, w.data(), L(w), t.data(), L(t), p.data(), L(p), dflt, freq), 1);
                // Assigning to an existing key overwrites it, matching the lexicon, where adding
                // the same word and tag replaces the entry.
                m[{w, t}] = {p, dflt, freq};
            } else if (op < 7) {
                // erase returns how many keys it removed, here 0 or 1, which is also the expected
                // result of the delete call.
                int expect = m.erase({w, t}) ? 1 : 0;
                ASSERT_EQ(KLMR_lexicon_delete_entry(lex, w.data(), L(w), t.data(), L(t)), expect);
            } else {
                std::string qt = op == 9 ? "" : t;
                Entry e;
                bool want = model_lookup(m, w, qt, &e);
                ASSERT_EQ(KLMR_lexicon_lookup(lex, s, w.data(), L(w), qt.data(), L(qt)), want ? 1 : 0)
                    << w << "/" << qt;
                if (want) {
                    EXPECT_EQ(s->pron, e.pron);
                    EXPECT_EQ(s->word, w);
                    EXPECT_STREQ(s->lexname, "model");
                    EXPECT_EQ(s->freq, e.freq);
                    EXPECT_EQ(s->dflt, e.dflt);
                    // An empty-tag query does not say which tag answered, so the entry name is
                    // compared only when a tag was given.
                    if (!qt.empty()) {
                        EXPECT_EQ(s->entry, qt);
                    }
                } else {
                    // A miss must clear the result fields, so that data of an earlier hit cannot
                    // be taken for an answer.
                    EXPECT_STREQ(s->pron, "");
                    EXPECT_STREQ(s->lexname, "");
                    EXPECT_EQ(s->freq, 0);
                }
            }
            // Checked after each step, so a replacement counted as a new entry or a failed
            // deletion that lowers the count is caught at once.
            ASSERT_EQ(KLMR_lexicon_sz(lex), static_cast<int>(m.size()));
        }
        // Byte totals follow the entries (each text with its NUL).
        int wb = 0, pb = 0;
        for (auto &kv : m) {
            wb += L(kv.first.first) + 1;
            pb += L(kv.second.pron) + 1;
        }
        EXPECT_EQ(lex->word_bytes, wb);
        EXPECT_EQ(lex->pron_bytes, pb);

        // The image form gives the same answers for every (word, tag).
        KLMR_lexmgr mgr{lex, 1, 1};
        // Marks the lexicon as a system one, because user lexicons are left out of the image.
        lex->user = 0;
        std::vector<uint8_t> img = image_of(&mgr);
        KLMR_lexmgr *loaded = KLMR_lexmgr_new_const_sz(img.data(), L(std::string(img.begin(), img.end())));
        ASSERT_NE(loaded, nullptr);
        KLMR_lexicon *il = loaded->first;
        ASSERT_NE(il, nullptr);
        EXPECT_EQ(il->form, KLMR_LEXICON_IMAGE);
        EXPECT_EQ(KLMR_lexicon_sz(il), static_cast<int>(m.size()));
        EXPECT_EQ(KLMR_lexicon_data_sz(il), KLMR_lexicon_data_sz(lex));
        for (const char *w : words)
            for (const char *t : {"default", "letter", "noun", "", "never"}) {
                int wl = static_cast<int>(strlen(w)), tl = static_cast<int>(strlen(t));
                int a = KLMR_lexicon_lookup(lex, s, w, wl, t, tl);
                // The result is copied because the next lookup reuses the same search object and
                // overwrites its fields.
                std::string pa = s->pron;
                int fa = s->freq;
                int b = KLMR_lexicon_lookup(il, s, w, wl, t, tl);
                EXPECT_EQ(a, b) << w << "/" << t;
                EXPECT_EQ(pa, s->pron);
                EXPECT_EQ(fa, s->freq);
            }
        KLMR_lexmgr_delete(loaded);
        KLMR_lexicon_search_delete(s);
        KLMR_lexicon_delete(lex);
    }
}

TEST(Lexicon, ReplaceTagsAndRefusals)
{
    KLMR_lexicon *lex = KLMR_lexicon_new_empty("x", 1);
    KLMR_lexicon_search *s = KLMR_lexicon_search_new();
    ASSERT_EQ(KLMR_lexicon_add_entry(lex, "w", 1, "default", 7, "p1", 2, 0, 3), 1);
    // Same word and tag as before, with a longer pronunciation, another default flag and another
    // frequency; all three must be replaced.
    ASSERT_EQ(KLMR_lexicon_add_entry(lex, "w", 1, "default", 7, "p2 longer", 9, 1, 5), 1);
    EXPECT_EQ(KLMR_lexicon_sz(lex), 1);
    // "p2 longer" has 9 characters plus its NUL. The 3 bytes of the replaced "p1" must no longer
    // be counted.
    EXPECT_EQ(lex->pron_bytes, 10);
    ASSERT_EQ(KLMR_lexicon_lookup(lex, s, "w", 1, "default", 7), 1);
    EXPECT_STREQ(s->pron, "p2 longer");
    EXPECT_EQ(s->freq, 5);
    EXPECT_EQ(s->dflt, 1);
    EXPECT_STREQ(s->entry, "default");

    // Only default entries answer an empty tag; an unknown tag finds nothing.
    ASSERT_EQ(KLMR_lexicon_add_entry(lex, "v", 1, "noun", 4, "n", 1, 0, 0), 1);
    EXPECT_EQ(KLMR_lexicon_lookup(lex, s, "v", 1, "", 0), 0);
    EXPECT_EQ(KLMR_lexicon_lookup(lex, s, "w", 1, "", 0), 1);
    EXPECT_EQ(KLMR_lexicon_lookup(lex, s, "w", 1, "verb", 4), 0);
    EXPECT_STREQ(s->pron, "");
    // Lookups need exact lengths: 0 or less never matches, in both forms.
    KLMR_lexicon *sys = KLMR_lexicon_new_system("s", 1);
    ASSERT_EQ(KLMR_lexicon_add_entry(sys, "w", 1, "default", 7, "p", 1, 1, 0), 1);
    KLMR_lexmgr one{sys, 1, 1};
    std::vector<uint8_t> img = image_of(&one);
    // Skips the 4-byte lexicon count at the start of the manager image, so the reader gets a
    // single lexicon record and its remaining size.
    KLMR_lexicon *il = KLMR_lexicon_new_const_sz(img.data() + 4, static_cast<int>(img.size()) - 4);
    ASSERT_NE(il, nullptr);
    // The dynamic and the image form must refuse the same lengths. The successful lookup at the
    // start fills the search, which makes the cleared pronunciation after the refusal meaningful.
    for (KLMR_lexicon *l : {lex, il}) {
        EXPECT_EQ(KLMR_lexicon_lookup(l, s, "w", 1, "default", 7), 1);
        EXPECT_EQ(KLMR_lexicon_lookup(l, s, "w", -1, "", 0), 0);
        EXPECT_STREQ(s->pron, "");
        EXPECT_EQ(KLMR_lexicon_lookup(l, s, "w", 0, "", 0), 0);
        EXPECT_EQ(KLMR_lexicon_lookup(l, s, "w", 1, "default", -1), 0);
        EXPECT_EQ(KLMR_lexicon_lookup(l, s, "w", 1, "", 0), 1);
    }
    KLMR_lexicon_delete(il);
    KLMR_lexicon_delete(sys);

    // Zero lengths and texts that are empty up to their NUL are refused.
    EXPECT_EQ(KLMR_lexicon_add_entry(lex, "", 0, "t", 1, "p", 1, 1, 0), 0);
    EXPECT_EQ(KLMR_lexicon_add_entry(lex, "w", 1, "", 0, "p", 1, 1, 0), 0);
    // The length is 2, but the first byte is a NUL, so the stored text would be empty and the
    // entry is refused.
    EXPECT_EQ(KLMR_lexicon_add_entry(lex, "w", 1, "t", 1, "\0x", 2, 1, 0), 0);
    EXPECT_EQ(KLMR_lexicon_delete_entry(lex, "w", 1, "", 0), 0);
    EXPECT_EQ(KLMR_lexicon_delete_entry(lex, "w", 1, "verb", 4), 0);
    // A pronunciation with a NUL inside its length is stored up to the NUL,
    // so the byte totals stay those of the stored text.
    ASSERT_EQ(KLMR_lexicon_add_entry(lex, "u", 1, "default", 7, "ab\0cd", 5, 1, 0), 1);
    // 10 for "p2 longer", 2 for "n" and 3 for "ab", each with its NUL. The two characters after
    // the inner NUL do not count, and the deletion below brings the total back to 12.
    EXPECT_EQ(lex->pron_bytes, 10 + 2 + 3);
    EXPECT_EQ(KLMR_lexicon_delete_entry(lex, "u", 1, "default", 7), 1);
    EXPECT_EQ(lex->pron_bytes, 12);
    KLMR_lexicon_search_delete(s);
    KLMR_lexicon_delete(lex);
}

TEST(LexMgr, LookupOrderStrictAndListOperations)
{
    KLMR_voice *v = lex_fixture_voice(false);
    KLMR_lexicon_search *s = KLMR_lexicon_search_new();
    // The fixture voice already holds a lexicon named "main", so the list becomes front, main,
    // back. Adding a second "main" is refused with a null result.
    KLMR_lexicon *front = KLMR_lexmgr_add_lexicon_front(v, "front", 5);
    KLMR_lexicon *back = KLMR_lexmgr_add_lexicon_back(v, "back", 4);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(KLMR_lexmgr_add_lexicon_back(v, "main", 4), nullptr);
    // The same word is stored with a different pronunciation in each lexicon, so the text returned
    // reveals which one answered.
    KLMR_lexicon_add_entry(front, "stone", 5, "default", 7, "front-stone", 11, 1, 1);
    KLMR_lexicon_add_entry(back, "stone", 5, "default", 7, "back-stone", 10, 1, 2);
    KLMR_lexicon_add_entry(back, "rock", 4, "default", 7, "r", 1, 1, 2);
    EXPECT_EQ(KLMR_lexmgr_no_lex(v), 3);
    EXPECT_STREQ(KLMR_lexmgr_lexname(v, 0), "front");
    EXPECT_STREQ(KLMR_lexmgr_lexname(v, 1), "main");
    EXPECT_STREQ(KLMR_lexmgr_lexname(v, 2), "back");
    // Positions outside the list give an empty string and not a null pointer.
    EXPECT_STREQ(KLMR_lexmgr_lexname(v, 3), "");
    EXPECT_STREQ(KLMR_lexmgr_lexname(v, -1), "");
    // Names are matched over their full length, so a prefix of "main" finds nothing.
    EXPECT_EQ(KLMR_lexmgr_find(v, "mai", 3), nullptr);
    EXPECT_EQ(KLMR_lexmgr_find(v, "back", 4), back);

    // The general lookup walks the list from the front and the first lexicon with a match wins.
    // The strict lookups below address one lexicon by name and ignore that order.
    ASSERT_EQ(KLMR_lexmgr_lookup(v, s, "stone", 5, "", 0), 1);
    EXPECT_STREQ(s->pron, "front-stone");
    EXPECT_STREQ(s->lexname, "front");
    ASSERT_EQ(KLMR_lexmgr_lookup_strict(v, s, "stone", 5, "", 0, "back", 4), 1);
    EXPECT_STREQ(s->pron, "back-stone");
    EXPECT_EQ(s->freq, 2);
    ASSERT_EQ(KLMR_lexmgr_lookup_strict(v, s, "stone", 5, "", 0, "main", 4), 1);
    EXPECT_STREQ(s->pron, "s t o1 n");
    // An unknown lexicon name leaves the search as it was.
    EXPECT_EQ(KLMR_lexmgr_lookup_strict(v, s, "stone", 5, "", 0, "nope", 4), 0);
    EXPECT_STREQ(s->pron, "s t o1 n");
    // A strict miss in a named lexicon reports a miss.
    EXPECT_EQ(KLMR_lexmgr_lookup_strict(v, s, "rock", 4, "", 0, "main", 4), 0);
    EXPECT_STREQ(s->pron, "");

    // Moves.
    EXPECT_EQ(KLMR_lexmgr_move_back(v, "back", 4), 0);
    EXPECT_EQ(KLMR_lexmgr_move_front(v, "front", 5), 1);
    EXPECT_EQ(KLMR_lexmgr_move_front(v, "nope", 4), 0);
    // The order is now main, back, front. The moved lexicon must end the list, hence the check on
    // its next pointer.
    EXPECT_EQ(KLMR_lexmgr_move_back(v, "front", 5), 1);
    EXPECT_STREQ(KLMR_lexmgr_lexname(v, 0), "main");
    EXPECT_STREQ(KLMR_lexmgr_lexname(v, 2), "front");
    EXPECT_EQ(front->next, nullptr);
    ASSERT_EQ(KLMR_lexmgr_lookup(v, s, "stone", 5, "", 0), 1);
    EXPECT_STREQ(s->lexname, "main");
    // The order becomes back, main, front, so the answer for "stone" changes again without any
    // entry being touched.
    EXPECT_EQ(KLMR_lexmgr_move_front(v, "back", 4), 1);
    ASSERT_EQ(KLMR_lexmgr_lookup(v, s, "stone", 5, "", 0), 1);
    EXPECT_STREQ(s->lexname, "back");

    // System lexicons can be neither deleted nor promoted again.
    EXPECT_EQ(KLMR_lexmgr_user_lexicon(v, "back", 4), 1);
    EXPECT_EQ(KLMR_lexmgr_set_system(v, "back", 4), 1);
    EXPECT_EQ(KLMR_lexmgr_user_lexicon(v, "back", 4), 0);
    EXPECT_EQ(KLMR_lexmgr_set_system(v, "back", 4), 0);
    EXPECT_EQ(KLMR_lexmgr_delete_lexicon(v, "back", 4), 0);
    // Only "back" was promoted; the fixture's "main" still counts as a user lexicon.
    EXPECT_EQ(v->lexmgr->no_system, 1);
    EXPECT_EQ(KLMR_lexmgr_delete_lexicon(v, "front", 5), 1);
    EXPECT_EQ(KLMR_lexmgr_delete_lexicon(v, "front", 5), 0);
    // "back" and "main" remain, since the refused and repeated deletions must not change the
    // count.
    EXPECT_EQ(KLMR_lexmgr_no_lex(v), 2);

    // Single lexicon: moving it back is refused.
    KLMR_lexmgr_add_lexmgr(v);
    EXPECT_EQ(KLMR_lexmgr_no_lex(v), 0);
    KLMR_lexmgr_add_lexicon_front(v, "only", 4);
    EXPECT_EQ(KLMR_lexmgr_move_back(v, "only", 4), 0);
    EXPECT_EQ(KLMR_lexmgr_move_front(v, "only", 4), 1);

    // Missing voice or manager.
    EXPECT_EQ(KLMR_lexmgr_no_lex(nullptr), 0);
    EXPECT_STREQ(KLMR_lexmgr_lexname(nullptr, 0), "");
    EXPECT_EQ(KLMR_lexmgr_lookup(nullptr, s, "a", 1, "", 0), 0);
    EXPECT_EQ(KLMR_lexmgr_add_lexicon_back(nullptr, "x", 1), nullptr);
    KLMR_lexicon_search_delete(s);
    KLMR_voice_delete(v);
}

TEST(LexMgr, LookupWithoutValidLexiconNeverKeepsPreviousResult)
{
    KLMR_voice *v = lex_fixture_voice(false);
    KLMR_lexicon_search *s = KLMR_lexicon_search_new();
    // Fills the search with a hit first; without it the later checks for empty fields would prove
    // nothing.
    ASSERT_EQ(KLMR_lexmgr_lookup(v, s, "stone", 5, "", 0), 1);
    ASSERT_STREQ(s->pron, "s t o1 n");
    // Only an invalid lexicon left: the answer is a miss, not "stone".
    KLMR_lexicon *main = KLMR_lexmgr_find(v, "main", 4);
    main->form = KLMR_LEXICON_INVALID;
    EXPECT_EQ(KLMR_lexmgr_lookup(v, s, "stone", 5, "", 0), 0);
    EXPECT_STREQ(s->pron, "");
    EXPECT_STREQ(s->word, "");
    // Restoring the form makes the same lookup succeed again, which shows that the miss came from
    // the form alone. It also refills the search for the case of an empty manager.
    main->form = KLMR_LEXICON_DYNAMIC;
    ASSERT_EQ(KLMR_lexmgr_lookup(v, s, "stone", 5, "", 0), 1);
    KLMR_lexmgr_add_lexmgr(v);
    EXPECT_EQ(KLMR_lexmgr_lookup(v, s, "stone", 5, "", 0), 0);
    EXPECT_STREQ(s->pron, "");
    KLMR_lexicon_search_delete(s);
    KLMR_voice_delete(v);
}

// Two system lexicons and one user lexicon: the image holds the two system
// records only, with the sizes and descriptors of the image convention.
TEST(LexMgr, ImageRoundTripKeepsSystemLexicons)
{
    KLMR_voice *v = lex_fixture_voice(false);
    KLMR_lexicon *sys1 = KLMR_lexmgr_add_lexicon_front(v, "sys1", 4);
    KLMR_lexicon *sys2 = KLMR_lexmgr_add_lexicon_back(v, "sys2", 4);
    // Odd numbers put their default-tag entry in sys1, even ones in sys2, and each word also gets
    // a noun entry in sys2. The default flag is off for multiples of 3, so "w3" is found by tag
    // but not by an empty tag. Negative frequencies check that the sign survives.
    for (int i = 0; i < 300; i++) {
        std::string w = "w" + std::to_string(i), p = "p " + std::to_string(i * 7);
        KLMR_lexicon_add_entry(i % 2 ? sys1 : sys2, w.data(), L(w), "default", 7, p.data(), L(p), i % 3 != 0, i);
        KLMR_lexicon_add_entry(sys2, w.data(), L(w), "noun", 4, "nn", 2, 0, -i);
    }
    // Both must be promoted before the image is written. The fixture's "main" stays a user lexicon
    // and is therefore absent from the image.
    KLMR_lexmgr_set_system(v, "sys1", 4);
    KLMR_lexmgr_set_system(v, "sys2", 4);
    std::vector<uint8_t> img = image_of(v->lexmgr);
    int32_t S;
    // The image starts with the number of lexicons as a 32-bit integer, followed by the records
    // one after the other.
    memcpy(&S, img.data(), 4);
    EXPECT_EQ(S, 2);
    EXPECT_EQ(L(std::string(img.begin(), img.end())),
              4 + KLMR_lexicon_data_sz(sys1) + KLMR_lexicon_data_sz(sys2));
    EXPECT_EQ(img.size() % 4, 0u);

    // Descriptors cover the data byte for byte.
    int nd = KLMR_lexmgr_desc_sz(v->lexmgr);
    // One descriptor for the leading count and four for each of the two lexicons, 9 in total.
    EXPECT_EQ(nd, 1 + 2 * (2 + 2));
    // Each descriptor is a pair of integers, an element count and a type. The filler must stop
    // after 18 of the 20 integers.
    std::vector<int32_t> desc(2 * nd + 2, -1);
    EXPECT_EQ(KLMR_lexmgr_fill_desc(v->lexmgr, desc.data()), desc.data() + 2 * nd);
    int64_t bytes = 0;
    // Type 0 stands for single bytes and any other type for 4-byte elements, so the weighted
    // counts must add up to the image size.
    for (int i = 0; i < nd; i++)
        bytes += static_cast<int64_t>(desc[2 * i]) * (desc[2 * i + 1] == 0 ? 1 : 4);
    EXPECT_EQ(bytes, static_cast<int64_t>(img.size()));

    KLMR_lexmgr *loaded = KLMR_lexmgr_new_const_sz(img.data(), static_cast<int>(img.size()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->no_lex, 2);
    EXPECT_EQ(loaded->no_system, 2);
    // The same image is also accepted by the reader that is given no size. Both managers are built
    // on img and are deleted before it goes out of scope.
    KLMR_lexmgr *trusted = KLMR_lexmgr_new_const(img.data());
    ASSERT_NE(trusted, nullptr);
    // A zeroed voice on the stack serves as a carrier for the loaded manager, because the lookup
    // functions take a voice. It does not go through KLMR_voice_delete; the manager is deleted
    // directly.
    KLMR_voice lv{};
    lv.lexmgr = loaded;
    EXPECT_STREQ(KLMR_lexmgr_lexname(&lv, 0), "sys1");
    EXPECT_STREQ(KLMR_lexmgr_lexname(&lv, 1), "sys2");
    EXPECT_EQ(KLMR_lexmgr_user_lexicon(&lv, "sys1", 4), 0);
    KLMR_lexicon_search *a = KLMR_lexicon_search_new();
    KLMR_lexicon_search *b = KLMR_lexicon_search_new();
    // Runs past the 300 stored words, so w300 to w309 check that both sides agree on misses too.
    for (int i = 0; i < 310; i++) {
        std::string w = "w" + std::to_string(i);
        for (const char *t : {"", "default", "noun", "verb"}) {
            // Only the system lexicons travel: compare with them alone.
            int tl = static_cast<int>(strlen(t));
            int ra = KLMR_lexmgr_lookup_strict(v, a, w.data(), L(w), t, tl, "sys1", 4);
            // Falling through from sys1 to sys2 imitates the list order of the loaded manager.
            // After a double miss the search is empty, which lets the field comparisons below run
            // in either case.
            if (!ra)
                ra = KLMR_lexmgr_lookup_strict(v, a, w.data(), L(w), t, tl, "sys2", 4);
            int rb = KLMR_lexmgr_lookup(&lv, b, w.data(), L(w), t, tl);
            ASSERT_EQ(ra, rb) << w << "/" << t;
            EXPECT_STREQ(a->pron, b->pron);
            EXPECT_STREQ(a->lexname, b->lexname);
            EXPECT_STREQ(a->entry, b->entry);
            EXPECT_EQ(a->freq, b->freq);
            EXPECT_EQ(a->dflt, b->dflt);
        }
    }
    // Writing the loaded form again gives the same bytes.
    EXPECT_EQ(image_of(loaded), img);
    KLMR_lexicon_search_delete(a);
    KLMR_lexicon_search_delete(b);
    KLMR_lexmgr_delete(loaded);
    KLMR_lexmgr_delete(trusted);
    KLMR_voice_delete(v);
}

// Builds a one-lexicon manager image by hand (the documented layout).
std::vector<uint8_t> hand_image(const std::vector<std::tuple<std::string, int, std::string>> &entries,
                                const std::vector<int32_t> &wlens_override = {})
{
    // Writes the lexicon count, the entry count, four integer arrays (tag index, frequency,
    // default flag, word length), the two text totals, the padded texts and the tag dictionary. A
    // single entry "ok" with "o k" takes 56 bytes.
    std::vector<uint8_t> out;
    auto put = [&](int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    };
    put(1);
    put(static_cast<int32_t>(entries.size()));
    for (auto &e : entries) put(std::get<1>(e));  // tag index
    for (size_t i = 0; i < entries.size(); i++) put(static_cast<int32_t>(i));  // freq
    for (size_t i = 0; i < entries.size(); i++) put(1);  // default
    // An override changes the stated length of a word but not the text or the totals below, which
    // makes the image contradict itself on purpose.
    for (size_t i = 0; i < entries.size(); i++)
        put(i < wlens_override.size() ? wlens_override[i] : L(std::get<0>(entries[i])));
    // Both totals include one NUL per text: "ok" adds 3 to W and "o k" adds 4 to P. The lexicon
    // name is not part of either.
    int32_t W = 0, P = 0;
    for (auto &e : entries) {
        W += L(std::get<0>(e)) + 1;
        P += L(std::get<2>(e)) + 1;
    }
    put(W);
    put(P);
    std::string texts = "hand";
    texts += '\0';
    for (auto &e : entries) texts += std::get<0>(e) + '\0';
    for (auto &e : entries) texts += std::get<2>(e) + '\0';
    while (texts.size() % 4) texts += '\0';
    // The texts were padded to a multiple of four, so the integers that follow stay aligned. For
    // "hand", "ok" and "o k" the sum is 5 + 3 + 4 = 12 and no padding is needed.
    out.insert(out.end(), texts.begin(), texts.end());
    // The dictionary has one tag. Entries refer to it with index 1, so tag indices count from 1.
    put(1);
    std::string dict = "default";
    dict += '\0';
    while (dict.size() % 4) dict += '\0';
    out.insert(out.end(), dict.begin(), dict.end());
    return out;
}

TEST(LexMgr, OverlongOrInconsistentImageTextsGiveInvalidLexicon)
{
    KLMR_lexicon_search *s = KLMR_lexicon_search_new();
    struct Case {
        const char *what;
        std::vector<std::tuple<std::string, int, std::string>> entries;
        std::vector<int32_t> wlens;
        int form;
    };
    // 5000 bytes is the longest text accepted and 5001 is refused, for words and pronunciations
    // alike. In the last case a stated length of 40 cannot fit a word area of 3 bytes.
    std::vector<Case> cases = {
        {"fine", {{"ok", 1, "o k"}, {std::string(5000, 'w'), 1, "p"}}, {}, KLMR_LEXICON_IMAGE},
        {"5001-byte pron", {{"ok", 1, "o k"}, {"long", 1, std::string(5001, 'p')}}, {}, KLMR_LEXICON_INVALID},
        {"5001-byte word", {{std::string(5001, 'w'), 1, "p"}}, {}, KLMR_LEXICON_INVALID},
        {"word length lies", {{"ok", 1, "o k"}}, {40}, KLMR_LEXICON_INVALID},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> img = hand_image(c.entries, c.wlens);
        KLMR_lexmgr *m = KLMR_lexmgr_new_const_sz(img.data(), static_cast<int>(img.size()));
        // A bad text does not make the whole image fail: the manager still loads and the damage
        // shows in the form of its lexicon.
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(m->first->form, c.form) << c.what;
        KLMR_voice lv{};
        lv.lexmgr = m;
        // One overlong entry invalidates its whole lexicon, so even the sound entry "ok" beside it
        // is no longer found.
        EXPECT_EQ(KLMR_lexmgr_lookup(&lv, s, "ok", 2, "", 0), c.form == KLMR_LEXICON_IMAGE ? 1 : 0) << c.what;
        // The data size still spans the record, so later parts are found.
        EXPECT_EQ(KLMR_lexmgr_data_sz(m), static_cast<int>(img.size())) << c.what;
        KLMR_lexmgr_delete(m);
    }
    KLMR_lexicon_search_delete(s);
}

TEST(LexMgr, TruncatedOrCorruptImagesAreRefusedWithinTheirSize)
{
    KLMR_voice *v = lex_fixture_voice(false);
    KLMR_lexmgr_set_system(v, "main", 4);
    std::vector<uint8_t> img = image_of(v->lexmgr);
    // Every shorter size is refused without reading past it (the copy is
    // exactly that long, so ASan sees any overrun).
    for (size_t n = 0; n < img.size(); n += 4) {
        std::vector<uint8_t> cut(img.begin(), img.begin() + n);
        cut.shrink_to_fit();
        KLMR_lexmgr *m = KLMR_lexmgr_new_const_sz(cut.empty() ? nullptr : cut.data(), static_cast<int>(n));
        if (m != nullptr) {
            // A prefix can only load when it still holds whole records.
            EXPECT_LE(KLMR_lexmgr_data_sz(m), static_cast<int>(n));
            KLMR_lexmgr_delete(m);
        }
    }
    // Counts that claim more than the section holds.
    const int32_t bad_counts[] = {-1, 1 << 20, INT32_MAX};
    for (int32_t c : bad_counts) {
        std::vector<uint8_t> b = img;
        // Offset 4 is the entry count of the first lexicon, directly after the lexicon count at
        // offset 0, which is damaged in the second half of the loop.
        memcpy(b.data() + 4, &c, 4);
        EXPECT_EQ(KLMR_lexmgr_new_const_sz(b.data(), static_cast<int>(b.size())), nullptr) << c;
        b = img;
        memcpy(b.data(), &c, 4);
        KLMR_lexmgr *m = KLMR_lexmgr_new_const_sz(b.data(), static_cast<int>(b.size()));
        // A negative lexicon count yields an empty manager, whereas a count larger than the
        // records present is refused.
        if (c < 0) {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->no_lex, 0);
        } else {
            EXPECT_EQ(m, nullptr);
        }
        // Also reached with a null manager after a refusal, so the test relies on the delete
        // function accepting null.
        KLMR_lexmgr_delete(m);
    }
    KLMR_voice_delete(v);
}

TEST(Lexicon, PrintListsEntries)
{
    KLMR_lexicon *lex = KLMR_lexicon_new_empty("p", 1);
    KLMR_lexicon_add_entry(lex, "one", 3, "t", 1, "x", 1, 1, 0);
    KLMR_lexicon_add_entry(lex, "two", 3, "t", 1, "y", 1, 1, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(TEMP_print_lex(lex), 2);
    std::string out = testing::internal::GetCapturedStdout();
    // The words are searched for separately, so the test does not depend on the order in which the
    // entries are printed. The last check wants a line that ends in a separate 1.
    EXPECT_NE(out.find("one "), std::string::npos);
    EXPECT_NE(out.find("two "), std::string::npos);
    EXPECT_NE(out.find(" 1\n"), std::string::npos);
    KLMR_lexicon_delete(lex);
}

}  // namespace
