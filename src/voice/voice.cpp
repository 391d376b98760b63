// Voice record: lifecycle, phone table, build-mode operations and the
// plain accessors.  The token database is in voice_tdat.cpp.
#include "src/voice/voice.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "src/audio/audmgr.h"
#include "src/utt/error.h"
#include "src/voice/voice_private.h"
#include "toolkit/KLUX_string.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// A NULL string has length 0. _prop, _add_word and KLMR_voice_set_phone treat a length of 0 or
// less as nothing to store.
int _len(const char *s, int len) { return s == NULL ? 0 : KLUX_strnlen(s, len); }

// Returns the dictionary's id for the name, and 0 when the voice, its dictionary or the name is
// missing. Callers must test for id > 0 before turning it into a table index.
int _pidx(const KLMR_voice *v, const char *name, int len)
{
    if (v == NULL || v->pdict == NULL || name == NULL)
        return 0;
    return KLUX_dict_lookup_word(v->pdict, name, _len(name, len));
}

// Phone-table entry i (0-based), or NULL outside the table in use.
KLMR_voice_phone *_entry(const KLMR_voice *v, int64_t i)
{
    // The bound is the number of phones in use, not the allocated size. A name that the dictionary
    // holds but the table does not yet cover gives NULL here.
    if (v == NULL || v->phones == NULL || i < 0 || i >= v->no_phones)
        return NULL;
    return v->phones + i;
}

// Entry of the named phone (entry id - 1).
KLMR_voice_phone *_phone(const KLMR_voice *v, const char *name, int len)
{
    int id = _pidx(v, name, len);
    return id > 0 ? _entry(v, id - 1) : NULL;
}

// MDICT id of a property string, added when new and the dictionary allows.
int _prop(KLMR_voice *v, const char *s, int len)
{
    // The result goes into a phone's prop fields, where 0 stands for no property. Looking the
    // string up first lets phones with the same property share one id.
    int l = _len(s, len);
    if (v->mdict == NULL || l <= 0)
        return 0;
    int id = KLUX_dict_lookup_word(v->mdict, s, l);
    if (id == 0)
        id = KLUX_dict_add_entry(v->mdict, s, l);
    return id;
}

// Returns 0 without touching the dictionary when there is no dictionary or no text. Otherwise the
// result is whatever the dictionary's add call reports.
int _add_word(KLUX_dict *d, const char *s, int len)
{
    int l = _len(s, len);
    if (d == NULL || l <= 0)
        return 0;
    return KLUX_dict_add_entry(d, s, l);
}

// Returns NULL on failure, which KLMR_voice_new_empty relies on to test all its dictionaries in
// one place.
KLUX_dict *_new_dict(void)
{
    KLUX_dict *d = KLUX_dict_new_empty(0);
    if (d != NULL)
        KLUX_dict_set_loc(d, 1);
    return d;
}

// Frees the per-type row buffers and then the array that points to them. ntypes must be the count
// the array was allocated with, so KLMR_voice_finalise_model calls this before it stores a new
// no_types. Clearing the pointer keeps a later call, such as the one in KLMR_voice_delete, from
// walking freed rows.
void _free_build_rows(KLMR_voice *v, int ntypes)
{
    if (v->tk_build != NULL) {
        for (int t = 0; t < ntypes; t++)
            KLUX_free(v->tk_build[t]);
    }
    KLUX_free(v->tk_build);
    v->tk_build = NULL;
}

const char *_mword(const KLMR_voice *v, int id)
{
    return v->mdict ? KLUX_dict_lookup_index(v->mdict, id) : KLUX_EMPTY_STRING;
}

// The label is printed even for a missing dictionary, so each section still shows in the output.
// Entries come out in hash bucket order, not in id order, which is why the value is printed next
// to the name.
void _print_dict(const char *label, const KLUX_dict *d)
{
    printf("%s\n", label);
    if (d == NULL || d->hash == NULL)
        return;
    for (int b = 0; b < d->hash->nbuckets; b++) {
        for (const KLUX_hash_entry *e = d->hash->buckets[b]; e != NULL; e = e->next)
            printf("%s %d\n", e->name, e->value);
    }
}

}  // namespace

extern "C" {

/* ------------------------------------------------------------ phones */

int KLMR_voice_phone2pidx(const KLMR_voice *v, const char *name, int len)
{
    // The id comes straight from the dictionary and is not checked against the phone table. After
    // KLMR_voice_copy_lookups it can be larger than the number of phones in use.
    return _pidx(v, name, len);
}

const char *KLMR_voice_pidx2phone(const KLMR_voice *v, int id)
{
    // Ids start at 1. The upper bound is the dictionary's size rather than no_phones, so names
    // that were copied in but not yet defined as phones still resolve.
    if (v == NULL || v->pdict == NULL || id < 1 || id > KLUX_dict_size(v->pdict))
        return KLUX_HYPHEN;
    return KLUX_dict_lookup_index(v->pdict, id);
}

int KLMR_voice_phone_syllabic(const KLMR_voice *v, const char *name, int len)
{
    // An unknown phone and a phone that is not syllabic both give 0.
    const KLMR_voice_phone *p = _phone(v, name, len);
    return p ? p->syllabic : 0;
}

int KLMR_voice_set_phone_avg_dur(KLMR_voice *v, const char *name, int len, float seconds)
{
    // The duration test is written as a negation so that NaN, for which each comparison is false,
    // is refused along with negative values.
    if (v == NULL || v->kind == KLMR_VOICE_LOADED || !(seconds >= 0.0f))
        return 0;
    KLMR_voice_phone *p = _phone(v, name, len);
    if (p == NULL)
        return 0;
    // The product is taken in double from the single-precision value and
    // truncated: 0.08 s stores 799, 0.0825 s stores 825.
    double d = static_cast<double>(seconds) * 10000.0;
    // Converting a double beyond the int32_t range is undefined, so large values are capped first:
    // 300000 s gives 3000000000, which is stored as INT32_MAX. Infinity passes the test above and
    // ends up here too.
    p->avg_dur = d >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(d);
    return 1;
}

int KLMR_voice_set_phone_sapi(KLMR_voice *v, const char *name, int len, int sapi_phone,
                              int sapi_viseme)
{
    // A loaded voice is read-only for this setter and the other phone setters.
    // KLMR_voice_make_modifiable must change its kind first.
    if (v == NULL || v->kind == KLMR_VOICE_LOADED)
        return 0;
    KLMR_voice_phone *p = _phone(v, name, len);
    if (p == NULL)
        return 0;
    p->sapi_phone = sapi_phone;
    p->sapi_viseme = sapi_viseme;
    return 1;
}

int KLMR_voice_get_sapi_phone(const KLMR_voice *v, const char *name, int len)
{
    // Returns -1 when the name has no table entry.
    const KLMR_voice_phone *p = _phone(v, name, len);
    return p ? p->sapi_phone : -1;
}

int KLMR_voice_get_sapi_viseme(const KLMR_voice *v, const char *name, int len)
{
    const KLMR_voice_phone *p = _phone(v, name, len);
    return p ? p->sapi_viseme : -1;
}

int KLMR_voice_set_phone_param(KLMR_voice *v, const char *name, int len, int kind, int value)
{
    // kind is used directly as the index into param, so it has to be checked before the write
    // below.
    if (v == NULL || v->kind == KLMR_VOICE_LOADED || kind < 0 || kind > 3)
        return 0;
    int id = _pidx(v, name, len);
    // The parameters of phone id live in entry id, which the last phone lacks.
    KLMR_voice_phone *p = id > 0 ? _entry(v, id) : NULL;
    // With 40 phones in use, id 3 uses entry 3, the fourth record, while id 40 would need entry
    // 40, which _entry refuses. The call then returns 0 and stores nothing.
    if (p == NULL)
        return 0;
    p->param[kind] = value;
    return 1;
}

int KLMR_voice_get_phone_param(const KLMR_voice *v, const char *name, int len, int kind)
{
    if (kind < 0 || kind > 3)
        return -1;
    // Reads with the same shift as the setter: entry id, not id - 1. Changing one without the
    // other would return a neighbouring phone's parameters.
    int id = _pidx(v, name, len);
    const KLMR_voice_phone *p = id > 0 ? _entry(v, id) : NULL;
    return p ? p->param[kind] : -1;
}

/* ------------------------------------------------------------ build mode */

KLMR_voice *KLMR_voice_new_empty(void)
{
    KLMR_voice *v = static_cast<KLMR_voice *>(KLUX_malloc(sizeof(KLMR_voice)));
    if (v == NULL)
        return NULL;
    // The kind must be set before anything below can fail. KLMR_voice_delete frees the phone table
    // and raw_pros only for a building voice, and the failure path depends on that.
    v->kind = KLMR_VOICE_BUILDING;
    v->build = 1;
    v->no_sunits = 1;  // no real phones yet: one column
    v->header = KLMR_voice_header_new_empty();
    v->wdict = _new_dict();
    v->sdict = _new_dict();
    v->pdict = _new_dict();
    v->xdict = _new_dict();
    v->adict = _new_dict();
    v->mdict = _new_dict();
    v->odict = _new_dict();
    v->phones = static_cast<KLMR_voice_phone *>(
        KLUX_calloc(sizeof(KLMR_voice_phone), KLMR_VOICE_PHONE_TABLE_SZ));
    v->raw_pros = static_cast<float *>(KLUX_calloc(sizeof(float), KLMR_VOICE_RAW_PROS_SZ));
    v->error = KLMR_buf_new(KLMR_VOICE_ERROR_BUF_SZ, -1);
    KLMR_buf_clear(v->error);
    v->audiolib = KLMR_abuf_library_new();
    // The allocations above are tested together, so a single path gives back whatever was
    // obtained.
    if (v->header == NULL || v->wdict == NULL || v->sdict == NULL || v->pdict == NULL ||
        v->xdict == NULL || v->adict == NULL || v->mdict == NULL || v->odict == NULL ||
        v->phones == NULL || v->raw_pros == NULL || v->error == NULL || v->audiolib == NULL) {
        KLMR_voice_delete(v);
        return NULL;
    }
    return v;
}

int KLMR_voice_set_unittype(KLMR_voice *v, int u)
{
    // The grid is fixed once the model is finalised.
    if (v == NULL || u < 0 || v->model_finalised)
        return 0;
    v->unittype = u;
    // A nonzero u is itself the number of columns. Zero means one column per real phone plus one:
    // with 44 real phones, u = 0 gives 45 columns and u = 2 gives 2. While unittype is 0,
    // KLMR_voice_set_phone keeps this count in step.
    v->no_sunits = u != 0 ? u : v->no_rphones + 1;
    return 1;
}

// Defines a new phone or redefines a known one. A new name first passes the order and kind checks,
// gets its table slot and is counted. Both cases then meet at the end, where the fields are
// written. Returns 1 on success and 0 on refusal.
int KLMR_voice_set_phone(KLMR_voice *v, const char *name, int nlen, const char *prop1,
                         int l1, const char *prop2, int l2, const char *prop3, int l3,
                         int archiphone, int syllabic, int v5, int v6, int v7, int v8, int v9,
                         int v10)
{
    if (v == NULL || v->kind == KLMR_VOICE_LOADED || v->pdict == NULL || v->phones == NULL)
        return 0;
    int len = _len(name, nlen);
    if (len <= 0)
        return 0;
    int id = KLUX_dict_lookup_word(v->pdict, name, len);
    // A name the dictionary knows beyond the phone table in use (copied in
    // by KLMR_voice_copy_lookups) is added to the table by its first
    // definition, in id order, and counted then.
    if (id == 0 || id > v->no_phones) {
        // Real phones have to be defined before the first archiphone. Breaking this order also
        // leaves a message in the error buffer and sets error_flag, which the other refusals here
        // do not do.
        if (!archiphone && v->no_aphones > 0) {
            KLMR_error_log(v->error, "Adding a real phone after an archi phone.");
            v->error_flag = 1;
            return 0;
        }
        // Only a building voice adds phones, and only while its grid is open.
        if (v->kind != KLMR_VOICE_BUILDING || v->model_finalised)
            return 0;
        // A name already in the dictionary is accepted only as the next id after the table in use.
        // With 5 phones in use, id 6 passes and id 8 is refused.
        if (id != 0 && id != v->no_phones + 1)
            return 0;
        int newid = id != 0 ? id : KLUX_dict_size(v->pdict) + 1;
        // The capacity is not stored but worked out. The table starts with
        // KLMR_VOICE_PHONE_TABLE_SZ entries, and once it outgrows that it is allocated for exactly
        // the new id, which then becomes no_phones. The larger of the two is therefore the
        // allocated size.
        int cap = v->no_phones > KLMR_VOICE_PHONE_TABLE_SZ ? v->no_phones
                                                           : KLMR_VOICE_PHONE_TABLE_SZ;
        KLMR_voice_phone *table = v->phones;
        // The larger table is obtained before the dictionary is changed, so running out of memory
        // leaves both the dictionary and the old table as they were.
        if (newid > cap) {
            table = static_cast<KLMR_voice_phone *>(
                KLUX_calloc(sizeof(KLMR_voice_phone), static_cast<size_t>(newid)));
            if (table == NULL)
                return 0;
            memcpy(table, v->phones, sizeof(KLMR_voice_phone) * static_cast<size_t>(v->no_phones));
        }
        if (id == 0)
            id = KLUX_dict_add_entry(v->pdict, name, len);
        // The dictionary did not hand out the expected id, for example because it refused the
        // word. The new table is dropped, and the voice keeps its old one and its counts.
        if (id != newid) {
            if (table != v->phones)
                KLUX_free(table);
            return 0;
        }
        // The old table is released only now that the id is confirmed, since nothing after this
        // point needs to go back to it.
        if (table != v->phones) {
            KLUX_free(v->phones);
            v->phones = table;
        }
        // A phone is counted once, when it is added.
        v->no_phones = id;
        if (archiphone) {
            v->no_aphones++;
        } else {
            // Only real phones widen the grid. An explicit unit type has fixed the column count,
            // so it is left alone.
            v->no_rphones++;
            if (v->unittype == 0)
                v->no_sunits = v->no_rphones + 1;
        }
    }
    // no_phones already includes a phone added above, so _entry finds new and known phones alike.
    // Redefining a phone replaces the fields below but keeps its average duration, SAPI values and
    // params.
    KLMR_voice_phone *p = _entry(v, id - 1);
    if (p == NULL)
        return 0;
    p->prop[0] = _prop(v, prop1, l1);
    p->prop[1] = _prop(v, prop2, l2);
    p->prop[2] = _prop(v, prop3, l3);
    p->archiphone = archiphone;
    p->syllabic = syllabic;
    p->value[0] = v5;
    p->value[1] = v6;
    p->value[2] = v7;
    p->value[3] = v8;
    p->value[4] = v9;
    p->value[5] = v10;
    return 1;
}

int KLMR_voice_add_xml(KLMR_voice *v, const char *name, int len)
{
    // Works for any kind of voice, unlike KLMR_voice_set_onset. The utterance XML writer looks
    // element names up in this dictionary before it tries the utterance's own.
    return v == NULL ? 0 : _add_word(v->xdict, name, len);
}

int KLMR_voice_add_xmlatt(KLMR_voice *v, const char *name, int len)
{
    return v == NULL ? 0 : _add_word(v->adict, name, len);
}

int KLMR_voice_set_onset(KLMR_voice *v, const char *onset, int len)
{
    if (v == NULL || v->kind != KLMR_VOICE_BUILDING)
        return 0;
    return _add_word(v->odict, onset, len);
}

int KLMR_voice_finalise_model(KLMR_voice *v)
{
    if (v == NULL)
        return 0;
    // One row per real phone plus one, times the columns. With 44 real phones, unit type 0 gives
    // 45 * 45 = 2025 types and unit type 2 gives 45 * 2 = 90. The product is taken in 64 bits so
    // that the limit check below sees its true value.
    int64_t types = static_cast<int64_t>(v->no_rphones + 1) * v->no_sunits;
    if (types > INT32_MAX / KLMR_VOICE_TYPE_STATS_SZ)
        return 0;
    // Only a building voice gets fresh token tables. For the other kinds the call just records the
    // type count and the flag.
    if (v->kind == KLMR_VOICE_BUILDING) {
        // At least one element is requested, because a zero-sized allocation may return NULL and
        // would then be taken for a failure.
        size_t n = static_cast<size_t>(types > 0 ? types : 1);
        int32_t *first = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), n));
        int32_t *counts = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), n));
        int32_t **build = static_cast<int32_t **>(KLUX_calloc(sizeof(int32_t *), n));
        int32_t *cap = static_cast<int32_t *>(KLUX_calloc(sizeof(int32_t), n));
        float *stats = static_cast<float *>(KLUX_calloc(sizeof(float) * KLMR_VOICE_TYPE_STATS_SZ, n));
        // All five arrays must exist before any old one is released, so a failed call leaves the
        // earlier tables in place.
        if (first == NULL || counts == NULL || build == NULL || cap == NULL || stats == NULL) {
            KLUX_free(first);
            KLUX_free(counts);
            KLUX_free(build);
            KLUX_free(cap);
            KLUX_free(stats);
            return 0;
        }
        if (v->aphones == NULL) {
            v->aphones = KLMR_voice_aphone_new(v->no_aphones);
        }
        // A second call starts the token tables afresh.
        _free_build_rows(v, v->no_types);
        KLUX_free(v->tk_first);
        KLUX_free(v->tk_counts);
        KLUX_free(v->tk_build_cap);
        KLUX_free(v->type_stats);
        v->tk_first = first;
        v->tk_counts = counts;
        v->tk_build = build;
        v->tk_build_cap = cap;
        v->type_stats = stats;
    }
    v->no_types = static_cast<int32_t>(types);
    // From here on KLMR_voice_set_unittype and the adding of phones are refused, because either
    // would change the grid these tables were sized for.
    v->model_finalised = 1;
    return 1;
}

int KLMR_voice_finalise_features(KLMR_voice *v)
{
    if (v == NULL)
        return 0;
    // Only sets the flag, which KLMR_voice_finalise_cfs and KLMR_voice_finalise_tdat require
    // before they will run.
    v->features_finalised = 1;
    return 1;
}

int KLMR_voice_finalise_cfs(KLMR_voice *v)
{
    if (v == NULL || v->cfmgr == NULL || !v->features_finalised)
        return 0;
    if (!KLMR_cfmgr_finalise(v))
        return 0;
    v->cfs_finalised = 1;
    return 1;
}

// Packs the separate row buffers of the types into one array, tk_rows, where tk_first gives each
// type's starting row and tk_counts its length. The model and the features must be finalised
// first.
int KLMR_voice_finalise_tdat(KLMR_voice *v)
{
    if (v == NULL || !v->model_finalised || !v->features_finalised)
        return 0;
    if (v->kind == KLMR_VOICE_BUILDING && v->tk_counts != NULL && v->tk_first != NULL) {
        int64_t width = _voice_width(v);
        int64_t total = 0;
        for (int t = 0; t < v->no_types; t++)
            total += v->tk_counts[t] > 0 ? v->tk_counts[t] : 0;
        // Both the row count and the number of integers must fit 32 bits, since tk_first and
        // tk_total are stored as int32_t.
        if (total > INT32_MAX || total * width > INT32_MAX)
            return 0;
        int32_t *rows = static_cast<int32_t *>(
            KLUX_calloc(sizeof(int32_t), static_cast<size_t>(total * width > 0 ? total * width : 1)));
        if (rows == NULL)
            return 0;
        // run is the next free row in the packed array. With counts 3, 0 and 2 and a width of 4,
        // the array holds 5 rows or 20 integers; the first type starts at row 0 and the third at
        // row 3.
        int64_t run = 0;
        for (int t = 0; t < v->no_types; t++) {
            int32_t *buf = v->tk_build ? v->tk_build[t] : NULL;
            if (buf == NULL)
                continue;
            int64_t n = v->tk_counts[t] > 0 ? v->tk_counts[t] : 0;
            int64_t have = v->tk_build_cap ? v->tk_build_cap[t] : 0;
            v->tk_first[t] = static_cast<int32_t>(run);
            // No more rows are copied than the buffer has room for. run still advances by the full
            // count, so that the starting rows agree with tk_counts.
            memcpy(rows + run * width, buf,
                   sizeof(int32_t) * static_cast<size_t>((n < have ? n : have) * width));
            run += n;
        }
        // The build buffers are released only after their rows have been copied. tk_first and
        // tk_counts stay, as they index the packed array.
        _free_build_rows(v, v->no_types);
        KLUX_free(v->tk_build_cap);
        v->tk_build_cap = NULL;
        KLUX_free(v->tk_rows);
        v->tk_rows = rows;
        v->tk_total = static_cast<int32_t>(total);
    }
    v->tdat_finalised = 1;
    return 1;
}

int KLMR_voice_buildfinished(KLMR_voice *v)
{
    if (v == NULL)
        return 0;
    // Clears only the build flag. The kind stays KLMR_VOICE_BUILDING, so the setters still accept
    // the voice and KLMR_voice_delete still frees its tables.
    v->build = 0;
    return 1;
}

// Adds the source's words to a building voice's dictionaries. Phones are copied as names only:
// no_phones does not change, and each one enters the table when KLMR_voice_set_phone defines it.
int KLMR_voice_copy_lookups(KLMR_voice *dst, const KLMR_voice *src)
{
    if (dst == NULL || src == NULL || dst->kind != KLMR_VOICE_BUILDING)
        return 0;
    // The two arrays must list the dictionaries in the same order, because they are paired by
    // index.
    KLUX_dict *const from[7] = {src->wdict, src->sdict, src->pdict, src->xdict,
                                src->adict, src->mdict, src->odict};
    KLUX_dict *const to[7] = {dst->wdict, dst->sdict, dst->pdict, dst->xdict,
                              dst->adict, dst->mdict, dst->odict};
    for (int d = 0; d < 7; d++) {
        if (from[d] == NULL || to[d] == NULL)
            continue;
        int n = KLUX_dict_size(from[d]);
        // Words are added in ascending id order, which matters for phones because
        // KLMR_voice_set_phone expects their definitions in id order.
        for (int i = 1; i <= n; i++) {
            const char *w = KLUX_dict_lookup_index(from[d], i);
            int l = static_cast<int>(strlen(w));
            if (l > 0)
                KLUX_dict_add_entry(to[d], w, l);
        }
    }
    // The result is the size of the source's onset dictionary, not the number of words copied. A
    // refused call also returns 0.
    return src->odict ? KLUX_dict_size(src->odict) : 0;
}

/* ------------------------------------------------------------ accessors */

int KLMR_voice_type(const KLMR_voice *v) { return v ? v->kind : -1; }
// The pointer accessors here hand out the voice's own objects, not copies, so the pointers must
// not be used after KLMR_voice_delete.
KLMR_voice_header *KLMR_voice_get_header(const KLMR_voice *v) { return v ? v->header : NULL; }
KLMR_buf *KLMR_voice_error(const KLMR_voice *v) { return v ? v->error : NULL; }
int KLMR_voice_no_rphones(const KLMR_voice *v) { return v ? v->no_rphones : 0; }
int KLMR_voice_no_sunits(const KLMR_voice *v) { return v ? v->no_sunits : 0; }
int KLMR_voice_unittype(const KLMR_voice *v) { return v ? v->unittype : 0; }
float *KLMR_get_raw_pros(const KLMR_voice *v) { return v ? v->raw_pros : NULL; }
uint8_t *KLMR_voice_data(const KLMR_voice *v) { return v ? v->data : NULL; }
uint8_t *KLMR_voice_data_psttdat(const KLMR_voice *v) { return v ? v->data_psttdat : NULL; }
uint8_t *KLMR_voice_data_pstaudio(const KLMR_voice *v) { return v ? v->data_pstaudio : NULL; }
int KLMR_voice_data_memmap(const KLMR_voice *v) { return v ? v->memmap : 0; }

int KLMR_voice_data_set_memmap(KLMR_voice *v)
{
    if (v == NULL)
        return 0;
    v->memmap = 1;
    return 1;
}

/* ------------------------------------------------------------ lifecycle */

int KLMR_voice_make_modifiable(KLMR_voice *v)
{
    // Only a loaded voice can be converted, so a second call on the same voice returns 0.
    if (v == NULL || v->kind != KLMR_VOICE_LOADED)
        return 0;
    // A buffer the loader already gave the voice keeps its messages.
    if (v->error == NULL) {
        v->error = KLMR_buf_new(KLMR_VOICE_ERROR_BUF_SZ, -1);
        if (v->error == NULL)
            return 0;
    }
    // Changed last, so a failed buffer allocation leaves the voice loaded. A modifiable voice
    // accepts changes to the phones it has, but new phones and onsets still need a building voice.
    v->kind = KLMR_VOICE_MODIFIABLE;
    return 1;
}

void KLMR_voice_delete(KLMR_voice *v)
{
    if (v == NULL)
        return;
    KLUX_dict *dicts[7] = {v->wdict, v->sdict, v->pdict, v->xdict, v->adict, v->mdict, v->odict};
    for (KLUX_dict *d : dicts)
        KLUX_dict_delete(d);
    // A loaded voice normally has no error buffer; free one if it was given one.
    KLMR_buf_delete(v->error);
    // These tables are freed one by one only for a building voice, which allocated them itself. A
    // voice turned modifiable keeps its kind distinct from building, so it skips this block.
    if (v->kind == KLMR_VOICE_BUILDING) {
        KLUX_free(v->phones);
        KLUX_free(v->raw_pros);
        KLUX_free(v->tk_first);
        KLUX_free(v->tk_counts);
        KLUX_free(v->tk_rows);
        // Needs no_types as it was when the rows were allocated, so it has to run while the record
        // is still intact.
        _free_build_rows(v, v->no_types);
        KLUX_free(v->tk_build_cap);
        KLUX_free(v->type_stats);
    }
    KLUX_free(v->softnb_offsets);
    KLUX_free(v->softnb_counts);
    KLUX_free(v->softnb_lists);
    KLMR_voice_header_delete(v->header);
    if (v->featmgr != NULL)
        KLMR_featmgr_delete(v->featmgr);
    if (v->lexmgr != NULL)
        KLMR_lexmgr_delete(v->lexmgr);
    if (v->ltsmgr != NULL)
        KLMR_ltsmgr_delete(v->ltsmgr);
    if (v->aphones != NULL)
        KLMR_voice_aphone_delete(v);
    if (v->cfmgr != NULL)
        KLMR_cfmgr_delete(v->cfmgr);
    KLMR_audmgr_delete(v->audmgr);
    KLUX_free(v->path);
    if (v->htsmgr != NULL)
        KLMR_htsmgr_delete(v->htsmgr);
    if (v->audiolib != NULL)
        KLMR_abuf_library_delete(v->audiolib);
    KLUX_free(v->raw_pros_copy);
    KLUX_free(v->data);
    KLUX_free(v->data_psttdat);
    KLUX_free(v->data_pstaudio);
    // The record goes last, since each release above reads its pointer from it.
    KLUX_free(v);
}

int TEMP_print_voice(const KLMR_voice *v)
{
    if (v == NULL)
        return 0;
    // The phone dictionary has no section of its own; its names appear in the phone lines below.
    _print_dict("WDICT", v->wdict);
    _print_dict("SDICT", v->sdict);
    _print_dict("XDICT", v->xdict);
    _print_dict("ADICT", v->adict);
    _print_dict("MDICT", v->mdict);
    _print_dict("ODICT", v->odict);
    // Ids run from 1 while table entries run from 0, hence the id - 1 in the lookup.
    for (int id = 1; id <= v->no_phones; id++) {
        const KLMR_voice_phone *p = _entry(v, id - 1);
        if (p == NULL)
            break;
        // avg_dur is divided back into seconds and rounded to three places, so a stored 799 prints
        // as 0.080.
        printf("/%s/ %s %s %s %d %d %d %d %d %d %d %d %.3f\n", KLMR_voice_pidx2phone(v, id),
               _mword(v, p->prop[0]), _mword(v, p->prop[1]), _mword(v, p->prop[2]), p->archiphone, p->syllabic,
               p->value[0], p->value[1], p->value[2], p->value[3], p->value[4], p->value[5],
               p->avg_dur / 10000.0);  // seconds
    }
    return v->no_phones;
}

}  // extern "C"
