// A small voice with lexicons and a letter-to-sound system; see
// lex_fixture.h.
#include "support/lex_fixture.h"

#include <string.h>

#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/utt/spurt.h"

namespace {

int S(const char *s) { return static_cast<int>(strlen(s)); }

}  // namespace

int lex_fixture_add_lts(KLMR_voice *v)
{
    // Each result is and-ed into ok with &=, not &&, so later builders still run after one has
    // failed, and a single 0 makes the final result 0.
    int ok = KLMR_ltsmgr_add_lts(v, "en", 2, 30, 10, 20, 10);
    const char *backoff[][2] = {{"a", "a"}, {"e", "e"}, {"i", "i"}, {"o", "o"}, {"b", "b"},
                                {"d", "d"}, {"f", "f"}, {"k", "k"}, {"l", "l"}, {"m", "m"},
                                {"n", "n"}, {"p", "p"}, {"s", "s"}, {"t", "t"}, {"c", "k"},
                                {"\xC3\xA9", "e"}};
    // S counts bytes, not characters, so the key "\xC3\xA9" is passed with length 2 while the
    // plain letters have length 1.
    for (auto &b : backoff)
        ok &= KLMR_ltsmgr_add_backoff(v, "en", 2, b[0], S(b[0]), b[1], S(b[1]));
    const char *frags[][2] = {{"^_ph_o", "f"}, {"?_ph_?", "p"}, {"?_ab_?", "p"},
                              {"?_bc_?", "k"}, {"b_c_$", "t"},  {"^_m_?", "b"},
                              {"?_m_$", "d"},  {"^_stone_s", "f"}, {"?_ln_?", "l"},
                              {"?_nl_?", "n"}};
    for (auto &f : frags)
        ok &= KLMR_ltsmgr_add_fragment(v, "en", 2, f[0], S(f[0]), f[1], S(f[1]), 1);
    const char *cats[][2] = {{"a", "V"}, {"e", "V"}, {"i", "V"}, {"o", "V"}, {"e0", "@"}, {"i0", "_w"}};
    for (auto &c : cats)
        ok &= KLMR_ltsmgr_add_sp(v, "en", 2, c[0], S(c[0]), c[1], S(c[1]));
    // The patterns are spelled in the category V that the loop above gives to a, e, i and o.
    // Pattern and digit string have equal lengths here, one digit for each V.
    ok &= KLMR_ltsmgr_add_stress_pat(v, "en", 2, "V", 1, "1", 1, 7);
    ok &= KLMR_ltsmgr_add_stress_pat(v, "en", 2, "VV", 2, "11", 2, 8);
    ok &= KLMR_ltsmgr_add_stress_pat(v, "en", 2, "VVV", 3, "012", 3, 9);
    return ok;
}

KLMR_voice *lex_fixture_voice(bool with_lts)
{
    KLMR_voice *v = KLMR_voice_new_empty();
    if (v == nullptr)
        return nullptr;
    KLMR_voice_set_unittype(v, 0);
    const char *phones[] = {"a", "e", "i", "o", "b", "d", "f", "k", "l", "m", "n", "p", "s", "t", "w"};
    for (const char *p : phones) {
        // strchr finds the letter in "aeio", so a, e, i and o get syl 1 and the other phones, such
        // as w, get 0.
        int syl = strchr("aeio", p[0]) != nullptr;
        KLMR_voice_set_phone(v, p, 1, "x", 1, "y", 1, "z", 1, 0, syl, 0, 0, 0, 0, 0, 0);
    }
    for (const char *t : KLMR_XML_TAGS_LBL)
        KLMR_voice_add_xml(v, t, S(t));
    KLMR_voice_add_xml(v, KLMR_XML_BOOKMARK, S(KLMR_XML_BOOKMARK));
    for (const char *a : KLMR_XML_ATTRIB_LBL)
        KLMR_voice_add_xmlatt(v, a, S(a));
    const char *more[] = {KLMR_XML_NAME, KLMR_XML_OFFSET, "entry", "lexname", "ltsname", "phonemes", "lts"};
    for (const char *a : more)
        KLMR_voice_add_xmlatt(v, a, S(a));
    KLMR_voice_buildfinished(v);

    KLMR_lexmgr_add_lexmgr(v);
    KLMR_lexicon *main = KLMR_lexmgr_add_lexicon_back(v, "main", 4);
    // The lengths are counted by hand and include the blanks: "s t o1 n" is 8 bytes and "b i1" is
    // 4. Change the number together with the text.
    KLMR_lexicon_add_entry(main, "stone", 5, "default", 7, "s t o1 n", 8, 1, 3);
    KLMR_lexicon_add_entry(main, "ston", 4, "default", 7, "w", 1, 1, 3);
    KLMR_lexicon_add_entry(main, "a", 1, "letter", 6, "ei1", 3, 0, 0);
    KLMR_lexicon_add_entry(main, "b", 1, "default", 7, "b i1", 4, 1, 0);
    // Without the system the voice has only its lexicons. A test can add the system later through
    // the same function and check its result.
    if (with_lts)
        lex_fixture_add_lts(v);
    return v;
}
