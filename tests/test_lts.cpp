// Letter-to-sound: builders and their messages, the search over a small
// fixture system (backoff, sub-words, ties, wild contexts, trace, finishing
// steps), spelling, any-byte words and image round trips.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "src/utt/error.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/front/lts_search.h"
#include "src/voice/voice.h"
#include "support/lex_fixture.h"
#include "toolkit/oswrappers.h"

namespace {

int L(const std::string &s) { return static_cast<int>(s.size()); }

struct LtsTest : testing::Test {
    KLMR_voice *v = nullptr;
    KLMR_lexicon_search *lx = nullptr;
    KLMR_lts_search *s = nullptr;
    void SetUp() override
    {
        v = lex_fixture_voice();
        ASSERT_NE(v, nullptr);
        lx = KLMR_lexicon_search_new();
        s = KLMR_lts_search_new(1);
    }
    void TearDown() override
    {
        KLMR_lts_search_delete(s);
        KLMR_lexicon_search_delete(lx);
        KLMR_voice_delete(v);
    }
    std::string search(const std::string &w, KLMR_voice *voice = nullptr)
    {
        EXPECT_EQ(KLMR_ltsmgr_search(voice ? voice : v, "en", 2, lx, s, w.data(), L(w)), 1) << w;
        return s->result;
    }
};

TEST_F(LtsTest, FixtureBuildsWithoutMessages)
{
    EXPECT_STREQ(KLMR_error_get(KLMR_voice_error(v)), "");
    EXPECT_EQ(v->ltsmgr->systems[0]->maxfrag, 10);
}

TEST_F(LtsTest, WordTable)
{
    struct Case {
        const char *word;
        const char *result;
        const char *trace;
    };
    const Case cases[] = {
        // One character: never a fragment at the top level.
        {"b", "b", "<b>"},
        {"a", "a1", "<a>"},
        // Backoff with syllabic marks; letters without backoff vanish.
        {"bad", "b a1 d", "<b><a><d>"},
        {"xhx", "", ""},
        {"c", "k", "<k>"},
        // Exact context scores 2k: "ph" before "o" at the word start.
        {"pho", "f o1", "{f}<o>"},
        // Only the all-wild key matches.
        {"aph", "a1 p", "<a>{p}"},
        // Ties: end-anchored "c" (exact, 2) beats the longer "bc" (wild, 2)
        // and the start-anchored "ab" (wild, 2); then "ab" covers the rest.
        {"abc", "p t", "{p}{t}"},
        // Shorter wins: "c" (exact, 2) over "bc" (wild, 2) at the same end.
        {"dbc", "d b t", "<d><b>{t}"},
        // End-anchored "nl" (2) wins over start-anchored "ln" (2).
        {"lnl", "l n", "<l>{n}"},
        // Two fragments and a backoff letter, in word order.
        {"mom", "b o1 d", "{b}<o>{d}"},
        // A five-character sub-word beats an exact-context fragment.
        {"stones", "s t o1 n s", "[s t o1 n]<s>"},
        // Four-character parts are never looked up as words.
        {"stonk", "s t o1 n k", "<s><t><o><n><k>"},
        // Repeat removal.
        {"tt", "t", "<t><t>"},
        {"ee", "e1", "<e><e>"},
        // Stress pattern VV = "11", then the adjacent-"1" rule.
        {"bade", "b a1 d e2", "<b><a><d><e>"},
        // VVV = "012", then category rewrite e0 -> "@".
        {"detami", "d @ t a1 m i2", "<d><e><t><a><m><i>"},
        // Five stressed phones: chunks 2 + 3; "i0" maps to "_w" and stays.
        {"tatetitote", "t a1 t e2 t i0 t o1 t e2", "<t><a><t><e><t><i><t><o><t><e>"},
        // UTF-8 letters and broken sequences clamped to the word.
        {"b\xC3\xA9", "b e1", "<b><e>"},
        {"b\xC3", "b", "<b>"},
        {"\xFF\xFE\xFD", "", ""},
        {"\xF0\x80", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(search(c.word), c.result) << c.word;
        EXPECT_STREQ(KLMR_ltsmgr_trace(s), c.trace) << c.word;
    }
}

TEST_F(LtsTest, WeightingUsesFrequencyClasses)
{
    // Fragment scores times the entry's score: a wild fragment of score 5
    // (k * 5 = 10) beats the exact-context fragment (2k = 4, times 1).
    ASSERT_EQ(KLMR_ltsmgr_add_fragment(v, "en", 2, "?_ph_?", 6, "v", 1, 5), 1);
    s->weight_fragments = 1;
    EXPECT_EQ(search("pho"), "f o1");  // exact key is tried first and wins the lookup order
    ASSERT_EQ(KLMR_ltsmgr_add_fragment(v, "en", 2, "^_ph_o", 6, "f", 1, 0), 1);
    EXPECT_EQ(search("pho"), "p o1");  // score 0 is no candidate: backoff (h has none)
    s->weight_fragments = 0;
    // Sub-word scores times the lexicon frequency class (3 in the fixture).
    s->weight_subwords = 1;
    EXPECT_EQ(search("stones"), "s t o1 n s");
    EXPECT_STREQ(KLMR_ltsmgr_trace(s), "[s t o1 n]<s>");
}

TEST_F(LtsTest, FinishingStepsOnTheirOwn)
{
    struct Case {
        const char *in;
        const char *regularised;
        const char *restressed;
    };
    const Case cases[] = {
        {"ae1 ae0", "ae1", "ae1 ae2"},
        {"t t t", "t", "t t t"},
        {"a1 a", "a1 a", "a1 V"},  // a plain "a" is a key: rewritten
        {"a a1", "a a1", "V a1"},
        // No chunk key has a pattern: 1 2 per chunk; the adjacent rule
        // leaves 1 2 1 2.
        {"b1 d1 b1 d1", "b1 d1 b1 d1", "b1 d2 b1 d2"},
        {"o1 o1 o1", "o1", "o0 o1 o2"},
        {"e0", "e0", "e1"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        KLMR_lts_search_reset(s);
        strcpy(s->result, c.in);
        EXPECT_STREQ(KLMR_lts_regularise(v, "", 0, s), c.regularised) << c.in;
        strcpy(s->result, c.in);
        EXPECT_STREQ(KLMR_lts_restress(v, "en", 2, s), c.restressed) << c.in;
    }
    EXPECT_EQ(KLMR_lts_restress(nullptr, "", 0, s), nullptr);
    EXPECT_EQ(KLMR_lts_regularise(v, "", 0, nullptr), nullptr);
}

TEST_F(LtsTest, SystemChoiceAndMissingInputs)
{
    KLMR_ltsmgr_add_lts(v, "other", 5, 5, 1, 1, 4);
    KLMR_ltsmgr_add_backoff(v, "other", 5, "b", 1, "p", 1);
    EXPECT_EQ(KLMR_ltsmgr_search(v, "other", 5, lx, s, "b", 1), 1);
    EXPECT_STREQ(s->result, "p");
    // Unknown names and nlen 0 use slot 0.
    EXPECT_EQ(KLMR_ltsmgr_search(v, "nope", 4, lx, s, "b", 1), 1);
    EXPECT_STREQ(s->result, "b");
    EXPECT_EQ(KLMR_ltsmgr_search(v, "other", 0, lx, s, "b", 1), 1);
    EXPECT_STREQ(s->result, "b");

    EXPECT_EQ(KLMR_ltsmgr_search(v, "", 0, lx, s, nullptr, 3), 0);
    EXPECT_STREQ(s->result, "");
    EXPECT_EQ(KLMR_ltsmgr_search(v, "", 0, nullptr, s, "b", 1), 0);
    EXPECT_EQ(KLMR_ltsmgr_search(nullptr, "", 0, lx, s, "b", 1), 0);
    EXPECT_EQ(KLMR_ltsmgr_search(v, "", 0, lx, nullptr, "b", 1), 0);
    EXPECT_EQ(KLMR_ltsmgr_spell(v, "", 0, lx, s, nullptr, 1), 0);
    EXPECT_EQ(KLMR_ltsmgr_spell(nullptr, "", 0, lx, s, "b", 1), 0);
    EXPECT_EQ(KLMR_ltsmgr_spell(v, "", 0, nullptr, s, "b", 1), 0);
    EXPECT_EQ(KLMR_ltsmgr_spell(v, "", 0, lx, nullptr, "b", 1), 0);
    KLMR_voice *nolts = lex_fixture_voice(false);
    EXPECT_EQ(KLMR_ltsmgr_search(nolts, "", 0, lx, s, "b", 1), 0);
    KLMR_voice_delete(nolts);
    // Without a trace buffer the trace reads "".
    KLMR_lts_search *quiet = KLMR_lts_search_new(0);
    EXPECT_EQ(quiet->trace, nullptr);
    EXPECT_EQ(KLMR_ltsmgr_search(v, "", 0, lx, quiet, "bad", 3), 1);
    EXPECT_STREQ(KLMR_ltsmgr_trace(quiet), "");
    EXPECT_STREQ(quiet->result, "b a1 d");
    KLMR_lts_search_delete(quiet);
    KLMR_lts_search_delete(nullptr);
}

TEST_F(LtsTest, SpellingUsesLetterEntriesThenDefaults)
{
    EXPECT_EQ(KLMR_ltsmgr_spell(v, "", 0, lx, s, "abc", 3), 1);
    EXPECT_STREQ(s->result, "ei1 b i1");
    EXPECT_STREQ(KLMR_ltsmgr_trace(s), "");
    EXPECT_EQ(KLMR_ltsmgr_spell(v, "", 0, lx, s, "\xC3", 1), 1);
    EXPECT_STREQ(s->result, "");
}

TEST_F(LtsTest, LongResultsGrowTheBuffer)
{
    std::string w;
    for (int i = 0; i < 200; i++)
        w += "bd";
    std::string r = search(w);
    std::string expect;
    for (int i = 0; i < 200; i++)
        expect += i ? " b d" : "b d";
    EXPECT_EQ(r, expect);
    EXPECT_GE(s->rescap, L(expect) + 2);
    EXPECT_EQ(s->rescap % 128, 0);
}

// A 100,000-character word goes through without deep recursion, both when
// nothing matches and when single-letter fragments match everywhere.
TEST_F(LtsTest, VeryLongWordsFinish)
{
    std::string none(100000, 'x');
    EXPECT_EQ(search(none), "");
    std::string ms(100000, 'm');
    std::string r = search(ms);
    EXPECT_FALSE(r.empty());
    ASSERT_EQ(KLMR_ltsmgr_add_fragment(v, "en", 2, "?_b_?", 5, "b", 1, 1), 1);
    std::string bs(100000, 'b');
    EXPECT_EQ(search(bs), "b");  // every piece repeats the last one
    std::string mixed;
    for (int i = 0; i < 25000; i++)
        mixed += "bdab";
    r = search(mixed);
    EXPECT_GT(r.size(), 50000u);
}

TEST_F(LtsTest, ArbitraryBytesStayInBounds)
{
    std::mt19937 rng(99);
    const std::string alphabet = "abcdemopst\xC3\xA9\x80\xBF\xE2\xF0\xFC\xFF ?_^$";
    for (int i = 0; i < 400; i++) {
        std::string w;
        int n = 1 + static_cast<int>(rng() % 40);
        for (int k = 0; k < n; k++)
            w += alphabet[rng() % alphabet.size()];
        // An exact-size heap copy lets ASan catch any read past the word.
        std::vector<char> buf(w.begin(), w.end());
        ASSERT_EQ(KLMR_ltsmgr_search(v, "en", 2, lx, s, buf.data(), L(w)), 1);
        ASSERT_EQ(KLMR_ltsmgr_spell(v, "en", 2, lx, s, buf.data(), L(w)), 1);
    }
}

TEST(LtsBuild, BuilderChecksAndMessages)
{
    KLMR_voice *v = lex_fixture_voice(false);
    KLMR_buf *err = KLMR_voice_error(v);
    EXPECT_EQ(KLMR_ltsmgr_add_fragment(v, "en", 2, "^_a_b", 5, "a", 1, 1), 0);  // no manager: silent
    EXPECT_STREQ(KLMR_error_get(err), "");

    ASSERT_EQ(KLMR_ltsmgr_add_lts(v, "big", 3, 2, 1, 1, 50), 1);
    EXPECT_EQ(v->ltsmgr->systems[0]->maxfrag, 30);
    ASSERT_EQ(KLMR_ltsmgr_add_lts(v, "ten", 3, 2, 1, 1, 10), 1);
    EXPECT_EQ(v->ltsmgr->systems[1]->maxfrag, 10);

    struct Case {
        int ok;
        const char *message;
    };
    std::vector<std::pair<int, std::string>> got;
    auto run = [&](int r) {
        got.push_back({r, KLMR_error_get(err)});
        KLMR_error_clear(err);
    };
    run(KLMR_ltsmgr_add_fragment(v, "ten", 3, "a_bcd_e", 7, "p", 1, 2));
    run(KLMR_ltsmgr_add_fragment(v, "ten", 3, "ab_cdefgh_ij", 12, "p", 1, 2));
    run(KLMR_ltsmgr_add_fragment(v, "tenx", 3, "a_b_c", 5, "p", 1, 2));  // length 3 names "ten"
    run(KLMR_ltsmgr_add_fragment(v, "zzz!", 3, "a_b_c", 5, "p", 1, 2));
    run(KLMR_ltsmgr_add_backoff(v, "ten", 3, "a", 1, "a", 1));
    run(KLMR_ltsmgr_add_backoff(v, "ten", 3, "b", 1, "zz", 2));
    run(KLMR_ltsmgr_add_backoff(v, "ten", 3, "a", 1, "e", 1));
    run(KLMR_ltsmgr_add_backoff(v, "ten", 3, "cdef", 1, "e", 1));
    run(KLMR_ltsmgr_add_sp(v, "ten", 3, "a1", 2, "V", 1));
    run(KLMR_ltsmgr_add_sp(v, "ten", 3, "a1", 2, "W", 1));
    run(KLMR_ltsmgr_add_sp(v, "ten", 3, "e1", 2, "V", 1));
    run(KLMR_ltsmgr_add_stress_pat(v, "ten", 3, "V", 1, "13", 2, 0));
    run(KLMR_ltsmgr_add_stress_pat(v, "ten", 3, "V", 1, "1", 4, 0));
    run(KLMR_ltsmgr_add_stress_pat(v, "ten", 3, "V", 1, "1", 1, 4));
    run(KLMR_ltsmgr_add_stress_pat(v, "ten", 3, "V", 1, "20", 2, 6));
    run(KLMR_ltsmgr_add_stress_pat(v, "ten", 3, "VV", 2, "10", 2, 6));
    const std::vector<std::pair<int, std::string>> want = {
        {1, ""},
        {0, "Lts: fragment too long: ab_cdefgh_ij"},
        {1, ""},
        {0, "Lts: lts not found: zzz"},
        {1, ""},
        {1, ""},
        {1, ""},
        {0, "Lts: letter backoff full, have not added: c"},
        {1, ""},
        {1, ""},
        {0, "Lts: phone/stress categories full, have not added: e1"},
        {0, "Lts: stress pattern '1'/'0' only valid: 13"},
        {0, "Lts: stress pattern 1-3 only valid: 1"},
        {1, ""},
        {1, ""},
        {0, "Lts: stress patterns full, have not added: VV"},
    };
    EXPECT_EQ(got, want);
    KLMR_lts *ten = v->ltsmgr->systems[1];
    EXPECT_EQ(ten->backoff[0], KLMR_voice_phone2pidx(v, "e", 1));
    EXPECT_EQ(ten->backoff[1], 0);
    EXPECT_EQ(ten->catmap[0], 2);  // replaced by "W"
    const int32_t pat[5] = {0, 2, 0, 0, 6};
    EXPECT_EQ(std::vector<int32_t>(ten->stress, ten->stress + 5), std::vector<int32_t>(pat, pat + 5));
    // Replacing a fragment key keeps one entry with the new pronunciation.
    ASSERT_EQ(KLMR_ltsmgr_add_fragment(v, "ten", 3, "a_bcd_e", 7, "q", 1, 9), 1);
    EXPECT_EQ(KLMR_lexicon_sz(ten->frag), 2);  // a_bcd_e and a_b_c

    // At most five systems, and with five even a known name is refused.
    ASSERT_EQ(KLMR_ltsmgr_add_lts(v, "ten", 3, 1, 1, 1, 5), 1);  // replaces, same slot
    EXPECT_EQ(v->ltsmgr->systems[1]->maxfrag, 5);
    for (const char *n : {"c", "d", "e"})
        ASSERT_EQ(KLMR_ltsmgr_add_lts(v, n, 1, 1, 1, 1, 5), 1);
    EXPECT_EQ(KLMR_ltsmgr_add_lts(v, "f", 1, 1, 1, 1, 5), 0);
    EXPECT_STREQ(KLMR_error_get(err), "Lts: Maximum lts systems added\n");
    KLMR_error_clear(err);
    EXPECT_EQ(KLMR_ltsmgr_add_lts(v, "c", 1, 1, 1, 1, 5), 0);
    EXPECT_STREQ(KLMR_error_get(err), "Lts: Maximum lts systems added\n");
    KLMR_voice_delete(v);
}

std::vector<uint8_t> mgr_image(const KLMR_ltsmgr *m)
{
    int sz = KLMR_ltsmgr_data_sz(m);
    std::vector<uint8_t> buf(static_cast<size_t>(sz));
    EXPECT_EQ(KLMR_ltsmgr_fill_data(m, buf.data()), buf.data() + sz);
    return buf;
}

TEST_F(LtsTest, ImageRoundTripGivesTheSameAnswers)
{
    KLMR_ltsmgr_add_lts(v, "two", 3, 4, 2, 2, 8);
    KLMR_ltsmgr_add_backoff(v, "two", 3, "a", 1, "o", 1);
    KLMR_ltsmgr_add_fragment(v, "two", 3, "?_bb_?", 6, "k", 1, 1);
    std::vector<uint8_t> img = mgr_image(v->ltsmgr);
    EXPECT_EQ(img.size() % 4, 0u);
    int nd = KLMR_ltsmgr_desc_sz(v->ltsmgr);
    std::vector<int32_t> desc(2 * static_cast<size_t>(nd));
    EXPECT_EQ(KLMR_ltsmgr_fill_desc(v->ltsmgr, desc.data()), desc.data() + 2 * nd);
    int64_t bytes = 0;
    for (int i = 0; i < nd; i++)
        bytes += static_cast<int64_t>(desc[2 * i]) * (desc[2 * i + 1] == 0 ? 1 : 4);
    EXPECT_EQ(bytes, static_cast<int64_t>(img.size()));

    KLMR_ltsmgr *loaded = KLMR_ltsmgr_new_const_sz(img.data(), static_cast<int>(img.size()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->systems[0]->form, KLMR_LTS_IMAGE);
    EXPECT_EQ(loaded->systems[0]->frag->form, KLMR_LEXICON_IMAGE);
    EXPECT_EQ(mgr_image(loaded), img);
    KLMR_ltsmgr *trusted = KLMR_ltsmgr_new_const(img.data());
    ASSERT_NE(trusted, nullptr);

    // Same voice, manager swapped: every word answers as before.
    const char *words[] = {"b", "bad", "pho", "aph", "abc", "mom", "stones", "stonk", "tt", "ee",
                           "bade", "detami", "tatetitote", "b\xC3\xA9", "abba", "bbb"};
    std::vector<std::string> before, before_trace;
    for (const char *sys : {"en", "two"})
        for (const char *w : words) {
            KLMR_ltsmgr_search(v, sys, -1, lx, s, w, -1);
            before.push_back(s->result);
            before_trace.push_back(KLMR_ltsmgr_trace(s));
        }
    KLMR_ltsmgr *own = v->ltsmgr;
    for (KLMR_ltsmgr *m : {loaded, trusted}) {
        v->ltsmgr = m;
        size_t i = 0;
        for (const char *sys : {"en", "two"})
            for (const char *w : words) {
                KLMR_ltsmgr_search(v, sys, -1, lx, s, w, -1);
                EXPECT_EQ(before[i], s->result) << sys << " " << w;
                EXPECT_EQ(before_trace[i], KLMR_ltsmgr_trace(s)) << sys << " " << w;
                i++;
            }
        // Builders refuse a loaded system.
        EXPECT_EQ(KLMR_ltsmgr_add_backoff(v, "en", 2, "x", 1, "k", 1), 0);
    }
    v->ltsmgr = own;

    // Truncated images are refused without reading past their size.
    for (size_t n = 4; n < img.size(); n += 4) {
        std::vector<uint8_t> cut(img.begin(), img.begin() + n);
        KLMR_ltsmgr *m = KLMR_ltsmgr_new_const_sz(cut.data(), static_cast<int>(n));
        EXPECT_EQ(m, nullptr) << n;
        KLMR_ltsmgr_delete(m);
    }
    KLMR_ltsmgr_delete(loaded);
    KLMR_ltsmgr_delete(trusted);
}

}  // namespace

namespace {

// A direct, recursive rendering of the search rules, used as the oracle
// for the library's loop: every span tries all its end-anchored and then
// all its start-anchored pieces (scoring those of at most the maximum
// fragment length), takes the first best score, and recurses.
struct Reference {
    KLMR_voice *v;
    KLMR_lts *lts;
    KLMR_lexicon_search *lx;
    KLMR_lts_search *opts;
    std::string w;
    std::string out, trace;

    int clen(int i) const
    {
        unsigned char c = static_cast<unsigned char>(w[i]);
        int l = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : 6;
        return std::min(l, L(w) - i);
    }
    int prev(int i) const
    {
        int k = i - 1;
        for (int c = 0; c < 3 && k > 0 && (static_cast<unsigned char>(w[k]) & 0xC0) == 0x80; c++)
            k--;
        return k;
    }
    void append(const std::string &t)
    {
        if (t.empty())
            return;
        if (!out.empty() && t[0] != '1')
            out += ' ';
        out += t;
    }
    bool key(const std::string &l, const std::string &f, const std::string &r)
    {
        std::string k = l + "_" + f + "_" + r;
        return KLMR_lexicon_lookup(lts->frag, lx, k.data(), L(k), "", 0);
    }
    // Score, pronunciation and sub-word flag of piece [s0, e0) of k characters.
    std::tuple<int64_t, std::string, bool> score(int s0, int e0, int k)
    {
        std::string l = s0 == 0 ? "^" : w.substr(prev(s0), s0 - prev(s0));
        std::string r = e0 == L(w) ? "$" : w.substr(e0, clen(e0));
        std::string f = w.substr(s0, e0 - s0);
        bool sub = false;
        int64_t ss = 0;
        std::string sp;
        if (k >= opts->min_subword && KLMR_lexmgr_lookup(v, lx, f.data(), L(f), "", 0)) {
            sub = true;
            ss = 2 * k * (opts->weight_subwords ? lx->freq : 1);
            sp = lx->pron;
        }
        int64_t fs = 0;
        if (key(l, f, r))
            fs = 2 * k;
        else if (key(l, f, "?") || key("?", f, r) || key("?", f, "?"))
            fs = k;
        if (fs == 0)
            return sub ? std::make_tuple(ss, sp, true) : std::make_tuple(int64_t{0}, std::string(), false);
        fs *= opts->weight_fragments ? lx->freq : 1;
        if (sub && ss > k)
            return {ss, sp, true};
        return {fs, lx->pron, false};
    }
    void span(int b, int d, bool top)
    {
        if (b >= d)
            return;
        int64_t best = 0;
        std::string bp;
        bool bsub = false, bstart = false;
        int bm = 0;
        int lower = top ? b + clen(b) : b;
        int k = 1;
        for (int p = prev(d); p >= lower && p >= 0; p = p > 0 ? prev(p) : -1, k++) {
            if (k > lts->maxfrag)
                continue;
            auto [sc, pr, sub] = score(p, d, k);
            if (sc > best) {
                best = sc, bp = pr, bsub = sub, bstart = false, bm = d - p;
            }
        }
        int upper = top ? prev(d) : d;
        k = 1;
        for (int t = b + clen(b); t <= upper; t += t < L(w) ? clen(t) : 1, k++) {
            if (k > lts->maxfrag)
                continue;
            auto [sc, pr, sub] = score(b, t, k);
            if (sc > best) {
                best = sc, bp = pr, bsub = sub, bstart = true, bm = t - b;
            }
        }
        std::string mark = (bsub ? "[" : "{") + bp + (bsub ? "]" : "}");
        if (best > 0 && bstart) {
            trace += mark;
            append(bp);
            span(b + bm, d, false);
        } else if (best > 0) {
            span(b, d - bm, false);
            trace += mark;
            append(bp);
        } else {
            for (int i = b; i < d; i += std::min(clen(i), d - i)) {
                int id = KLUX_dict_lookup_word(lts->letters, w.data() + i, std::min(clen(i), d - i));
                if (id >= 1 && lts->backoff[id - 1]) {
                    std::string name = KLMR_voice_pidx2phone(v, lts->backoff[id - 1]);
                    append(name);
                    trace += "<" + name + ">";
                    if (KLMR_voice_phone_syllabic(v, name.data(), L(name)))
                        append("1");
                }
            }
        }
    }
};

TEST_F(LtsTest, LoopMatchesRecursiveReference)
{
    // More fragments so that long words mix all kinds of pieces.
    const char *more[][2] = {{"?_st_?", "s t"}, {"?_ea_?", "i1"}, {"a_t_e", "d"}, {"?_oo_?", "u"},
                             {"?_mo_$", "m o1"}, {"^_s_?", "z"}, {"?_\xC3\xA9_?", "e1"}};
    for (auto &f : more)
        ASSERT_EQ(KLMR_ltsmgr_add_fragment(v, "en", 2, f[0], L(f[0]), f[1], L(f[1]), 2), 1);
    KLMR_lexicon *main = KLMR_lexmgr_find(v, "main", 4);
    KLMR_lexicon_add_entry(main, "stoat", 5, "default", 7, "s t o1 t", 8, 1, 0);
    KLMR_lexicon_add_entry(main, "matesto", 7, "default", 7, "m ei1 t", 7, 1, 5);
    for (const char *w : {"st", "ea", "mo", "\xC3\xA9t", "bb"})
        KLMR_lexicon_add_entry(main, w, L(w), "default", 7, "w", 1, 1, 2);
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"a", "b", "c", "d", "e", "m", "o", "p", "h", "s", "t",
                                             "st", "ea", "oo", "stone", "stoat", "mate", "\xC3\xA9",
                                             "\xC3", "\x80", "x", "ln", "nl", "l"};
    // A second system with one short fragment key only: long words then
    // stop early at pieces no key or lexicon word can hold.
    ASSERT_EQ(KLMR_ltsmgr_add_lts(v, "bare", 4, 30, 1, 1, 10), 1);
    for (const char *b : {"a", "b", "d", "e", "m", "o", "p", "s", "t"})
        ASSERT_EQ(KLMR_ltsmgr_add_backoff(v, "bare", 4, b, 1, b, 1), 1);
    ASSERT_EQ(KLMR_ltsmgr_add_fragment(v, "bare", 4, "?_b_?", 5, "b", 1, 1), 1);
    KLMR_lexicon_search *lx_ref = KLMR_lexicon_search_new();
    KLMR_lexicon *frag = v->ltsmgr->systems[0]->frag;
    for (int i = 0; i < 600; i++) {
        const bool bare = i >= 450;
        const char *sys = bare ? "bare" : "en";
        std::string w;
        int n = 1 + static_cast<int>(rng() % (i % 3 == 0 || bare ? 90 : 12));
        for (int k = 0; k < n; k++)
            w += pieces[rng() % pieces.size()];
        s->weight_subwords = i % 3 == 1;
        s->weight_fragments = i % 5 == 2;
        // Now and then an invalid fragment lexicon: its lookups then leave
        // the lexicon search record alone, only sub-word lookups write it.
        frag->form = i >= 300 && i < 450 && i % 2 ? KLMR_LEXICON_INVALID : KLMR_LEXICON_DYNAMIC;
        // Short sub-words and short fragments give spans longer than the
        // longest piece, where the two ends' longest pieces differ.
        s->min_subword = i % 4 == 3 ? 2 : 5;
        v->ltsmgr->systems[0]->maxfrag = i % 7 == 4 ? 3 : 10;
        // Both records start from the same hit, so a search that looks
        // nothing up must leave it.
        ASSERT_EQ(KLMR_lexmgr_lookup(v, lx, "stone", 5, "", 0), 1);
        ASSERT_EQ(KLMR_lexmgr_lookup(v, lx_ref, "stone", 5, "", 0), 1);
        Reference ref{v, v->ltsmgr->systems[bare ? 1 : 0], lx_ref, s, w, "", ""};
        ref.span(0, L(w), true);
        EXPECT_EQ(KLMR_ltsmgr_search(v, sys, L(sys), lx, s, w.data(), L(w)), 1) << w;
        std::string got = s->result;
        std::string got_trace = KLMR_ltsmgr_trace(s);
        // The record holds the last lookup's result of the plain search.
        EXPECT_EQ(lx->lexname, lx_ref->lexname) << w;
        EXPECT_EQ(lx->word, lx_ref->word) << w;
        EXPECT_EQ(lx->pron, lx_ref->pron) << w;
        EXPECT_EQ(lx->entry, lx_ref->entry) << w;
        EXPECT_EQ(lx->freq, lx_ref->freq) << w;
        EXPECT_EQ(lx->dflt, lx_ref->dflt) << w;
        // Finish the reference's raw result with the library's own steps.
        KLMR_lts_search *fin = KLMR_lts_search_new(0);
        KLUX_free(fin->result);
        fin->rescap = static_cast<int32_t>(ref.out.size()) + 2;
        fin->result = static_cast<char *>(KLUX_calloc(static_cast<size_t>(fin->rescap), 1));
        memcpy(fin->result, ref.out.c_str(), ref.out.size() + 1);
        KLMR_lts_regularise(v, sys, L(sys), fin);
        std::string expect = KLMR_lts_restress(v, sys, L(sys), fin);
        KLMR_lts_search_delete(fin);
        EXPECT_EQ(got, expect) << w;
        EXPECT_EQ(got_trace, ref.trace) << w;
    }
    frag->form = KLMR_LEXICON_DYNAMIC;
    s->min_subword = 5;
    v->ltsmgr->systems[0]->maxfrag = 10;
    KLMR_lexicon_search_delete(lx_ref);
}

}  // namespace

namespace {

// Long words stop early at pieces longer than any lexicon word and any
// fragment key, and the loop reuses scores of pieces it has seen; the
// lexicon search record must still end up as the plain search leaves it:
// with the result of the last lookup, here a miss after a sub-word hit of
// score 0 (frequency class 0 with sub-word weighting on).
TEST_F(LtsTest, LongWordsLeaveTheLastLookupOfThePlainSearch)
{
    ASSERT_EQ(KLMR_ltsmgr_add_lts(v, "bare", 4, 30, 1, 1, 10), 1);
    for (const char *b : {"a", "d", "o", "s", "t", "x"})
        ASSERT_EQ(KLMR_ltsmgr_add_backoff(v, "bare", 4, b, 1, b, 1), 1);
    ASSERT_EQ(KLMR_ltsmgr_add_fragment(v, "bare", 4, "?_d_?", 5, "d", 1, 1), 1);
    KLMR_lexicon *main = KLMR_lexmgr_find(v, "main", 4);
    ASSERT_EQ(KLMR_lexicon_add_entry(main, "stoat", 5, "default", 7, "s t o1 t", 8, 1, 0), 1);
    s->weight_subwords = 1;
    KLMR_lexicon_search *lx_ref = KLMR_lexicon_search_new();
    const std::string xs(70, 'x'), ds(70, 'd');
    const std::string words[] = {"stoat" + xs, xs + "stoat", "stoat" + ds, ds + "stoat",
                                 "dstoat" + xs, "stone" + xs + "stoat", "stoat" + ds + "stoat"};
    for (const std::string &w : words) {
        ASSERT_EQ(KLMR_lexmgr_lookup(v, lx, "b", 1, "", 0), 1);
        ASSERT_EQ(KLMR_lexmgr_lookup(v, lx_ref, "b", 1, "", 0), 1);
        Reference ref{v, v->ltsmgr->systems[1], lx_ref, s, w, "", ""};
        ref.span(0, L(w), true);
        ASSERT_EQ(KLMR_ltsmgr_search(v, "bare", 4, lx, s, w.data(), L(w)), 1);
        EXPECT_EQ(KLMR_ltsmgr_trace(s), ref.trace) << w;
        EXPECT_STREQ(lx->pron, lx_ref->pron) << w;
        EXPECT_STREQ(lx->word, lx_ref->word) << w;
        EXPECT_STREQ(lx->lexname, lx_ref->lexname) << w;
        EXPECT_EQ(lx->freq, lx_ref->freq) << w;
        EXPECT_EQ(lx->dflt, lx_ref->dflt) << w;
    }
    // The first word's plain search ends on a missed fragment key.
    ASSERT_EQ(KLMR_ltsmgr_search(v, "bare", 4, lx, s, words[0].data(), L(words[0])), 1);
    EXPECT_STREQ(lx->pron, "");
    EXPECT_STREQ(lx->word, "");
    KLMR_lexicon_search_delete(lx_ref);
}

}  // namespace
