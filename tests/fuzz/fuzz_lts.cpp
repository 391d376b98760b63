// Letter-to-sound search, spelling and the lexicon and letter-to-sound
// image readers over arbitrary bytes.  The first byte picks the target:
//   0: search the rest as a word (trace on), then spell it;
//   1: read the rest as a lexicon-manager image part;
//   2: read the rest as a letter-to-sound manager image part;
// images that load are looked up and written back.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/front/lts_search.h"
#include "src/voice/voice.h"

namespace {

// Builds one voice and two search objects on first use and runs each input against them. The entry
// point copies the bytes after the selector to the heap, then either searches and spells them with
// the "en" rules or parses them into a temporary manager. An exercise function queries that
// manager, writes it to a buffer and deletes it. The voice lives on between inputs, so a borrowed
// manager slot must be restored before returning.
struct World {
    KLMR_voice *v;
    KLMR_lexicon_search *lx;
    KLMR_lts_search *s;
};

World *world()
{
    static World *w = nullptr;
    if (w != nullptr)
        return w;
    w = new World;
    KLMR_voice *v = KLMR_voice_new_empty();
    const char *phones[] = {"a", "e", "b", "k", "s", "t"};
    for (const char *p : phones)
        KLMR_voice_set_phone(v, p, 1, "x", 1, "y", 1, "z", 1, 0, p[0] == 'a' || p[0] == 'e', 0, 0, 0, 0, 0, 0);
    KLMR_voice_buildfinished(v);
    KLMR_lexmgr_add_lexmgr(v);
    KLMR_lexicon *lex = KLMR_lexmgr_add_lexicon_back(v, "main", 4);
    KLMR_lexicon_add_entry(lex, "beast", 5, "default", 7, "b e1 s t", 8, 1, 2);
    KLMR_lexicon_add_entry(lex, "a", 1, "letter", 6, "ei1", 3, 0, 0);
    KLMR_ltsmgr_add_lts(v, "en", 2, 10, 4, 8, 12);
    // Each target is a phone set above: "c" has no phone of its own and maps to "k", and the
    // two-byte UTF-8 letter é maps to "e".
    const char *backoff[][2] = {{"a", "a"}, {"e", "e"}, {"b", "b"}, {"c", "k"}, {"s", "s"},
                                {"t", "t"}, {"\xC3\xA9", "e"}};
    for (auto &b : backoff)
        KLMR_ltsmgr_add_backoff(v, "en", 2, b[0], -1, b[1], -1);
    const char *frags[][2] = {{"?_ea_?", "i1"}, {"^_st_?", "s t"}, {"?_b_?", "b"}, {"?_\xC3\xA9_$", "e1"}};
    for (auto &f : frags)
        KLMR_ltsmgr_add_fragment(v, "en", 2, f[0], -1, f[1], -1, 1);
    KLMR_ltsmgr_add_sp(v, "en", 2, "a", 1, "V", 1);
    KLMR_ltsmgr_add_sp(v, "en", 2, "e", 1, "V", 1);
    KLMR_ltsmgr_add_sp(v, "en", 2, "e0", 2, "@", 1);
    KLMR_ltsmgr_add_stress_pat(v, "en", 2, "VV", 2, "10", 2, 0);
    w->v = v;
    w->lx = KLMR_lexicon_search_new();
    w->s = KLMR_lts_search_new(1);
    return w;
}

void exercise_lexmgr(World *w, const uint8_t *p, int n)
{
    KLMR_lexmgr *m = KLMR_lexmgr_new_const_sz(p, n);
    if (m == nullptr)
        return;
    // A value-initialised voice that carries just this manager keeps the lookup away from the
    // shared voice. It only borrows m, which is deleted below.
    KLMR_voice probe{};
    probe.lexmgr = m;
    KLMR_lexmgr_lookup(&probe, w->lx, "beast", 5, "", 0);
    // The first stored word is looked up in its own lexicon. The entry count is tested first
    // because words[0] and wlens[0] need at least one entry.
    for (KLMR_lexicon *l = m->first; l != nullptr; l = l->next)
        if (l->form == KLMR_LEXICON_IMAGE && l->no_entries > 0)
            KLMR_lexicon_lookup(l, w->lx, l->words[0], l->wlens[0], "default", 7);
    std::vector<uint8_t> out(static_cast<size_t>(KLMR_lexmgr_data_sz(m)) + 4);
    KLMR_lexmgr_fill_data(m, out.data());
    KLMR_lexmgr_delete(m);
}

void exercise_ltsmgr(World *w, const uint8_t *p, int n)
{
    KLMR_ltsmgr *m = KLMR_ltsmgr_new_const_sz(p, n);
    if (m == nullptr)
        return;
    // The search takes its rules from the voice, so m replaces the voice's own manager during the
    // call. Own must go back before m is deleted, or a later search on the shared voice would use
    // freed memory.
    KLMR_ltsmgr *own = w->v->ltsmgr;
    w->v->ltsmgr = m;
    KLMR_ltsmgr_search(w->v, "", 0, w->lx, w->s, "beastly\xC3\xA9", -1);
    w->v->ltsmgr = own;
    std::vector<uint8_t> out(static_cast<size_t>(KLMR_ltsmgr_data_sz(m)) + 4);
    KLMR_ltsmgr_fill_data(m, out.data());
    KLMR_ltsmgr_delete(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    World *w = world();
    // Exact-size heap copies (malloc blocks are aligned for int32): ASan
    // sees any read past the input.
    int n = static_cast<int>(size - 1);
    // An empty payload still asks for 1 byte, since malloc(0) may return null and would look like
    // a failed allocation.
    uint8_t *p = static_cast<uint8_t *>(malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (p == nullptr)
        return 0;
    if (n > 0)
        memcpy(p, data + 1, static_cast<size_t>(n));
    const char *word = reinterpret_cast<const char *>(p);
    switch (data[0] % 3) {
    case 0:
        KLMR_ltsmgr_search(w->v, "en", 2, w->lx, w->s, word, n);
        KLMR_ltsmgr_spell(w->v, "en", 2, w->lx, w->s, word, n);
        KLMR_lts_search_reset(w->s);
        break;
    case 1:
        exercise_lexmgr(w, p, n);
        break;
    default:
        exercise_ltsmgr(w, p, n);
        break;
    }
    free(p);
    return 0;
}
