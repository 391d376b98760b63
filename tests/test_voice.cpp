// Voice record: grid arithmetic, phone table, build mode, token database
// with hard and soft next-best candidates (against a brute-force
// enumeration), refusals and deletion.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "src/utt/error.h"
#include "src/voice/voice.h"
#include "support/voice_fixture.h"
#include "toolkit/dict.h"
#include "toolkit/oswrappers.h"

namespace {

// Takes a voice record through its life: an empty voice in build mode gets phones, its model is
// finalised, tokens are added, and the token data is finalised into one table of rows. The grid is
// the shared key: a type is row * cols + col, with one row per real phone plus row 0, and it
// indexes the counts, first rows and statistics. The token tests rebuild the candidates of every
// type from the bare counts and compare the lookups with that model. Other tests check refusals,
// what they leave untouched, and the answers for a null voice.
void add_real(KLMR_voice *v, const std::string &name, int syllabic = 0)
{
    ASSERT_EQ(KLMR_voice_set_phone(v, name.c_str(), -1, "c", 1, "m", 1, "p", 1, 0, syllabic, 1,
                                   2, 3, 4, 5, 6),
              1)
        << name;
}

TEST(Voice, GridArithmetic)
{
    // Rows are real phones + 1. Unit type 0 has as many columns as rows; the other unit types here
    // have as many columns as their number. 40 phones give 41 * 41 = 1681 types with unit type 0
    // and 41 * 2 = 82 with 2. Without phones one type is left.
    struct {
        int phones, unittype, cols, types;
    } cases[] = {{40, 0, 41, 1681}, {40, 2, 2, 82}, {1, 0, 2, 4}, {3, 1, 1, 4}, {0, 0, 1, 1}};
    for (const auto &c : cases) {
        KLMR_voice *v = KLMR_voice_new_empty();
        ASSERT_NE(v, nullptr);
        if (c.unittype) {
            EXPECT_EQ(KLMR_voice_set_unittype(v, c.unittype), 1);
        }
        for (int i = 0; i < c.phones; i++)
            add_real(v, "p" + std::to_string(i));
        EXPECT_EQ(KLMR_voice_no_rphones(v), c.phones);
        EXPECT_EQ(KLMR_voice_no_sunits(v), c.cols) << c.phones << "/" << c.unittype;
        EXPECT_EQ(KLMR_voice_unittype(v), c.unittype);
        ASSERT_EQ(KLMR_voice_finalise_model(v), 1);
        EXPECT_EQ(v->no_types, c.types);
        // Type of (row, col) is row * cols + col: the last type is the
        // last phone's last column; the grid refuses anything beyond.
        float *base = KLMR_voice_type_stats_f0p1(v, 0, 0);
        ASSERT_NE(base, nullptr);
        // The statistics take 66 floats per type, so the last type starts 66 * (types - 1) floats
        // after the first. Row c.phones is still valid, since phone ids start at 1 and row 0 comes
        // on top.
        EXPECT_EQ(KLMR_voice_type_stats_f0p1(v, c.phones, c.cols - 1), base + 66 * (c.types - 1));
        EXPECT_EQ(KLMR_voice_type_stats_f0p1(v, c.phones + 1, 0), nullptr);
        EXPECT_EQ(KLMR_voice_type_stats_f0p1(v, 0, c.cols), nullptr);
        // The grid is fixed once the model is finalised.
        EXPECT_EQ(KLMR_voice_set_unittype(v, 3), 0);
        // A new phone would add a row, and with unit type 0 a column, to tables already laid out.
        EXPECT_EQ(KLMR_voice_set_phone(v, "new", 3, "", 0, "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(KLMR_voice_no_sunits(v), c.cols);
        KLMR_voice_delete(v);
    }
    // Switching a diphone voice back to unit type 0 restores phones + 1 columns.
    KLMR_voice *v = KLMR_voice_new_empty();
    for (int i = 0; i < 5; i++)
        add_real(v, "q" + std::to_string(i));
    KLMR_voice_set_unittype(v, 2);
    EXPECT_EQ(KLMR_voice_no_sunits(v), 2);
    KLMR_voice_set_unittype(v, 0);
    EXPECT_EQ(KLMR_voice_no_sunits(v), 6);
    EXPECT_EQ(KLMR_voice_set_unittype(v, -1), 0);
    KLMR_voice_delete(v);
}

TEST(Voice, NewEmptyVoice)
{
    KLMR_voice *v = KLMR_voice_new_empty();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(KLMR_voice_type(v), KLMR_VOICE_BUILDING);
    EXPECT_EQ(v->build, 1);
    ASSERT_NE(KLMR_voice_get_header(v), nullptr);
    EXPECT_TRUE(KLMR_voice_header_isdynam(KLMR_voice_get_header(v)));
    ASSERT_NE(KLMR_voice_error(v), nullptr);
    EXPECT_EQ(KLMR_voice_error(v)->capacity, 512);
    EXPECT_EQ(KLMR_voice_error(v)->max, -1);
    EXPECT_STREQ(KLMR_error_get(KLMR_voice_error(v)), "");
    // All seven dictionaries exist from the start, empty, so phones and names can be added at
    // once.
    KLUX_dict *dicts[] = {v->wdict, v->sdict, v->pdict, v->xdict, v->adict, v->mdict, v->odict};
    for (KLUX_dict *d : dicts) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->loc, 1);
        EXPECT_EQ(KLUX_dict_size(d), 0);
    }
    float *pros = KLMR_get_raw_pros(v);
    ASSERT_NE(pros, nullptr);
    for (int i = 0; i < 136; i++)
        EXPECT_EQ(pros[i], 0.0f);
    ASSERT_NE(v->phones, nullptr);
    EXPECT_EQ(v->phones[299].avg_dur, 0);  // 300 zeroed entries
    EXPECT_EQ(KLMR_voice_data(v), nullptr);
    EXPECT_EQ(KLMR_voice_data_memmap(v), 0);
    EXPECT_EQ(KLMR_voice_data_set_memmap(v), 1);
    EXPECT_EQ(KLMR_voice_data_memmap(v), 1);
    EXPECT_EQ(KLMR_voice_make_modifiable(v), 0);  // only loaded voices
    EXPECT_EQ(KLMR_voice_type(v), KLMR_VOICE_BUILDING);
    // A loaded voice's phones pointer leads into the voice image, so the size of this struct is
    // part of the image's layout.
    EXPECT_EQ(sizeof(KLMR_voice_phone), 72u);
    KLMR_voice_delete(v);
    KLMR_voice_delete(nullptr);
}

TEST(Voice, SetPhoneCountsOncePerPhone)
{
    KLMR_voice *v = KLMR_voice_new_empty();
    // a gets id 1 and b id 2; the entry of a phone is phones[id - 1].
    add_real(v, "a", 1);
    add_real(v, "b");
    // Redefinition changes the fields only.
    ASSERT_EQ(KLMR_voice_set_phone(v, "a", 1, "vowel", 5, "open", 4, "front", 5, 0, 0, 11, 12, 13,
                                   14, 15, 16),
              1);
    // A name already known keeps its id and raises no count, so the columns stay at 2 + 1 = 3.
    EXPECT_EQ(KLMR_voice_no_rphones(v), 2);
    EXPECT_EQ(v->no_phones, 2);
    EXPECT_EQ(KLMR_voice_no_sunits(v), 3);
    EXPECT_EQ(KLMR_voice_phone_syllabic(v, "a", 1), 0);
    const KLMR_voice_phone &p = v->phones[0];
    // Properties are stored as indexes into mdict, not as text.
    EXPECT_STREQ(KLUX_dict_lookup_index(v->mdict, p.prop[0]), "vowel");
    EXPECT_STREQ(KLUX_dict_lookup_index(v->mdict, p.prop[1]), "open");
    EXPECT_STREQ(KLUX_dict_lookup_index(v->mdict, p.prop[2]), "front");
    EXPECT_EQ(p.value[0], 11);
    EXPECT_EQ(p.value[5], 16);

    // Archiphones follow every real phone.
    ASSERT_EQ(KLMR_voice_set_phone(v, "AX", 2, "", 0, "", 0, "", 0, 1, 1, 0, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(KLMR_voice_set_phone(v, "AX", 2, "", 0, "", 0, "", 0, 1, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(v->no_aphones, 1);
    EXPECT_EQ(v->no_phones, 3);
    // AX gets id 3, after the two real phones. Real phones must fill the ids from 1 to no_rphones,
    // because these ids serve as grid rows, so a new real phone is refused from here on.
    EXPECT_EQ(KLMR_voice_phone2pidx(v, "AX", 2), 3);
    EXPECT_EQ(KLMR_voice_set_phone(v, "c", 1, "", 0, "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_STREQ(KLMR_error_get(KLMR_voice_error(v)), "Adding a real phone after an archi phone.");
    // A refusal leaves its text in the error buffer and raises error_flag. The name c is not left
    // in the phone dictionary, so its id is 0.
    EXPECT_EQ(v->error_flag, 1);
    EXPECT_EQ(KLMR_voice_phone2pidx(v, "c", 1), 0);
    EXPECT_EQ(KLMR_voice_no_rphones(v), 2);
    // Re-setting an existing real phone still succeeds.
    EXPECT_EQ(KLMR_voice_set_phone(v, "b", 1, "", 0, "", 0, "", 0, 0, 1, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(KLMR_voice_phone_syllabic(v, "b", 1), 1);

    ASSERT_EQ(KLMR_voice_finalise_model(v), 1);
    // The archiphone adds no row or column: (2 + 1) * 3 = 9 types.
    EXPECT_EQ(v->no_types, (KLMR_voice_no_rphones(v) + 1) * KLMR_voice_no_sunits(v));
    EXPECT_EQ(KLMR_voice_set_phone(nullptr, "a", 1, "", 0, "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(KLMR_voice_set_phone(v, "", 0, "", 0, "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    KLMR_voice_delete(v);
}

TEST(Voice, PhoneTableGrowsPast300AndKeepsEntries)
{
    KLMR_voice *v = KLMR_voice_new_empty();
    // 301 is one more than the entries a new voice has room for. The stored fields are derived
    // from i in different ways, so an entry lost or mixed up when the table grows would show.
    for (int i = 1; i <= 301; i++) {
        std::string n = "ph" + std::to_string(i);
        ASSERT_EQ(KLMR_voice_set_phone(v, n.c_str(), -1, "c", 1, "", 0, "", 0, 0, i % 2, i, 0, 0, 0,
                                       0, 0),
                  1);
        KLMR_voice_set_phone_sapi(v, n.c_str(), -1, i, -i);
    }
    EXPECT_EQ(v->no_phones, 301);
    EXPECT_EQ(KLMR_voice_no_rphones(v), 301);
    for (int i = 1; i <= 301; i++) {
        std::string n = "ph" + std::to_string(i);
        ASSERT_EQ(KLMR_voice_phone2pidx(v, n.c_str(), -1), i);
        EXPECT_STREQ(KLMR_voice_pidx2phone(v, i), n.c_str());
        EXPECT_EQ(v->phones[i - 1].value[0], i);
        EXPECT_EQ(KLMR_voice_phone_syllabic(v, n.c_str(), -1), i % 2);
        EXPECT_EQ(KLMR_voice_get_sapi_phone(v, n.c_str(), -1), i);
        EXPECT_EQ(KLMR_voice_get_sapi_viseme(v, n.c_str(), -1), -i);
    }
    // Ids outside 1 to no_phones, and a null voice, give the text "-".
    EXPECT_STREQ(KLMR_voice_pidx2phone(v, 0), "-");
    EXPECT_STREQ(KLMR_voice_pidx2phone(v, 302), "-");
    EXPECT_STREQ(KLMR_voice_pidx2phone(nullptr, 1), "-");
    KLMR_voice_delete(v);
}

TEST(Voice, PhoneValuesAndParameters)
{
    KLMR_voice *v = tess_fixture_voice();
    ASSERT_NE(v, nullptr);
    // Durations are stored in units of 0.0001 s and cut, not rounded. The float nearest to 0.08
    // lies just under it, so 799.99998 becomes 799, while the one for 0.0825 lies just above and
    // gives 825. Negative values are refused.
    struct {
        float s;
        int ok, want;
    } durs[] = {{0.0825f, 1, 825}, {0.08f, 1, 799}, {0.0f, 1, 0}, {1.5f, 1, 15000}, {-0.01f, 0, 0}};
    for (const auto &d : durs) {
        // phones[1] belongs to a, which has id 2. The -7 shows that a refused call leaves the
        // field alone.
        v->phones[1].avg_dur = -7;
        EXPECT_EQ(KLMR_voice_set_phone_avg_dur(v, "a", 1, d.s), d.ok) << d.s;
        EXPECT_EQ(v->phones[1].avg_dur, d.ok ? d.want : -7) << d.s;
    }
    EXPECT_EQ(KLMR_voice_set_phone_avg_dur(v, "zz", 2, 0.1f), 0);
    EXPECT_EQ(KLMR_voice_set_phone_avg_dur(nullptr, "a", 1, 0.1f), 0);

    EXPECT_EQ(KLMR_voice_set_phone_sapi(v, "b", 1, 17, 4), 1);
    EXPECT_EQ(KLMR_voice_get_sapi_phone(v, "b", 1), 17);
    EXPECT_EQ(KLMR_voice_get_sapi_viseme(v, "b", 1), 4);
    EXPECT_EQ(KLMR_voice_set_phone_sapi(v, "zz", 2, 1, 1), 0);
    // A viseme of -1 can also be stored, so for visemes this answer does not prove that the phone
    // is unknown.
    EXPECT_EQ(KLMR_voice_get_sapi_phone(v, "zz", 2), -1);
    EXPECT_EQ(KLMR_voice_get_sapi_viseme(nullptr, "b", 1), -1);

    // Parameters of phone id live in entry id, the one after its own.
    int b = KLMR_voice_phone2pidx(v, "b", 1);
    for (int kind = 0; kind < 4; kind++) {
        EXPECT_EQ(KLMR_voice_set_phone_param(v, "b", 1, kind, 100 + kind), 1);
        EXPECT_EQ(v->phones[b].param[kind], 100 + kind);
        EXPECT_EQ(KLMR_voice_get_phone_param(v, "b", 1, kind), 100 + kind);
    }
    // With id 3, b has its own entry in phones[2] and its parameters in phones[3], so this field
    // stays 0.
    EXPECT_EQ(v->phones[b - 1].param[0], 0);
    // Kinds run from 0 to 3; outside that range set returns 0 and get returns -1.
    EXPECT_EQ(KLMR_voice_set_phone_param(v, "b", 1, 4, 1), 0);
    EXPECT_EQ(KLMR_voice_get_phone_param(v, "b", 1, -1), -1);
    // The last phone of the table has no following entry.
    EXPECT_EQ(KLMR_voice_set_phone_param(v, "A", 1, 0, 5), 0);
    EXPECT_EQ(KLMR_voice_get_phone_param(v, "A", 1, 0), -1);
    EXPECT_EQ(KLMR_voice_get_phone_param(nullptr, "b", 1, 0), -1);
    EXPECT_EQ(KLMR_voice_set_phone_param(nullptr, "b", 1, 0, 1), 0);

    // Lengths bound the names; a NUL ends them early.
    EXPECT_EQ(KLMR_voice_phone2pidx(v, "bxyz", 1), b);
    // The NUL ends the name before the given length of 3 does, so this is b. A length of 0 names
    // nothing and gives id 0.
    EXPECT_EQ(KLMR_voice_phone2pidx(v, "b\0c", 3), b);
    EXPECT_EQ(KLMR_voice_phone2pidx(v, "b", 0), 0);
    EXPECT_EQ(KLMR_voice_phone_syllabic(v, "i", -1), 1);
    EXPECT_EQ(KLMR_voice_phone_syllabic(v, "zz", -1), 0);
    KLMR_voice_delete(v);
}

TEST(Voice, LoadedAndModifiableVoicesRefuseWrites)
{
    // A loaded voice's record as the loader leaves it: kind 0, arrays
    // pointing into its image (here a small owned block).
    KLMR_voice *v = static_cast<KLMR_voice *>(KLUX_malloc(sizeof(KLMR_voice)));
    // The fields not set here must be zero, which the test expects from KLUX_malloc: the error
    // buffer, for one, is checked to be null below.
    v->kind = KLMR_VOICE_LOADED;
    v->data = static_cast<uint8_t *>(KLUX_malloc(2 * sizeof(KLMR_voice_phone)));
    v->phones = reinterpret_cast<KLMR_voice_phone *>(v->data);
    v->pdict = KLUX_dict_new_empty(0);
    KLUX_dict_set_loc(v->pdict, 1);
    KLUX_dict_add_entry(v->pdict, "a", 1);
    KLUX_dict_add_entry(v->pdict, "b", 1);
    v->no_phones = v->no_rphones = 2;
    // The phone a exists, so these calls fail on the voice's kind; this first one succeeds below
    // once the kind has changed.
    EXPECT_EQ(KLMR_voice_set_phone_avg_dur(v, "a", 1, 0.1f), 0);
    EXPECT_EQ(KLMR_voice_set_phone_sapi(v, "a", 1, 1, 1), 0);
    EXPECT_EQ(KLMR_voice_set_phone_param(v, "a", 1, 0, 1), 0);
    EXPECT_EQ(KLMR_voice_set_phone(v, "a", 1, "", 0, "", 0, "", 0, 0, 1, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(KLMR_voice_set_onset(v, "a", 1), 0);
    EXPECT_EQ(KLMR_voice_error(v), nullptr);

    ASSERT_EQ(KLMR_voice_make_modifiable(v), 1);
    EXPECT_EQ(KLMR_voice_type(v), KLMR_VOICE_MODIFIABLE);
    ASSERT_NE(KLMR_voice_error(v), nullptr);
    EXPECT_EQ(KLMR_voice_error(v)->capacity, 512);
    // Values change in place; nothing is added.
    EXPECT_EQ(KLMR_voice_set_phone_avg_dur(v, "a", 1, 0.1f), 1);
    EXPECT_EQ(v->phones[0].avg_dur, 1000);
    EXPECT_EQ(KLMR_voice_set_phone(v, "b", 1, "", 0, "", 0, "", 0, 0, 1, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(v->phones[1].syllabic, 1);
    // c would need a third entry, and the block has two.
    EXPECT_EQ(KLMR_voice_set_phone(v, "c", 1, "", 0, "", 0, "", 0, 0, 1, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(v->no_phones, 2);
    EXPECT_EQ(KLMR_voice_set_phone_param(v, "a", 1, 2, 9), 1);
    // a has id 1, so its parameter is in phones[1], the entry of b.
    EXPECT_EQ(v->phones[1].param[2], 9);
    KLMR_voice_delete(v);  // frees dictionary, error buffer, image

    // A loaded voice that was given a log keeps its messages.
    v = static_cast<KLMR_voice *>(KLUX_malloc(sizeof(KLMR_voice)));
    v->kind = KLMR_VOICE_LOADED;
    // This voice already has an error buffer, and make_modifiable must keep it; a new one would
    // lose the logged message.
    v->error = KLMR_buf_new(KLMR_VOICE_ERROR_BUF_SZ, -1);
    KLMR_error_log(v->error, "IO: Not all bytes read\n");
    ASSERT_EQ(KLMR_voice_make_modifiable(v), 1);
    EXPECT_STREQ(KLMR_error_get(KLMR_voice_error(v)), "IO: Not all bytes read\n");
    KLMR_voice_delete(v);
}

// ---------------------------------------------------------------- tokens

// Brute-force model of a voice's candidates: for every type the list of
// (holding type, position, source) in candidate order.
struct Cand {
    // src is 0 for the type's own tokens, 1 for a hard next-best, and i + 1 for entry i of a soft
    // list. It is the number that tk_isnb must return.
    int u, kk, src;
};

std::vector<int> counts_of(const KLMR_voice *v)
{
    return std::vector<int>(v->tk_counts, v->tk_counts + v->no_types);
}

// First rows as finalise_tdat lays them out: types in type order.
std::vector<int> first_rows(const std::vector<int> &counts)
{
    // A running sum of the counts: 2, 0, 3 gives the first rows 0, 2, 2. An empty type gets the
    // row where the next one starts.
    std::vector<int> first(counts.size());
    int run = 0;
    for (size_t t = 0; t < counts.size(); t++) {
        first[t] = run;
        run += counts[t];
    }
    return first;
}

std::vector<Cand> brute(const std::vector<int> &counts, const std::map<int, int> &hard,
                        const std::map<int, std::vector<int>> *lists, int t)
{
    // Own tokens come first. With lists, the tokens of each listed type follow in list order, also
    // when the type has tokens of its own, and hard links are ignored. Without lists, a hard link
    // counts only for a type with no tokens. A type listed twice appears twice.
    std::vector<Cand> out;
    for (int k = 0; k < counts[t]; k++)
        out.push_back({t, k, 0});
    if (lists) {
        auto it = lists->find(t);
        if (it != lists->end())
            for (size_t i = 0; i < it->second.size(); i++)
                for (int k = 0; k < counts[it->second[i]]; k++)
                    out.push_back({it->second[i], k, static_cast<int>(i) + 1});
    } else if (counts[t] == 0 && hard.count(t)) {
        for (int k = 0; k < counts[hard.at(t)]; k++)
            out.push_back({hard.at(t), k, 1});
    }
    return out;
}

void check_all_candidates(KLMR_voice *v, const std::vector<int> &counts,
                          const std::map<int, int> &hard,
                          const std::map<int, std::vector<int>> *lists)
{
    const int cols = KLMR_voice_no_sunits(v);
    const int w = tess_fixture_width(v);
    const std::vector<int> first = first_rows(counts);
    for (int row = 0; row <= KLMR_voice_no_rphones(v); row++)
        for (int col = 0; col < cols; col++) {
            int t = row * cols + col;
            std::vector<Cand> want = brute(counts, hard, lists, t);
            SCOPED_TRACE("type " + std::to_string(t));
            EXPECT_EQ(KLMR_voice_no_tkns(v, row, col), counts[t]);
            EXPECT_EQ(KLMR_voice_no_tkns_nb(v, row, col), static_cast<int>(want.size()));
            // k runs one step past both ends, so the refusals at -1 and at the size are tested for
            // each type.
            for (int k = -1; k <= static_cast<int>(want.size()); k++) {
                bool in = k >= 0 && k < static_cast<int>(want.size());
                // Shows whether run was written: without soft lists it must stay -99.
                int run = -99;
                int off = KLMR_voice_tknsidx_nb(v, row, col, k, &run);
                if (!in) {
                    EXPECT_EQ(KLMR_voice_tk_isnb(v, row, col, k), -1) << k;
                    EXPECT_EQ(off, -1) << k;
                    EXPECT_EQ(KLMR_voice_tk(v, row, col, k), nullptr) << k;
                    continue;
                }
                const Cand &c = want[k];
                EXPECT_EQ(KLMR_voice_tk_isnb(v, row, col, k), c.src) << k;
                // Offsets count values, not rows: the row number in the whole table times the w
                // values of a row.
                EXPECT_EQ(off, w * (first[c.u] + c.kk)) << k;
                // run is how many tokens are left in the holding type from this one on: with 5
                // tokens and kk = 2 it is 3.
                EXPECT_EQ(run, lists ? counts[c.u] - c.kk : -99) << k;
                int32_t *tk = KLMR_voice_tk(v, row, col, k);
                ASSERT_NE(tk, nullptr) << k;
                EXPECT_EQ(tk, v->tk_rows + off);
                if (w > 0) {
                    EXPECT_EQ(tk[0], tess_fixture_tag(c.u, c.kk)) << k;
                }
                // tk_nb reads the hard next-best only, for types without own tokens.
                int32_t *nb = KLMR_voice_tk_nb(v, row, col, k);
                if (counts[t] == 0 && hard.count(t) && k < counts[hard.at(t)])
                    EXPECT_EQ(nb, v->tk_rows + w * (first[hard.at(t)] + k)) << k;
                else
                    EXPECT_EQ(nb, nullptr) << k;
            }
        }
}

TEST(VoiceTokens, FixtureLayout)
{
    KLMR_voice *v = tess_fixture_voice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->build, 0);
    EXPECT_EQ(v->tdat_finalised, 1);
    EXPECT_EQ(KLMR_voice_no_sunits(v), 6);
    EXPECT_EQ(v->no_types, 36);
    int total = 0;
    for (int i = 0; i < kFixtureTokenTypes; i++) {
        int p1 = KLMR_voice_phone2pidx(v, kFixtureTokens[i].left, -1);
        int p2 = KLMR_voice_phone2pidx(v, kFixtureTokens[i].right, -1);
        EXPECT_EQ(KLMR_voice_no_tkns(v, p1, p2), kFixtureTokens[i].count);
        total += kFixtureTokens[i].count;
    }
    // Comparing the sum with tk_total shows that no type outside the fixture's list holds tokens.
    EXPECT_EQ(v->tk_total, total);
    EXPECT_EQ(v->tk_build, nullptr);  // row buffers freed by finalise_tdat
    KLMR_voice_delete(v);
}

TEST(VoiceTokens, HardNextBestAgainstBruteForce)
{
    KLMR_voice *v = tess_fixture_voice();
    ASSERT_NE(v, nullptr);
    const int cols = KLMR_voice_no_sunits(v);
    std::vector<int> counts = counts_of(v);
    std::map<int, int> hard;
    std::mt19937 rng(11);
    // Link every empty type to a random type with tokens, when allowed.
    for (int row = 0; row <= KLMR_voice_no_rphones(v); row++)
        for (int col = 0; col < cols; col++) {
            int t = row * cols + col;
            int n = static_cast<int>(rng() % v->no_types);
            // A link is allowed only from an empty type to one with tokens, and not to type 0: it
            // is stored as -n in tk_first, and -0 could not be told from first row 0.
            int want = (counts[t] == 0 && n > 0 && counts[n] > 0) ? 1 : 0;
            EXPECT_EQ(KLMR_voice_set_nextbest(v, row, col, n / cols, n % cols), want) << t;
            if (want)
                hard[t] = n;
        }
    // Without a link the comparison would prove nothing about next-best tokens.
    ASSERT_FALSE(hard.empty());
    check_all_candidates(v, counts, hard, nullptr);

    // The worked example: t empty with first[t] = -n.
    int t = hard.begin()->first, n = hard.begin()->second;
    EXPECT_EQ(v->tk_first[t], -n);
    EXPECT_EQ(KLMR_voice_no_tkns(v, t / cols, t % cols), 0);
    EXPECT_EQ(KLMR_voice_no_tkns_nb(v, t / cols, t % cols), counts[n]);
    EXPECT_EQ(KLMR_voice_tk_isnb(v, t / cols, t % cols, 0), 1);
    EXPECT_EQ(KLMR_voice_tknsidx_nb(v, t / cols, t % cols, counts[n], nullptr), -1);
    KLMR_voice_delete(v);
}

TEST(VoiceTokens, SetNextBestRefusals)
{
    KLMR_voice *v = tess_fixture_voice();
    const int cols = KLMR_voice_no_sunits(v);
    int a = KLMR_voice_phone2pidx(v, "a", 1), b = KLMR_voice_phone2pidx(v, "b", 1);
    int k = KLMR_voice_phone2pidx(v, "k", 1);
    // (a, a) has no tokens, (a, b) has 3, (k, k) none.
    struct {
        const char *name;
        int r, c, r2, c2;
    } refused[] = {
        {"to type 0", a, a, 0, 0},
        {"to a type without tokens", a, a, k, k},
        {"from a type with tokens", a, b, b, a},
        {"from outside the grid", 6, 0, a, b},
        {"from a negative column", a, -1, a, b},
        {"to beyond the types", a, a, 6, 0},
        {"to a negative type", a, a, -1, 0},
    };
    // The grid has rows 0 to 5. Column -1 must be refused on its own: row 2 with column -1 gives 2
    // * 6 - 1 = 11, the number of a valid type. The copy of tk_first shows that a refused call
    // changes no link.
    for (const auto &c : refused) {
        std::vector<int> before(v->tk_first, v->tk_first + v->no_types);
        EXPECT_EQ(KLMR_voice_set_nextbest(v, c.r, c.c, c.r2, c.c2), 0) << c.name;
        EXPECT_EQ(std::vector<int>(v->tk_first, v->tk_first + v->no_types), before) << c.name;
    }
    EXPECT_EQ(KLMR_voice_set_nextbest(v, a, a, a, b), 1);
    // With a = 2, b = 3 and 6 columns the entry is -(2 * 6 + 3) = -15.
    EXPECT_EQ(v->tk_first[a * cols + a], -(a * cols + b));
    EXPECT_EQ(KLMR_voice_set_nextbest(nullptr, a, a, a, b), 0);
    KLMR_voice_delete(v);
}

TEST(VoiceTokens, SoftListsAgainstBruteForce)
{
    KLMR_voice *v = tess_fixture_voice();
    ASSERT_NE(v, nullptr);
    const int cols = KLMR_voice_no_sunits(v);
    std::vector<int> counts = counts_of(v);
    // A hard link exists too: the lists take its place for every type.
    int a = KLMR_voice_phone2pidx(v, "a", 1), b = KLMR_voice_phone2pidx(v, "b", 1);
    int hs = KLMR_voice_phone2pidx(v, "#", 1), i_ = KLMR_voice_phone2pidx(v, "i", 1);
    ASSERT_EQ(KLMR_voice_set_nextbest(v, a, a, a, b), 1);

    EXPECT_EQ(KLMR_voice_softnb_get_no_nb(v, a, b), 0);
    // The lists are built in two passes. setup_no_nb makes room for a count per type, the counts
    // are set, setup_nb then makes the list table from those counts, and after that the entries
    // are written. Before the first step a type has 0 entries.
    ASSERT_EQ(KLMR_voice_softnb_setup_no_nb(v), 1);
    std::mt19937 rng(5);
    std::map<int, std::vector<int>> lists;
    for (int t = 0; t < v->no_types; t++) {
        // Lists of 0 to 3 random types; a type may list itself, an empty type or the same type
        // twice.
        int n = static_cast<int>(rng() % 4);
        ASSERT_EQ(KLMR_voice_softnb_set_no_nb(v, t / cols, t % cols, n), 1);
        for (int i = 0; i < n; i++)
            lists[t].push_back(static_cast<int>(rng() % v->no_types));
    }
    // The worked example: (a, b) with 3 tokens lists (#, a) with 2 and (b, i) with 5.
    int t = a * cols + b;
    // Replaces the random list, so the count is set again to 2 before setup_nb lays out the table.
    lists[t] = {hs * cols + a, b * cols + i_};
    KLMR_voice_softnb_set_no_nb(v, a, b, 2);
    ASSERT_EQ(KLMR_voice_softnb_setup_nb(v), 1);
    for (const auto &l : lists)
        for (size_t i = 0; i < l.second.size(); i++)
            ASSERT_EQ(KLMR_voice_softnb_set(v, l.first / cols, l.first % cols, l.second[i] / cols,
                                            l.second[i] % cols, static_cast<int>(i)),
                      1);
    for (const auto &l : lists) {
        EXPECT_EQ(KLMR_voice_softnb_get_no_nb(v, l.first / cols, l.first % cols),
                  static_cast<int>(l.second.size()));
        for (size_t i = 0; i < l.second.size(); i++)
            EXPECT_EQ(KLMR_voice_softnb_get(v, l.first / cols, l.first % cols, static_cast<int>(i)),
                      l.second[i]);
        // The index equal to the count is the first one outside the list.
        EXPECT_EQ(KLMR_voice_softnb_get(v, l.first / cols, l.first % cols,
                                        static_cast<int>(l.second.size())),
                  -1);
    }
    // The hard link is passed along, but brute ignores it when lists are given; the voice must do
    // the same.
    check_all_candidates(v, counts, {{a * cols + a, a * cols + b}}, &lists);

    EXPECT_EQ(KLMR_voice_no_tkns_nb(v, a, b), 3 + 2 + 5);
    int run = 0;
    // Candidates 0 to 2 are the type's own, 3 and 4 come from (#, a), and 5 to 9 from (b, i).
    // Candidate 4 is the last of two, so run is 2 - 1 = 1; candidate 5 is the first of five, so
    // run is 5.
    EXPECT_EQ(KLMR_voice_tk_isnb(v, a, b, 4), 1);  // second token of (#, a)
    KLMR_voice_tknsidx_nb(v, a, b, 4, &run);
    EXPECT_EQ(run, 1);
    EXPECT_EQ(KLMR_voice_tk_isnb(v, a, b, 5), 2);  // first token of (b, i)
    KLMR_voice_tknsidx_nb(v, a, b, 5, &run);
    EXPECT_EQ(run, 5);
    EXPECT_EQ(KLMR_voice_tk_isnb(v, a, b, 10), -1);

    // Refused list writes.
    EXPECT_EQ(KLMR_voice_softnb_set(v, a, b, hs, a, 2), 0);   // beyond its count
    EXPECT_EQ(KLMR_voice_softnb_set(v, a, b, hs, a, -1), 0);
    EXPECT_EQ(KLMR_voice_softnb_set(v, a, b, 6, 0, 0), 0);    // listed type outside the grid
    EXPECT_EQ(KLMR_voice_softnb_set_no_nb(v, a, b, -1), 0);
    // Counts raised after setup_nb cannot reach past the list table.
    ASSERT_EQ(KLMR_voice_softnb_set_no_nb(v, 5, 5, 1000), 1);
    // 999 is below the raised count of 1000 but beyond the table that setup_nb laid out, so the
    // count alone is not a sufficient limit.
    EXPECT_EQ(KLMR_voice_softnb_set(v, 5, 5, a, b, 999), 0);
    EXPECT_EQ(KLMR_voice_softnb_get(v, 5, 5, 999), -1);
    // The results are not compared; the two calls run to see that a count larger than the table
    // does not lead the walk outside it.
    KLMR_voice_no_tkns_nb(v, 5, 5);
    KLMR_voice_tknsidx_nb(v, 5, 5, 500, &run);
    KLMR_voice_delete(v);
}

TEST(VoiceTokens, OutOfRangeTypesAndMissingTables)
{
    KLMR_voice *v = tess_fixture_voice();
    const int cols = KLMR_voice_no_sunits(v), rows = KLMR_voice_no_rphones(v) + 1;
    // Column 6 in row 0 would compute to 6, the number of (1, 0), so each index is checked against
    // its own limit.
    const int bad[][2] = {{-1, 0}, {0, -1}, {rows, 0}, {0, cols}, {rows + 100, cols + 100},
                          {1 << 20, 1 << 20}};
    for (const auto &b : bad) {
        SCOPED_TRACE(std::to_string(b[0]) + "," + std::to_string(b[1]));
        EXPECT_EQ(KLMR_voice_no_tkns(v, b[0], b[1]), 0);
        EXPECT_EQ(KLMR_voice_no_tkns_nb(v, b[0], b[1]), 0);
        EXPECT_EQ(KLMR_voice_tk_isnb(v, b[0], b[1], 0), -1);
        EXPECT_EQ(KLMR_voice_tknsidx_nb(v, b[0], b[1], 0, nullptr), -1);
        EXPECT_EQ(KLMR_voice_tk(v, b[0], b[1], 0), nullptr);
        EXPECT_EQ(KLMR_voice_tk_nb(v, b[0], b[1], 0), nullptr);
        EXPECT_EQ(KLMR_voice_type_stats_durp2(v, b[0], b[1]), nullptr);
        EXPECT_EQ(KLMR_voice_softnb_get_no_nb(v, b[0], b[1]), 0);
        EXPECT_EQ(KLMR_voice_softnb_set_no_nb(v, b[0], b[1], 1), 0);
    }
    // A corrupt link (as in a malformed image) names no type.
    v->tk_first[1] = -1000;
    // The link asks for type 1000 of 36, so (0, 1) counts as having no next-best.
    EXPECT_EQ(KLMR_voice_no_tkns_nb(v, 0, 1), 0);
    EXPECT_EQ(KLMR_voice_tk_isnb(v, 0, 1, 0), -1);
    // Rows beyond the token table are not handed out.
    int hs = KLMR_voice_phone2pidx(v, "#", 1), a = KLMR_voice_phone2pidx(v, "a", 1);
    // (#, a) has two tokens. Starting at the last row, its first still lies in the table and its
    // second does not.
    v->tk_first[hs * cols + a] = v->tk_total - 1;
    EXPECT_EQ(KLMR_voice_tknsidx_nb(v, hs, a, 0, nullptr), (v->tk_total - 1) * tess_fixture_width(v));
    EXPECT_EQ(KLMR_voice_tknsidx_nb(v, hs, a, 1, nullptr), -1);
    KLMR_voice_delete(v);

    EXPECT_EQ(KLMR_voice_no_tkns(nullptr, 0, 0), 0);
    EXPECT_EQ(KLMR_voice_no_tkns_nb(nullptr, 0, 0), 0);
    EXPECT_EQ(KLMR_voice_tk_isnb(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(KLMR_voice_tknsidx_nb(nullptr, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(KLMR_voice_tk(nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(KLMR_voice_softnb_setup_no_nb(nullptr), 0);
    EXPECT_EQ(KLMR_voice_softnb_setup_nb(nullptr), 0);
    EXPECT_EQ(KLMR_voice_softnb_get(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(KLMR_voice_type_stats_f0p1(nullptr, 0, 0), nullptr);
    EXPECT_EQ(KLMR_voice_type_stats_set(nullptr), 0);

    // Before finalise_model there are no token counts.
    KLMR_voice *e = KLMR_voice_new_empty();
    add_real(e, "x");
    EXPECT_EQ(KLMR_voice_no_tkns(e, 0, 0), 0);
    EXPECT_EQ(KLMR_voice_tk_isnb(e, 0, 0, 0), -1);
    EXPECT_EQ(KLMR_voice_type_stats_f0p1(e, 0, 0), nullptr);
    EXPECT_EQ(KLMR_voice_softnb_setup_no_nb(e), 0);  // no types yet
    EXPECT_EQ(KLMR_voice_finalise_tdat(e), 0);       // needs model and features
    KLMR_voice_delete(e);
}

TEST(VoiceTokens, TypeStatisticsBlocks)
{
    KLMR_voice *v = tess_fixture_voice();
    const int cols = KLMR_voice_no_sunits(v);
    // The order of the functions is the order of the blocks. Each block has 11 floats, so a type
    // takes 6 * 11 = 66 and its last block starts at 55.
    float *(*blocks[])(const KLMR_voice *, int, int) = {
        KLMR_voice_type_stats_f0p1, KLMR_voice_type_stats_nrgp1, KLMR_voice_type_stats_durp1,
        KLMR_voice_type_stats_f0p2, KLMR_voice_type_stats_nrgp2, KLMR_voice_type_stats_durp2};
    for (int row = 0; row < 6; row++)
        for (int col = 0; col < cols; col++)
            for (int b = 0; b < 6; b++)
                EXPECT_EQ(blocks[b](v, row, col), v->type_stats + 66 * (row * cols + col) + 11 * b);
    EXPECT_EQ(v->type_stats_flag, 0);
    EXPECT_EQ(KLMR_voice_type_stats_set(v), 1);
    EXPECT_EQ(v->type_stats_flag, 1);
    KLMR_voice_delete(v);
}

TEST(VoiceTokens, FinaliseTdatConcatenatesRowBuffersInTypeOrder)
{
    // The open fixture stops before the token data is finalised, so rows can still be added.
    KLMR_voice *v = tess_fixture_voice_open();
    ASSERT_NE(v, nullptr);
    const int cols = KLMR_voice_no_sunits(v);
    const int w = tess_fixture_width(v);
    // More than one 200-row block for one type, added out of type order.
    const int order[][3] = {{3, 2, 250}, {1, 1, 2}, {0, 5, 1}, {5, 0, 3}};
    // At least one element, so row.data() points to an element even when a token has no values.
    std::vector<int32_t> row(static_cast<size_t>(w > 0 ? w : 1));
    for (const auto &o : order) {
        int t = o[0] * cols + o[1];
        for (int k = 0; k < o[2]; k++) {
            // Each value is the tag of type and position plus its column, so a row copied to a
            // wrong place would show.
            for (int j = 0; j < w; j++)
                row[j] = tess_fixture_tag(t, k) + j;
            ASSERT_EQ(tess_fixture_add_token(v, o[0], o[1], row.data()), 1);
        }
    }
    EXPECT_EQ(KLMR_voice_finalise_tdat(v), 0);  // features not finalised yet
    tess_fixture_finish(v);
    // The four types are 5, 7, 20 and 30 with 1, 2, 250 and 3 rows. In type order they start at 0,
    // 1, 3 and 253, and the table ends at 256.
    EXPECT_EQ(v->tk_total, 256);
    EXPECT_EQ(v->tk_first[0 * cols + 5], 0);
    EXPECT_EQ(v->tk_first[1 * cols + 1], 1);
    EXPECT_EQ(v->tk_first[3 * cols + 2], 3);
    EXPECT_EQ(v->tk_first[5 * cols + 0], 253);
    if (w > 0) {
        for (const auto &o : order) {
            int t = o[0] * cols + o[1];
            for (int k = 0; k < o[2]; k++)
                for (int j = 0; j < w; j++)
                    ASSERT_EQ(KLMR_voice_tk(v, o[0], o[1], k)[j], tess_fixture_tag(t, k) + j);
        }
    }
    KLMR_voice_delete(v);
}

TEST(Voice, CopyLookupsAndDictionaryAdds)
{
    KLMR_voice *src = tess_fixture_voice();
    KLUX_dict_add_entry(src->wdict, "hello", 5);
    KLUX_dict_add_entry(src->sdict, "h_e", 3);
    KLMR_voice *dst = KLMR_voice_new_empty();
    EXPECT_EQ(KLMR_voice_copy_lookups(dst, src), 3);
    KLUX_dict *s[] = {src->wdict, src->sdict, src->pdict, src->xdict, src->adict, src->mdict, src->odict};
    KLUX_dict *d[] = {dst->wdict, dst->sdict, dst->pdict, dst->xdict, dst->adict, dst->mdict, dst->odict};
    // Names must keep their index, since phone ids and stored properties are such indexes.
    for (int i = 0; i < 7; i++) {
        ASSERT_EQ(KLUX_dict_size(d[i]), KLUX_dict_size(s[i])) << i;
        for (int j = 1; j <= KLUX_dict_size(s[i]); j++)
            EXPECT_STREQ(KLUX_dict_lookup_index(d[i], j), KLUX_dict_lookup_index(s[i], j));
    }
    EXPECT_EQ(KLMR_voice_copy_lookups(nullptr, src), 0);
    EXPECT_EQ(KLMR_voice_copy_lookups(dst, nullptr), 0);

    // The copied phone names enter the phone table when they are defined,
    // in id order, and are counted once.
    EXPECT_EQ(dst->no_phones, 0);
    // a already has id 2 from the copied dictionary, but the table is empty and its next entry is
    // for id 1, so # must come first.
    EXPECT_EQ(KLMR_voice_set_phone(dst, "a", 1, "", 0, "", 0, "", 0, 0, 1, 0, 0, 0, 0, 0, 0), 0);
    const char *order[] = {"#", "a", "b", "k", "i"};
    for (const char *ph : order) {
        ASSERT_EQ(KLMR_voice_set_phone(dst, ph, -1, "c", 1, "", 0, "", 0, 0, 0, 0, 0, 0, 0, 0, 0), 1)
            << ph;
        ASSERT_EQ(KLMR_voice_set_phone(dst, ph, -1, "c", 1, "", 0, "", 0, 0, 1, 0, 0, 0, 0, 0, 0), 1)
            << ph;
    }
    ASSERT_EQ(KLMR_voice_set_phone(dst, "A", -1, "", 0, "", 0, "", 0, 1, 1, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(dst->no_phones, 6);
    EXPECT_EQ(KLMR_voice_no_rphones(dst), 5);
    EXPECT_EQ(dst->no_aphones, 1);
    EXPECT_EQ(KLMR_voice_no_sunits(dst), 6);
    // Still six names: the definitions used the copied entries instead of adding new ones.
    EXPECT_EQ(KLUX_dict_size(dst->pdict), 6);
    EXPECT_EQ(KLMR_voice_phone2pidx(dst, "i", 1), 5);
    EXPECT_EQ(KLMR_voice_phone_syllabic(dst, "k", 1), 1);

    // The return is the name's index. spurt and speech came with the copy as 1 and 2, so break
    // gets 3; adding spurt again gives its old 1.
    EXPECT_EQ(KLMR_voice_add_xml(dst, "break", 5), 3);
    EXPECT_EQ(KLMR_voice_add_xml(dst, "spurt", -1), 1);
    EXPECT_EQ(KLMR_voice_add_xmlatt(dst, "sig", 3), 2);
    EXPECT_EQ(KLMR_voice_set_onset(dst, "b_r", 3), 4);
    EXPECT_EQ(KLMR_voice_add_xml(nullptr, "x", 1), 0);
    EXPECT_EQ(KLMR_voice_add_xmlatt(nullptr, "x", 1), 0);
    EXPECT_EQ(KLMR_voice_set_onset(nullptr, "x", 1), 0);
    KLMR_voice_delete(src);
    KLMR_voice_delete(dst);
}

TEST(Voice, NullVoiceGivesFailureValues)
{
    // 0 is the kind of a loaded voice, so null must give another value.
    EXPECT_EQ(KLMR_voice_type(nullptr), -1);
    EXPECT_EQ(KLMR_voice_get_header(nullptr), nullptr);
    EXPECT_EQ(KLMR_voice_error(nullptr), nullptr);
    EXPECT_EQ(KLMR_voice_no_rphones(nullptr), 0);
    EXPECT_EQ(KLMR_voice_no_sunits(nullptr), 0);
    EXPECT_EQ(KLMR_get_raw_pros(nullptr), nullptr);
    EXPECT_EQ(KLMR_voice_data_psttdat(nullptr), nullptr);
    EXPECT_EQ(KLMR_voice_data_pstaudio(nullptr), nullptr);
    EXPECT_EQ(KLMR_voice_data_set_memmap(nullptr), 0);
    EXPECT_EQ(KLMR_voice_set_unittype(nullptr, 0), 0);
    EXPECT_EQ(KLMR_voice_finalise_model(nullptr), 0);
    EXPECT_EQ(KLMR_voice_finalise_features(nullptr), 0);
    EXPECT_EQ(KLMR_voice_finalise_cfs(nullptr), 0);
    EXPECT_EQ(KLMR_voice_finalise_tdat(nullptr), 0);
    EXPECT_EQ(KLMR_voice_buildfinished(nullptr), 0);
    EXPECT_EQ(KLMR_voice_make_modifiable(nullptr), 0);
    EXPECT_EQ(KLMR_voice_phone2pidx(nullptr, "a", 1), 0);
    EXPECT_EQ(KLMR_voice_phone_syllabic(nullptr, "a", 1), 0);
    EXPECT_EQ(TEMP_print_voice(nullptr), 0);
    KLMR_voice *v = tess_fixture_voice();
    EXPECT_EQ(KLMR_voice_finalise_cfs(v), 0);  // no cost-function manager
    EXPECT_EQ(v->cfs_finalised, 0);
    KLMR_voice_delete(v);
}

TEST(Voice, PrintVoiceListsDictionariesAndPhones)
{
    KLMR_voice *v = tess_fixture_voice();
    KLMR_voice_set_phone_avg_dur(v, "a", 1, 0.25f);
    testing::internal::CaptureStdout();
    int n = TEMP_print_voice(v);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 6);
    // WDICT and SDICT are empty in the fixture, so their headings follow each other directly.
    EXPECT_EQ(out.find("WDICT\nSDICT\nXDICT\n"), 0u);
    EXPECT_NE(out.find("\nspurt 1\n"), std::string::npos);
    EXPECT_NE(out.find("\nspeech 2\n"), std::string::npos);
    EXPECT_NE(out.find("ADICT\nlex 1\nMDICT\n"), std::string::npos);
    EXPECT_NE(out.find("\nb_k 3\n"), std::string::npos);
    // After the three properties come the archiphone flag, the syllabic flag, the six values and
    // the duration, stored as 2500 and printed in seconds. A differs from a in the first flag.
    EXPECT_NE(out.find("/a/ a_c a_m a_p 0 1 5 6 7 8 9 10 0.250\n"), std::string::npos);
    EXPECT_NE(out.find("/A/ A_c A_m A_p 1 1 5 6 7 8 9 10 0.000\n"), std::string::npos);
    KLMR_voice_delete(v);
}

}  // namespace
