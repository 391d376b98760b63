// Voices with a cost model; see cost_fixture.h.
#include "support/cost_fixture.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "support/voice_fixture.h"

namespace {

struct FeatDecl {
    const char *name;
    const char *kind;
    int precision;
};

// Each entry also relies on a branch in tess_cost_random_row: a label with no branch there gets
// zeros in its columns. The order matters too, because rows are drawn feature by feature, so an
// insertion changes the random values of what follows it.
const FeatDecl kFeats[] = {
    {"p1", "phone", 0},   {"p2", "phone", 0},   {"p0full", "", 0}, {"durp1", "", 3},
    {"f0dh1", "", 1},     {"f0dh2", "", 1},     {"nrgp1", "", 2},  {"xphon", "", 0},
    {"sp2n", "", 0},      {"lsfp1", "", 0},     {"lsfp2", "", 0},  {"flsfp1", "", 0},
    {"flsfp2", "", 0},    {"lsf12p1", "", 0},   {"lsf12p2", "", 0}, {"kijp1", "", 0},
    {"kijp2", "", 0},     {"srcs", "", 3},      {"srce", "", 3},   {"sptid", "", 0},
    {"f0p1", "", 1},      {"f0p2", "", 1},
};

// Both ends are inclusive, and lo must not exceed hi. The standard leaves the distribution's
// algorithm to the library, so one seed can give different values under another standard library.
int uniform(std::mt19937 &rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Redraws duplicates and then sorts, so the output is strictly increasing. Draws of 900, 300, 900
// and 2000 for n = 3 give 300, 900, 2000. The range must hold at least n distinct values,
// otherwise the loop never ends.
void increasing(std::mt19937 &rng, int32_t *out, int n, int lo, int hi)
{
    std::vector<int> v;
    while ((int)v.size() < n) {
        int x = uniform(rng, lo, hi);
        if (std::find(v.begin(), v.end(), x) == v.end())
            v.push_back(x);
    }
    std::sort(v.begin(), v.end());
    for (int i = 0; i < n; i++)
        out[i] = v[i];
}

}  // namespace

int tess_cost_offset(KLMR_voice *v, const char *feature)
{
    KLMR_feat *f = KLMR_feat_featstr(v, feature, (int)strlen(feature));
    return f ? f->offset : -1;
}

// Walks the declared features and writes each at its own offset, so the row must be as wide as
// KLMR_featmgr_width reports. The values are drawn without regard to the diphone type the row is
// later filed under.
void tess_cost_random_row(KLMR_voice *v, std::mt19937 &rng, int32_t *row)
{
    KLMR_featmgr *fm = v->featmgr;
    for (int i = 0; i < fm->no_feats; i++) {
        const KLMR_feat &f = fm->items[i];
        std::string label = KLMR_FX_LBL[f.aidx];
        int32_t *out = row + f.offset;
        int w = KLMR_FX_WIDTH[f.aidx];
        if (label == "p1" || label == "p2") {
            out[0] = uniform(rng, 1, 5);
        } else if (label == "p0full") {
            out[0] = uniform(rng, 0, 5);
            out[1] = uniform(rng, 0, 5);
            out[2] = uniform(rng, 0, 5);
        } else if (label == "durp1") {
            out[0] = uniform(rng, 20, 300);
        } else if (label.rfind("f0", 0) == 0) {
            // Precision 1 stores tenths, so 700 to 3000 means 70 to 300 Hz, and about one value in
            // five is 0 for unvoiced. The prefix test catches f0dh1, f0dh2, f0p1 and f0p2 alike.
            out[0] = uniform(rng, 0, 4) == 0 ? 0 : uniform(rng, 700, 3000);
        } else if (label == "nrgp1") {
            out[0] = uniform(rng, 0, 9000);
        } else if (label == "xphon") {
            out[0] = uniform(rng, 0, 4);
        } else if (label == "sp2n") {
            out[0] = uniform(rng, 0, 4);
        } else if (label.rfind("flsf", 0) == 0) {
            // The first column is a separate value outside the increasing run; with the six sorted
            // ones it fills the width of 7.
            out[0] = uniform(rng, 50, 200);
            increasing(rng, out + 1, 6, 100, 4000);
        } else if (label.rfind("lsf", 0) == 0) {
            // The width comes from the catalogue, 6 for lsfp1 and lsfp2 and 12 for the lsf12 pair,
            // so one branch serves both.
            increasing(rng, out, w, 100, 4000);
        } else if (label.rfind("kij", 0) == 0) {
            out[0] = uniform(rng, 0, 1000);
        } else if (label == "srcs" || label == "srce") {
            out[0] = uniform(rng, 0, 3) * 100;
        } else if (label == "sptid") {
            // The range matches the three names tess_cost_voice puts in the dictionary; change the
            // two together.
            out[0] = uniform(rng, 1, 3);
        } else {
            for (int k = 0; k < w; k++)
                out[k] = 0;
        }
    }
}

// Features must be declared before the row width is measured, and the tokens added before
// tess_fixture_finish. The same seed repeats the same rows, since one generator runs through every
// type in order.
KLMR_voice *tess_cost_voice(unsigned seed)
{
    KLMR_voice *v = tess_fixture_voice_open();
    if (v == NULL)
        return NULL;
    KLMR_featmgr_add_featmgr(v, 32);
    for (const FeatDecl &d : kFeats)
        KLMR_featmgr_set_feat(v, d.name, (int)strlen(d.name), d.kind, (int)strlen(d.kind),
                              d.precision);
    /* Source-utterance ids of the "sptid" dictionary feature. */
    KLMR_feat *sptid = KLMR_feat_featstr(v, "sptid", 5);
    if (sptid != NULL && sptid->dict != NULL) {
        KLUX_dict_add_entry(sptid->dict, "utt001", 6);
        KLUX_dict_add_entry(sptid->dict, "utt002", 6);
        KLUX_dict_add_entry(sptid->dict, "utt003", 6);
    }
    std::mt19937 rng(seed);
    // The extra element keeps row.data() a real buffer even if the width were 0.
    std::vector<int32_t> row(KLMR_featmgr_width(v) + 1);
    for (int i = 0; i < kFixtureTokenTypes; i++) {
        int p1 = KLMR_voice_phone2pidx(v, kFixtureTokens[i].left, -1);
        int p2 = KLMR_voice_phone2pidx(v, kFixtureTokens[i].right, -1);
        for (int k = 0; k < kCostTokensPerType; k++) {
            tess_cost_random_row(v, rng, row.data());
            tess_fixture_add_token(v, p1, p2, row.data());
        }
    }
    tess_fixture_finish(v);
    return v;
}

// The functions refer to features, and joinmtx to the matrix, by name, so both must exist first. A
// failed step returns 0 at once and leaves the earlier additions on the voice, which still belongs
// to the caller.
int tess_cost_add_model(KLMR_voice *v)
{
    if (KLMR_cfmgr_add_cfmgr(v, 20, 2, 1) == NULL)
        return 0;
    if (!KLMR_cmtxmgr_add_cmtx(v, "phmtx", 5, 5, 7))
        return 0;
    // The fixed seed gives every voice the same matrix, whatever seed its tokens had.
    std::mt19937 rng(7);
    for (int x = 0; x < 5; x++)
        for (int i = 0; i < 7; i++)
            for (int j = 0; j < i; j++)
                KLMR_cmtxmgr_set_cost(v, "phmtx", 5, x, i, j, (float)uniform(rng, 0, 100) / 100.0f);
    struct Cf {
        const char *name, *dm, *pre, *post, *matrix, *params;
        float weight, scale;
    };
    // The target functions leave post empty. The join functions name a p2 feature in pre and its
    // p1 counterpart in post, such as lsfp2 against lsfp1.
    const Cf cfs[] = {
        {"tgtp1", "eqs", "p1", "", "", "", 2.0f, 1.0f},
        {"tgtp2", "eqs", "p2", "", "", "", 2.0f, 1.0f},
        {"tgtctx", "yeqctx", "p0full", "", "", "", 1.0f, 1.0f},
        {"tgtdurp1", "abs", "durp1", "", "", "", 1.0f, 0.1f},
        {"tgtf0p1", "absst", "f0dh1", "", "", "", 0.5f, 1.0f},
        {"tgtf0p2", "tgtp", "f0dh2", "", "", "min=-20 max=20 mingrad=5 maxgrad=10", 0.5f, 1.0f},
        {"tgtnrgp1", "sqrn", "nrgp1", "", "", "", 1.0f, 1.0f},
        {"tgtxphon", "lax", "xphon", "", "", "lax=1", 1.0f, 1.0f},
        {"tgtsp2n", "eqsz", "sp2n", "", "", "", 0.0f, 1.0f},
        {"joinlsf", "lsf", "lsfp2", "lsfp1", "", "", 1.0f, 100.0f},
        {"joinf0", "absst", "f0p2", "f0p1", "", "", 1.0f, 1.0f},
        {"joinflsf", "flsf", "flsfp2", "flsfp1", "", "", 0.5f, 100.0f},
        {"joinlsf12", "lsf12", "lsf12p2", "lsf12p1", "", "", 0.5f, 100.0f},
        {"joinkij", "kij", "kijp2", "kijp1", "", "", 0.1f, 100.0f},
        {"joinmtx", "xmatrix", "p2 xphon", "p1 xphon", "phmtx", "", 1.0f, 1.0f},
    };
    for (const Cf &c : cfs) {
        if (!KLMR_cfmgr_add_cf(v, c.name, -1, c.dm, -1, c.pre, -1, c.post, (int)strlen(c.post),
                               c.matrix, (int)strlen(c.matrix)))
            return 0;
        if (c.params[0] && !KLMR_cfmgr_set_params(v, c.name, -1, c.params, -1))
            return 0;
        if (!KLMR_cfmgr_set_weights(v, c.name, -1, c.weight, c.scale))
            return 0;
    }
    KLMR_cfmgr_set_prn(v, "tgtp1", -1, 1);
    const char *phones[] = {"#", "a", "b", "k", "i"};
    // The phones get 0, 0.25, 0.5, 0.75 and 1 in list order, so each has a distinct cost.
    for (int i = 0; i < 5; i++)
        KLMR_cfmgr_set_tij(v, phones[i], -1, 0.25f * (float)i);
    return KLMR_voice_finalise_cfs(v);
}
