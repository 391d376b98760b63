// Small in-memory voices for tests; see voice_fixture.h.
#include "support/voice_fixture.h"

#include <stdio.h>
#include <string.h>

#include "src/features/features.h"
#include "toolkit/oswrappers.h"

const TessFixtureTokens kFixtureTokens[] = {
    {"#", "a", 2}, {"a", "b", 3}, {"b", "a", 1}, {"a", "#", 2},
    {"k", "i", 4}, {"i", "#", 1}, {"#", "k", 2}, {"b", "i", 5},
};
const int kFixtureTokenTypes = sizeof(kFixtureTokens) / sizeof(kFixtureTokens[0]);

namespace {

const int kRowBlock = 200;

// snprintf cuts each property string at 15 characters, so a name of up to 13 characters keeps its
// whole suffix.
void set_phone(KLMR_voice *v, const char *name, int archiphone, int syllabic)
{
    char c[16], m[16], p[16];
    snprintf(c, sizeof c, "%s_c", name);
    snprintf(m, sizeof m, "%s_m", name);
    snprintf(p, sizeof p, "%s_p", name);
    KLMR_voice_set_phone(v, name, -1, c, -1, m, -1, p, -1, archiphone, syllabic, 5, 6, 7, 8, 9,
                         10);
}

}  // namespace

int tess_fixture_width(KLMR_voice *v)
{
    if (v == NULL || v->featmgr == NULL)
        return 0;
    return KLMR_featmgr_width(v);
}

KLMR_voice *tess_fixture_voice_open(void)
{
    KLMR_voice *v = KLMR_voice_new_empty();
    if (v == NULL)
        return NULL;
    // The calls run in the order of the ids 1 to 6 given in the header. The archiphone comes last,
    // so its id lies outside the 6 by 6 type grid.
    set_phone(v, "#", 0, 0);
    set_phone(v, "a", 0, 1);
    set_phone(v, "b", 0, 0);
    set_phone(v, "k", 0, 0);
    set_phone(v, "i", 0, 1);
    set_phone(v, "A", 1, 1);
    KLMR_voice_add_xml(v, "spurt", -1);
    KLMR_voice_add_xml(v, "speech", -1);
    KLMR_voice_add_xmlatt(v, "lex", -1);
    KLMR_voice_set_onset(v, "b", -1);
    KLMR_voice_set_onset(v, "k", -1);
    KLMR_voice_set_onset(v, "b_k", -1);
    KLMR_voice_finalise_model(v);
    if (KLMR_featmgr_add_featmgr(v, 4) != NULL) {
        KLMR_featmgr_set_feat(v, "p1", 2, "", 0, 0);
        KLMR_featmgr_set_feat(v, "p0full", 6, "phone", 5, 0);
    }
    return v;
}

int tess_fixture_add_token(KLMR_voice *v, int p1, int p2, const int32_t *row)
{
    // With five real phones and six columns both limits admit ids 0 to 5, so the archiphone, id 6,
    // is refused on either side.
    if (v == NULL || v->tk_build == NULL || p1 < 0 || p2 < 0 || p1 > v->no_rphones ||
        p2 >= v->no_sunits)
        return 0;
    int t = p1 * v->no_sunits + p2;
    int w = tess_fixture_width(v);
    // The block is replaced when the count meets the capacity: token 1 of a type allocates 200
    // rows and token 201 makes it 400. At width 0 a row still gets one int, so calloc is not asked
    // for zero bytes.
    if (v->tk_counts[t] == v->tk_build_cap[t]) {
        int cap = v->tk_build_cap[t] + kRowBlock;
        int32_t *rows = static_cast<int32_t *>(
            KLUX_calloc(sizeof(int32_t), static_cast<size_t>(cap) * (w > 0 ? w : 1)));
        // A failed allocation leaves the old block, its capacity and the count as they were.
        if (rows == NULL)
            return 0;
        if (v->tk_build[t] != NULL)
            memcpy(rows, v->tk_build[t], sizeof(int32_t) * v->tk_counts[t] * w);
        KLUX_free(v->tk_build[t]);
        v->tk_build[t] = rows;
        v->tk_build_cap[t] = cap;
    }
    // A NULL row needs no copy: calloc has already zeroed its place and only the count moves on.
    if (row != NULL && w > 0)
        memcpy(v->tk_build[t] + v->tk_counts[t] * w, row, sizeof(int32_t) * w);
    v->tk_counts[t]++;
    return 1;
}

void tess_fixture_finish(KLMR_voice *v)
{
    KLMR_voice_finalise_features(v);
    KLMR_voice_finalise_tdat(v);
    KLMR_voice_buildfinished(v);
}

KLMR_voice *tess_fixture_voice(void)
{
    KLMR_voice *v = tess_fixture_voice_open();
    if (v == NULL)
        return NULL;
    int w = tess_fixture_width(v);
    int32_t row[64] = {0};
    for (int i = 0; i < kFixtureTokenTypes; i++) {
        int p1 = KLMR_voice_phone2pidx(v, kFixtureTokens[i].left, -1);
        int p2 = KLMR_voice_phone2pidx(v, kFixtureTokens[i].right, -1);
        // For "#" "a" the type is 1 * 6 + 2 = 8, so its token 1 holds 9010 to 9013. With at most 5
        // tokens per type and 4 columns, no value occurs twice in the voice.
        int t = p1 * KLMR_voice_no_sunits(v) + p2;
        for (int k = 0; k < kFixtureTokens[i].count; k++) {
            for (int j = 0; j < w && j < 64; j++)
                row[j] = tess_fixture_tag(t, k) + j;
            tess_fixture_add_token(v, p1, p2, row);
        }
    }
    tess_fixture_finish(v);
    return v;
}
