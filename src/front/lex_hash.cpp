// Chained hash table of lexicon entries; see lex_hash.h.
#include "src/front/lex_hash.h"

#include <stdio.h>
#include <string.h>

#include "src/front/lexicon.h"
#include "toolkit/hash.h"
#include "toolkit/oswrappers.h"

namespace {

// Stores the entries of one lexicon in chained buckets, in one of two forms fixed at creation.
// Dynamic nodes carry their own word, tag and default flag, while image nodes carry an index that
// is resolved through the arrays of h->lex, so that field must be set before the first image
// insert or match. Both forms choose a chain from the word alone and share one equality rule, in
// which the query's tag selects the test. Inserts append, so when several entries fit a query the
// earliest inserted one is returned.
int _bucket(const KLMR_lex_hash *h, const char *word, int len)
{
    // The mask acts as a modulo because nbuckets is a power of two: with 8 buckets the mask is 7,
    // and hash 29 lands in bucket 5.
    return static_cast<int>(KLUX_hash_value(word, len) & static_cast<uint32_t>(h->nbuckets - 1));
}

// The equality rule of the table, with the stored entry's fields on the
// left and the query's on the right.
bool _entry_equal(const char *sw, int swlen, int stag, int sdflt, const char *qw, int qwlen,
                  int qtag)
{
    // Comparing lengths first lets memcmp below read exactly swlen bytes on both sides. A word of
    // zero or negative length equals nothing, not even another empty word.
    if (swlen != qwlen || swlen <= 0 || sw == nullptr || qw == nullptr)
        return false;
    // The rule is not symmetric, as only the query's tag picks the test: a stored entry with tag 3
    // and its default flag set matches queries tagged 3 or 0, but not one tagged 2.
    if (qtag >= 1) {
        if (stag != qtag)
            return false;
    } else if (qtag == 0) {
        if (sdflt == 0)
            return false;
    } else {
        return false;
    }
    return memcmp(sw, qw, static_cast<size_t>(swlen)) == 0;
}

bool _node_equal(const KLMR_lex_hash_node *s, const KLMR_lex_hash_node *q)
{
    return _entry_equal(s->word, s->wlen, s->tag, s->dflt, q->word, q->wlen, q->tag);
}

// Entry i of lexicon lex, read through its image arrays; false when the
// index is outside the lexicon's arrays.
bool _lex_entry(const KLMR_lexicon *lex, int i, const char **w, int *wlen, int *tag, int *dflt)
{
    // The default-flag array is not required here. A lexicon without one reads as flag 0, which is
    // enough for a query, whose own flag _entry_equal never sees.
    if (lex == nullptr || i < 0 || lex->words == nullptr || lex->wlens == nullptr ||
        lex->tag_idx == nullptr)
        return false;
    if (i >= lex->no_entries)
        return false;
    *w = lex->words[i];
    *wlen = lex->wlens[i];
    *tag = lex->tag_idx[i];
    *dflt = lex->dflt != nullptr ? lex->dflt[i] : 0;
    return true;
}

// Reads the query from lex but the stored entries from h->lex. While an image is being loaded both
// are the same lexicon; for a lookup lex is a one-entry lexicon holding the query at index 0. A
// stored node whose index cannot be resolved is stepped over.
KLMR_lex_hash_cnode *_find_const(const KLMR_lex_hash *h, const KLMR_lexicon *lex,
                                 const KLMR_lex_hash_cnode *node)
{
    const char *qw;
    int qwlen, qtag, qdflt;
    if (!_lex_entry(lex, node->index, &qw, &qwlen, &qtag, &qdflt))
        return nullptr;
    if (qwlen <= 0)
        return nullptr;
    for (KLMR_lex_hash_cnode *c = h->cbuckets[_bucket(h, qw, qwlen)]; c != nullptr; c = c->next) {
        const char *sw;
        int swlen, stag, sdflt;
        if (!_lex_entry(h->lex, c->index, &sw, &swlen, &stag, &sdflt))
            continue;
        if (_entry_equal(sw, swlen, stag, sdflt, qw, qwlen, qtag))
            return c;
    }
    return nullptr;
}

}  // namespace

extern "C" {

KLMR_lex_hash *KLMR_lex_hash_new(int n, int form)
{
    int32_t nb = 2;
    // Doubles from 2 until n is reached: 5 gives 8, 8 stays 8, and zero or a negative n gives 2.
    // Stopping at 2^30 keeps the shift within int32.
    while (nb < n && nb < (1 << 30))
        nb <<= 1;
    KLMR_lex_hash *h = static_cast<KLMR_lex_hash *>(KLUX_calloc(1, sizeof(KLMR_lex_hash)));
    if (h == nullptr)
        return nullptr;
    h->form = form == KLMR_LEX_HASH_DYNAMIC ? KLMR_LEX_HASH_DYNAMIC : KLMR_LEX_HASH_IMAGE;
    h->nbuckets = nb;
    if (h->form == KLMR_LEX_HASH_DYNAMIC)
        h->buckets = static_cast<KLMR_lex_hash_node **>(
            KLUX_calloc(static_cast<size_t>(nb), sizeof(KLMR_lex_hash_node *)));
    else
        h->cbuckets = static_cast<KLMR_lex_hash_cnode **>(
            KLUX_calloc(static_cast<size_t>(nb), sizeof(KLMR_lex_hash_cnode *)));
    // Just one of the two arrays was requested, so both being null means that its allocation
    // failed.
    if (h->buckets == nullptr && h->cbuckets == nullptr) {
        KLUX_free(h);
        return nullptr;
    }
    return h;
}

void KLMR_lex_hash_delete(KLMR_lex_hash *h)
{
    if (h == nullptr)
        return;
    // Image nodes are left alone because they are elements of one array that their lexicon frees.
    if (h->buckets != nullptr) {
        for (int b = 0; b < h->nbuckets; b++) {
            KLMR_lex_hash_node *n = h->buckets[b];
            while (n != nullptr) {
                KLMR_lex_hash_node *next = n->next;
                KLUX_free(n->word);
                KLUX_free(n->pron);
                KLUX_free(n);
                n = next;
            }
        }
    }
    KLUX_free(h->buckets);
    KLUX_free(h->cbuckets);
    KLUX_free(h);
}

// On a 0 return the table has not taken the node, and the caller still has to free it.
int KLMR_lex_hash_insert_uniq(KLMR_lex_hash *h, KLMR_lex_hash_node *node)
{
    if (h == nullptr || node == nullptr || h->form != KLMR_LEX_HASH_DYNAMIC || h->buckets == nullptr ||
        node->word == nullptr || node->wlen <= 0)
        return 0;
    // link addresses the pointer to change, first the bucket head and then each next field, so an
    // empty chain needs no special case and the loop ends on the slot to fill.
    KLMR_lex_hash_node **link = &h->buckets[_bucket(h, node->word, node->wlen)];
    for (; *link != nullptr; link = &(*link)->next)
        if (_node_equal(*link, node))
            return 0;
    node->next = nullptr;
    *link = node;
    h->count++;
    return 1;
}

// A query with tag 0 gets the earliest inserted default entry of its word.
KLMR_lex_hash_node *KLMR_lex_hash_match(const KLMR_lex_hash *h, const KLMR_lex_hash_node *query)
{
    if (h == nullptr || query == nullptr || h->form != KLMR_LEX_HASH_DYNAMIC ||
        h->buckets == nullptr || query->word == nullptr || query->wlen <= 0)
        return nullptr;
    for (KLMR_lex_hash_node *n = h->buckets[_bucket(h, query->word, query->wlen)]; n != nullptr;
         n = n->next)
        if (_node_equal(n, query))
            return n;
    return nullptr;
}

// The unlinked node is not handed back, so a caller that wants to free it must get it from
// KLMR_lex_hash_match first. Passing that same node here works, since it is not read again after
// the unlink.
int KLMR_lex_hash_tok_remove(KLMR_lex_hash *h, const KLMR_lex_hash_node *node)
{
    if (h == nullptr || node == nullptr || h->form != KLMR_LEX_HASH_DYNAMIC ||
        h->buckets == nullptr || node->word == nullptr || node->wlen <= 0)
        return 0;
    for (KLMR_lex_hash_node **link = &h->buckets[_bucket(h, node->word, node->wlen)];
         *link != nullptr; link = &(*link)->next) {
        if (_node_equal(*link, node)) {
            KLMR_lex_hash_node *found = *link;
            *link = found->next;
            found->next = nullptr;
            h->count--;
            return 1;
        }
    }
    return 0;
}

// The owner's arrays must already be filled for this entry and those inserted before it, because
// equality is checked through them.
int KLMR_lex_hash_insert_uniq_const(KLMR_lex_hash *h, const KLMR_lexicon *lex,
                                    KLMR_lex_hash_cnode *node)
{
    if (h == nullptr || lex == nullptr || node == nullptr || h->form != KLMR_LEX_HASH_IMAGE ||
        h->cbuckets == nullptr || h->lex == nullptr)
        return 0;
    const char *w;
    int wlen, tag, dflt;
    if (!_lex_entry(lex, node->index, &w, &wlen, &tag, &dflt) || wlen <= 0)
        return 0;
    if (_find_const(h, lex, node) != nullptr)
        return 0;
    KLMR_lex_hash_cnode **link = &h->cbuckets[_bucket(h, w, wlen)];
    while (*link != nullptr)
        link = &(*link)->next;
    node->next = nullptr;
    *link = node;
    h->count++;
    return 1;
}

KLMR_lex_hash_cnode *KLMR_lex_hash_match_const(const KLMR_lex_hash *h, const KLMR_lexicon *lex,
                                               const KLMR_lex_hash_cnode *node)
{
    if (h == nullptr || lex == nullptr || node == nullptr || h->form != KLMR_LEX_HASH_IMAGE ||
        h->cbuckets == nullptr || h->lex == nullptr)
        return nullptr;
    return _find_const(h, lex, node);
}

KLMR_lex_hash_node *KLMR_lex_hash_first(const KLMR_lex_hash *h, int *bucket)
{
    if (h == nullptr) {
        if (bucket != nullptr)
            *bucket = 0;
        return nullptr;
    }
    if (h->form == KLMR_LEX_HASH_DYNAMIC && h->buckets != nullptr) {
        for (int b = 0; b < h->nbuckets; b++) {
            if (h->buckets[b] != nullptr) {
                if (bucket != nullptr)
                    *bucket = b;
                return h->buckets[b];
            }
        }
    }
    if (bucket != nullptr)
        *bucket = h->nbuckets;
    return nullptr;
}

// Reads node->next, so the successor must be fetched before node is removed or freed.
KLMR_lex_hash_node *KLMR_lex_hash_next(const KLMR_lex_hash *h, const KLMR_lex_hash_node *node,
                                       int *bucket)
{
    if (h == nullptr || node == nullptr || h->form != KLMR_LEX_HASH_DYNAMIC || h->buckets == nullptr)
        return nullptr;
    if (node->next != nullptr)
        return node->next;
    // Without a caller's bucket variable the bucket is worked out again from the node's word,
    // giving the same order for one extra hash at each chain end.
    int b = bucket != nullptr ? *bucket : _bucket(h, node->word, node->wlen);
    if (b < 0)
        b = 0;
    for (b = b + 1; b < h->nbuckets; b++) {
        if (h->buckets[b] != nullptr) {
            if (bucket != nullptr)
                *bucket = b;
            return h->buckets[b];
        }
    }
    if (bucket != nullptr)
        *bucket = h->nbuckets;
    return nullptr;
}

int TEMP_print_lex_hash(const KLMR_lex_hash *h)
{
    if (h == nullptr)
        return 0;
    for (int b = 0; b < h->nbuckets; b++) {
        if (h->form == KLMR_LEX_HASH_DYNAMIC && h->buckets != nullptr) {
            for (const KLMR_lex_hash_node *n = h->buckets[b]; n != nullptr; n = n->next)
                printf("%.*s\n", n->wlen, n->word);
        } else if (h->cbuckets != nullptr) {
            for (const KLMR_lex_hash_cnode *c = h->cbuckets[b]; c != nullptr; c = c->next) {
                const char *w;
                int wlen, tag, dflt;
                if (_lex_entry(h->lex, c->index, &w, &wlen, &tag, &dflt) && wlen > 0)
                    printf("%.*s %d\n", wlen, w, c->index);
            }
        }
    }
    return h->nbuckets;
}

}  // extern "C"
