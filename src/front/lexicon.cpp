// Pronunciation lexicons and the lexicon manager; see lexicon.h.
#include "src/front/lexicon.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "src/front/lex_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/oswrappers.h"

namespace {

// Keeps pronunciation lexicons, which map a word and tag to a pronunciation, and the manager that
// chains them for a voice. A lexicon is either built entry by entry, with hash nodes owning the
// text, or laid over an image whose arrays and texts are used in place, so that memory must
// outlive it. The writer produces the layout the loader reads: counts and arrays, name, words,
// pronunciations, padding, tag dictionary. The manager searches in list order and stops at the
// first hit, so position is priority. Only lexicons with user equal to 0 are written out.
char *_copy(const char *s, int len)
{
    char *c = static_cast<char *>(KLUX_malloc(static_cast<size_t>(len) + 1));
    if (c == nullptr)
        return nullptr;
    if (len > 0)
        memcpy(c, s, static_cast<size_t>(len));
    c[len] = '\0';
    return c;
}

// Rounds up to a multiple of 4: 13 becomes 16 and 16 stays 16.
int64_t _pad4(int64_t n) { return (n + 3) & ~static_cast<int64_t>(3); }

// Uses empty strings rather than null, so callers can print or measure the fields without a check.
void _miss(KLMR_lexicon_search *s)
{
    s->lexname = KLUX_EMPTY_STRING;
    s->word = KLUX_EMPTY_STRING;
    s->pron = KLUX_EMPTY_STRING;
    s->entry = KLUX_EMPTY_STRING;
    s->freq = 0;
    s->dflt = 0;
}

// Stores pointers without copying the text, so a result lasts only until its entry is replaced or
// deleted or its lexicon is freed.
void _hit(KLMR_lexicon_search *s, const KLMR_lexicon *lex, const char *word, const char *pron,
          int tag, int freq, int dflt)
{
    s->lexname = lex->name != nullptr ? lex->name : KLUX_EMPTY_STRING;
    s->word = word != nullptr ? word : KLUX_EMPTY_STRING;
    s->pron = pron != nullptr ? pron : KLUX_EMPTY_STRING;
    s->entry = KLUX_dict_lookup_index(lex->tags, tag);
    s->freq = freq;
    s->dflt = dflt;
}

KLMR_lexicon *_new_dynamic(const char *name, int len, int user)
{
    int nl = _lex_textlen(name, len);
    KLMR_lexicon *lex = static_cast<KLMR_lexicon *>(KLUX_calloc(1, sizeof(KLMR_lexicon)));
    if (lex == nullptr)
        return nullptr;
    // The form is set before anything can fail, because KLMR_lexicon_delete uses it to decide
    // whether the name is owned.
    lex->form = KLMR_LEXICON_DYNAMIC;
    lex->user = user;
    lex->name = _copy(name, nl);
    lex->hash = KLMR_lex_hash_new(KLMR_LEXICON_HASH_SZ, KLMR_LEX_HASH_DYNAMIC);
    lex->tags = KLUX_dict_new_empty(KLMR_LEXICON_TAGS_SZ);
    if (lex->name == nullptr || lex->hash == nullptr || lex->tags == nullptr) {
        KLMR_lexicon_delete(lex);
        return nullptr;
    }
    lex->hash->lex = lex;
    return lex;
}

// Builds an image-form lexicon over the record at image.  bounded: nothing
// beyond size bytes is read and a record that does not fit gives NULL.
KLMR_lexicon *_new_image(const void *image, int size, bool bounded)
{
    if (image == nullptr)
        return nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(image);
    if (bounded && (size < 16 || (reinterpret_cast<uintptr_t>(image) & 3) != 0))
        return nullptr;
    // The unbounded limit is far above any offset computed from the 32-bit counts, yet leaves the
    // 64-bit sums room to grow without overflow.
    int64_t lim = bounded ? size : INT64_MAX / 4;
    int32_t n = _lex_rd32(p);
    // Checking n before it is used keeps the four arrays, both byte counts and at least 4 bytes of
    // what follows inside the record. With size 48, n may be at most 2: the arrays end at 36 and
    // the name starts at 44.
    if (n < 0 || (bounded && n > (lim - 16) / 16))
        return nullptr;
    int64_t off_w = 4 + 16 * static_cast<int64_t>(n);
    int32_t W = _lex_rd32(p + off_w);
    int32_t P = _lex_rd32(p + off_w + 4);
    if (W < 0 || P < 0)
        return nullptr;
    int64_t off_name = off_w + 8;
    size_t room = bounded ? static_cast<size_t>(lim - off_name) : SIZE_MAX;
    // strnlen returns room when it meets no NUL, so a bounded name without a terminator is refused
    // below.
    size_t name_len = strnlen(reinterpret_cast<const char *>(p + off_name), room);
    if (bounded && name_len >= room)
        return nullptr;
    // The padding covers name, words and pronunciations together. A 2-byte name with W = 4 and P =
    // 6 takes 2 + 1 + 10 = 13 bytes, padded to 16, which keeps the dictionary at a multiple of 4
    // from the record's start.
    int64_t texts = _pad4(static_cast<int64_t>(name_len) + 1 + W + P);
    int64_t off_dict = off_name + texts;
    if (bounded && off_dict + 4 > lim)
        return nullptr;
    KLUX_dict *tags = bounded ? KLUX_dict_new_const_sz(p + off_dict, static_cast<int>(lim - off_dict))
                              : KLUX_dict_new_const(p + off_dict);
    if (tags == nullptr)
        return nullptr;
    // A bounded load accepts nothing but a dictionary in constant mode.
    if (bounded && tags->mode != KLUX_DICT_CONST) {
        KLUX_dict_delete(tags);
        return nullptr;
    }

    KLMR_lexicon *lex = static_cast<KLMR_lexicon *>(KLUX_calloc(1, sizeof(KLMR_lexicon)));
    // The lexicon does not own the dictionary yet, so it is released by hand here. Once lex->tags
    // is set, KLMR_lexicon_delete takes care of it.
    if (lex == nullptr) {
        KLUX_dict_delete(tags);
        return nullptr;
    }
    lex->form = KLMR_LEXICON_IMAGE;
    lex->user = 0;
    lex->tags = tags;
    // Name, arrays and texts point straight into the image, and only the pointer tables and nodes
    // allocated below belong to the lexicon.
    lex->name = reinterpret_cast<const char *>(p + off_name);
    lex->no_entries = n;
    lex->tag_idx = reinterpret_cast<const int32_t *>(p + 4);
    lex->freq = reinterpret_cast<const int32_t *>(p + 4 + 4 * static_cast<int64_t>(n));
    lex->dflt = reinterpret_cast<const int32_t *>(p + 4 + 8 * static_cast<int64_t>(n));
    lex->wlens = reinterpret_cast<const int32_t *>(p + 4 + 12 * static_cast<int64_t>(n));
    lex->word_bytes = W;
    lex->pron_bytes = P;
    lex->word_data = lex->name + name_len + 1;
    lex->pron_data = lex->word_data + W;
    // At least one cell is requested, since an allocation of zero bytes may return null and would
    // then look like a lack of memory.
    size_t cells = n > 0 ? static_cast<size_t>(n) : 1;
    lex->words = static_cast<const char **>(KLUX_calloc(cells, sizeof(const char *)));
    lex->prons = static_cast<const char **>(KLUX_calloc(cells, sizeof(const char *)));
    lex->nodes = static_cast<KLMR_lex_hash_cnode *>(KLUX_calloc(cells, sizeof(KLMR_lex_hash_cnode)));
    if (lex->words == nullptr || lex->prons == nullptr || lex->nodes == nullptr) {
        KLMR_lexicon_delete(lex);
        return nullptr;
    }

    // Walk the words and pronunciations inside their own sections; a text
    // over the length limit, one running past its section, or a word whose
    // stored length disagrees with its bytes makes the lexicon invalid.
    const size_t maxtext = KLMR_LEXICON_MAX_TEXT + 1;
    int64_t pos = 0;
    for (int32_t i = 0; i < n; i++) {
        // cap is what is left of the section, or the text limit plus one if that is smaller. With
        // W = 4 and the word "cat", cap is 4 and the length 3, so pos moves to 4; a second word
        // would get cap 0 and be rejected. A text of exactly the maximum length still passes.
        size_t cap = static_cast<size_t>(W - pos) < maxtext ? static_cast<size_t>(W - pos) : maxtext;
        size_t l = strnlen(lex->word_data + pos, cap);
        if (l >= cap || static_cast<int64_t>(l) != lex->wlens[i]) {
            // An invalid lexicon is returned rather than NULL. It has no hash table and answers no
            // lookup, but its sizes are set, so the manager can still step over its record.
            lex->form = KLMR_LEXICON_INVALID;
            return lex;
        }
        lex->words[i] = lex->word_data + pos;
        pos += static_cast<int64_t>(l) + 1;
    }
    pos = 0;
    for (int32_t i = 0; i < n; i++) {
        size_t cap = static_cast<size_t>(P - pos) < maxtext ? static_cast<size_t>(P - pos) : maxtext;
        size_t l = strnlen(lex->pron_data + pos, cap);
        // No lengths are stored for pronunciations, so the terminator and the limit are the only
        // checks.
        if (l >= cap) {
            lex->form = KLMR_LEXICON_INVALID;
            return lex;
        }
        lex->prons[i] = lex->pron_data + pos;
        pos += static_cast<int64_t>(l) + 1;
    }

    lex->hash = KLMR_lex_hash_new(n, KLMR_LEX_HASH_IMAGE);
    if (lex->hash == nullptr) {
        KLMR_lexicon_delete(lex);
        return nullptr;
    }
    lex->hash->lex = lex;
    for (int32_t i = 0; i < n; i++) {
        lex->nodes[i].index = i;
        // The result is ignored on purpose of layout: a duplicate or an empty word stays out of
        // the table, where the first equal entry answers, but keeps its place in the arrays and so
        // keeps the indices aligned.
        KLMR_lex_hash_insert_uniq_const(lex->hash, lex, &lex->nodes[i]);
    }
    return lex;
}

int _name_is(const KLMR_lexicon *lex, const char *name, int nl)
{
    const char *ln = lex->name != nullptr ? lex->name : "";
    // The length test comes first, and memcmp is skipped for an empty name, whose pointer may be
    // null. An empty name therefore matches a lexicon with an empty name.
    return strlen(ln) == static_cast<size_t>(nl) && (nl == 0 || memcmp(ln, name, static_cast<size_t>(nl)) == 0);
}

KLMR_lexmgr *_mgr(const KLMR_voice *voice) { return voice != nullptr ? voice->lexmgr : nullptr; }

// The lexicon of that name and the one before it in the list.
KLMR_lexicon *_find(const KLMR_lexmgr *mgr, const char *name, int len, KLMR_lexicon **prev)
{
    // prev is cleared before any early return, so callers may read it whatever the outcome. On a
    // hit, null means that the lexicon is first in the list.
    if (prev != nullptr)
        *prev = nullptr;
    if (mgr == nullptr)
        return nullptr;
    int nl = _lex_textlen(name, len);
    KLMR_lexicon *before = nullptr;
    for (KLMR_lexicon *l = mgr->first; l != nullptr; before = l, l = l->next) {
        if (_name_is(l, name, nl)) {
            if (prev != nullptr)
                *prev = before;
            return l;
        }
    }
    return nullptr;
}

// prev must come from a _find on the same list with no change in between. Clearing next matters to
// the move functions, which may make this lexicon the new tail.
void _unlink(KLMR_lexmgr *mgr, KLMR_lexicon *lex, KLMR_lexicon *prev)
{
    if (prev == nullptr)
        mgr->first = lex->next;
    else
        prev->next = lex->next;
    lex->next = nullptr;
}

KLMR_lexicon *_last(const KLMR_lexmgr *mgr)
{
    KLMR_lexicon *l = mgr->first;
    while (l != nullptr && l->next != nullptr)
        l = l->next;
    return l;
}

KLMR_lexmgr *_mgr_image(const void *image, int size, bool bounded)
{
    if (image == nullptr || (bounded && (size < 4 || (reinterpret_cast<uintptr_t>(image) & 3) != 0)))
        return nullptr;
    const uint8_t *p = static_cast<const uint8_t *>(image);
    KLMR_lexmgr *mgr = KLMR_lexmgr_new_empty();
    if (mgr == nullptr)
        return nullptr;
    int32_t S = _lex_rd32(p);
    // A count of zero or less gives a valid empty manager, not a failure.
    if (S <= 0)
        return mgr;
    int64_t off = 4;
    KLMR_lexicon *tail = nullptr;
    for (int32_t i = 0; i < S; i++) {
        // The load is all or nothing: a record that cannot be built frees the manager with the
        // lexicons linked so far. A lexicon marked invalid does not count as a failure and stays
        // in the list.
        if (bounded && off >= size) {
            KLMR_lexmgr_delete(mgr);
            return nullptr;
        }
        KLMR_lexicon *lex = _new_image(p + off, bounded ? static_cast<int>(size - off) : 0, bounded);
        if (lex == nullptr) {
            KLMR_lexmgr_delete(mgr);
            return nullptr;
        }
        if (tail == nullptr)
            mgr->first = lex;
        else
            tail->next = lex;
        tail = lex;
        // Everything loaded from an image is a system lexicon, so both counts advance together.
        mgr->no_lex = mgr->no_system = i + 1;
        // The size is recomputed from the loaded fields, so KLMR_lexicon_data_sz must agree
        // exactly with the layout read by _new_image, or the next record starts in the wrong
        // place.
        off += KLMR_lexicon_data_sz(lex);
    }
    return mgr;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- search

KLMR_lexicon_search *KLMR_lexicon_search_new(void)
{
    KLMR_lexicon_search *s =
        static_cast<KLMR_lexicon_search *>(KLUX_calloc(1, sizeof(KLMR_lexicon_search)));
    if (s == nullptr)
        return nullptr;
    s->pseudo = static_cast<KLMR_lexicon *>(KLUX_calloc(1, sizeof(KLMR_lexicon)));
    if (s->pseudo == nullptr) {
        KLUX_free(s);
        return nullptr;
    }
    // The query is entry 0 of the pseudo-lexicon.
    s->pseudo->no_entries = 1;
    // These arrays are fields of the search itself, so a KLMR_lexicon_search must not be copied by
    // value: the copy's pseudo-lexicon would still read the query of the original.
    s->pseudo->words = &s->qword;
    s->pseudo->tag_idx = &s->qtag;
    s->pseudo->wlens = &s->qwlen;
    s->qword = KLUX_EMPTY_STRING;
    _miss(s);
    return s;
}

void KLMR_lexicon_search_delete(KLMR_lexicon_search *s)
{
    if (s == nullptr)
        return;
    // Freed directly and not with KLMR_lexicon_delete, because its arrays are fields of s and not
    // separate allocations.
    KLUX_free(s->pseudo);
    KLUX_free(s);
}

// ---------------------------------------------------------------- lexicon

KLMR_lexicon *KLMR_lexicon_new_empty(const char *name, int len) { return _new_dynamic(name, len, 1); }

KLMR_lexicon *KLMR_lexicon_new_system(const char *name, int len) { return _new_dynamic(name, len, 0); }

KLMR_lexicon *KLMR_lexicon_new_const(const void *image) { return _new_image(image, 0, false); }

KLMR_lexicon *KLMR_lexicon_new_const_sz(const void *image, int size)
{
    return _new_image(image, size, true);
}

// Does not follow or repair list links, so a lexicon that is in a list must be unlinked first.
void KLMR_lexicon_delete(KLMR_lexicon *lex)
{
    if (lex == nullptr)
        return;
    KLUX_dict_delete(lex->tags);
    // For the dynamic form this also frees each node with its word and pronunciation. For the
    // image form it frees just the buckets, and the nodes go below.
    KLMR_lex_hash_delete(lex->hash);
    if (lex->form == KLMR_LEXICON_DYNAMIC) {
        KLUX_free(const_cast<char *>(lex->name));
    } else {
        KLUX_free(lex->nodes);
        KLUX_free(const_cast<char **>(lex->words));
        KLUX_free(const_cast<char **>(lex->prons));
    }
    KLUX_free(lex);
}

int KLMR_lexicon_add_entry(KLMR_lexicon *lex, const char *word, int wlen, const char *tag,
                           int taglen, const char *pron, int plen, int default_flag, int freq)
{
    if (lex == nullptr || lex->form != KLMR_LEXICON_DYNAMIC || lex->hash == nullptr)
        return 0;
    int wl = _lex_textlen(word, wlen), tl = _lex_textlen(tag, taglen), pl = _lex_textlen(pron, plen);
    if (wl == 0 || tl == 0 || pl == 0)
        return 0;
    // The tag joins the dictionary before the entry is stored, and it stays there even if a later
    // step fails.
    int t = KLUX_dict_add_entry(lex->tags, tag, tl);
    if (t <= 0)
        return 0;
    // The const cast is only needed to fit the node type; matching just reads the word.
    KLMR_lex_hash_node query = {nullptr, const_cast<char *>(word), wl, nullptr, t, 0, 0};
    KLMR_lex_hash_node *found = KLMR_lex_hash_match(lex->hash, &query);
    // Copied before anything is changed, so running out of memory leaves an existing entry as it
    // was.
    char *pcopy = _copy(pron, pl);
    if (pcopy == nullptr)
        return 0;
    if (found != nullptr) {
        // Only the difference counts, as the terminator is already included: replacing "abc" by
        // "abcde" adds 2. The node keeps its place in the chain.
        lex->pron_bytes += pl - static_cast<int32_t>(strlen(found->pron));
        KLUX_free(found->pron);
        found->pron = pcopy;
        found->dflt = default_flag;
        found->freq = freq;
        return 1;
    }
    KLMR_lex_hash_node *node =
        static_cast<KLMR_lex_hash_node *>(KLUX_calloc(1, sizeof(KLMR_lex_hash_node)));
    char *wcopy = _copy(word, wl);
    if (node == nullptr || wcopy == nullptr) {
        KLUX_free(node);
        KLUX_free(wcopy);
        KLUX_free(pcopy);
        return 0;
    }
    node->word = wcopy;
    node->wlen = wl;
    node->pron = pcopy;
    node->tag = t;
    node->freq = freq;
    node->dflt = default_flag;
    // The table owns the node only after a successful insert, so a refusal frees all three blocks
    // here.
    if (!KLMR_lex_hash_insert_uniq(lex->hash, node)) {
        KLUX_free(wcopy);
        KLUX_free(pcopy);
        KLUX_free(node);
        return 0;
    }
    // Each text is counted with its terminator, as it is stored in an image: "cat" adds 4 bytes.
    // The writer relies on these totals to place its sections.
    lex->word_bytes += wl + 1;
    lex->pron_bytes += pl + 1;
    lex->no_entries++;
    return 1;
}

int KLMR_lexicon_delete_entry(KLMR_lexicon *lex, const char *word, int wlen, const char *tag,
                              int taglen)
{
    if (lex == nullptr || lex->form != KLMR_LEXICON_DYNAMIC || lex->hash == nullptr)
        return 0;
    int wl = _lex_textlen(word, wlen), tl = _lex_textlen(tag, taglen);
    if (wl == 0 || tl == 0)
        return 0;
    // Looks the tag up without adding it, so deleting under an unknown tag changes nothing.
    int t = KLUX_dict_lookup_word(lex->tags, tag, tl);
    if (t <= 0)
        return 0;
    KLMR_lex_hash_node query = {nullptr, const_cast<char *>(word), wl, nullptr, t, 0, 0};
    KLMR_lex_hash_node *found = KLMR_lex_hash_match(lex->hash, &query);
    // Passing the found node as its own query unlinks that very node, because its tag is at least
    // 1 and word and tag are unique in the table. It must be unlinked before its memory is
    // released below.
    if (found == nullptr || !KLMR_lex_hash_tok_remove(lex->hash, found))
        return 0;
    // Reverses the byte counts made by KLMR_lexicon_add_entry. The tag stays in the dictionary, so
    // the indices held by other entries keep their meaning.
    lex->word_bytes -= found->wlen + 1;
    lex->pron_bytes -= static_cast<int32_t>(strlen(found->pron)) + 1;
    lex->no_entries--;
    KLUX_free(found->word);
    KLUX_free(found->pron);
    KLUX_free(found);
    return 1;
}

int KLMR_lexicon_lookup(KLMR_lexicon *lex, KLMR_lexicon_search *search, const char *word,
                        int wlen, const char *tag, int taglen)
{
    // Returns without touching search, so a caller that reuses a search has to reset it first, as
    // the manager lookups do.
    if (lex == nullptr || search == nullptr || lex->form == KLMR_LEXICON_INVALID)
        return 0;
    // Lookups take exact lengths: a word length of 0 or less matches no
    // stored entry, and a negative tag length is a tag the lexicon never
    // holds.
    int t = 0;
    // t becomes the tag's index, 0 when no tag is given, which asks for a default entry, or -1 for
    // a negative length or an unknown tag, which matches nothing. An unknown tag thus does not
    // fall back to the default entry.
    if (taglen < 0) {
        t = -1;
    } else if (_lex_textlen(tag, taglen) > 0) {
        t = KLUX_dict_lookup_word(lex->tags, tag, _lex_textlen(tag, taglen));
        if (t <= 0)
            t = -1;
    }
    int wl = wlen > 0 ? _lex_textlen(word, wlen) : 0;
    if (wl > 0 && lex->hash != nullptr) {
        if (lex->form == KLMR_LEXICON_DYNAMIC) {
            KLMR_lex_hash_node query = {nullptr, const_cast<char *>(word), wl, nullptr, t, 0, 0};
            KLMR_lex_hash_node *n = KLMR_lex_hash_match(lex->hash, &query);
            if (n != nullptr) {
                _hit(search, lex, n->word, n->pron, n->tag, n->freq, n->dflt);
                return 1;
            }
        } else if (search->pseudo != nullptr) {
            // The query is placed in the search, where the pseudo-lexicon's arrays already point,
            // so the image table can read it as entry 0. The word is not copied.
            search->qword = word;
            search->qtag = t;
            search->qwlen = wl;
            KLMR_lex_hash_cnode q = {nullptr, 0};
            KLMR_lex_hash_cnode *c = KLMR_lex_hash_match_const(lex->hash, search->pseudo, &q);
            if (c != nullptr) {
                int i = c->index;
                _hit(search, lex, lex->words[i], lex->prons[i], lex->tag_idx[i], lex->freq[i],
                     lex->dflt[i]);
                return 1;
            }
        }
    }
    _miss(search);
    return 0;
}

int KLMR_lexicon_sz(const KLMR_lexicon *lex) { return lex != nullptr ? lex->no_entries : 0; }

const char *KLMR_lexicon_lexname(const KLMR_lexicon *lex)
{
    return lex != nullptr && lex->name != nullptr ? lex->name : KLUX_EMPTY_STRING;
}

KLMR_lexicon *KLMR_lexicon_next_lexicon(const KLMR_lexicon *lex)
{
    return lex != nullptr ? lex->next : nullptr;
}

// Changes this one link and nothing else; the counts of a manager that holds the lexicon are not
// adjusted.
int KLMR_lexicon_set_next_lexicon(KLMR_lexicon *lex, KLMR_lexicon *next)
{
    if (lex == nullptr)
        return 0;
    lex->next = next;
    return 1;
}

int KLMR_lexicon_clear_next_lexicon(KLMR_lexicon *lex)
{
    if (lex == nullptr)
        return 0;
    lex->next = nullptr;
    return 1;
}

int TEMP_print_lex(const KLMR_lexicon *lex)
{
    if (lex == nullptr || lex->form != KLMR_LEXICON_DYNAMIC)
        return 0;
    int k = 0;
    int b = 0;
    for (const KLMR_lex_hash_node *n = KLMR_lex_hash_first(lex->hash, &b); n != nullptr;
         n = KLMR_lex_hash_next(lex->hash, n, &b))
        printf("%.*s %d %d\n", n->wlen, n->word, b, k++);
    return k;
}

// Counts descriptor pairs, not ints: the 2 stands for the four values that KLMR_lexicon_fill_desc
// writes before the dictionary's own.
int KLMR_lexicon_desc_sz(const KLMR_lexicon *lex)
{
    if (lex == nullptr)
        return 0;
    return 2 + KLUX_dict_desc_sz(lex->tags);
}

static int64_t _text_block(const KLMR_lexicon *lex)
{
    int64_t nl = lex->name != nullptr ? static_cast<int64_t>(strlen(lex->name)) : 0;
    return _pad4(nl + 1 + lex->word_bytes + lex->pron_bytes);
}

int32_t *KLMR_lexicon_fill_desc(const KLMR_lexicon *lex, int32_t *out)
{
    if (lex == nullptr || out == nullptr)
        return out;
    // The first section is all 32-bit values: the entry count, four arrays of n and the two byte
    // counts. With n = 2 that is 11 values, or 44 bytes, matching the 12 + 16n in
    // KLMR_lexicon_data_sz.
    out[0] = 4 * lex->no_entries + 3;
    out[1] = 1;
    // The second section is measured in bytes and includes the padding.
    out[2] = static_cast<int32_t>(_text_block(lex));
    out[3] = 0;
    return KLUX_dict_fill_desc(lex->tags, out + 4);
}

int KLMR_lexicon_data_sz(const KLMR_lexicon *lex)
{
    if (lex == nullptr)
        return 0;
    return static_cast<int>(12 + 16 * static_cast<int64_t>(lex->no_entries) + _text_block(lex) +
                            KLUX_dict_data_sz(lex->tags));
}

// The buffer must hold KLMR_lexicon_data_sz bytes, as nothing here checks its size.
unsigned char *KLMR_lexicon_fill_data(const KLMR_lexicon *lex, void *out)
{
    if (lex == nullptr || out == nullptr)
        return static_cast<unsigned char *>(out);
    uint8_t *base = static_cast<uint8_t *>(out);
    int32_t n = lex->no_entries;
    uint8_t *p = _lex_wr32(base, n);
    uint8_t *tags = p, *freqs = p + 4 * n, *dflts = p + 8 * n, *wlens = p + 12 * n;
    p += 16 * static_cast<int64_t>(n);
    p = _lex_wr32(p, lex->word_bytes);
    p = _lex_wr32(p, lex->pron_bytes);
    size_t nl = lex->name != nullptr ? strlen(lex->name) : 0;
    if (nl > 0)
        memcpy(p, lex->name, nl);
    p[nl] = '\0';
    uint8_t *words = p + nl + 1;
    uint8_t *prons = words + lex->word_bytes;
    uint8_t *end = p + _text_block(lex);
    if (lex->form == KLMR_LEXICON_DYNAMIC) {
        int b = 0, i = 0;
        // Entries are written in bucket order, and within a chain in insertion order. Entries of
        // the same word share a chain, so their relative order survives a reload and a lookup
        // without a tag still finds the same default entry. The test on i keeps writes inside the
        // arrays.
        for (const KLMR_lex_hash_node *e = KLMR_lex_hash_first(lex->hash, &b); e != nullptr && i < n;
             e = KLMR_lex_hash_next(lex->hash, e, &b), i++) {
            _lex_wr32(tags + 4 * i, e->tag);
            _lex_wr32(freqs + 4 * i, e->freq);
            _lex_wr32(dflts + 4 * i, e->dflt);
            _lex_wr32(wlens + 4 * i, e->wlen);
            // The extra byte is the terminator, which word_bytes has already counted.
            memcpy(words, e->word, static_cast<size_t>(e->wlen) + 1);
            words += e->wlen + 1;
            size_t pl = strlen(e->pron);
            memcpy(prons, e->pron, pl + 1);
            prons += pl + 1;
        }
    } else {
        // Sections are copied as they stand, so entries that never entered the hash table are kept
        // too.
        memcpy(tags, lex->tag_idx, 4 * static_cast<size_t>(n));
        memcpy(freqs, lex->freq, 4 * static_cast<size_t>(n));
        memcpy(dflts, lex->dflt, 4 * static_cast<size_t>(n));
        memcpy(wlens, lex->wlens, 4 * static_cast<size_t>(n));
        if (lex->word_bytes > 0)
            memcpy(words, lex->word_data, static_cast<size_t>(lex->word_bytes));
        if (lex->pron_bytes > 0)
            memcpy(prons, lex->pron_data, static_cast<size_t>(lex->pron_bytes));
        prons += lex->pron_bytes;
    }
    // Zeroes the padding, so equal lexicons do not differ by leftover bytes of the buffer.
    while (prons < end)
        *prons++ = 0;
    KLUX_dict_fill_data(lex->tags, end);
    return base + KLMR_lexicon_data_sz(lex);
}

// ---------------------------------------------------------------- manager

KLMR_lexmgr *KLMR_lexmgr_new_empty(void)
{
    return static_cast<KLMR_lexmgr *>(KLUX_calloc(1, sizeof(KLMR_lexmgr)));
}

KLMR_lexmgr *KLMR_lexmgr_new_const(const void *image) { return _mgr_image(image, 0, false); }

KLMR_lexmgr *KLMR_lexmgr_new_const_sz(const void *image, int size)
{
    return _mgr_image(image, size, true);
}

void KLMR_lexmgr_delete(KLMR_lexmgr *mgr)
{
    if (mgr == nullptr)
        return;
    KLMR_lexicon *l = mgr->first;
    while (l != nullptr) {
        // The link is read before its lexicon is freed.
        KLMR_lexicon *next = l->next;
        KLMR_lexicon_delete(l);
        l = next;
    }
    KLUX_free(mgr);
}

KLMR_lexmgr *KLMR_lexmgr_add_lexmgr(KLMR_voice *voice)
{
    if (voice == nullptr)
        return nullptr;
    KLMR_lexmgr *mgr = KLMR_lexmgr_new_empty();
    if (mgr == nullptr)
        return nullptr;
    // The old manager goes only after the new one exists, so a failed allocation leaves the voice
    // unchanged. On success, pointers to the old lexicons are no longer valid.
    KLMR_lexmgr_delete(voice->lexmgr);
    voice->lexmgr = mgr;
    return mgr;
}

int KLMR_lexmgr_desc_sz(const KLMR_lexmgr *mgr)
{
    if (mgr == nullptr)
        return 0;
    // The leading 1 is the pair for the lexicon count. The test on user must be the same in the
    // size and fill functions, or the descriptor and the data would disagree.
    int n = 1;
    for (const KLMR_lexicon *l = mgr->first; l != nullptr; l = l->next)
        if (l->user == 0)
            n += KLMR_lexicon_desc_sz(l);
    return n;
}

int32_t *KLMR_lexmgr_fill_desc(const KLMR_lexmgr *mgr, int32_t *out)
{
    if (mgr == nullptr || out == nullptr)
        return out;
    out[0] = 1;
    out[1] = 1;
    out += 2;
    for (const KLMR_lexicon *l = mgr->first; l != nullptr; l = l->next)
        if (l->user == 0)
            out = KLMR_lexicon_fill_desc(l, out);
    return out;
}

int KLMR_lexmgr_data_sz(const KLMR_lexmgr *mgr)
{
    if (mgr == nullptr)
        return 0;
    int64_t n = 4;
    for (const KLMR_lexicon *l = mgr->first; l != nullptr; l = l->next)
        if (l->user == 0)
            n += KLMR_lexicon_data_sz(l);
    return static_cast<int>(n);
}

unsigned char *KLMR_lexmgr_fill_data(const KLMR_lexmgr *mgr, void *out)
{
    if (mgr == nullptr || out == nullptr)
        return static_cast<unsigned char *>(out);
    // The system lexicons are counted from the list itself, so the stored count matches the
    // records that the loop below writes.
    int32_t S = 0;
    for (const KLMR_lexicon *l = mgr->first; l != nullptr; l = l->next)
        if (l->user == 0)
            S++;
    unsigned char *p = _lex_wr32(static_cast<uint8_t *>(out), S);
    for (const KLMR_lexicon *l = mgr->first; l != nullptr; l = l->next)
        if (l->user == 0)
            p = KLMR_lexicon_fill_data(l, p);
    return p;
}

int KLMR_lexmgr_no_lex(const KLMR_voice *voice)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    return mgr != nullptr ? mgr->no_lex : 0;
}

const char *KLMR_lexmgr_lexname(const KLMR_voice *voice, int i)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    if (mgr == nullptr || i < 0)
        return KLUX_EMPTY_STRING;
    // i counts in the current list order, so moving a lexicon changes which index names it.
    const KLMR_lexicon *l = mgr->first;
    for (; l != nullptr && i > 0; i--)
        l = l->next;
    return l != nullptr ? KLMR_lexicon_lexname(l) : KLUX_EMPTY_STRING;
}

KLMR_lexicon *KLMR_lexmgr_find(const KLMR_voice *voice, const char *name, int len)
{
    return _find(_mgr(voice), name, len, nullptr);
}

int KLMR_lexmgr_lookup(const KLMR_voice *voice, KLMR_lexicon_search *search, const char *word,
                       int wlen, const char *tag, int taglen)
{
    if (search == nullptr)
        return 0;
    // Start from a miss, so that a lookup no lexicon can answer (none, or
    // only invalid ones) never reports the previous word's result.
    _miss(search);
    KLMR_lexmgr *mgr = _mgr(voice);
    if (mgr == nullptr)
        return 0;
    for (KLMR_lexicon *l = mgr->first; l != nullptr; l = l->next)
        if (KLMR_lexicon_lookup(l, search, word, wlen, tag, taglen))
            return 1;
    return 0;
}

int KLMR_lexmgr_lookup_strict(const KLMR_voice *voice, KLMR_lexicon_search *search,
                              const char *word, int wlen, const char *tag, int taglen,
                              const char *lexname, int nlen)
{
    if (search == nullptr)
        return 0;
    KLMR_lexicon *l = _find(_mgr(voice), lexname, nlen, nullptr);
    if (l == nullptr)
        return 0;
    // Needed because an invalid lexicon makes KLMR_lexicon_lookup return without resetting the
    // result.
    _miss(search);
    return KLMR_lexicon_lookup(l, search, word, wlen, tag, taglen);
}

// Names are unique within a manager, so an existing one is refused. The new lexicon is a user
// lexicon, belongs to the list and is searched before all others.
KLMR_lexicon *KLMR_lexmgr_add_lexicon_front(KLMR_voice *voice, const char *name, int len)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    if (mgr == nullptr || _find(mgr, name, len, nullptr) != nullptr)
        return nullptr;
    KLMR_lexicon *lex = KLMR_lexicon_new_empty(name, len);
    if (lex == nullptr)
        return nullptr;
    lex->next = mgr->first;
    mgr->first = lex;
    mgr->no_lex++;
    return lex;
}

KLMR_lexicon *KLMR_lexmgr_add_lexicon_back(KLMR_voice *voice, const char *name, int len)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    if (mgr == nullptr || _find(mgr, name, len, nullptr) != nullptr)
        return nullptr;
    KLMR_lexicon *lex = KLMR_lexicon_new_empty(name, len);
    if (lex == nullptr)
        return nullptr;
    KLMR_lexicon *last = _last(mgr);
    if (last == nullptr)
        mgr->first = lex;
    else
        last->next = lex;
    mgr->no_lex++;
    return lex;
}

// Being first already counts as success here, whereas KLMR_lexmgr_move_back returns 0 for a
// lexicon that is already last.
int KLMR_lexmgr_move_front(KLMR_voice *voice, const char *name, int len)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    KLMR_lexicon *prev;
    KLMR_lexicon *l = _find(mgr, name, len, &prev);
    if (l == nullptr)
        return 0;
    if (prev == nullptr)
        return 1;
    _unlink(mgr, l, prev);
    l->next = mgr->first;
    mgr->first = l;
    return 1;
}

int KLMR_lexmgr_move_back(KLMR_voice *voice, const char *name, int len)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    if (mgr == nullptr || mgr->no_lex < 2)
        return 0;
    KLMR_lexicon *prev;
    KLMR_lexicon *l = _find(mgr, name, len, &prev);
    if (l == nullptr || l->next == nullptr)
        return 0;
    _unlink(mgr, l, prev);
    // The tail is looked up after the unlink, so it cannot be the lexicon being moved.
    KLMR_lexicon *last = _last(mgr);
    if (last == nullptr)
        mgr->first = l;
    else
        last->next = l;
    return 1;
}

int KLMR_lexmgr_delete_lexicon(KLMR_voice *voice, const char *name, int len)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    KLMR_lexicon *prev;
    KLMR_lexicon *l = _find(mgr, name, len, &prev);
    // System lexicons are refused, which is why no_lex drops below while no_system stays as it is.
    if (l == nullptr || l->user == 0)
        return 0;
    _unlink(mgr, l, prev);
    KLMR_lexicon_delete(l);
    mgr->no_lex--;
    return 1;
}

int KLMR_lexmgr_set_system(KLMR_voice *voice, const char *name, int len)
{
    KLMR_lexmgr *mgr = _mgr(voice);
    KLMR_lexicon *l = _find(mgr, name, len, nullptr);
    if (l == nullptr || l->user == 0)
        return 0;
    // From here on the lexicon is included in the voice image and can no longer be deleted by
    // name. Its place in the search order does not change.
    l->user = 0;
    mgr->no_system++;
    return 1;
}

int KLMR_lexmgr_user_lexicon(const KLMR_voice *voice, const char *name, int len)
{
    KLMR_lexicon *l = _find(_mgr(voice), name, len, nullptr);
    // A result of 0 covers both a system lexicon and an unknown name.
    return l != nullptr ? l->user : 0;
}

}  // extern "C"
