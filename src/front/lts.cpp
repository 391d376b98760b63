// Letter-to-sound systems and their manager; see lts.h.
#include "src/front/lts.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "src/utt/error.h"
#include "src/front/lts_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

// Writes n ints from v at p and returns the position after them. A null v still fills its n ints
// with zeros, so the image keeps the length its count announces; n of 0 or less writes nothing and
// returns p unchanged.
uint8_t *_wrints(uint8_t *p, const int32_t *v, int32_t n)
{
    if (n > 0 && v != nullptr)
        memcpy(p, v, 4 * static_cast<size_t>(n));
    else if (n > 0)
        memset(p, 0, 4 * static_cast<size_t>(n));
    return p + 4 * static_cast<int64_t>(n > 0 ? n : 0);
}

// Appends message and the length-delimited text to the voice's error log.
void _log(KLMR_voice *voice, const char *msg, const char *text, int len)
{
    if (voice == nullptr || voice->error == nullptr)
        return;
    int tl = _lex_textlen(text, len);
    // The text may lack a NUL, so it is copied into a string first. That copy can throw when
    // memory runs out; the exception must not escape through the extern "C" builders, so the
    // message is then logged without its text.
    try {
        std::string t(text != nullptr ? text : "", static_cast<size_t>(tl));
        KLMR_error_log3(voice->error, msg, t.c_str(), "");
    } catch (...) {
        KLMR_error_log(voice->error, msg);
    }
}

// A count of 0 still allocates one int, so a null result means a failed allocation and not an
// empty array. KLMR_lts_new_empty relies on that in its final check.
int32_t *_zeroed_ints(int n)
{
    return static_cast<int32_t *>(KLUX_calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
}

// The building system named exactly by (name, nlen); logs "lts not found"
// when the manager holds no such name.
KLMR_lts *_builder_lts(KLMR_voice *voice, const char *name, int nlen)
{
    if (voice == nullptr || voice->ltsmgr == nullptr)
        return nullptr;
    KLMR_ltsmgr *mgr = voice->ltsmgr;
    int nl = _lex_textlen(name, nlen);
    // Dictionary ids start at 1 and 0 means not found, so id 1 belongs to slot 0. An empty name
    // skips the lookup and ends in the same log message as an unknown one.
    int id = nl > 0 ? KLUX_dict_lookup_word(mgr->names, name, nl) : 0;
    KLMR_lts *lts = id >= 1 && id <= KLMR_LTSMGR_MAX_SYSTEMS ? mgr->systems[id - 1] : nullptr;
    if (lts == nullptr) {
        _log(voice, "Lts: lts not found: ", name, nlen);
        return nullptr;
    }
    // A system read from an image is found but refused, without a log entry: its arrays lie in the
    // read-only image and the builders would write into them.
    return lts->form == KLMR_LTS_DYNAMIC ? lts : nullptr;
}

// A stand-in for a named slot left empty (its system could not be made),
// so that the image keeps one record per name.
struct SlotView {
    KLMR_lts *lts;
    // True when this view made the system itself and must delete it.
    bool temp;
    explicit SlotView(KLMR_lts *l) : lts(l), temp(false)
    {
        if (lts == nullptr) {
            lts = KLMR_lts_new_empty(0, 0, 0, 0);
            temp = true;
        }
    }
    ~SlotView()
    {
        if (temp)
            KLMR_lts_delete(lts);
    }
};

// Number of slots that go with names, capped at the table size so that loops over systems stay
// inside the array even if the dictionary holds more names.
int _nsystems(const KLMR_ltsmgr *mgr)
{
    int n = KLUX_dict_size(mgr->names);
    return n < KLMR_LTSMGR_MAX_SYSTEMS ? n : KLMR_LTSMGR_MAX_SYSTEMS;
}

// Opens the dictionary at p. In bounded mode room is the number of bytes left, and it must hold at
// least one int and fit the int parameter of the sized constructor. Null means failure in both
// modes.
KLUX_dict *_dict_at(const uint8_t *p, int64_t room, bool bounded)
{
    if (!bounded)
        return KLUX_dict_new_const(p);
    if (room < 4 || room > INT32_MAX)
        return nullptr;
    KLUX_dict *d = KLUX_dict_new_const_sz(p, static_cast<int>(room));
    // Only a dictionary in constant form is accepted as part of an image; one in another mode is
    // released here and reported as a failure.
    if (d != nullptr && d->mode != KLUX_DICT_CONST) {
        KLUX_dict_delete(d);
        return nullptr;
    }
    return d;
}

// Builds a system over an image in the order KLMR_lts_fill_data writes: maxfrag, then three counts
// with their int arrays, four dictionaries and the fragment lexicon. The arrays are used in place,
// so the image must outlive the system, and bounded mode demands 4-byte alignment. Its minimum of
// 16 bytes covers maxfrag and the three counts.
KLMR_lts *_lts_image(const void *image, int size, bool bounded)
{
    if (image == nullptr ||
        (bounded && (size < 16 || (reinterpret_cast<uintptr_t>(image) & 3) != 0)))
        return nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(image);
    // Without a size the limit is merely huge; a quarter of the int64 range leaves room for off +
    // 4 to be computed without overflow.
    int64_t lim = bounded ? size : INT64_MAX / 4;
    int64_t off = 0;
    // Reads one count and checks that its map (count x per ints) fits.
    auto count = [&](int per, int32_t *n) -> bool {
        if (off + 4 > lim)
            return false;
        *n = _lex_rd32(p + off);
        off += 4;
        // Dividing the room left, instead of multiplying the count, keeps a huge count from
        // overflowing the test. With 10 bytes left and per 1, a count of 2 passes and 3 fails.
        // Negative counts fail in both modes.
        if (*n < 0 || (bounded && *n > (lim - off) / (4 * per)))
            return false;
        return true;
    };
    KLMR_lts *lts = static_cast<KLMR_lts *>(KLUX_calloc(1, sizeof(KLMR_lts)));
    if (lts == nullptr)
        return nullptr;
    // Set before anything can fail, because KLMR_lts_delete frees the three int arrays only in
    // dynamic form, and here they point into the image.
    lts->form = KLMR_LTS_IMAGE;
    lts->maxfrag = _lex_rd32(p);
    off = 4;
    bool ok = count(1, &lts->kc);
    if (ok) {
        // The cast only fits the field type that the dynamic form shares; _builder_lts keeps the
        // builders from writing through it.
        lts->catmap = const_cast<int32_t *>(reinterpret_cast<const int32_t *>(p + off));
        off += 4 * static_cast<int64_t>(lts->kc);
        ok = count(1, &lts->lc);
    }
    if (ok) {
        lts->backoff = const_cast<int32_t *>(reinterpret_cast<const int32_t *>(p + off));
        off += 4 * static_cast<int64_t>(lts->lc);
        ok = count(KLMR_LTS_PATTERN_INTS, &lts->pc);
    }
    if (ok) {
        lts->stress = const_cast<int32_t *>(reinterpret_cast<const int32_t *>(p + off));
        off += 4 * KLMR_LTS_PATTERN_INTS * static_cast<int64_t>(lts->pc);
    }
    // This order must match KLMR_lts_fill_data. A dictionary's length is known only once it is
    // open, so the next one cannot be located before the previous one has loaded.
    KLUX_dict **dicts[4] = {&lts->letters, &lts->patterns, &lts->keys, &lts->cats};
    for (int i = 0; ok && i < 4; i++) {
        *dicts[i] = _dict_at(p + off, lim - off, bounded);
        ok = *dicts[i] != nullptr;
        if (ok)
            off += KLUX_dict_data_sz(*dicts[i]);
    }
    // The lexicon comes last and may use all the remaining bytes; having none left is a failure. A
    // lexicon that comes back in invalid form is not null, so the system still loads, but its
    // fragments answer no lookup.
    if (ok) {
        if (bounded)
            lts->frag = off < lim ? KLMR_lexicon_new_const_sz(p + off, static_cast<int>(lim - off))
                                  : nullptr;
        else
            lts->frag = KLMR_lexicon_new_const(p + off);
        ok = lts->frag != nullptr;
    }
    if (!ok) {
        KLMR_lts_delete(lts);
        return nullptr;
    }
    return lts;
}

// Builds a manager over an image that holds the name dictionary followed by one system record per
// name, in id order. One record that cannot be read discards the whole manager, including the
// systems already loaded.
KLMR_ltsmgr *_mgr_image(const void *image, int size, bool bounded)
{
    if (image == nullptr ||
        (bounded && (size < 4 || (reinterpret_cast<uintptr_t>(image) & 3) != 0)))
        return nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(image);
    KLMR_ltsmgr *mgr = static_cast<KLMR_ltsmgr *>(KLUX_calloc(1, sizeof(KLMR_ltsmgr)));
    if (mgr == nullptr)
        return nullptr;
    mgr->systems = static_cast<KLMR_lts **>(KLUX_calloc(KLMR_LTSMGR_MAX_SYSTEMS, sizeof(KLMR_lts *)));
    int64_t lim = bounded ? size : INT64_MAX / 4;
    mgr->names = mgr->systems != nullptr ? _dict_at(p, lim, bounded) : nullptr;
    // A sized image with more names than slots is rejected outright; without a size, _nsystems
    // just ignores the surplus names.
    if (mgr->names == nullptr || (bounded && KLUX_dict_size(mgr->names) > KLMR_LTSMGR_MAX_SYSTEMS)) {
        KLMR_ltsmgr_delete(mgr);
        return nullptr;
    }
    int64_t off = KLUX_dict_data_sz(mgr->names);
    for (int i = 0; i < _nsystems(mgr); i++) {
        KLMR_lts *lts = nullptr;
        if (!bounded)
            lts = KLMR_lts_new_const(p + off);
        else if (off < lim)
            lts = KLMR_lts_new_const_sz(p + off, static_cast<int>(lim - off));
        if (lts == nullptr) {
            KLMR_ltsmgr_delete(mgr);
            return nullptr;
        }
        mgr->systems[i] = lts;
        // Records carry no length of their own, so the next one is found from the size recomputed
        // out of the loaded system. KLMR_lts_data_sz must therefore agree exactly with what
        // KLMR_lts_fill_data writes.
        off += KLMR_lts_data_sz(lts);
    }
    return mgr;
}

}  // namespace

// Picks the system for a name and falls back to the first slot when the name is empty, unknown or
// has an empty slot. Unlike _builder_lts it logs nothing and accepts both forms. The result is
// null if the first slot is empty too.
KLMR_lts *_lts_choose(const KLMR_ltsmgr *mgr, const char *name, int nlen)
{
    if (mgr == nullptr || mgr->systems == nullptr)
        return nullptr;
    int nl = _lex_textlen(name, nlen);
    if (nl > 0) {
        int id = KLUX_dict_lookup_word(mgr->names, name, nl);
        if (id >= 1 && id <= KLMR_LTSMGR_MAX_SYSTEMS && mgr->systems[id - 1] != nullptr)
            return mgr->systems[id - 1];
    }
    return mgr->systems[0];
}

extern "C" {

// ---------------------------------------------------------------- builders

int KLMR_ltsmgr_add_lts(KLMR_voice *voice, const char *name, int nlen, int letters,
                        int patterns, int categories, int maxfrag)
{
    if (voice == nullptr)
        return 0;
    // The manager is created on the first add, so a voice without letter-to-sound systems has
    // none.
    if (voice->ltsmgr == nullptr) {
        voice->ltsmgr = KLMR_ltsmgr_new_empty(voice);
        if (voice->ltsmgr == nullptr)
            return 0;
    }
    KLMR_ltsmgr *mgr = voice->ltsmgr;
    // Tested before the name is looked at, so a full table also refuses a name it already holds.
    if (KLUX_dict_size(mgr->names) >= KLMR_LTSMGR_MAX_SYSTEMS) {
        KLMR_error_log(voice->error, "Lts: Maximum lts systems added\n");
        return 0;
    }
    int nl = _lex_textlen(name, nlen);
    if (nl == 0)
        return 0;
    // The system is made before its name is entered, so a failed allocation leaves no name without
    // a system.
    KLMR_lts *lts = KLMR_lts_new_empty(letters, patterns, categories, maxfrag);
    if (lts == nullptr)
        return 0;
    int id = KLUX_dict_add_entry(mgr->names, name, nl);
    if (id < 1 || id > KLMR_LTSMGR_MAX_SYSTEMS) {
        KLMR_lts_delete(lts);
        return 0;
    }
    // If the slot already holds a system, the new empty one replaces it and everything added to
    // the old one is gone.
    KLMR_lts_delete(mgr->systems[id - 1]);
    mgr->systems[id - 1] = lts;
    return 1;
}

// Stores a fragment as an ordinary entry of the system's own lexicon, with the score in the place
// of the frequency class. The default flag of 1 lets lookups that give no tag find it.
int KLMR_ltsmgr_add_fragment(KLMR_voice *voice, const char *name, int nlen, const char *key,
                             int klen, const char *pron, int plen, int score)
{
    KLMR_lts *lts = _builder_lts(voice, name, nlen);
    if (lts == nullptr)
        return 0;
    int kl = _lex_textlen(key, klen);
    // The limit counts bytes and is inclusive: with maxfrag 4, a key of 4 bytes is accepted and
    // one of 5 is refused.
    if (kl > lts->maxfrag) {
        _log(voice, "Lts: fragment too long: ", key, klen);
        return 0;
    }
    return KLMR_lexicon_add_entry(lts->frag, key, kl, "default", 7, pron, plen, 1, score);
}

// Sets the phone index used for one letter. Repeating a known letter overwrites its value.
int KLMR_ltsmgr_add_backoff(KLMR_voice *voice, const char *name, int nlen, const char *letter,
                            int llen, const char *phone, int phlen)
{
    KLMR_lts *lts = _builder_lts(voice, name, nlen);
    if (lts == nullptr)
        return 0;
    int ll = _lex_textlen(letter, llen);
    if (ll == 0)
        return 0;
    int id = KLUX_dict_lookup_word(lts->letters, letter, ll);
    if (id == 0) {
        // Only a new letter needs a free place. With lc 2, a third letter is refused while the
        // first two can still be changed.
        if (KLUX_dict_size(lts->letters) >= lts->lc) {
            _log(voice, "Lts: letter backoff full, have not added: ", letter, llen);
            return 0;
        }
        id = KLUX_dict_add_entry(lts->letters, letter, ll);
    }
    if (id < 1 || id > lts->lc)
        return 0;
    lts->backoff[id - 1] = KLMR_voice_phone2pidx(voice, phone, _lex_textlen(phone, phlen));
    return 1;
}

// Assigns a category to a key: the key's id selects the place in catmap and the category's id is
// stored there. Repeating a key moves it to the new category.
int KLMR_ltsmgr_add_sp(KLMR_voice *voice, const char *name, int nlen, const char *key, int klen,
                       const char *category, int clen)
{
    KLMR_lts *lts = _builder_lts(voice, name, nlen);
    if (lts == nullptr)
        return 0;
    int kl = _lex_textlen(key, klen), cl = _lex_textlen(category, clen);
    if (kl == 0 || cl == 0)
        return 0;
    int kid = KLUX_dict_lookup_word(lts->keys, key, kl);
    if (kid == 0) {
        if (KLUX_dict_size(lts->keys) >= lts->kc) {
            _log(voice, "Lts: phone/stress categories full, have not added: ", key, klen);
            return 0;
        }
        kid = KLUX_dict_add_entry(lts->keys, key, kl);
    }
    // Categories are not checked against kc as keys are, since many keys may share one and a
    // category id is only stored, not used as an index here.
    int cid = KLUX_dict_add_entry(lts->cats, category, cl);
    if (kid < 1 || kid > lts->kc || cid < 1)
        return 0;
    lts->catmap[kid - 1] = cid;
#ifdef TESSALINE_LTS_DEBUG
    // Builder trace, compiled in only for debugging voice builds.
    printf(">> %.*s %.*s %d %d\n", kl, key, cl, category, kid, cid);
#endif
    return 1;
}

// Stores a pattern of one to three stress digits with its value under a key. The new key is
// entered only after the count and digits have passed, so a refused pattern takes up no place in
// the dictionary.
int KLMR_ltsmgr_add_stress_pat(KLMR_voice *voice, const char *name, int nlen, const char *key,
                               int klen, const char *pattern, int count, int value)
{
    KLMR_lts *lts = _builder_lts(voice, name, nlen);
    if (lts == nullptr)
        return 0;
    int kl = _lex_textlen(key, klen);
    if (kl == 0)
        return 0;
    int pid = KLUX_dict_lookup_word(lts->patterns, key, kl);
    if (pid == 0 && KLUX_dict_size(lts->patterns) >= lts->pc) {
        _log(voice, "Lts: stress patterns full, have not added: ", key, klen);
        return 0;
    }
    // The pattern is shown as far as it goes, at most its first three
    // characters when the count is in range.
    int shown = _lex_textlen(pattern, count >= 1 && count <= 3 ? count : 80);
    if (count < 1 || count > 3) {
        _log(voice, "Lts: stress pattern 1-3 only valid: ", pattern, shown);
        return 0;
    }
    int32_t st[3] = {0, 0, 0};
    for (int i = 0; i < count; i++) {
        // A null or short pattern yields a NUL here, which fails the digit test, so reading stops
        // at the terminator. Pattern "1" with count 2 is refused on its second character.
        char c = pattern != nullptr ? pattern[i] : '\0';
        if (c != '0' && c != '1' && c != '2') {
            _log(voice, "Lts: stress pattern '1'/'0' only valid: ", pattern, shown);
            return 0;
        }
        st[i] = c - '0';
    }
    if (pid == 0)
        pid = KLUX_dict_add_entry(lts->patterns, key, kl);
    if (pid < 1 || pid > lts->pc)
        return 0;
    // Records lie one after another, the one for id 1 at the start. Pattern "10" with count 2 and
    // value 7 gives 0, 1, 0, 0, 7. The count itself is not stored, so "1" with count 1 and "100"
    // with count 3 give the same digits.
    int32_t *rec = lts->stress + KLMR_LTS_PATTERN_INTS * (pid - 1);
    rec[0] = 0;
    rec[1] = st[0];
    rec[2] = st[1];
    rec[3] = st[2];
    rec[4] = value;
    return 1;
}

// ---------------------------------------------------------------- lifecycle

KLMR_ltsmgr *KLMR_ltsmgr_new_empty(KLMR_voice *voice)
{
    (void)voice;
    KLMR_ltsmgr *mgr = static_cast<KLMR_ltsmgr *>(KLUX_calloc(1, sizeof(KLMR_ltsmgr)));
    if (mgr == nullptr)
        return nullptr;
    mgr->names = KLUX_dict_new_empty(KLMR_LTSMGR_MAX_SYSTEMS);
    mgr->systems = static_cast<KLMR_lts **>(KLUX_calloc(KLMR_LTSMGR_MAX_SYSTEMS, sizeof(KLMR_lts *)));
    // The structure started zeroed, so the delete function can release whichever half was
    // allocated.
    if (mgr->names == nullptr || mgr->systems == nullptr) {
        KLMR_ltsmgr_delete(mgr);
        return nullptr;
    }
    return mgr;
}

void KLMR_ltsmgr_delete(KLMR_ltsmgr *mgr)
{
    if (mgr == nullptr)
        return;
    // Visits the whole table and not just the named slots; empty ones are harmless because
    // KLMR_lts_delete accepts null.
    if (mgr->systems != nullptr)
        for (int i = 0; i < KLMR_LTSMGR_MAX_SYSTEMS; i++)
            KLMR_lts_delete(mgr->systems[i]);
    KLUX_free(mgr->systems);
    KLUX_dict_delete(mgr->names);
    KLUX_free(mgr);
}

// Makes a system the builders can fill. The three sizes, with negatives taken as 0, are fixed for
// its lifetime: the int arrays never grow, which is why the builders check kc, lc and pc before
// adding a key.
KLMR_lts *KLMR_lts_new_empty(int letters, int patterns, int categories, int maxfrag)
{
    KLMR_lts *lts = static_cast<KLMR_lts *>(KLUX_calloc(1, sizeof(KLMR_lts)));
    if (lts == nullptr)
        return nullptr;
    if (letters < 0)
        letters = 0;
    if (patterns < 0)
        patterns = 0;
    if (categories < 0)
        categories = 0;
    lts->form = KLMR_LTS_DYNAMIC;
    lts->letters = KLUX_dict_new_empty(letters);
    lts->frag = KLMR_lexicon_new_empty(KLMR_LTS_FRAG_LEXNAME, 4);
    lts->patterns = KLUX_dict_new_empty(patterns);
    lts->keys = KLUX_dict_new_empty(categories);
    lts->cats = KLUX_dict_new_empty(categories);
    // The caller may ask for a shorter fragment limit, but not for one above KLMR_LTS_MAX_FRAG.
    lts->maxfrag = maxfrag < KLMR_LTS_MAX_FRAG ? maxfrag : KLMR_LTS_MAX_FRAG;
    lts->kc = categories;
    lts->catmap = _zeroed_ints(categories);
    lts->lc = letters;
    lts->backoff = _zeroed_ints(letters);
    lts->pc = patterns;
    lts->stress = _zeroed_ints(KLMR_LTS_PATTERN_INTS * patterns);
    if (lts->letters == nullptr || lts->frag == nullptr || lts->patterns == nullptr ||
        lts->keys == nullptr || lts->cats == nullptr || lts->catmap == nullptr ||
        lts->backoff == nullptr || lts->stress == nullptr) {
        KLMR_lts_delete(lts);
        return nullptr;
    }
    return lts;
}

void KLMR_lts_delete(KLMR_lts *lts)
{
    if (lts == nullptr)
        return;
    KLUX_dict_delete(lts->letters);
    KLUX_dict_delete(lts->patterns);
    KLUX_dict_delete(lts->keys);
    KLUX_dict_delete(lts->cats);
    KLMR_lexicon_delete(lts->frag);
    // The dictionaries and the lexicon are objects of their own in both forms, but the int arrays
    // were allocated only in dynamic form; otherwise they are part of the image.
    if (lts->form == KLMR_LTS_DYNAMIC) {
        KLUX_free(lts->catmap);
        KLUX_free(lts->backoff);
        KLUX_free(lts->stress);
    }
    KLUX_free(lts);
}

// Takes the counts without a size to check them against, so the image must hold a complete system
// record.
KLMR_lts *KLMR_lts_new_const(const void *image) { return _lts_image(image, 0, false); }

KLMR_lts *KLMR_lts_new_const_sz(const void *image, int size) { return _lts_image(image, size, true); }

KLMR_ltsmgr *KLMR_ltsmgr_new_const(const void *image) { return _mgr_image(image, 0, false); }

KLMR_ltsmgr *KLMR_ltsmgr_new_const_sz(const void *image, int size)
{
    return _mgr_image(image, size, true);
}

// ---------------------------------------------------------------- image operations

int KLMR_lts_desc_sz(const KLMR_lts *lts)
{
    if (lts == nullptr)
        return 0;
    // The 1 stands for the leading pair of ints that KLMR_lts_fill_desc writes ahead of the
    // dictionaries and the lexicon.
    return 1 + KLUX_dict_desc_sz(lts->letters) + KLUX_dict_desc_sz(lts->patterns) +
           KLUX_dict_desc_sz(lts->keys) + KLUX_dict_desc_sz(lts->cats) +
           KLMR_lexicon_desc_sz(lts->frag);
}

int32_t *KLMR_lts_fill_desc(const KLMR_lts *lts, int32_t *out)
{
    if (lts == nullptr || out == nullptr)
        return out;
    // Length of the leading int section: the three arrays plus maxfrag and the three counts. With
    // kc 2, lc 3 and pc 0 that is 9 ints, matching the 36 bytes KLMR_lts_data_sz counts for the
    // same part.
    out[0] = lts->kc + lts->lc + KLMR_LTS_PATTERN_INTS * lts->pc + 4;
    out[1] = 1;
    out = KLUX_dict_fill_desc(lts->letters, out + 2);
    out = KLUX_dict_fill_desc(lts->patterns, out);
    out = KLUX_dict_fill_desc(lts->keys, out);
    out = KLUX_dict_fill_desc(lts->cats, out);
    return KLMR_lexicon_fill_desc(lts->frag, out);
}

int KLMR_lts_data_sz(const KLMR_lts *lts)
{
    if (lts == nullptr)
        return 0;
    // The 16 bytes are maxfrag and the three counts. The buffer for KLMR_lts_fill_data must have
    // the full size returned here.
    int64_t n = 16 + 4 * static_cast<int64_t>(lts->kc) + 4 * static_cast<int64_t>(lts->lc) +
                4 * KLMR_LTS_PATTERN_INTS * static_cast<int64_t>(lts->pc);
    n += KLUX_dict_data_sz(lts->letters) + KLUX_dict_data_sz(lts->patterns) +
         KLUX_dict_data_sz(lts->keys) + KLUX_dict_data_sz(lts->cats);
    n += KLMR_lexicon_data_sz(lts->frag);
    return static_cast<int>(n);
}

// Writes the record in the order _lts_image reads it and returns the position after it, so records
// can be chained. Changing the order or a field means changing the reader, the size and the
// descriptor as well.
unsigned char *KLMR_lts_fill_data(const KLMR_lts *lts, void *out)
{
    if (lts == nullptr || out == nullptr)
        return static_cast<unsigned char *>(out);
    uint8_t *p = static_cast<uint8_t *>(out);
    p = _lex_wr32(p, lts->maxfrag);
    p = _lex_wr32(p, lts->kc);
    p = _wrints(p, lts->catmap, lts->kc);
    p = _lex_wr32(p, lts->lc);
    p = _wrints(p, lts->backoff, lts->lc);
    p = _lex_wr32(p, lts->pc);
    p = _wrints(p, lts->stress, KLMR_LTS_PATTERN_INTS * lts->pc);
    p = KLUX_dict_fill_data(lts->letters, p);
    p = KLUX_dict_fill_data(lts->patterns, p);
    p = KLUX_dict_fill_data(lts->keys, p);
    p = KLUX_dict_fill_data(lts->cats, p);
    return KLMR_lexicon_fill_data(lts->frag, p);
}

int KLMR_ltsmgr_desc_sz(const KLMR_ltsmgr *mgr)
{
    if (mgr == nullptr)
        return 0;
    int n = KLUX_dict_desc_sz(mgr->names);
    for (int i = 0; i < _nsystems(mgr); i++) {
        SlotView s(mgr->systems[i]);
        n += KLMR_lts_desc_sz(s.lts);
    }
    return n;
}

int32_t *KLMR_ltsmgr_fill_desc(const KLMR_ltsmgr *mgr, int32_t *out)
{
    if (mgr == nullptr || out == nullptr)
        return out;
    out = KLUX_dict_fill_desc(mgr->names, out);
    for (int i = 0; i < _nsystems(mgr); i++) {
        SlotView s(mgr->systems[i]);
        out = KLMR_lts_fill_desc(s.lts, out);
    }
    return out;
}

int KLMR_ltsmgr_data_sz(const KLMR_ltsmgr *mgr)
{
    if (mgr == nullptr)
        return 0;
    // The sum is kept in 64 bits and narrowed only on return.
    int64_t n = KLUX_dict_data_sz(mgr->names);
    for (int i = 0; i < _nsystems(mgr); i++) {
        SlotView s(mgr->systems[i]);
        n += KLMR_lts_data_sz(s.lts);
    }
    return static_cast<int>(n);
}

unsigned char *KLMR_ltsmgr_fill_data(const KLMR_ltsmgr *mgr, void *out)
{
    if (mgr == nullptr || out == nullptr)
        return static_cast<unsigned char *>(out);
    // Names go first because the reader needs their number to know how many system records follow.
    unsigned char *p = KLUX_dict_fill_data(mgr->names, out);
    for (int i = 0; i < _nsystems(mgr); i++) {
        SlotView s(mgr->systems[i]);
        p = KLMR_lts_fill_data(s.lts, p);
    }
    return p;
}

}  // extern "C"
