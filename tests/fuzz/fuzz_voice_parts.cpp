// The bounded readers of every component stored in a voice image, over
// arbitrary bytes.  The first input byte picks the reader (low 7 bits,
// modulo the number of readers) and whether the image is placed one byte
// off a 4-byte boundary (bit 7); the rest is the image, copied into an
// exactly sized heap block so that AddressSanitizer sees any read past it.
//
//   0 voice header      4 lexicon manager   8 cost-function manager
//   1 dictionary        5 letter-to-sound   9 cost matrices
//   2 archiphone rules  6 lts manager      10 audio buffer
//   3 lexicon record    7 feature manager  11 audio library
//
// Whatever a reader accepts is queried through the component's own
// functions (lookups, a letter-to-sound search, feature widths and labels,
// cost evaluation after finalise, matrix lookups, buffer entries), written
// back through its writer and deleted.  Readers that hold int32 or int16
// arrays in place must refuse a misaligned image; the others (header,
// dictionary, feature manager) are exercised on it.
//
// With FUZZ_VOICE_PARTS_WRITE_SEEDS=<dir> in the environment the program
// writes one seed per reader, made by the components' own writers from the
// test fixtures, into <dir> and exits.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src/audio/abuf.h"
#include "src/audio/abuf_image.h"
#include "src/audio/abuf_library.h"
#include "src/front/aphone.h"
#include "src/cost/cf.h"
#include "src/cost/cmtx.h"
#include "src/utt/error.h"
#include "src/features/features.h"
#include "src/front/lexicon.h"
#include "src/front/lts.h"
#include "src/front/lts_search.h"
#include "src/voice/voice.h"
#include "src/voice/voice_header.h"
#include "support/cost_fixture.h"
#include "support/lex_fixture.h"
#include "support/syl_fixture.h"
#include "toolkit/dict.h"
#include "toolkit/floatarray.h"

namespace {

// Runs one stored voice component through read, query, write back and delete per input, trapping
// on any broken promise. LLVMFuzzerTestOneInput copies the image to the heap, picks a reader by
// the order of this enum and calls the matching function. Several of those functions lend the
// parsed object to a voice in the shared World, because the component's queries take a voice, and
// must put the voice's own part back before returning. The World is built on first use and lives
// for the whole process, so state left behind would leak into later inputs. Seed files begin with
// these enum values, so reordering them sends existing seeds to other readers.
enum {
    R_HEADER, R_DICT, R_APHONE, R_LEXICON, R_LEXMGR, R_LTS, R_LTSMGR, R_FEATMGR, R_CFMGR,
    R_CMTX, R_ABUF, R_LIBRARY, R_COUNT
};

// Results are summed here so that no query is optimised away.
volatile size_t g_sink;

// Traps instead of using assert, so a failed condition stops the process even in a build with
// NDEBUG defined.
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// ------------------------------------------------------------ fixtures

// Archiphone voice: N (word-final, initial and anywhere rules), T.
KLMR_voice *aphone_voice()
{
    std::vector<SylPhone> p;
    const char *named[] = {"#", "a", "e", "i", "o", "n", "m", "t", "d", "s"};
    // Only the first character decides the vowel flag, which is enough because these names are one
    // character long: "a" is found in "aeio", "#" and "n" are not.
    for (const char *n : named)
        p.push_back({n, strchr("aeio", n[0]) != nullptr, false, 800});
    p.push_back({"N", false, true, 0});
    p.push_back({"T", false, true, 0});
    KLMR_voice *v = syl_fixture_voice(p, {}, false);
    KLMR_voice_add_aphone(v, "N", 1, 1, 2, 1, 1, 1, 1, 2);
    KLMR_voice_add_rule(v, "N", 1, 0, "a N | e", -1, "m", -1);
    KLMR_voice_add_rule(v, "N", 1, 1, "a N |", -1, "n1", -1);
    KLMR_voice_add_rule(v, "N", 1, 1, "t N |", -1, "o", -1);
    KLMR_voice_add_rule(v, "N", 1, 2, "N | i", -1, "d", -1);
    KLMR_voice_add_rule(v, "N", 1, 3, "e | N a", -1, "t", -1);
    KLMR_voice_add_rule(v, "N", 1, 4, "i | N", -1, "s", -1);
    KLMR_voice_add_rule(v, "N", 1, 5, "| N o", -1, "e", -1);
    KLMR_voice_add_rule(v, "N", 1, 6, "N", -1, "a1 n t0", -1);
    KLMR_voice_add_aphone(v, "T", 1, 0, 1, 0, 0, 0, 0, 1);
    KLMR_voice_add_rule(v, "T", 1, 1, "x T |", -1, "d", -1);
    KLMR_voice_add_rule(v, "T", 1, 6, "T", -1, "", 0);
    return v;
}

// A lexicon-fixture voice whose lexicon is a system lexicon (only those
// are written into an image).
KLMR_voice *lex_voice()
{
    KLMR_voice *v = lex_fixture_voice(true);
    KLMR_lexmgr_set_system(v, "main", 4);
    return v;
}

// Builds a clip of nine samples rising from -4000 to 4000 in steps of 1000. Its four transcription
// entries use types 0, 1 and 2, and "mark" starts and ends at 0.5, so an entry without duration is
// covered too. The caller deletes the buffer.
KLMR_abuf *sample_abuf()
{
    KLMR_abuf *ab = KLMR_abuf_new(16000);
    KLMR_abuf_wav_extend(ab, 9);
    for (int i = 0; i < 9; i++)
        ab->wav[i] = (int16_t)(i * 1000 - 4000);
    // The loop stores straight into wav, so the sample count has to be set by hand.
    ab->wav_sz = 9;
    KLMR_abuf_trans_append(ab, "hello", 5, 1, 0.0f, 0.5f, 0.25f);
    KLMR_abuf_trans_append(ab, "a12", 3, 0, 0.0f, 0.2f, 0.1f);
    KLMR_abuf_trans_append(ab, "b", 1, 0, 0.2f, 0.5f, 0.3f);
    KLMR_abuf_trans_append(ab, "mark", 4, 2, 0.5f, 0.5f, 0.5f);
    return ab;
}

// Fixtures shared by all inputs. The fuzz functions borrow them and may replace a member of a
// voice for a while, but nothing here is ever freed or rebuilt.
struct World {
    SylUtt *aph;        // archiphone voice and an utterance for it
    KLMR_voice *lex;    // lexicons and letter-to-sound system "en"
    KLMR_voice *cost;   // features, token rows and a finalised cost model
    KLMR_voice *lib;    // holder of a loaded audio library
    KLMR_lexicon_search *lx;
    KLMR_lts_search *s;
    KLUX_dict *ltsnames; // {"en"}: names for a one-system manager
    // Row width of the cost voice's own feature manager, kept so that fuzz_cfmgr can size its
    // rows.
    int width;
};

World *world()
{
    // The fixtures are built once per process, since building them again for every input would
    // slow the fuzzing down.
    static World *w = nullptr;
    if (w != nullptr)
        return w;
    w = new World;
    w->aph = new SylUtt(aphone_voice());
    w->lex = lex_voice();
    w->cost = tess_cost_voice(1);
    check(tess_cost_add_model(w->cost) == 1);
    w->width = KLMR_featmgr_width(w->cost);
    w->lib = KLMR_voice_new_empty();
    w->lx = KLMR_lexicon_search_new();
    w->s = KLMR_lts_search_new(1);
    w->ltsnames = KLUX_dict_new_empty(5);
    KLUX_dict_add_entry(w->ltsnames, "en", 2);
    return w;
}

// ------------------------------------------------------------ readers

template <typename Size, typename Fill, typename T>
void round_trip(const T *obj, Size size, Fill fill)
{
    // The buffer is made of int32_t so that the writer gets a 4-byte aligned start. It has 5 to 8
    // bytes more than the size function reports: for 10 bytes it holds 4 words, or 16 bytes. A
    // slight overrun therefore lands in the slack and is caught by the check on the returned end.
    // Ending short of the reported size is accepted, so that size acts as an upper bound.
    int sz = size(obj);
    check(sz >= 0);
    std::vector<int32_t> out((size_t)sz / 4 + 2, 0);
    unsigned char *start = reinterpret_cast<unsigned char *>(out.data());
    unsigned char *end = fill(obj, start);
    check(end >= start && end <= start + sz);
}

void fuzz_header(const uint8_t *p, int n)
{
    int ok = KLMR_voice_header_check(p, n);
    KLMR_voice_header *h = KLMR_voice_header_new_const_sz(p, n);
    // The standalone check and the constructor must agree: an image accepted by one and refused by
    // the other traps.
    check((ok != 0) == (h != nullptr));
    if (h == nullptr)
        return;
    check(KLMR_voice_header_header_sz(h) <= n);
    size_t total = 0;
    // Every result goes to strlen, so the index and key queries must return a terminated string at
    // both ends of this range, never null.
    for (int i = 0; i <= KLMR_VH_NO_SLOTS; i++) {
        total += strlen(KLMR_voice_header_index_value(h, i));
        total += strlen(KLMR_voice_header_keyval(h, KLMR_voice_header_index_key(i), -1));
    }
    total += KLMR_voice_check_load_version(h);
    g_sink = g_sink + total;
    int sz = KLMR_voice_header_data_sz(h);
    // The 16 spare bytes keep the buffer non-empty for a size of 0 and let a small overrun reach
    // the check below.
    std::vector<unsigned char> out((size_t)sz + 16, 0);
    unsigned char *end = KLMR_voice_header_fill_data(h, out.data());
    check(end <= out.data() + sz);
    KLMR_voice_header_delete(h);
}

void fuzz_dict(const uint8_t *p, int n)
{
    KLUX_dict *d = KLUX_dict_new_const_sz(p, n);
    if (d == nullptr)
        return;
    int count = KLUX_dict_size(d);
    // Ids run from 1 to count, and the loop also tries one on each side. With count 3 it visits 0
    // to 4: ids 1, 2 and 3 must map to a word and back to themselves, while 0 and 4 need only
    // yield a readable string. A dictionary accepted with the same word twice would trap here.
    for (int i = 0; i <= count + 1; i++) {
        const char *word = KLUX_dict_lookup_index(d, i);
        int id = KLUX_dict_lookup_word(d, word, (int)strlen(word));
        check(i < 1 || i > count || id == i);
    }
    // Only a dictionary that is still in its constant form is written back; in another mode it is
    // just queried and deleted.
    if (d->mode == KLUX_DICT_CONST)
        round_trip(d, KLUX_dict_data_sz, KLUX_dict_fill_data);
    KLUX_dict_delete(d);
}

void fuzz_aphone(World *w, const uint8_t *p, int n, bool misaligned)
{
    KLMR_voice *v = w->aph->v;
    KLMR_voice_aphone *recs = KLMR_voice_aphone_new_const_sz(v, p, n);
    if (misaligned)
        check(recs == nullptr);
    if (recs == nullptr)
        return;
    // The apply, size, write and delete functions all find the records through the voice, so the
    // parsed ones stand in for the fixture's until the end.
    KLMR_voice_aphone *own = v->aphones;
    v->aphones = recs;
    // N appears at the end of a string, at the start, doubled and alone, so that rules for
    // different positions get a chance to match. T appears alone, after a phone and before one.
    static const std::vector<std::vector<std::string>> inputs = {
        {"a N", "e"}, {"o N", "o"}, {"a", "N o"}, {"T"}, {"a T"}, {"N N"}, {"i", "N", "T a"}};
    for (const auto &in : inputs) {
        w->aph->load(in);
        KLMR_voice_aphone_apply_all(w->aph->s);
    }
    round_trip(v, KLMR_voice_aphone_data_sz, KLMR_voice_aphone_fill_data);
    int kind = v->kind;
    // The delete works on whatever v->aphones holds, so it must run before own is put back, or the
    // fixture's records would go instead. The voice was built by calls but these records came from
    // an image, hence the loaded kind for this one call.
    v->kind = KLMR_VOICE_LOADED;
    KLMR_voice_aphone_delete(v);
    v->kind = kind;
    v->aphones = own;
    // Errors raised while applying fuzzed rules must not stay on the shared voice for the next
    // input.
    KLMR_error_clear(v->error);
}

void query_lexicon(World *w, KLMR_lexicon *l)
{
    KLMR_lexicon_lookup(l, w->lx, "stone", 5, "", 0);
    KLMR_lexicon_lookup(l, w->lx, "a", 1, "letter", 6);
    // The two lookups above work on any form, but the words and wlens arrays are read directly
    // only for a lexicon in image form.
    if (l->form != KLMR_LEXICON_IMAGE)
        return;
    int ntags = KLUX_dict_size(l->tags);
    for (int i = 0; i < l->no_entries && i < 64; i++) {
        // Cycles through the tags, whose ids start at 1: with 3 tags, entries 0 to 4 use ids 1, 2,
        // 3, 1, 2. With no tags the divisor becomes 1, which avoids a modulo by zero, and id 1
        // must still give a readable string.
        const char *tag = KLUX_dict_lookup_index(l->tags, 1 + i % (ntags > 0 ? ntags : 1));
        KLMR_lexicon_lookup(l, w->lx, l->words[i], l->wlens[i], tag, (int)strlen(tag));
        KLMR_lexicon_lookup(l, w->lx, l->words[i], l->wlens[i], "", 0);
        // The search object is reused between lookups, so these read what it holds after the
        // second, untagged one.
        g_sink = g_sink + strlen(w->lx->pron);
        g_sink = g_sink + strlen(w->lx->entry);
    }
}

void fuzz_lexicon(World *w, const uint8_t *p, int n, bool misaligned)
{
    KLMR_lexicon *l = KLMR_lexicon_new_const_sz(p, n);
    if (misaligned)
        check(l == nullptr);
    if (l == nullptr)
        return;
    query_lexicon(w, l);
    g_sink = g_sink + strlen(KLMR_lexicon_lexname(l));
    if (l->form == KLMR_LEXICON_IMAGE)
        round_trip(l, KLMR_lexicon_data_sz, KLMR_lexicon_fill_data);
    KLMR_lexicon_delete(l);
}

void fuzz_lexmgr(World *w, const uint8_t *p, int n, bool misaligned)
{
    KLMR_lexmgr *m = KLMR_lexmgr_new_const_sz(p, n);
    if (misaligned)
        check(m == nullptr);
    if (m == nullptr)
        return;
    // The manager functions take a voice, and a zeroed one on the stack with only lexmgr set is
    // enough for them. No shared voice is touched, so there is nothing to restore.
    KLMR_voice probe{};
    probe.lexmgr = m;
    KLMR_lexmgr_lookup(&probe, w->lx, "stone", 5, "", 0);
    KLMR_lexmgr_lookup_strict(&probe, w->lx, "b", 1, "", 0, "main", 4);
    for (int i = 0; i < KLMR_lexmgr_no_lex(&probe) && i < 8; i++) {
        const char *name = KLMR_lexmgr_lexname(&probe, i);
        // A name the manager lists must also be found by that name.
        check(KLMR_lexmgr_find(&probe, name, (int)strlen(name)) != nullptr);
    }
    for (KLMR_lexicon *l = m->first; l != nullptr; l = l->next)
        query_lexicon(w, l);
    round_trip(m, KLMR_lexmgr_data_sz, KLMR_lexmgr_fill_data);
    KLMR_lexmgr_delete(m);
}

// Letter-to-sound searches through the lexicon voice with mgr in place.
void search_with(World *w, KLMR_ltsmgr *mgr, const char *name)
{
    KLMR_voice *v = w->lex;
    // mgr is only lent to the voice. The caller keeps ownership and must keep it alive until this
    // returns, when the fixture's manager is back in place.
    KLMR_ltsmgr *own = v->ltsmgr;
    v->ltsmgr = mgr;
    // Besides plain words the list has a UTF-8 letter outside ASCII (the two bytes C3 A9), a word
    // without vowels and a single letter.
    static const char *words[] = {"stones", "phlox", "abc", "m\xC3\xA9n", "xhq", "a"};
    int nl = (int)strlen(name);
    for (const char *word : words) {
        // The order matters: the search leaves its result in w->s, restress and regularise then
        // work on that result, and the reset clears it before the next word.
        KLMR_ltsmgr_search(v, name, nl, w->lx, w->s, word, -1);
        KLMR_lts_restress(v, name, nl, w->s);
        KLMR_lts_regularise(v, name, nl, w->s);
        KLMR_lts_search_reset(w->s);
    }
    KLMR_ltsmgr_spell(v, name, nl, w->lx, w->s, "bad", 3);
    KLMR_lts_search_reset(w->s);
    v->ltsmgr = own;
    KLMR_error_clear(v->error);
}

void fuzz_lts(World *w, const uint8_t *p, int n, bool misaligned)
{
    KLMR_lts *lts = KLMR_lts_new_const_sz(p, n);
    if (misaligned)
        check(lts == nullptr);
    if (lts == nullptr)
        return;
    // Wraps the single system in a manager on the stack. The "en" entry of ltsnames stands for
    // slot 0 and the remaining slots are null. The manager owns neither part, so only lts is
    // deleted afterwards.
    KLMR_lts *systems[KLMR_LTSMGR_MAX_SYSTEMS] = {lts};
    KLMR_ltsmgr mgr{w->ltsnames, systems};
    search_with(w, &mgr, "en");
    round_trip(lts, KLMR_lts_data_sz, KLMR_lts_fill_data);
    KLMR_lts_delete(lts);
}

void fuzz_ltsmgr(World *w, const uint8_t *p, int n, bool misaligned)
{
    KLMR_ltsmgr *m = KLMR_ltsmgr_new_const_sz(p, n);
    if (misaligned)
        check(m == nullptr);
    if (m == nullptr)
        return;
    // Tries an empty system name first, then each stored name, up to the number of systems a
    // manager can hold.
    search_with(w, m, "");
    for (int i = 1; i <= KLUX_dict_size(m->names) && i <= KLMR_LTSMGR_MAX_SYSTEMS; i++)
        search_with(w, m, KLUX_dict_lookup_index(m->names, i));
    round_trip(m, KLMR_ltsmgr_data_sz, KLMR_ltsmgr_fill_data);
    KLMR_ltsmgr_delete(m);
}

void fuzz_featmgr(World *w, const uint8_t *p, int n)
{
    KLMR_voice *v = w->cost;
    int32_t section = KLMR_featmgr_image_sz(p, n);
    // The section size may never exceed the image, even for one that is refused. It may be
    // negative only in that case, as the later check after acceptance shows.
    check(section <= n);
    KLMR_featmgr *fm = KLMR_featmgr_new_const_sz(v, p, n);
    // The reader is given the shared voice, so the error state is reset on both outcomes, before
    // the early return.
    KLMR_error_clear(v->error);
    v->error_flag = 0;
    if (fm == nullptr)
        return;
    check(section >= 0);
    KLMR_featmgr *own = v->featmgr;
    v->featmgr = fm;
    int nf = KLMR_featmgr_no_feats(v);
    int width = KLMR_featmgr_width(v);
    check(width >= 0 && KLMR_featmgr_runwidth(v) <= width && KLMR_featmgr_no_run_feats(v) <= nf);
    // Runs from -1 to nf, one index beyond each end, so the accessors must cope with features that
    // do not exist. Names are stored one higher than the feature index: feature 0 is dictionary
    // entry 1.
    for (int f = -1; f <= nf; f++) {
        // The label is the catalogue's; the name is as declared (a stored
        // label may be a leading part of a catalogue label).
        g_sink = g_sink + strlen(KLMR_featmgr_featname(v, f));
        KLMR_featmgr_feat_width(v, f);
        KLMR_featmgr_supidx(v, f);
        const char *name = KLUX_dict_lookup_index(fm->names, f + 1);
        if (f >= 0 && f < nf)
            check(KLMR_featmgr_fidx(v, name, (int)strlen(name)) == f);
        KLMR_feat *item = KLMR_feat_feat(v, f);
        if (item == nullptr)
            continue;
        check(KLMR_feat_featstr(v, name, (int)strlen(name)) == item);
        KLMR_feat_gettype(item);
        // The conversions are called whatever the type of the feature, with a value far outside
        // the integer range among them, so each must tolerate an item of another type.
        KLMR_feat_int2ext_float(item, 12345);
        KLMR_feat_ext2int_float(item, 1.5f);
        KLMR_feat_ext2int_float(item, -1e30f);
        KLMR_feat_int2ext_dict(item, 1);
        KLMR_feat_ext2int_dict(item, "a");
    }
    // The upper limit keeps a huge declared width from turning into a huge row allocation.
    if (width > 0 && width < 100000) {
        std::vector<int32_t> row((size_t)width, 1);
        KLMR_diag *d = KLMR_diag_new(width);
        if (d != nullptr) {
            KLMR_featmgr_tk_ext(v, row.data(), d);
            KLMR_diag_delete(d);
        }
    }
    round_trip(fm, KLMR_featmgr_data_sz, KLMR_featmgr_fill_data);
    // Unlike the archiphone records, the manager is deleted through its own pointer, so the voice
    // can get its original back first.
    v->featmgr = own;
    KLMR_featmgr_delete(fm);
}

void fuzz_cfmgr(World *w, const uint8_t *p, int n, bool misaligned)
{
    KLMR_cfmgr *m = KLMR_cfmgr_new_const_sz(p, n);
    if (misaligned)
        check(m == nullptr);
    if (m == nullptr)
        return;
    KLMR_voice *v = w->cost;
    for (int i = 0; i < m->no_cfs && i < 64; i++) {
        const char *name = KLUX_dict_lookup_index(m->names, i + 1);
        check(KLUX_dict_lookup_word(m->names, name, (int)strlen(name)) == i + 1);
    }
    // Written back here before finalising and again after it, so the writer is exercised in both
    // states.
    round_trip(m, KLMR_cfmgr_data_sz, KLMR_cfmgr_fill_data);
    KLMR_cfmgr *own = v->cfmgr;
    // The flag belongs to the voice, not to the manager, so it is saved and restored together with
    // it. Otherwise the fixture's model would be left with the flag of a fuzzed one.
    int finalised = v->cfs_finalised;
    v->cfmgr = m;
    // Costs are evaluated only when the model can be finalised against the features of the cost
    // voice. A refusal is a normal outcome and goes straight to the cleanup.
    if (KLMR_cfmgr_finalise(v)) {
        // A fixed seed gives the same rows on every run, so a failing input fails again when
        // replayed.
        std::mt19937 rng(3);
        std::vector<int32_t> a((size_t)w->width), b((size_t)w->width);
        std::vector<float> wts(m->int_weights, m->int_weights + m->no_cfs);
        KLUX_floatarray *vals = KLUX_floatarray_new();
        KLUX_floatarray *ws = KLUX_floatarray_new();
        for (int it = 0; it < 4; it++) {
            tess_cost_random_row(v, rng, a.data());
            tess_cost_random_row(v, rng, b.data());
            KLMR_cfmgr_calc_tgtcost(m, a.data(), b.data(), wts.data(), m->params);
            KLMR_cfmgr_calc_tgtcost_partial(m, a.data(), b.data(), wts.data(), m->params, 0.0f,
                                            1e9f);
            KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), wts.data(), m->params, 1e30f);
            KLMR_cfmgr_calc_prune(m, a.data(), b.data(), wts.data(), m->params);
            KLMR_cfmgr_calc_tgtcost_diag(v, a.data(), b.data(), nullptr, nullptr, vals, ws);
            KLMR_cfmgr_calc_joincost_diag(v, a.data(), b.data(), nullptr, nullptr, vals, ws);
        }
        KLUX_floatarray_delete(vals);
        KLUX_floatarray_delete(ws);
        for (int i = 0; i < m->no_cfs && i < 64; i++) {
            const char *name = KLMR_cfmgr_cost_name(v, i);
            int len = (int)strlen(name);
            // The name must lead back to this very element, so two cost functions sharing a name
            // would trap.
            check(KLMR_cfmgr_cfstr(v, name, len) == &m->cfs[i]);
            KLMR_cfmgr_get_weights(v, name, len);
            KLMR_cfmgr_get_scaling(v, name, len);
            KLMR_cfmgr_cmtx(v, name, len);
        }
        round_trip(m, KLMR_cfmgr_data_sz, KLMR_cfmgr_fill_data);
    }
    KLMR_error_clear(v->error);
    v->cfmgr = own;
    v->cfs_finalised = finalised;
    KLMR_cfmgr_delete(m);
}

void query_cmtxmgr(const KLMR_cmtxmgr *m)
{
    for (int k = 0; k < m->count && k < 16; k++) {
        const char *name = KLUX_dict_lookup_index(m->names, k + 1);
        const KLMR_cmtx *c = KLMR_cmtx_get(m, name, -1);
        check(c == &m->cmtxs[k]);
        // The caps bound the triple loop for large matrices. With n of 10 the indices run from -1
        // to 10 and cross both edges; with n of 100 they stop at 48, which is still inside.
        int nx = c->nx < 8 ? c->nx : 8, nn = c->n < 48 ? c->n : 48;
        for (int x = -1; x <= nx; x++)
            for (int i = -1; i <= nn; i++)
                for (int j = -1; j <= nn; j++) {
                    float cost = KLMR_cmtx_cost_check(c, x, i, j);
                    // Inside the matrix the checked and unchecked lookups must agree exactly.
                    // Since NaN differs from itself, a NaN cost would trap as well.
                    if (x >= 0 && x < c->nx && i >= 0 && j >= 0 && i < c->n && j < c->n)
                        check(cost == KLMR_cmtx_cost(c, x, i, j));
                }
        // Reads close to the end of the last matrix, which the capped loops may not have reached.
        // It needs n of at least 2 for the index n - 2.
        if (c->nx > 0 && c->n > 1)
            KLMR_cmtx_cost(c, c->nx - 1, c->n - 1, c->n - 2);
    }
}

void fuzz_cmtx(const uint8_t *p, int n, bool misaligned)
{
    KLMR_cmtxmgr *m = KLMR_cmtxmgr_new_const_sz(p, n);
    if (misaligned)
        check(m == nullptr);
    if (m == nullptr)
        return;
    query_cmtxmgr(m);
    round_trip(m, KLMR_cmtxmgr_data_sz, KLMR_cmtxmgr_fill_data);
    // An accepted image may have bytes to spare, but the component may not claim more than it was
    // given.
    check(KLMR_cmtxmgr_data_sz(m) <= n);
    KLMR_cmtxmgr_delete(m);
}

int64_t query_abuf(const KLMR_abuf *ab)
{
    int64_t sum = KLMR_abuf_wav_srate(ab);
    for (int i = 0; i < KLMR_abuf_wav_sz(ab); i++)
        sum += KLMR_abuf_wav(ab, i);
    // Also asks for the entries just before the first and just after the last; a null answer is
    // skipped.
    for (int i = -1; i <= KLMR_abuf_trans_sz(ab); i++) {
        KLMR_abuf_trans *e = KLMR_abuf_get_trans(ab, i);
        if (e == nullptr)
            continue;
        sum += (int64_t)strlen(KLMR_abuf_trans_name(e));
        sum += KLMR_abuf_trans_type(e);
        // Adds the outcome of a comparison instead of the times themselves, because converting a
        // NaN or very large float to an integer is undefined.
        sum += (int64_t)(KLMR_abuf_trans_start(e) < KLMR_abuf_trans_end(e));
        sum += KLMR_abuf_trans_phone_stress(e);
        sum += KLMR_abuf_trans_phone_sylval(e);
    }
    return sum;
}

void fuzz_abuf(const uint8_t *p, int n, bool misaligned)
{
    KLMR_abuf *ab = KLMR_abuf_new_const_sz(p, n);
    if (misaligned)
        check(ab == nullptr);
    if (ab == nullptr)
        return;
    g_sink = g_sink + (size_t)query_abuf(ab);
    check(KLMR_abuf_data_sz(ab) <= n);
    round_trip(ab, KLMR_abuf_data_sz, KLMR_abuf_fill_data);
    // The copy is made and read while the original still exists, and each is deleted separately. A
    // null copy is tolerated.
    KLMR_abuf *copy = KLMR_abuf_copy(ab);
    if (copy != nullptr) {
        query_abuf(copy);
        KLMR_abuf_delete(copy);
    }
    KLMR_abuf_delete(ab);
}

void fuzz_library(World *w, const uint8_t *p, int n, bool misaligned)
{
    KLMR_abuf_library *lib = KLMR_abuf_library_new_const_sz(p, n);
    // A misaligned library is refused through its clips; one without clips
    // holds nothing in place.
    if (misaligned)
        check(lib == nullptr || lib->count == 0);
    if (lib == nullptr)
        return;
    KLMR_voice *v = w->lib;
    // The library queries go through a voice, so the parsed library is lent to this one and taken
    // off again before it is deleted.
    KLMR_abuf_library *own = v->audiolib;
    v->audiolib = lib;
    int count = KLMR_abuf_library_size(v);
    // The indices -1 and count lie outside the library; the name and description must still be
    // readable strings there, while the clip may be null.
    for (int i = -1; i <= count; i++) {
        const char *name = KLMR_abuf_library_get_name(v, i);
        g_sink = g_sink + strlen(KLMR_abuf_library_get_description(v, i));
        KLMR_abuf *clip = KLMR_abuf_library_get(v, name, (int32_t)strlen(name));
        if (clip != nullptr)
            query_abuf(clip);
    }
    check(KLMR_abuf_library_data_sz(lib) <= n);
    round_trip(lib, KLMR_abuf_library_data_sz, KLMR_abuf_library_fill_data);
    v->audiolib = own;
    KLMR_abuf_library_delete(lib);
}

// ------------------------------------------------------------ seeds

template <typename T, typename Size, typename Fill>
std::vector<unsigned char> image(const T *obj, Size size, Fill fill)
{
    // Zero filling gives a fixed value to any byte the writer leaves alone, so seeds do not depend
    // on old memory. The result is cut to exactly sz bytes, without the rounding up to whole
    // words.
    int sz = size(obj);
    std::vector<int32_t> out((size_t)sz / 4 + 1, 0);
    fill(obj, out.data());
    const unsigned char *b = reinterpret_cast<const unsigned char *>(out.data());
    return std::vector<unsigned char>(b, b + sz);
}

void write_seed(const char *dir, const char *name, int reader, const std::vector<unsigned char> &img)
{
    std::string path = std::string(dir) + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        perror(path.c_str());
        exit(1);
    }
    // Writes the layout that LLVMFuzzerTestOneInput takes apart. Reader numbers are below 128, so
    // bit 7 stays clear and every seed is an aligned image: R_CMTX gives the byte 9.
    fputc(reader, f);
    fwrite(img.data(), 1, img.size(), f);
    fclose(f);
}

void write_seeds(const char *dir)
{
    World *w = world();
    KLMR_voice_header *h = KLMR_voice_header_new_empty();
    KLMR_voice_header_set_value(h, "VOICE_NAME", -1, "fixture", -1);
    KLMR_voice_header_set_value(h, "LANGUAGE", -1, "English", -1);
    KLMR_voice_header_set_value(h, "SAMPLE_RATE", -1, "16000", -1);
    write_seed(dir, "header", R_HEADER,
               image(h, KLMR_voice_header_data_sz, KLMR_voice_header_fill_data));
    KLMR_voice_header_delete(h);
    write_seed(dir, "dict", R_DICT, image(w->lex->ltsmgr->systems[0]->letters, KLUX_dict_data_sz, KLUX_dict_fill_data));
    write_seed(dir, "aphone", R_APHONE,
               image(w->aph->v, KLMR_voice_aphone_data_sz, KLMR_voice_aphone_fill_data));
    write_seed(dir, "lexicon", R_LEXICON,
               image(w->lex->lexmgr->first, KLMR_lexicon_data_sz, KLMR_lexicon_fill_data));
    write_seed(dir, "lexmgr", R_LEXMGR, image(w->lex->lexmgr, KLMR_lexmgr_data_sz, KLMR_lexmgr_fill_data));
    write_seed(dir, "lts", R_LTS, image(w->lex->ltsmgr->systems[0], KLMR_lts_data_sz, KLMR_lts_fill_data));
    write_seed(dir, "ltsmgr", R_LTSMGR, image(w->lex->ltsmgr, KLMR_ltsmgr_data_sz, KLMR_ltsmgr_fill_data));
    write_seed(dir, "featmgr", R_FEATMGR,
               image(w->cost->featmgr, KLMR_featmgr_data_sz, KLMR_featmgr_fill_data));
    write_seed(dir, "cfmgr", R_CFMGR, image(w->cost->cfmgr, KLMR_cfmgr_data_sz, KLMR_cfmgr_fill_data));
    write_seed(dir, "cmtx", R_CMTX,
               image(w->cost->cfmgr->cmtxmgr, KLMR_cmtxmgr_data_sz, KLMR_cmtxmgr_fill_data));
    KLMR_abuf *ab = sample_abuf();
    write_seed(dir, "abuf", R_ABUF, image(ab, KLMR_abuf_data_sz, KLMR_abuf_fill_data));
    // Clips are added through a voice, so a temporary one holds the library. The same buffer goes
    // in twice, the second time with an empty description, and is still deleted here on its own
    // after the holder.
    KLMR_voice *holder = KLMR_voice_new_empty();
    check(KLMR_abuf_library_add(holder, ab, "greeting", 8, "a short hello", 13) == 1);
    check(KLMR_abuf_library_add(holder, ab, "again", 5, "", 0) == 1);
    write_seed(dir, "library", R_LIBRARY,
               image(holder->audiolib, KLMR_abuf_library_data_sz, KLMR_abuf_library_fill_data));
    KLMR_voice_delete(holder);
    KLMR_abuf_delete(ab);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = getenv("FUZZ_VOICE_PARTS_WRITE_SEEDS");
    // An empty value counts as unset, and fuzzing then starts as usual.
    if (dir != nullptr && dir[0] != '\0') {
        write_seeds(dir);
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without a first byte there is no reader to pick. The limit of 1 MiB bounds the work per
    // input and keeps the cast of the size to int in range.
    if (size < 1 || size > (1u << 20))
        return 0;
    World *w = world();
    // For example, byte 0x15 is 21, and 21 modulo 12 gives reader 9, the cost matrices. Byte 0x95
    // picks the same reader with a misaligned image.
    int reader = (data[0] & 0x7f) % R_COUNT;
    bool misaligned = (data[0] & 0x80) != 0;
    int n = (int)(size - 1);
    // Exactly sized: malloc blocks are 16-byte aligned, the misaligned
    // copy starts one byte into a block one byte longer.
    size_t shift = misaligned ? 1 : 0;
    // An aligned image of length 0 asks for zero bytes, for which malloc may return null; such an
    // input is then skipped.
    uint8_t *block = (uint8_t *)malloc((size_t)n + shift);
    if (block == nullptr)
        return 0;
    uint8_t *p = block + shift;
    if (n > 0)
        memcpy(p, data + 1, (size_t)n);
    switch (reader) {
    case R_HEADER: fuzz_header(p, n); break;
    case R_DICT: fuzz_dict(p, n); break;
    case R_APHONE: fuzz_aphone(w, p, n, misaligned); break;
    case R_LEXICON: fuzz_lexicon(w, p, n, misaligned); break;
    case R_LEXMGR: fuzz_lexmgr(w, p, n, misaligned); break;
    case R_LTS: fuzz_lts(w, p, n, misaligned); break;
    case R_LTSMGR: fuzz_ltsmgr(w, p, n, misaligned); break;
    case R_FEATMGR: fuzz_featmgr(w, p, n); break;
    case R_CFMGR: fuzz_cfmgr(w, p, n, misaligned); break;
    case R_CMTX: fuzz_cmtx(p, n, misaligned); break;
    case R_ABUF: fuzz_abuf(p, n, misaligned); break;
    // The modulo leaves R_LIBRARY as the one value without a case of its own.
    default: fuzz_library(w, p, n, misaligned); break;
    }
    // Must come after the reader function, because parsed objects can point into the image until
    // they are deleted. It takes block, since p may be one byte past the address malloc returned.
    free(block);
    return 0;
}
