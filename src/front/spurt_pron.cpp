// Storing pronunciations into the utterance as phone records; see
// spurt_pron.h.
#include "src/front/spurt_pron.h"

#include <string.h>

#include "src/utt/error.h"
#include "src/utt/spurt_private.h"
#include "toolkit/KLUX_string.h"

namespace {

// Longest part of an unknown token copied into the error log.
const int kMaxTokenShown = 80;

bool _ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Appends one phone token to word; "." marks the end of a syllable at the
// last phone instead.  Returns 1 when a phone was added.
int _addPhone(KLMR_spurt *spurt, int word, const char *token, int len)
{
    if (len <= 0)
        return 0;
    if (len == 1 && token[0] == '.') {
        if (spurt->no_phones > 0)
            spurt->phones[spurt->no_phones - 1].sylpos = -1;
        return 0;
    }
    int stress = 0;
    int nl = len;
    char last = token[len - 1];
    if (last >= '0' && last <= '9') {
        stress = last - '0';
        nl = len - 1;
    }
    int id = nl > 0 ? KLUX_dict_lookup_word(spurt->pdict, token, nl) : 0;
    if (id <= 0) {
        id = 0;
        char shown[kMaxTokenShown + 1];
        int sl = len < kMaxTokenShown ? len : kMaxTokenShown;
        memcpy(shown, token, static_cast<size_t>(sl));
        shown[sl] = '\0';
        KLMR_error_log3(spurt->error, "Unknown Phone:", shown, "\n");
    }
    if (spurt->no_phones >= spurt->phone_cap && !_extend_phone_array(spurt))
        return 0;
    int i = spurt->no_phones;
    KLMR_spurt_phone *p = &spurt->phones[i];
    memset(p, 0, sizeof(*p));
    p->word = word;
    p->pidx = id;
    p->stress = static_cast<uint8_t>(stress);
    KLMR_spurt_words *w = &spurt->words[word];
    if (w->phone_no == 0)
        w->phone_first = i;
    w->phone_no++;
    spurt->no_phones = i + 1;
    spurt->no_units = _spurt_units_for(spurt, spurt->no_phones);
    return 1;
}

}  // namespace

extern "C" {

int KLMR_set_pronunciation(KLMR_spurt *spurt, int word, const char *pron, int len, int freq)
{
    if (spurt == nullptr)
        return 0;
    if (spurt->status != KLMR_SPURT_XML_END && spurt->status != KLMR_SPURT_PRON_START) {
        KLMR_error_log(spurt->error, "PRON: spurt status error, expects KLMR_SPURT_XML_END\n");
        return 0;
    }
    if (word < 0 || word >= spurt->no_words) {
        KLMR_error_log(spurt->error, "PRON: Word out of bounds\n");
        return 0;
    }
    bool in_order;
    if (word == 0) {
        spurt->status = KLMR_SPURT_PRON_START;
        in_order = spurt->no_phones == 0;
    } else {
        const KLMR_spurt_words *prev = &spurt->words[word - 1];
        in_order = spurt->no_phones != 0 &&
                   spurt->no_phones == prev->phone_first + prev->phone_no &&
                   spurt->words[word].phone_no == 0;
    }
    if (!in_order) {
        KLMR_error_log(spurt->error, "PRON: Attempt to alter pronunciation mid word\n");
        return 0;
    }
    // The frequency class belongs to a word that is really being set.
    KLMR_spurt_words_set_freq(spurt, word, freq);

    int added = 0;
    int n = 0;
    if (pron != nullptr && len != 0)
        n = static_cast<int>(len < 0 ? strlen(pron) : strnlen(pron, static_cast<size_t>(len)));
    for (int i = 0; i < n;) {
        while (i < n && _ws(pron[i]))
            i++;
        int st = i;
        while (i < n && !_ws(pron[i]))
            i++;
        if (i > st)
            added += _addPhone(spurt, word, pron + st, i - st);
    }
    bool last = word == spurt->no_words - 1;
    if (added == 0) {
        // Empty, or only syllable marks: every word keeps a phone.
        _addPhone(spurt, word, "-", 1);
        KLMR_error_log(spurt->error, "PRON: Attempt add null pronunciation\n");
        if (last)
            spurt->status = KLMR_SPURT_PRON_END;
        return 0;
    }
    if (last)
        spurt->status = KLMR_SPURT_PRON_END;
    return 1;
}

}  // extern "C"
