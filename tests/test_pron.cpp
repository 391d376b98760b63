// Pronunciation choice: storing phones into the utterance (tokens, syllable
// marks, stress digits, status moves, refusals) and the lookup chain from
// the most specific lexicon lookup down to letter-to-sound or spelling.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include "src/front/KLMR_app.h"
#include "src/front/lexicon.h"
#include "src/front/lts_search.h"
#include "src/utt/spurt.h"
#include "src/front/spurt_pron.h"
#include "support/lex_fixture.h"

// Recording lexicon lookups: this program defines the two manager lookups
// itself, so the library's calls reach these (the library calls its
// exported functions through the dynamic linker), which note each query as
// given and forward it to the library's own function.
struct Lookup {
    std::string lexname;  // "*" for a lookup in any lexicon
    std::string word, entry;
    bool operator==(const Lookup &o) const
    {
        return lexname == o.lexname && word == o.word && entry == o.entry;
    }
};
std::ostream &operator<<(std::ostream &os, const Lookup &l)
{
    return os << "(" << l.lexname << ": " << l.word << "/" << l.entry << ")";
}
static std::vector<Lookup> *g_lookups = nullptr;

static std::string _given(const char *s, int len)
{
    return s != nullptr && len > 0 ? std::string(s, static_cast<size_t>(len)) : std::string();
}

extern "C" int KLMR_lexmgr_lookup(const KLMR_voice *voice, KLMR_lexicon_search *search,
                                  const char *word, int wlen, const char *tag, int taglen)
{
    static auto real =
        reinterpret_cast<decltype(&KLMR_lexmgr_lookup)>(dlsym(RTLD_NEXT, "KLMR_lexmgr_lookup"));
    if (g_lookups != nullptr)
        g_lookups->push_back({"*", _given(word, wlen), _given(tag, taglen)});
    return real(voice, search, word, wlen, tag, taglen);
}

extern "C" int KLMR_lexmgr_lookup_strict(const KLMR_voice *voice, KLMR_lexicon_search *search,
                                         const char *word, int wlen, const char *tag, int taglen,
                                         const char *lexname, int nlen)
{
    static auto real = reinterpret_cast<decltype(&KLMR_lexmgr_lookup_strict)>(
        dlsym(RTLD_NEXT, "KLMR_lexmgr_lookup_strict"));
    if (g_lookups != nullptr)
        g_lookups->push_back({_given(lexname, nlen), _given(word, wlen), _given(tag, taglen)});
    return real(voice, search, word, wlen, tag, taglen, lexname, nlen);
}

namespace {

int L(const std::string &s) { return static_cast<int>(s.size()); }

struct PronTest : testing::Test {
    KLMR_voice *v = nullptr;
    KLMR_spurt *sp = nullptr;
    KLMR_lexicon_search *lx = nullptr;
    KLMR_lts_search *ls = nullptr;
    void SetUp() override
    {
        v = lex_fixture_voice();
        ASSERT_NE(v, nullptr);
        KLMR_lexicon *main = KLMR_lexmgr_find(v, "main", 4);
        KLMR_lexicon_add_entry(main, "cat", 3, "noun", 4, "MAINNOUN", 8, 0, 4);
        KLMR_lexicon_add_entry(main, "dog", 3, "default", 7, "MAINDOG", 7, 1, 5);
        KLMR_lexicon *names = KLMR_lexmgr_add_lexicon_back(v, "names", 5);
        KLMR_lexicon_add_entry(names, "bob", 3, "noun", 4, "NAMESNOUN", 9, 0, 6);
        KLMR_lexicon_add_entry(names, "bob", 3, "default", 7, "NAMESDEF", 8, 1, 7);
        sp = KLMR_spurt_new(v);
        ASSERT_NE(sp, nullptr);
        lx = KLMR_lexicon_search_new();
        ls = KLMR_lts_search_new(1);
    }
    void TearDown() override
    {
        KLMR_lts_search_delete(ls);
        KLMR_lexicon_search_delete(lx);
        KLMR_spurt_delete(sp);
        KLMR_voice_delete(v);
    }
    void parse(const std::string &words)
    {
        KLMR_spurt_clear(sp);
        std::string xml = "<spurt a=\"1\">" + words + "</spurt>";
        KLMR_spurt_parse(sp, xml.c_str(), L(xml));
        ASSERT_EQ(KLMR_spurt_status(sp), KLMR_SPURT_XML_END) << xml;
        KLMR_buf_clear(KLMR_spurt_error(sp));  // the reader's note on the dummy attribute
    }
    std::string err() { return KLMR_buf_get(KLMR_spurt_error(sp)); }
    std::string info() { return KLMR_buf_get(KLMR_spurt_info(sp)); }
    int id(const char *phone) { return KLMR_voice_phone2pidx(v, phone, -1); }
};

TEST_F(PronTest, TokenTable)
{
    struct Phone {
        const char *name;  // expected voice phone ("" for unknown, id 0)
        int stress;
        int sylpos;
    };
    struct Case {
        std::string pron;
        int ret;
        std::vector<Phone> phones;
        std::string errors;
    };
    const std::string null_msg = "Unknown Phone:-\nPRON: Attempt add null pronunciation\n";
    const std::vector<Case> cases = {
        {"a b . d e1", 1, {{"a", 0, 0}, {"b", 0, -1}, {"d", 0, 0}, {"e", 1, 0}}, ""},
        {" \ta1\n\r", 1, {{"a", 1, 0}}, ""},
        {"a12", 1, {{"", 2, 0}}, "Unknown Phone:a12\n"},
        {"zz k", 1, {{"", 0, 0}, {"k", 0, 0}}, "Unknown Phone:zz\n"},
        {"7", 1, {{"", 7, 0}}, "Unknown Phone:7\n"},
        {std::string(100, 'q'), 1, {{"", 0, 0}}, "Unknown Phone:" + std::string(80, 'q') + "\n"},
        {std::string("a\0b", 3), 1, {{"a", 0, 0}}, ""},
        // No phone token at all: handled like an empty pronunciation.
        {".", 0, {{"", 0, 0}}, null_msg},
        {" . . ", 0, {{"", 0, 0}}, null_msg},
        {"", 0, {{"", 0, 0}}, null_msg},
        {" \t ", 0, {{"", 0, 0}}, null_msg},
    };
    for (const Case &c : cases) {
        parse("w");
        int r = KLMR_set_pronunciation(sp, 0, c.pron.data(), L(c.pron), 3);
        EXPECT_EQ(r, c.ret) << c.pron;
        EXPECT_EQ(err(), c.errors) << c.pron;
        EXPECT_EQ(KLMR_spurt_status(sp), KLMR_SPURT_PRON_END) << c.pron;
        ASSERT_EQ(KLMR_spurt_no_phones(sp), static_cast<int>(c.phones.size())) << c.pron;
        EXPECT_EQ(sp->words[0].phone_first, 0);
        EXPECT_EQ(sp->words[0].phone_no, static_cast<int>(c.phones.size()));
        EXPECT_EQ(sp->words[0].freq, 3);
        EXPECT_EQ(KLMR_spurt_no_units(sp), static_cast<int>(c.phones.size()) + 1);
        for (size_t i = 0; i < c.phones.size(); i++) {
            const KLMR_spurt_phone &p = sp->phones[i];
            EXPECT_EQ(p.pidx, c.phones[i].name[0] ? id(c.phones[i].name) : 0) << c.pron << " " << i;
            EXPECT_EQ(p.stress, c.phones[i].stress) << c.pron << " " << i;
            EXPECT_EQ(p.sylpos, c.phones[i].sylpos) << c.pron << " " << i;
            EXPECT_EQ(p.word, 0);
        }
    }
}

TEST_F(PronTest, OrderAndStatus)
{
    // Not parsed yet.
    EXPECT_EQ(KLMR_set_pronunciation(sp, 0, "a", 1, 0), 0);
    EXPECT_EQ(err(), "PRON: spurt status error, expects KLMR_SPURT_XML_END\n");

    parse("one two three");
    KLMR_buf_clear(KLMR_spurt_error(sp));
    int freq_before = sp->words[1].freq;
    EXPECT_EQ(KLMR_set_pronunciation(sp, 1, "b", 1, 9), 0);
    EXPECT_EQ(err(), "PRON: Attempt to alter pronunciation mid word\n");
    // The refused word keeps its frequency class.
    EXPECT_EQ(sp->words[1].freq, freq_before);
    EXPECT_EQ(KLMR_set_pronunciation(sp, 3, "b", 1, 0), 0);
    EXPECT_EQ(KLMR_set_pronunciation(sp, -1, "b", 1, 0), 0);
    EXPECT_EQ(err(), "PRON: Attempt to alter pronunciation mid word\nPRON: Word out of bounds\nPRON: Word out of bounds\n");
    KLMR_buf_clear(KLMR_spurt_error(sp));

    ASSERT_EQ(KLMR_set_pronunciation(sp, 0, "a b", 3, 1), 1);
    EXPECT_EQ(KLMR_spurt_status(sp), KLMR_SPURT_PRON_START);
    EXPECT_EQ(KLMR_set_pronunciation(sp, 0, "a", 1, 1), 0);
    EXPECT_EQ(err(), "PRON: Attempt to alter pronunciation mid word\n");
    // A leading "." of a later word ends the previous word's last syllable.
    ASSERT_EQ(KLMR_set_pronunciation(sp, 1, ". k i1", 6, 2), 1);
    EXPECT_EQ(sp->phones[1].sylpos, -1);
    EXPECT_EQ(sp->words[1].phone_first, 2);
    EXPECT_EQ(sp->words[1].phone_no, 2);
    EXPECT_EQ(sp->words[1].freq, 2);
    EXPECT_EQ(KLMR_set_pronunciation(sp, 1, "k", 1, 2), 0);
    // An empty last word still completes the status.
    KLMR_buf_clear(KLMR_spurt_error(sp));
    EXPECT_EQ(KLMR_set_pronunciation(sp, 2, "", 0, -1), 0);
    EXPECT_EQ(KLMR_spurt_status(sp), KLMR_SPURT_PRON_END);
    EXPECT_EQ(KLMR_spurt_no_phones(sp), 5);
    EXPECT_EQ(sp->words[2].phone_first, 4);
    EXPECT_EQ(sp->words[2].phone_no, 1);
    EXPECT_EQ(err(), "Unknown Phone:-\nPRON: Attempt add null pronunciation\n");
    EXPECT_EQ(KLMR_set_pronunciation(sp, 2, "a", 1, 0), 0);
    EXPECT_EQ(KLMR_set_pronunciation(nullptr, 0, "a", 1, 0), 0);

    // A leading "." on word 0 is ignored.
    parse("x");
    ASSERT_EQ(KLMR_set_pronunciation(sp, 0, ". a", 3, 0), 1);
    EXPECT_EQ(KLMR_spurt_no_phones(sp), 1);
    EXPECT_EQ(sp->phones[0].sylpos, 0);
}

TEST_F(PronTest, ManyPhonesGrowTheArray)
{
    parse("long");
    std::string pron;
    for (int i = 0; i < 500; i++)
        pron += i % 2 ? "b " : "a1 ";
    ASSERT_EQ(KLMR_set_pronunciation(sp, 0, pron.data(), L(pron), 0), 1);
    ASSERT_EQ(KLMR_spurt_no_phones(sp), 500);
    EXPECT_EQ(sp->phones[499].pidx, id("b"));
    EXPECT_EQ(sp->phones[498].stress, 1);
    EXPECT_EQ(KLMR_spurt_no_units(sp), 501);
}

// The lookup chain: which lookup answers, and the exact info lines left by
// the lookups that missed.
TEST_F(PronTest, LookupChainTable)
{
    struct Case {
        const char *word, *entry, *lexname;
        int spell;
        int ret;
        const char *pron;     // lexicon result (ret 1) or letter-to-sound result
        const char *lexname_hit;
        std::string info;
    };
    const std::vector<Case> cases = {
        {"bob", "noun", "names", 0, 1, "NAMESNOUN", "names", ""},
        {"bob", "noun", "", 0, 1, "NAMESNOUN", "names", ""},
        {"bob", "verb", "names", 0, 1, "NAMESDEF", "names",
         "no pron for 'bob' (entry 'verb') in lexicon 'names'\n"},
        {"cat", "noun", "names", 0, 1, "MAINNOUN", "main",
         "no pron for 'cat' (entry 'noun') in lexicon 'names'\n"
         "no pron for 'cat' in lexicon 'names'\n"},
        {"dog", "noun", "names", 0, 1, "MAINDOG", "main",
         "no pron for 'dog' (entry 'noun') in lexicon 'names'\n"
         "no pron for 'dog' in lexicon 'names'\n"
         "no pron for 'dog' (entry 'noun') in any lexicon\n"},
        {"bob", "", "nosuch", 0, 1, "NAMESDEF", "names",
         "no pron for 'bob' (entry '') in lexicon 'nosuch'\n"
         "no pron for 'bob' in lexicon 'nosuch'\n"},
        {"bad", "noun", "names", 0, 0, "b a1 d", "",
         "no pron for 'bad' (entry 'noun') in lexicon 'names'\n"
         "no pron for 'bad' in lexicon 'names'\n"
         "no pron for 'bad' (entry 'noun') in any lexicon\n"
         "no pron for 'bad', using internal LTS\n"},
        {"bad", "", "", 0, 0, "b a1 d", "",
         "no pron for 'bad' (entry '') in lexicon ''\n"
         "no pron for 'bad', using internal LTS\n"},
        {"ab", "", "", 1, 0, "ei1 b i1", "",
         "no pron for 'ab' (entry '') in lexicon ''\n"
         "no pron for 'ab', spelling word\n"},
    };
    for (const Case &c : cases) {
        KLMR_buf_clear(KLMR_spurt_info(sp));
        strcpy(ls->result, "stale");
        int r = KLMR_spurt_pron_multilts(sp, lx, ls, c.word, static_cast<int>(strlen(c.word)), c.entry,
                                         static_cast<int>(strlen(c.entry)), c.lexname,
                                         static_cast<int>(strlen(c.lexname)), "", 0, c.spell);
        EXPECT_EQ(r, c.ret) << c.word << "/" << c.entry << "/" << c.lexname;
        EXPECT_EQ(info(), c.info) << c.word << "/" << c.entry << "/" << c.lexname;
        if (c.ret == 1) {
            EXPECT_STREQ(lx->pron, c.pron) << c.word;
            EXPECT_STREQ(lx->lexname, c.lexname_hit) << c.word;
            EXPECT_STREQ(ls->result, "stale") << "letter-to-sound must not run for " << c.word;
        } else {
            EXPECT_STREQ(ls->result, c.pron) << c.word;
        }
    }
    // KLMR_spurt_pron is the same with the default letter-to-sound system.
    KLMR_buf_clear(KLMR_spurt_info(sp));
    EXPECT_EQ(KLMR_spurt_pron(sp, lx, ls, "bad", 3, "", 0, "", 0, 0), 0);
    EXPECT_STREQ(ls->result, "b a1 d");
    EXPECT_EQ(KLMR_spurt_pron(nullptr, lx, ls, "bad", 3, "", 0, "", 0, 0), 0);
}

// The lookups themselves, as recorded: one to four per word from the most
// specific down, each measuring word, entry and lexicon name to their NUL
// (the lengths given here are deliberately wrong), then the spelling's own
// lookups ("letter" entries first) over the word's given length.
TEST_F(PronTest, RecordedLookupsPerWord)
{
    struct Case {
        const char *word, *entry, *lexname;
        int wlen, spell, ret;
        std::vector<Lookup> lookups;
    };
    const std::vector<Case> cases = {
        {"bob", "noun", "names", 3, 0, 1, {{"names", "bob", "noun"}}},
        {"bob", "verb", "names", 3, 0, 1, {{"names", "bob", "verb"}, {"names", "bob", ""}}},
        {"cat", "noun", "names", 3, 0, 1,
         {{"names", "cat", "noun"}, {"names", "cat", ""}, {"*", "cat", "noun"}}},
        {"dog", "noun", "names", 3, 0, 1,
         {{"names", "dog", "noun"}, {"names", "dog", ""}, {"*", "dog", "noun"}, {"*", "dog", ""}}},
        // No hit anywhere: four lookups, then letter-to-sound (a short word
        // has no piece long enough to be looked up as a word).
        {"bad", "noun", "names", 3, 0, 0,
         {{"names", "bad", "noun"}, {"names", "bad", ""}, {"*", "bad", "noun"}, {"*", "bad", ""}}},
        {"bad", "", "", 3, 0, 0, {{"*", "bad", ""}}},
        {"bob", "", "nosuch", 3, 0, 1, {{"nosuch", "bob", ""}, {"nosuch", "bob", ""}, {"*", "bob", ""}}},
        {"bob", "noun", "", 3, 0, 1, {{"*", "bob", "noun"}}},
        {"dab", "", "", 3, 1, 0,
         {{"*", "dab", ""}, {"*", "d", "letter"}, {"*", "d", ""}, {"*", "a", "letter"},
          {"*", "b", "letter"}, {"*", "b", ""}}},
        // Spelling takes the word's given length; the lookups do not.
        {"dab", "", "", 2, 1, 0, {{"*", "dab", ""}, {"*", "d", "letter"}, {"*", "d", ""}, {"*", "a", "letter"}}},
        // A long unknown word: letter-to-sound looks its long pieces up.
        {"stonest", "", "", 7, 0, 0,
         {{"*", "stonest", ""}, {"*", "onest", ""}, {"*", "tonest", ""}, {"*", "stone", ""},
          {"*", "stones", ""}}},
    };
    std::vector<Lookup> got;
    for (const Case &c : cases) {
        got.clear();
        g_lookups = &got;
        int r = KLMR_spurt_pron_multilts(sp, lx, ls, c.word, c.wlen, c.entry, 99, c.lexname, 99, "", 0,
                                         c.spell);
        g_lookups = nullptr;
        EXPECT_EQ(r, c.ret) << c.word << "/" << c.entry << "/" << c.lexname;
        EXPECT_EQ(got, c.lookups) << c.word << "/" << c.entry << "/" << c.lexname;
    }
    // The spelled word: "d" has no entry at all, "a" its letter entry, "b"
    // its default entry.
    got.clear();
    g_lookups = &got;
    KLMR_spurt_pron_multilts(sp, lx, ls, "dab", 3, "", 0, "", 0, "", 0, 1);
    g_lookups = nullptr;
    EXPECT_STREQ(ls->result, "ei1 b i1");
}

// The per-word step of the synthesis drivers: every word is looked up,
// and a "phonemes" attribute, when given, is what gets stored.
TEST_F(PronTest, DriverWordStepWithPhonemes)
{
    parse("<lex phonemes=\"k a1 t\">bob</lex> stone <lex entry=\"noun\" lexname=\"names\">bob</lex> bad");
    KLMR_buf_clear(KLMR_spurt_info(sp));
    std::vector<Lookup> got;
    g_lookups = &got;
    for (int i = 0; i < KLMR_spurt_no_words(sp); i++) {
        int absent;
        std::string phonemes = KLMR_spurt_search_tag_attrib(sp, i, "lex", 3, "phonemes", 8, &absent);
        std::string entry = KLMR_spurt_search_tag_attrib(sp, i, "lex", 3, "entry", 5, &absent);
        std::string lexname = KLMR_spurt_search_tag_attrib(sp, i, "lex", 3, "lexname", 7, &absent);
        std::string word = KLMR_spurt_word(sp, i);
        int r = KLMR_spurt_pron_multilts(sp, lx, ls, word.c_str(), L(word), entry.c_str(), L(entry),
                                         lexname.c_str(), L(lexname), "", 0, 0);
        int freq = r == 1 ? lx->freq : -1;
        std::string pron = !phonemes.empty() ? phonemes : r == 1 ? lx->pron : ls->result;
        ASSERT_EQ(KLMR_set_pronunciation(sp, i, pron.c_str(), L(pron), freq), 1) << word;
    }
    g_lookups = nullptr;
    // Every word is looked up, the one with "phonemes" too.
    const std::vector<Lookup> want_lookups = {
        {"*", "bob", ""}, {"*", "stone", ""}, {"names", "bob", "noun"}, {"*", "bad", ""}};
    EXPECT_EQ(got, want_lookups);
    EXPECT_EQ(KLMR_spurt_status(sp), KLMR_SPURT_PRON_END);
    std::vector<int> want = {id("k"), id("a"), id("t"), id("s"), id("t"), id("o"), id("n"), 0, id("b"), id("a"), id("d")};
    ASSERT_EQ(KLMR_spurt_no_phones(sp), L(std::string(want.size(), ' ')));
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(sp->phones[i].pidx, want[i]) << i;
    EXPECT_EQ(sp->words[0].freq, 7);  // the lexicon still answered "bob"
    EXPECT_EQ(sp->words[1].freq, 3);
    EXPECT_EQ(sp->words[2].freq, 6);
    EXPECT_EQ(sp->words[3].freq, -1);
    EXPECT_EQ(info(),
              "no pron for 'bad' (entry '') in lexicon ''\n"
              "no pron for 'bad', using internal LTS\n");
    EXPECT_EQ(err(), "Unknown Phone:NAMESNOUN\n");
}

}  // namespace
