// Syllabification by maximal onset (or by the "." marks of the
// pronunciations), then syllable records, names and phone positions.
#include "src/voice/voice.h"
#include "src/front/syl.h"

#include <string.h>

#include "src/utt/error.h"
#include "src/front/syl_private.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// Text built in a fixed buffer of KLMR_SYL_KEY_SZ bytes; whatever does
// not fit is cut off.
struct KeyBuf {
    char text[KLMR_SYL_KEY_SZ];
    int len = 0;

    void clear()
    {
        len = 0;
        text[0] = '\0';
    }
    // Appends s; returns the number of bytes that went in.
    int add(const char *s)
    {
        int n = 0;
        while (s[n] != '\0' && len < KLMR_SYL_KEY_SZ - 1)
            text[len++] = s[n++];
        text[len] = '\0';
        return n;
    }
};

const char *phone_name(const KLMR_spurt *spurt, int i)
{
    const char *s = KLUX_dict_lookup_index(spurt->pdict, spurt->phones[i].pidx);
    return s != nullptr ? s : "";
}

bool is_nucleus(const KLMR_voice *v, int id)
{
    if (v->phones == nullptr || id < 1 || id > v->no_phones)
        return false;
    return v->phones[id - 1].syllabic != 0;
}

// True when phone i is the last phone of a word of two or more phones.
bool ends_long_word(const KLMR_spurt *spurt, int i)
{
    int w = spurt->phones[i].word;
    if (w < 0 || w >= spurt->no_words)
        return false;
    const KLMR_spurt_words *wd = &spurt->words[w];
    return wd->phone_no >= 2 && i == wd->phone_first + wd->phone_no - 1;
}

// 1 when the k phones ending before phone `end` form a legal onset: the
// empty onset always, otherwise when their key is in the voice's ODICT.
int _is_valid_onset_sz(const KLMR_spurt *spurt, int end, int k)
{
    if (k <= 0)
        return 1;
    if (end - k < 0 || end > spurt->no_phones)
        return 0;
    KeyBuf key;
    key.clear();
    bool across = false;
    for (int p = end - k; p < end; p++) {
        key.add(phone_name(spurt, p));
        key.add("_");
        if (ends_long_word(spurt, p))
            across = true;
    }
    if (across) {
        key.add("WB");
    } else if (key.len > 0 && key.text[key.len - 1] == '_') {
        key.text[--key.len] = '\0';
    }
    const KLUX_dict *odict = spurt->voice->odict;
    if (odict == nullptr || key.len == 0)
        return 0;
    return KLUX_dict_lookup_word(odict, key.text, key.len) != 0 ? 1 : 0;
}

void mark_end(KLMR_spurt *spurt, int i) { spurt->phones[i].sylpos = KLMR_SYL_POS_END; }

// Maximal-onset boundary placement between consecutive nuclei.
void place_boundaries(KLMR_spurt *spurt)
{
    const KLMR_voice *v = spurt->voice;
    int j = -1;
    for (int i = 0; i < spurt->no_phones; i++) {
        if (!is_nucleus(v, spurt->phones[i].pidx))
            continue;
        if (j >= 0) {
            int d = i - j;
            int m;
            if (d == 1)
                m = j;
            else if (d == 2)
                m = _is_valid_onset_sz(spurt, i, 1) ? j : i - 1;
            else if (d == 3)
                m = _is_valid_onset_sz(spurt, i, 2)   ? j
                    : _is_valid_onset_sz(spurt, i, 1) ? i - 2
                                                      : i - 1;
            else
                m = _is_valid_onset_sz(spurt, i, 3)   ? i - 4
                    : _is_valid_onset_sz(spurt, i, 2) ? i - 3
                    : _is_valid_onset_sz(spurt, i, 1) ? i - 2
                                                      : i - 1;
            mark_end(spurt, m);
        }
        j = i;
    }
}

// Appends a zeroed syllable record, growing the array by the step when
// full.  Index of the record, -1 when memory runs out.
int append_syl(KLMR_spurt *spurt)
{
    if (spurt->no_syls >= spurt->syl_cap || spurt->syls == nullptr) {
        int64_t cap = static_cast<int64_t>(spurt->syl_cap) + KLMR_SPURT_SYL_STEP;
        if (cap > INT32_MAX / static_cast<int64_t>(sizeof(KLMR_spurt_syl)))
            return -1;
        KLMR_spurt_syl *a = static_cast<KLMR_spurt_syl *>(
            KLUX_calloc(sizeof(KLMR_spurt_syl), static_cast<size_t>(cap)));
        if (a == nullptr)
            return -1;
        if (spurt->syls != nullptr && spurt->no_syls > 0)
            memcpy(a, spurt->syls, sizeof(KLMR_spurt_syl) * static_cast<size_t>(spurt->no_syls));
        KLUX_free(spurt->syls);
        spurt->syls = a;
        spurt->syl_cap = static_cast<int32_t>(cap);
    }
    int s = spurt->no_syls++;
    memset(&spurt->syls[s], 0, sizeof(KLMR_spurt_syl));
    return s;
}

// Syllable id of a name: the voice's SDICT (added while building), else
// the utterance's own dictionary (negative ids).
int syl_id(KLMR_spurt *spurt, const char *name, int len)
{
    if (len <= 0)
        return 0;
    KLMR_voice *v = spurt->voice;
    if (spurt->build == 1)
        return v->sdict != nullptr ? KLUX_dict_add_entry(v->sdict, name, len) : 0;
    int id = v->sdict != nullptr ? KLUX_dict_lookup_word(v->sdict, name, len) : 0;
    if (id == 0 && spurt->sdict != nullptr) {
        id = KLUX_dict_lookup_word(spurt->sdict, name, len);
        if (id == 0)
            id = KLUX_dict_add_entry(spurt->sdict, name, len);
    }
    return id;
}

// Builds the syllable records from the end marks.  0 when memory runs out.
int build_syllables(KLMR_spurt *spurt)
{
    const KLMR_voice *v = spurt->voice;
    KeyBuf name;
    name.clear();
    int cur = -1;
    bool onset = true;
    bool open_next = true;
    for (int p = 0; p < spurt->no_phones; p++) {
        KLMR_spurt_phone *ph = &spurt->phones[p];
        if (open_next) {
            cur = append_syl(spurt);
            if (cur < 0)
                return 0;
            spurt->syls[cur].word = -1;  // none yet
            spurt->syls[cur].phone_first = p;
            name.clear();
            onset = true;
        }
        KLMR_spurt_syl *syl = &spurt->syls[cur];
        bool ends = ph->sylpos == KLMR_SYL_POS_END;
        open_next = ends;
        name.add(phone_name(spurt, p));
        int sep = name.add("_");
        if (ends) {
            if (sep > 0)
                name.text[--name.len] = '\0';
            syl->sid = syl_id(spurt, name.text, name.len);
            if (syl->word < 0)
                syl->word = ph->word;
            int w = syl->word;
            if (w >= 0 && w < spurt->no_words) {
                if (spurt->words[w].syl_no == 0)
                    spurt->words[w].syl_first = cur;
                spurt->words[w].syl_no += 1;
            }
        }
        syl->phone_no += 1;
        ph->syl = cur;
        if (is_nucleus(v, ph->pidx)) {
            ph->sylpos = KLMR_SYL_POS_NUCLEUS;
            syl->word = ph->word;
            syl->stress = ph->stress;
            onset = false;
        } else {
            ph->sylpos = onset ? KLMR_SYL_POS_ONSET : KLMR_SYL_POS_CODA;
        }
    }
    return 1;
}

}  // namespace

int _syl_ready(KLMR_spurt *spurt)
{
    const char *refusal = nullptr;
    if (spurt->voice == nullptr)
        refusal = "Syl: Cannot syllabify without valid voice\n";
    else if (spurt->status != KLMR_SPURT_PRON_END)
        refusal = "SYL: spurt status error, expects KLMR_SPURT_PRON_END\n";
    else if (spurt->no_syls > 0)
        refusal = "SYL: Syllables already present in spurt\n";
    if (refusal == nullptr)
        return 1;
    KLMR_error_log(spurt->error, refusal);
    spurt->error_type = 1;
    return 0;
}

extern "C" {

int KLMR_syl_max_onset(KLMR_spurt *spurt)
{
    if (spurt == nullptr || !_syl_ready(spurt))
        return 0;
    spurt->status = KLMR_SPURT_SYL_START;
    int n = spurt->no_phones;
    if (n > 0) {
        bool marked = false;
        for (int i = 0; i < n && !marked; i++)
            marked = spurt->phones[i].sylpos != KLMR_SYL_POS_NONE;
        if (!marked)
            place_boundaries(spurt);
        if (spurt->phones[n - 1].sylpos != KLMR_SYL_POS_END)
            spurt->phones[n - 1].sylpos = KLMR_SYL_POS_END;
        if (!build_syllables(spurt)) {
            KLMR_error_log(spurt->error, "SYL: out of memory\n");
            spurt->error_type = 1;
            return 0;
        }
    }
    spurt->status = KLMR_SPURT_SYL_END;
    return 1;
}

}  // extern "C"
