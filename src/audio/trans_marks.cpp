// Transcription marks, pauses, phone and word entries, the silent
// utterance and the per-unit dump.  See trans_marks.h.
#include "src/audio/trans_marks.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "src/audio/audmgr.h"
#include "src/audio/waveio.h"
#include "src/voice/voice.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/dict.h"

namespace {

// Turns the progress of synthesis into timed transcription entries for words, phones, silences and
// marks. The unit functions expect the current unit's samples to be in the buffer already, because
// they derive times from its sample count. The entry list is the shared state: later calls search
// it backwards to close the newest phone or word, so units have to arrive in order. Marks come
// from ranges of tag instances, resolved through the voice's and utterance's dictionaries. The
// dump functions write the same marks as text beside each unit's data.
const char kSil[] = "sil";

// Seconds of n samples at the buffer's rate (0 at rate 0).
float _secs(const KLMR_abuf *abuf, int64_t n)
{
    return abuf->srate > 0 ? static_cast<float>(static_cast<double>(n) / abuf->srate) : 0.0f;
}

// A missing dictionary gives 0, the value that the callers treat as a name that cannot match.
int _voice_id(const KLUX_dict *d, const char *name)
{
    return d != nullptr ? KLUX_dict_lookup_word(d, name, static_cast<int>(strlen(name))) : 0;
}

// Ids of the element and attribute names that marks use; 0 when unknown.
struct MarkIds {
    int mark = 0, qvaudio = 0, name = 0, offset = 0;
    explicit MarkIds(const KLMR_spurt *s)
    {
        const KLMR_voice *v = s->voice;
        mark = _voice_id(v->xdict, KLMR_XML_BOOKMARK);
        qvaudio = _voice_id(v->xdict, KLMR_XML_TAGS_LBL[4]);
        name = _voice_id(v->adict, KLMR_XML_NAME);
        offset = _voice_id(v->adict, KLMR_XML_OFFSET);
        // An offset name unknown to the voice is looked up in the utterance's own attribute
        // dictionary.
        if (offset == 0)
            offset = _voice_id(s->adict, KLMR_XML_OFFSET);
    }
};

// The instance list of a kind: [first, first + n) in the instance array.
bool _list(const KLMR_spurt *s, int kind, int word, int *first, int *n)
{
    // Kind 0 is the leading list, kind 1 the pending list and kind 2 the list of one word. A false
    // result leaves first and n untouched.
    if (kind == 0) {
        *first = s->pre_first;
        *n = s->pre_no;
    } else if (kind == 1) {
        *first = s->pending_first;
        *n = s->pending_no;
    } else if (kind == 2 && word >= 0 && word < s->no_words) {
        *first = s->words[word].tinst_first;
        *n = s->words[word].tinst_no;
    } else {
        return false;
    }
    return true;
}

// Element of instance k, or NULL when k or its element is out of range.
const KLMR_spurt_tag *_element(const KLMR_spurt *s, int k)
{
    if (k < 0 || k >= s->no_tinst)
        return nullptr;
    int el = s->tinst[k].tag;
    return el >= 0 && el < s->no_tags ? &s->tags[el] : nullptr;
}

// Value text of the element's attribute id, or NULL when it has none.
const char *_att_value(const KLMR_spurt *s, const KLMR_spurt_tag *t, int id)
{
    if (id == 0)
        return nullptr;
    for (int a = 0; a < t->att_no; a++) {
        // Attributes lie flat as pairs of name id and value index: with att_first 6, attribute 1
        // has its name in slot 8 and its value in slot 9. The bound check therefore covers slot +
        // 1.
        int slot = t->att_first + 2 * a;
        if (slot < 0 || slot + 1 >= s->no_atts)
            break;
        if (s->atts[slot] == id)
            return KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]);
    }
    return nullptr;
}

const char *_att_name(const KLMR_spurt *s, int id)
{
    // Positive ids belong to the voice's dictionary, the others to the utterance's own.
    if (id > 0)
        return s->voice->adict ? KLUX_dict_lookup_index(s->voice->adict, id) : KLUX_EMPTY_STRING;
    return KLUX_dict_lookup_index(s->adict, id);
}

// "qvaudio_" then "name:value_" for each attribute.
std::string _qvaudio_name(const KLMR_spurt *s, const KLMR_spurt_tag *t)
{
    std::string out = std::string(KLMR_XML_TAGS_LBL[4]) + "_";
    for (int a = 0; a < t->att_no; a++) {
        int slot = t->att_first + 2 * a;
        if (slot < 0 || slot + 1 >= s->no_atts)
            break;
        out += _att_name(s, s->atts[slot]);
        out += ":";
        out += KLUX_dict_lookup_index(s->vdict, s->atts[slot + 1]);
        out += "_";
    }
    return out;
}

void _append(KLMR_abuf *abuf, const char *name, int type, float start, float end, float mid)
{
    KLMR_abuf_trans_append(abuf, name, static_cast<int32_t>(strlen(name)), type, start, end, mid);
}

// Phone entry name: the name cut to 8 characters ("_" when empty), the
// stress character and '1' + the syllable position.
void _phone_name(const KLMR_spurt *s, const KLMR_spurt_phone *ph, char out[11])
{
    const char *name = s->pdict != nullptr ? KLUX_dict_lookup_index(s->pdict, ph->pidx) : nullptr;
    if (name == nullptr || name[0] == 0)
        name = "_";
    // Eight characters, the stress, the position and the NUL fill the 11 bytes of out exactly.
    // Name "ah" with stress 1 and sylpos 0 becomes "ah11".
    size_t l = strnlen(name, 8);
    memcpy(out, name, l);
    out[l] = ph->stress != 0 ? static_cast<char>('0' + ph->stress) : ' ';
    out[l + 1] = static_cast<char>('1' + ph->sylpos);
    out[l + 2] = 0;
}

KLMR_abuf_trans *_last(KLMR_abuf *abuf)
{
    return abuf->trans_sz > 0 ? &abuf->trans[abuf->trans_sz - 1] : nullptr;
}

// The phone p begins its word: end the previous word at s and place its
// marks there, then open the word's entry at s.
void _word_start(KLMR_spurt *spurt, KLMR_abuf *abuf, int p, float s)
{
    int w = spurt->phones[p].word;
    // Only the first phone of a word goes further, so the other phones leave the word entries
    // alone.
    if (w < 0 || w >= spurt->no_words || spurt->words[w].phone_first != p)
        return;
    if (w > 0) {
        // This has to precede the append below, since the search for the newest word entry would
        // otherwise find the word just opened. That word's end stays -1 until a later call sets
        // it.
        KLMR_add_word_end(abuf, s);
        KLMR_add_trans_mark_sil(spurt, abuf, 2, w - 1, s);
    }
    _append(abuf, KLMR_spurt_word(spurt, w), KLMR_ABUF_WORD, s, -1.0f, 0.0f);
}

}  // namespace

float _pre_phone_end(const KLMR_abuf *abuf)
{
    if (abuf == nullptr)
        return 0.0f;
    // Silences are stored with the phone type too, so the end of a leading pause counts as a phone
    // end here.
    for (int i = abuf->trans_sz - 1; i >= 0; i--)
        if (abuf->trans[i].type == KLMR_ABUF_PHONE)
            return abuf->trans[i].end;
    return 0.0f;
}

void _add_trans(KLMR_spurt *spurt, KLMR_abuf *abuf, int j, int pad, int position, int cur_len,
                float prev_half2, float cur_half1)
{
    if (spurt == nullptr || abuf == nullptr)
        return;
    // The first unit completes no phone, so it only places the leading marks and pause. Phone 0 is
    // entered with unit 1.
    if (position == 0) {
        KLMR_add_trans_mark_sil(spurt, abuf, 0, -1, 0.0f);
        return;
    }
    int p = j - 1;
    if (p < 0 || p >= spurt->no_phones)
        return;
    // x is where the current unit begins, the middle of phone j - 1, which spans the previous
    // unit's second half and this unit's first half. With rate 16000, wav_sz 16000, cur_len 1600
    // and no pad, x is 0.9 s; halves of 0.04 and 0.05 put the phone at 0.86 to 0.95. pad has to be
    // the zeros already appended behind this unit.
    float x = _secs(abuf, static_cast<int64_t>(abuf->wav_sz) - cur_len - pad);
    float s = x - prev_half2;
    float e = x + cur_half1;
    KLMR_abuf_trans *last = _last(abuf);
    // The previous phone's end was computed from its own unit's first half; moving it to s closes
    // any gap or overlap. This comes before _word_start, which may append entries and so change
    // which one is last.
    if (last != nullptr && last->type == KLMR_ABUF_PHONE)
        last->end = s;
    _word_start(spurt, abuf, p, s);
    char name[11];
    _phone_name(spurt, &spurt->phones[p], name);
    _append(abuf, name, KLMR_ABUF_PHONE, s, e, x);
    // No later unit will close the last word, so it is ended here, and its marks share the audio
    // that remains after e.
    if (position == 2) {
        KLMR_add_word_end(abuf, e);
        KLMR_add_trans_mark_sil(spurt, abuf, 2, spurt->phones[p].word, e);
    }
}

void _add_hptrans(KLMR_spurt *spurt, KLMR_abuf *abuf, int j, int position, int cur_len)
{
    if (spurt == nullptr || abuf == nullptr)
        return;
    if (position == 0) {
        KLMR_add_trans_mark_sil(spurt, abuf, 0, -1, 0.0f);
        return;
    }
    // The last unit adds no phone here; whatever audio follows the last phone's end becomes room
    // for the final marks and silence.
    if (position == 2) {
        float t = _pre_phone_end(abuf);
        KLMR_add_word_end(abuf, t);
        KLMR_add_trans_mark_sil(spurt, abuf, 2, spurt->no_words - 1, t);
        return;
    }
    // Two units share a phone: j = 1 and 2 map to phone 0, j = 3 and 4 to phone 1. A unit whose
    // index is 0 adds no entry.
    int p = (j - 1) / 2;
    if (j < 1 || p >= spurt->no_phones || KLMR_spurt_sunit_idx(spurt, j) == 0)
        return;
    // Starting at the previous phone's end keeps the phones contiguous without needing the unit
    // halves.
    float s = _pre_phone_end(abuf);
    _word_start(spurt, abuf, p, s);
    char name[11];
    _phone_name(spurt, &spurt->phones[p], name);
    _append(abuf, name, KLMR_ABUF_PHONE, s, _secs(abuf, abuf->wav_sz),
            _secs(abuf, static_cast<int64_t>(abuf->wav_sz) - cur_len));
}

void _dump_wav_name(const char *recording, int start, char *out, int size)
{
    if (out == nullptr || size <= 0)
        return;
    std::string rec = recording != nullptr ? recording : "";
    // Separators are replaced so that the name stays a single file inside dump: recording "a/b"
    // with start 1234 gives dump/a_b_00001234.wav.
    for (char &c : rec)
        if (c == '/' || c == '\\')
            c = '_';
    char digits[32];
    snprintf(digits, sizeof digits, "%08d", start);
    snprintf(out, static_cast<size_t>(size), "dump/%s_%s.wav", rec.c_str(), digits);
}

void _dump_unit(KLMR_spurt *spurt, int j, int rate, const KLMR_abuf *dec, const char *recording,
                int index, int start, int mid, int end, int pre_pm, int post_pm, int pad,
                int position, int join)
{
    if (spurt == nullptr)
        return;
    // Append mode collects the lines of successive units in one file. The directory must exist
    // already; without it neither the line nor the wave is written.
    FILE *f = fopen("dump/data.dat", "a");
    if (f == nullptr) {
        printf("Error: no 'dump' dir to dump audio\n");
        return;
    }
    const char *rec = recording != nullptr ? recording : "";
    char marks[256];
    if (position == 0) {
        KLMR_dump_trans_mark(spurt, 0, -1, marks, sizeof marks);
        fprintf(f, "START srate %d Padding %d %s\n", rate, pad, marks);
    }
    // A unit runs from phone j - 1 to phone j; "-" stands for the missing neighbour at either end
    // of the utterance.
    const char *left = j >= 1 && j - 1 < spurt->no_phones && position != 0
                           ? KLMR_voice_pidx2phone(spurt->voice, spurt->phones[j - 1].pidx)
                           : "-";
    const char *right = "-";
    const char *word = "-";
    // Clears the leading marks that the START line used, so that they do not appear again on the
    // unit's line.
    marks[0] = 0;
    if (position != 2) {
        right = word = "";
        if (j >= 0 && j < spurt->no_phones) {
            right = KLMR_voice_pidx2phone(spurt->voice, spurt->phones[j].pidx);
            int w = spurt->phones[j].word;
            // The word and its marks are printed only with the unit whose right phone opens the
            // word.
            if (w >= 0 && w < spurt->no_words && spurt->words[w].phone_first == j) {
                word = KLMR_spurt_word(spurt, w);
                KLMR_dump_trans_mark(spurt, 2, w, marks, sizeof marks);
            }
        }
    }
    fprintf(f, "%d %s %d %d %d %d %d %d %s_%s %s %s\n", join, rec, index, start, mid, end, pre_pm,
            post_pm, left, right, word, marks);
    if (position == 2) {
        KLMR_dump_trans_mark(spurt, 1, -1, marks, sizeof marks);
        fprintf(f, "END Padding %d %s\n", pad, marks);
    }
    fclose(f);
    if (dec != nullptr) {
        char path[512];
        _dump_wav_name(rec, start, path, sizeof path);
        KLMR_riff_save(dec, path);
    }
}

extern "C" {

void KLMR_add_word_end(KLMR_abuf *abuf, float t)
{
    if (abuf == nullptr)
        return;
    // Marks and phones may follow the word entry, hence the backward search. Without a word entry
    // nothing happens.
    for (int i = abuf->trans_sz - 1; i >= 0; i--) {
        if (abuf->trans[i].type == KLMR_ABUF_WORD) {
            abuf->trans[i].end = t;
            return;
        }
    }
}

void KLMR_add_trans_mark_sil(KLMR_spurt *spurt, KLMR_abuf *abuf, int kind, int word, float t)
{
    if (spurt == nullptr || abuf == nullptr || spurt->voice == nullptr)
        return;
    int first = 0, n = 0;
    if (!_list(spurt, kind, word, &first, &n))
        return;
    // room is the silence, counted from t, over which marks may spread. It is the leading pause
    // for kind 0 and the audio left after t for kind 1 and the last word. For an inner word it
    // stays 0, so its marks all fall exactly at t and no silence is added.
    bool last_word = kind == 2 && word == spurt->no_words - 1;
    float room = 0.0f;
    if (kind == 0)
        room = spurt->pre_pau;
    else if (kind == 1 || last_word)
        room = _secs(abuf, abuf->wav_sz) - t;
    MarkIds ids(spurt);
    bool offsets = kind != 2 || last_word;  // offsets count only where there is room
    float pos = 0.0f, last = 0.0f;
    // pos is the current place in the room and last the end of what is already covered. With room
    // 0.5 and offsets 0.2 and 0.1, the result is silence to 0.2, both marks at 0.2, then silence
    // from 0.2 to 0.5.
    for (int i = 0; i < n; i++) {
        const KLMR_spurt_tag *el = _element(spurt, first + i);
        if (el == nullptr)
            continue;
        std::string mark;
        bool named = false;
        float v = 0.0f;
        // The test against 0 keeps an unknown element name from matching a tag whose name is 0.
        if (ids.mark != 0 && el->name == ids.mark && el->att_no > 0) {
            const char *name = _att_value(spurt, el, ids.name);
            if (name != nullptr) {
                mark = name;
                named = true;
            }
            const char *off = offsets ? _att_value(spurt, el, ids.offset) : nullptr;
            if (off != nullptr)
                v = KLUX_atof(off, -1);
        } else if (ids.qvaudio != 0 && el->name == ids.qvaudio) {
            // This element carries no offset of its own, so it lands at the position reached so
            // far.
            mark = _qvaudio_name(spurt, el);
            named = true;
        }
        if (!(v > pos))
            v = pos;  // also for a NaN offset
        // An offset beyond the room is cut to its end, so a mark never lies past the silence it
        // belongs to.
        pos = v < room ? v : room;
        // Adds silence only where the position advanced, so no empty entry arises. A mark without
        // a name but with an offset still advances it and splits the silence.
        if (last < pos)
            _append(abuf, kSil, KLMR_ABUF_PHONE, t + last, t + pos, 0.0f);
        if (named)
            _append(abuf, mark.c_str(), KLMR_ABUF_MARK, t + pos, t + pos, 0.0f);
        last = pos;
    }
    // Covers the rest of the room; with no instances at all, the whole pause becomes one entry.
    if (room > pos)
        _append(abuf, kSil, KLMR_ABUF_PHONE, t + pos, t + room, 0.0f);
}

int KLMR_audmgr_silent_spurt(KLMR_spurt *spurt, KLMR_abuf *abuf)
{
    if (spurt == nullptr || abuf == nullptr || spurt->voice == nullptr ||
        spurt->voice->audmgr == nullptr)
        return 0;
    int rate = KLMR_audmgr_samplerate(spurt->voice);
    // Samples held at another rate cannot share the buffer's time scale, so they are dropped and
    // the silence starts at time 0.
    if (abuf->srate != rate) {
        abuf->srate = rate;
        KLMR_abuf_clear(abuf);
    }
    int32_t w = abuf->wav_sz;
    float t0 = _secs(abuf, w);
    // The leading marks and pause, then the pending marks in the trailing
    // pause: both pauses are in the audio, so the entries tile it.
    KLMR_add_trans_mark_sil(spurt, abuf, 0, -1, t0);
    double total = static_cast<double>(rate) * (spurt->pre_pau + spurt->pst_pau);
    // A total that is not positive, or that would push the sample count past 32 bits, adds no
    // samples. At rate 16000, pauses of 0.25 and 0.5 give 12000.
    int32_t n = total > 0.0 && total < INT32_MAX - static_cast<double>(w) ? static_cast<int32_t>(total) : 0;
    if (n > 0) {
        if (!KLMR_abuf_wav_extend(abuf, n))
            return 0;
        memset(abuf->wav + w, 0, sizeof(int16_t) * static_cast<size_t>(n));
        abuf->wav_sz = w + n;
    }
    abuf->wav_done = abuf->wav_sz;
    float t1 = t0 + spurt->pre_pau;
    float end = _secs(abuf, abuf->wav_sz);
    // This must follow the update of wav_sz, from which the trailing room is measured. Capping the
    // time at the end keeps that room from going negative when rounding down, or adding no
    // samples, leaves the audio shorter than the pauses.
    KLMR_add_trans_mark_sil(spurt, abuf, 1, -1, t1 < end ? t1 : end);
    return 1;
}

char *KLMR_dump_trans_mark(KLMR_spurt *spurt, int kind, int word, char *text, int size)
{
    if (text == nullptr || size <= 0)
        return text;
    text[0] = 0;
    // This also protects the limits below: with size 1, the unsigned size - 2 would wrap to a huge
    // value.
    if (size < 3)
        return text;  // no room for a separator, a character and the NUL
    int first = 0, n = 0;
    if (spurt == nullptr || spurt->voice == nullptr || !_list(spurt, kind, word, &first, &n))
        return text;
    MarkIds ids(spurt);
    // Offsets are printed under the same condition that lets them count in
    // KLMR_add_trans_mark_sil.
    bool offsets = kind != 2 || word == spurt->no_words - 1;
    for (int i = 0; i < n; i++) {
        const KLMR_spurt_tag *el = _element(spurt, first + i);
        if (el == nullptr || ids.mark == 0 || el->name != ids.mark || el->att_no <= 0)
            continue;
        const char *name = _att_value(spurt, el, ids.name);
        if (name == nullptr)
            continue;
        // Each piece goes in only when it fits with its separator and the NUL.
        if (strlen(text) + strlen(name) < static_cast<size_t>(size) - 2) {
            // A mark named "a" with offset "0.5" adds " a_0.5" to the text.
            strcat(text, " ");
            strcat(text, name);
        }
        const char *off = offsets ? _att_value(spurt, el, ids.offset) : nullptr;
        if (off != nullptr && strlen(text) + strlen(off) < static_cast<size_t>(size) - 2) {
            strcat(text, "_");
            strcat(text, off);
        }
    }
    return text;
}

}  // extern "C"
