// Engine driver: pronunciation lookup for the words of an utterance; see
// KLMR_app.h.
#include "src/front/KLMR_app.h"

#include <string.h>

#include "src/utt/KLMR_buf.h"
#include "toolkit/KLUX_string.h"

namespace {

// One lexicon lookup: in the named lexicon only when lexname is non-empty,
// else in every lexicon of the voice in order.  Lengths run to the NUL.
int _lexsearch(KLMR_voice *voice, KLMR_lexicon_search *lxsrch, const char *word,
               const char *entry, const char *lexname)
{
    if (lexname[0] != '\0')
        return KLMR_lexmgr_lookup_strict(voice, lxsrch, word, static_cast<int>(strlen(word)), entry,
                                         static_cast<int>(strlen(entry)), lexname,
                                         static_cast<int>(strlen(lexname)));
    return KLMR_lexmgr_lookup(voice, lxsrch, word, static_cast<int>(strlen(word)), entry,
                              static_cast<int>(strlen(entry)));
}

// Appends the pieces in order without separators, so quotes, spaces and the line end must be part
// of the texts passed in.
void _add_info5(KLMR_spurt *spurt, const char *a, const char *b, const char *c, const char *d,
                const char *e)
{
    KLMR_buf *info = spurt->info;
    KLMR_buf_add(info, a);
    KLMR_buf_add(info, b);
    KLMR_buf_add(info, c);
    KLMR_buf_add(info, d);
    KLMR_buf_add(info, e);
}

// Turns a null text into an empty one, so callers can test the first character and take strlen
// without a null check.
const char *_or_empty(const char *s) { return s != nullptr ? s : KLUX_EMPTY_STRING; }

}  // namespace

extern "C" {

int KLMR_spurt_pron_multilts(KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch,
                             KLMR_lts_search *ltssrch, const char *word, int wlen,
                             const char *entry, int elen, const char *lexname, int llen,
                             const char *ltsname, int tlen, int spell)
{
    (void)elen;
    (void)llen;
    // The voice is not tested here, so the utterance must already have one.
    if (spurt == nullptr || lxsrch == nullptr || ltssrch == nullptr || word == nullptr)
        return 0;
    entry = _or_empty(entry);
    lexname = _or_empty(lexname);
    ltsname = _or_empty(ltsname);
    KLMR_voice *voice = spurt->voice;

    // First and most specific try. With entry "vb" and lexicon "main", the whole chain is vb in
    // main, any entry in main, vb in any lexicon, then any entry in any lexicon; the first hit
    // returns 1.
    if (_lexsearch(voice, lxsrch, word, entry, lexname))
        return 1;
    // This message has seven pieces, so it is left open here and the next two calls finish it with
    // the lexicon name, closing quote and line end.
    _add_info5(spurt, "no pron for '", word, "' (entry '", entry, "') in lexicon '");
    KLMR_buf_add(spurt->info, lexname);
    KLMR_buf_add(spurt->info, "'\n");

    // Keeps the named lexicon but drops the entry tag: the lexicon choice outranks the tag when
    // both cannot be met.
    if (lexname[0] != '\0') {
        if (_lexsearch(voice, lxsrch, word, KLUX_EMPTY_STRING, lexname))
            return 1;
        _add_info5(spurt, "no pron for '", word, "' in lexicon '", lexname, "'\n");
    }
    // Now the tag is kept and the lexicon restriction dropped; the empty name makes _lexsearch go
    // through every lexicon of the voice.
    if (entry[0] != '\0') {
        if (_lexsearch(voice, lxsrch, word, entry, KLUX_EMPTY_STRING))
            return 1;
        _add_info5(spurt, "no pron for '", word, "' (entry '", entry, "') in any lexicon\n");
    }
    // Any entry in any lexicon; for an unadorned word that was the first
    // lookup already, so it is not repeated.
    if ((entry[0] != '\0' || lexname[0] != '\0') &&
        _lexsearch(voice, lxsrch, word, KLUX_EMPTY_STRING, KLUX_EMPTY_STRING))
        return 1;

    // Only the start of the message is written here, since its ending depends on which fallback
    // runs.
    KLMR_buf_add(spurt->info, "no pron for '");
    KLMR_buf_add(spurt->info, word);
    if (spell) {
        KLMR_buf_add(spurt->info, "', spelling word\n");
        // Spelling is given the caller's wlen, while the letter-to-sound branch measures word to
        // its NUL. Both receive ltsname with tlen as passed.
        KLMR_ltsmgr_spell(voice, ltsname, tlen, lxsrch, ltssrch, word, wlen);
    } else {
        KLMR_buf_add(spurt->info, "', using internal LTS\n");
        KLMR_ltsmgr_search(voice, ltsname, tlen, lxsrch, ltssrch, word,
                           static_cast<int>(strlen(word)));
    }
    // Says only that no lexicon answered; the results of the spelling and letter-to-sound calls
    // are not looked at.
    return 0;
}

int KLMR_spurt_pron(KLMR_spurt *spurt, KLMR_lexicon_search *lxsrch, KLMR_lts_search *ltssrch,
                    const char *word, int wlen, const char *entry, int elen, const char *lexname,
                    int llen, int spell)
{
    // With the empty name and length 0, no particular letter-to-sound set is named for the
    // fallback.
    return KLMR_spurt_pron_multilts(spurt, lxsrch, ltssrch, word, wlen, entry, elen, lexname, llen,
                                    KLUX_EMPTY_STRING, 0, spell);
}

}  // extern "C"
