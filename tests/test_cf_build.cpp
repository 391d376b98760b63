// Building a cost model: the refusal table of the builder (exact messages,
// manager unchanged), parameters, weights, tij costs, prune flags, the
// tij diagnostic and the printout.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src/cost/cf.h"
#include "src/utt/error.h"
#include "src/features/features.h"
#include "src/utt/spurt.h"
#include "support/cost_fixture.h"

namespace {

// A building cost model on the cost fixture voice: capacity 4, matrix
// "mx" (5 layers, 7 symbols), target "t1" (eqs on p1) and, unless
// targets_only, join "j1" (lsf on lsfp2 / lsfp1).
struct Builder {
    KLMR_voice *v;
    // Setup order matters: the manager needs the voice, and the target has to go in before the
    // join, because a target added after a join is refused. Tests that add further targets
    // therefore pass targets_only, while the others start with one target and one join already
    // stored.
    explicit Builder(bool targets_only = false, int capacity = 4)
    {
        v = tess_cost_voice(3);
        // The last two arguments are the room for matrices and the switch for tij costs; here
        // there is one matrix slot, which "mx" takes at once.
        KLMR_cfmgr_add_cfmgr(v, capacity, 1, 1);
        EXPECT_EQ(1, KLMR_cmtxmgr_add_cmtx(v, "mx", 2, 5, 7));
        EXPECT_EQ(1, add("t1", "eqs", "p1"));
        if (!targets_only) {
            EXPECT_EQ(1, add("j1", "lsf", "lsfp2", "lsfp1"));
        }
        // Setup must leave no message, so whatever a test reads later was logged by its own calls.
        EXPECT_EQ("", log());
    }
    ~Builder() { KLMR_voice_delete(v); }
    // An empty post list makes the function a target, a filled one makes it a join, and an empty
    // mtx means no matrix is asked for.
    int add(const char *name, const char *dm, const char *pre, const char *post = "",
            const char *mtx = "")
    {
        return KLMR_cfmgr_add_cf(v, name, (int)strlen(name), dm, (int)strlen(dm), pre,
                                 (int)strlen(pre), post, (int)strlen(post), mtx, (int)strlen(mtx));
    }
    std::string log()
    {
        // The text is copied into a string before the log is cleared, so the result stays valid.
        // Clearing means each check sees just the messages logged since the previous one.
        std::string s = KLMR_error_get(v->error);
        KLMR_error_clear(v->error);
        return s;
    }
    // Everything the manager stores, as its image plus the counters.
    std::vector<unsigned char> snapshot()
    {
        KLMR_cfmgr *m = v->cfmgr;
        std::vector<unsigned char> img(KLMR_cfmgr_data_sz(m));
        KLMR_cfmgr_fill_data(m, img.data());
        // The capacities would expose a refused add that had already grown an array, and the
        // dictionary size one that had left its name behind.
        int32_t extra[] = {m->capacity, m->feat_capacity, m->param_capacity, KLUX_dict_size(m->names)};
        img.insert(img.end(), (unsigned char *)extra, (unsigned char *)extra + sizeof extra);
        return img;
    }
};

// One row of the refusal table: the fixture to start from, the arguments of the add and the exact
// message expected.
struct AddCase {
    const char *what;
    // Rows that add a new target need true, since with j1 present they would be refused for their
    // order before reaching the check they are aimed at.
    bool targets_only;
    const char *name, *dm, *pre, *post, *mtx;
    const char *msg;
};

TEST(CfBuild, AddRefusals)
{
    // For feature errors the reported text runs from the refused feature to the end of its list:
    // "p2 nofeat" gives "nofeat", but "zz p1" gives "zz p1". The metric label is likewise printed
    // as the caller gave it, so "ls" stays "ls".
    const AddCase cases[] = {
        {"unknown metric", false, "j2", "zz", "lsfp2", "lsfp1", "", "Cf: Distance metric not in architecture: j2\n"},
        {"metric label longer than any", false, "j2", "lsf123", "lsfp2", "lsfp1", "", "Cf: Distance metric not in architecture: j2\n"},
        {"target twice", true, "t1", "eqs", "p2", "", "", "Cf: Cf already added: t1\n"},
        {"join twice", false, "j1", "lsf", "lsfp2", "lsfp1", "", "Cf: Cf already added: j1\n"},
        {"target name as join", false, "t1", "lsf", "lsfp2", "lsfp1", "", "Cf: Cf already added: t1\n"},
        {"unequal sides", false, "j2", "eqsor", "p2 p1", "p1", "", "Cf: Cf join must have same number or pre/pst features: j2\n"},
        {"target after join", false, "t2", "eqs", "p2", "", "", "Cf: Trying to add target cf after join cf: t2\n"},
        {"feature count", false, "j2", "lsf", "lsfp2 lsfp1", "lsfp1 lsfp2", "", "Cf: Wrong number of features for distance metric: lsf - lsfp2 lsfp1\n"},
        {"feature count, label as given", true, "t2", "ls", "", "", "", "Cf: Wrong number of features for distance metric: ls - \n"},
        {"missing matrix", false, "j2", "xmatrix", "p2 xphon", "p1 xphon", "nomx", "Cf: Matrix doesn't exist: must be added before cost functionnomx\n"},
        {"xmatrix without matrix", false, "j2", "xmatrix", "p2 xphon", "p1 xphon", "", "Cf: Distance metric needs a matrix: j2\n"},
        {"unknown pre feature", false, "j2", "eqsor", "p2 nofeat", "p1 p2", "", "Cf: feature not found: nofeat\n"},
        {"unknown post feature", false, "j2", "eqsor", "p2 p1", "zz p1", "", "Cf: feature not found: zz p1\n"},
        {"pre width", false, "j2", "lsf", "p1", "lsfp1", "", "Cf: feature width mismatch with distance metric: p1\n"},
        {"post width", false, "j2", "lsf", "lsfp2", "flsfp1", "", "Cf: feature width mismatch with distance metric: flsfp1\n"},
        {"second feature width", true, "t2", "eqsor", "p1 p0full", "", "", "Cf: feature width mismatch with distance metric: p0full\n"},
        {"build feature in target", true, "t2", "abs", "f0p1", "", "", "Cf: Adding build feature to target cost: f0p1\n"},
        {"empty name", true, "", "abs", "durp1", "", "", "Cf: Cost function needs a name: \n"},
    };
    for (const AddCase &c : cases) {
        // A fresh model for each row keeps one refusal from influencing the next.
        Builder b(c.targets_only);
        auto before = b.snapshot();
        EXPECT_EQ(0, b.add(c.name, c.dm, c.pre, c.post, c.mtx)) << c.what;
        EXPECT_EQ(c.msg, b.log()) << c.what;
        EXPECT_EQ(before, b.snapshot()) << c.what;
        // The empty name is left out of the lookup check. The names t1 and j1 are already stored
        // by the fixture, so finding them proves nothing; any other name must still be unknown
        // after the refusal.
        if (c.name[0]) {
            EXPECT_TRUE(strcmp(c.name, "t1") == 0 || strcmp(c.name, "j1") == 0 ||
                        KLMR_cfmgr_cfstr(b.v, c.name, -1) == nullptr) << c.what;
        }
    }
}

TEST(CfBuild, SetupAndCapacityRefusals)
{
    // This voice has a manager with free slots but no features, so the refusal comes from the
    // setup check and not from a full array.
    KLMR_voice *bare = KLMR_voice_new_empty();
    KLMR_cfmgr_add_cfmgr(bare, 2, 0, 0);
    EXPECT_EQ(0, KLMR_cfmgr_add_cf(bare, "t", 1, "abs", 3, "durp1", 5, "", 0, "", 0));
    EXPECT_STREQ("Cf: Feature or voice not set up\n", KLMR_error_get(bare->error));
    KLMR_voice_delete(bare);
    // With no voice there is no error log to read, so the return value is the whole result.
    EXPECT_EQ(0, KLMR_cfmgr_add_cf(nullptr, "t", 1, "abs", 3, "durp1", 5, "", 0, "", 0));

    // Capacity 3 is used up by t1, j1 and j2, so j3 is valid in itself and fails for lack of room.
    Builder b(false, 3);
    ASSERT_EQ(1, b.add("j2", "absst", "f0p2", "f0p1"));
    auto before = b.snapshot();
    EXPECT_EQ(0, b.add("j3", "kij", "kijp2", "kijp1"));
    EXPECT_EQ("Cf: cf array is full: j3\n", b.log());
    EXPECT_EQ(before, b.snapshot());
}

TEST(CfBuild, RecordsAndEntries)
{
    // Entries are handed out in order of adding: t1 takes entry 0, t2 entry 1, joinlsf entries 2
    // and 3, joinmtx entries 4 to 7. A target uses one entry per feature and a join two, one for
    // each side.
    Builder b(true, 6);
    KLMR_cfmgr *m = b.v->cfmgr;
    ASSERT_EQ(1, b.add("t2", "tgtp", "f0dh2"));
    ASSERT_EQ(1, b.add("joinlsf", "ls", "lsfp2", "lsfp1"));  // "ls" is lsf
    ASSERT_EQ(1, b.add("joinmtx", "xmatrix", "p2 xphon", "p1 xphon", "mx"));
    KLMR_cf *j = KLMR_cfmgr_cfstr(b.v, "joinlsf", -1);
    ASSERT_NE(nullptr, j);
    EXPECT_EQ(2, j->cidx);
    EXPECT_EQ(9, j->dmidx);
    EXPECT_EQ(1, j->no_feats);
    EXPECT_EQ(2, j->feat_idx);  // after t1 and t2's single entries
    // The four parameters of tgtp in t2 fill slots 0 to 3; eqs takes none, so the next free slot
    // is 4.
    EXPECT_EQ(4, j->param_idx);
    EXPECT_EQ(-1, j->cmtx_idx);
    // A join stores its pre features first and its post features directly behind them.
    EXPECT_EQ(KLMR_featmgr_fidx(b.v, "lsfp2", 5), m->feats[2]);
    EXPECT_EQ(KLMR_featmgr_fidx(b.v, "lsfp1", 5), m->feats[3]);
    KLMR_cf *x = KLMR_cfmgr_cfstr(b.v, "joinmtx", -1);
    EXPECT_EQ(4, x->feat_idx);  // two entries of the join before it
    // The record keeps the matrix both as an index and as a pointer, and both must lead to "mx"; a
    // function without a matrix has index -1.
    EXPECT_EQ(0, x->cmtx_idx);
    EXPECT_EQ(KLMR_cfmgr_cmtx(b.v, "mx", 2), x->cmtx);
    // One entry each for t1 and t2, two for joinlsf and four for joinmtx make 8.
    EXPECT_EQ(8, m->no_feats);
    EXPECT_EQ(4, m->no_params);
    EXPECT_EQ(2, m->no_tgts);
    EXPECT_EQ(2, m->no_joins);
    EXPECT_EQ(18, m->feat_capacity);  // 3 x capacity, never needed more
    // Finalise, then add: the manager is marked unfinished and finalising
    // again covers the new function.
    ASSERT_EQ(1, KLMR_voice_finalise_cfs(b.v));
    EXPECT_EQ(1, b.v->cfs_finalised);
    ASSERT_EQ(1, b.add("joinf0", "absst", "f0p2", "f0p1"));
    EXPECT_EQ(0, b.v->cfs_finalised);
    ASSERT_EQ(1, KLMR_voice_finalise_cfs(b.v));
    // The new join is the fifth function, so its metric function sits in slot 4. Its two features
    // follow the 8 earlier entries, which puts the pre feature at 8 and the post feature f0p1 at
    // 9.
    EXPECT_EQ(KLMR_DM_FUNCTIONS[1], m->dmfuncs[4]);
    EXPECT_EQ(tess_cost_offset(b.v, "f0p1"), m->feat_offsets[9]);
}

// Metric labels match by prefix in catalogue order; a label ends at its
// length or at a NUL before it.
TEST(CfBuild, MetricLabelsByPrefix)
{
    // "ls" fits both entry 9 and entry 10, and the earlier one wins. "lsfw" and "lsf1" are long
    // enough to pass over entry 9. The label with a NUL inside counts as "ls" despite its length
    // of 5, "lsfwxyz" is cut to "lsfw" by its length of 4, and a length of -1 takes the whole
    // string.
    struct { const char *label; int len; int expect; } cases[] = {
        {"lsf", 3, 9}, {"ls", 2, 9}, {"lsfw", 4, 10}, {"lsf1", 4, 16}, {"lsf12", -1, 16},
        {"ls\0fw", 5, 9}, {"lsfwxyz", 4, 10},
    };
    for (auto &c : cases) {
        Builder b(true, 3);
        // Entry 16 works on features of another width, so it needs its own pair; with lsfp2 and
        // lsfp1 the add would be refused for the width and the label match could not be seen.
        bool wide = c.expect == 16;
        ASSERT_EQ(1, KLMR_cfmgr_add_cf(b.v, "j", 1, c.label, c.len, wide ? "lsf12p2" : "lsfp2", -1,
                                       wide ? "lsf12p1" : "lsfp1", -1, "", 0))
            << c.label << " " << b.log();
        EXPECT_EQ(c.expect, KLMR_cfmgr_cfstr(b.v, "j", 1)->dmidx) << c.label;
    }
}

TEST(CfBuild, EntryArraysGrowToTheExactSize)
{
    Builder b(true, 1);  // room for 3 entries and 3 parameters
    KLMR_cfmgr *m = b.v->cfmgr;
    EXPECT_EQ(3, m->feat_capacity);
    // A fresh manager of capacity 2 replaces it.
    KLMR_cfmgr_add_cfmgr(b.v, 2, 0, 0);
    // The pointer has to be fetched again, because the voice now holds a different manager.
    m = b.v->cfmgr;
    // Each localp target takes two entries and four parameters. Two of them need 4 entries, which
    // fit in 6, and 8 parameters, which do not.
    ASSERT_EQ(1, b.add("a", "localp", "f0dh1 f0dh2"));
    ASSERT_EQ(1, b.add("b", "localp", "f0dh1 f0dh2"));
    EXPECT_EQ(6, m->feat_capacity);  // 3 x 2 was enough
    EXPECT_EQ(8, m->param_capacity);  // 6 grew to exactly 8
    EXPECT_EQ(8, m->no_params);
    ASSERT_EQ(1, KLMR_cfmgr_set_params(b.v, "b", 1, "min=1 max=2 mingrad=3 maxgrad=4", -1));
    // The parameters of b start at slot 4 and maxgrad is the fourth, hence slot 7, the last one of
    // the grown array. The value 4 is stored in tenths as 40.
    EXPECT_EQ(40, m->params[7]);
}

TEST(CfBuild, Parameters)
{
    Builder b(true, 6);
    KLMR_cfmgr *m = b.v->cfmgr;
    ASSERT_EQ(1, b.add("tp", "tgtp", "f0dh2"));   // precision 1
    ASSERT_EQ(1, b.add("lx", "lax", "p1"));      // dictionary (phones)
    ASSERT_EQ(1, b.add("li", "lax", "xphon"));   // integer
    // The text gives the parameters in a shuffled order, yet they are stored in the order of the
    // metric: min, max, mingrad, maxgrad. Precision 1 multiplies by ten, so 2.5 becomes 25 and
    // 0.25 becomes 2.5 before it is cut to an integer.
    ASSERT_EQ(1, KLMR_cfmgr_set_params(b.v, "tp", 2, "max=2.5 min=-1 maxgrad=3 mingrad=0.25", -1));
    KLMR_cf *tp = KLMR_cfmgr_cfstr(b.v, "tp", 2);
    EXPECT_EQ(-10, m->params[tp->param_idx + 0]);
    EXPECT_EQ(25, m->params[tp->param_idx + 1]);
    EXPECT_EQ(2, m->params[tp->param_idx + 2]);   // truncated
    EXPECT_EQ(30, m->params[tp->param_idx + 3]);
    // For a dictionary feature the value is a symbol, and its index is what gets stored.
    ASSERT_EQ(1, KLMR_cfmgr_set_params(b.v, "lx", 2, "lax=b", -1));
    EXPECT_EQ(KLMR_voice_phone2pidx(b.v, "b", 1), m->params[KLMR_cfmgr_cfstr(b.v, "lx", 2)->param_idx]);
    // Spaces around the pair are skipped, and "l" is enough to select lax because parameter labels
    // match by prefix too.
    ASSERT_EQ(1, KLMR_cfmgr_set_params(b.v, "li", 2, "  l=-7 ", -1));
    EXPECT_EQ(-7, m->params[KLMR_cfmgr_cfstr(b.v, "li", 2)->param_idx]);
    EXPECT_EQ(1, KLMR_cfmgr_set_params(b.v, "t1", 2, "", 0));  // eqs has none

    // The number of parameters is checked first, so the label rows for tgtp all carry four. "mi"
    // is a prefix of both min and mingrad and takes the first, which "min=1" has already set. An
    // empty label matches nothing, although it is a prefix of everything.
    struct { const char *name, *text, *msg; } cases[] = {
        {"nope", "min=1", "Cf: Unknown cost function: nope\n"},
        {"tp", "min=1 max=2", "Cf: Wrong number of parameters for distance metric: tgtp - min=1 max=2\n"},
        {"t1", "x=1", "Cf: Wrong number of parameters for distance metric: eqs - x=1\n"},
        {"tp", "min=1 max=2 mingrad=3 foo=4", "Cf: parameter not found in distance metric: foo=4\n"},
        {"tp", "min=1 max=2 =3 maxgrad=4", "Cf: parameter not found in distance metric: =3 maxgrad=4\n"},
        {"tp", "min=1 max=2 mi=3 maxgrad=4", "Cf: Parameter given twice: mi=3 maxgrad=4\n"},
        {"tp", "min=1 max=2 mingrad=3 maxgrad4", "Cf: Parameter must be label=value: maxgrad4\n"},
        {"lx", "lax", "Cf: Parameter must be label=value: lax\n"},
    };
    for (auto &c : cases) {
        // The earlier calls left values such as -10 for min, so a set that wrote "min=1" before
        // failing on a later parameter would change the image.
        auto before = b.snapshot();
        EXPECT_EQ(0, KLMR_cfmgr_set_params(b.v, c.name, -1, c.text, -1)) << c.text;
        EXPECT_EQ(c.msg, b.log()) << c.text;
        EXPECT_EQ(before, b.snapshot()) << c.text;
    }
}

TEST(CfBuild, WeightsTijAndPrune)
{
    Builder b(true, 6);
    KLMR_cfmgr *m = b.v->cfmgr;
    ASSERT_EQ(1, b.add("dur", "abs", "durp1"));  // fixed point, precision 3
    ASSERT_EQ(1, KLMR_cfmgr_set_weights(b.v, "dur", 3, 1.0f, 0.1f));
    // The internal weight is the external one divided by scale times ten to the precision: 1 /
    // (0.1 * 1000) is about 0.01. The expected value is worked out in double and narrowed once, so
    // that it can be compared exactly.
    EXPECT_EQ((float)(1.0 / ((double)0.1f * 1000.0)), m->int_weights[1]);
    EXPECT_EQ(1.0f, KLMR_cfmgr_get_weights(b.v, "dur", 3));
    EXPECT_EQ(0.1f, KLMR_cfmgr_get_scaling(b.v, "dur", 3));
    ASSERT_EQ(1, KLMR_cfmgr_set_weights(b.v, "t1", 2, 2.0f, 4.0f));
    // The eqs feature has no fixed point factor, so this is plainly 2 / 4.
    EXPECT_EQ(0.5f, m->int_weights[0]);
    ASSERT_EQ(1, KLMR_cfmgr_set_weights(b.v, "t1", 2, 2.0f, 0.0f));  // a zero scale switches it off
    EXPECT_EQ(0.0f, m->int_weights[0]);
    // The external weight is kept although the function is off, so the caller's setting can still
    // be read back.
    EXPECT_EQ(2.0f, m->ext_weights[0]);
    EXPECT_EQ(0, KLMR_cfmgr_set_weights(b.v, "zz", 2, 1.0f, 1.0f));
    EXPECT_EQ("Cf: Unknown cost function: zz\n", b.log());

    EXPECT_EQ(5, m->no_tij);
    EXPECT_EQ(1, KLMR_cfmgr_set_tij(b.v, "a", 1, 0.75f));
    EXPECT_EQ(0.75f, KLMR_cfmgr_get_tij(b.v, "a", 1));
    // Phone indices start at 1 here and the array at 0, hence the offset of one.
    EXPECT_EQ(0.75f, m->tij[KLMR_voice_phone2pidx(b.v, "a", 1) - 1]);
    EXPECT_EQ(0, KLMR_cfmgr_set_tij(b.v, "A", 1, 1.0f));  // the archiphone, id 6 > 5 real phones
    EXPECT_EQ("Cf: Invalid phone: AFor tij cost\n", b.log());
    // A cost of 0 is also a legal answer, so only the log tells an invalid phone from a free one.
    EXPECT_EQ(0.0f, KLMR_cfmgr_get_tij(b.v, "zz", 2));
    EXPECT_EQ("Cf: Invalid phone: zzFor tij cost\n", b.log());
    EXPECT_EQ(0, KLMR_cfmgr_set_tij(nullptr, "a", 1, 1.0f));

    EXPECT_EQ(0, KLMR_cfmgr_get_prn(b.v, "dur", 3));
    EXPECT_EQ(1, KLMR_cfmgr_set_prn(b.v, "dur", 3, 1));
    EXPECT_EQ(1, KLMR_cfmgr_get_prn(b.v, "dur", 3));
    EXPECT_EQ(0, KLMR_cfmgr_set_prn(b.v, "x", 1, 1));
    EXPECT_EQ("Cf: Unknown cost function: x\n", b.log());
    // The getter answers 0 for an unknown name just as for an unset flag; the message makes the
    // difference.
    EXPECT_EQ(0, KLMR_cfmgr_get_prn(b.v, "x", 1));
    EXPECT_EQ("Cf: Unknown cost function: x\n", b.log());

    // A manager without tij costs answers 0 silently.
    KLMR_cfmgr_delete(b.v->cfmgr);
    // The new manager is hung on the voice at once, because the fixture's destructor deletes the
    // voice together with whatever it holds.
    b.v->cfmgr = KLMR_cfmgr_new(2, 0, 0);
    EXPECT_EQ(0, KLMR_cfmgr_set_tij(b.v, "a", 1, 1.0f));
    EXPECT_EQ(0.0f, KLMR_cfmgr_get_tij(b.v, "a", 1));
    EXPECT_EQ("", b.log());
}

TEST(CfBuild, TijDiagnostic)
{
    KLMR_voice *v = tess_cost_voice(4);
    ASSERT_EQ(1, tess_cost_add_model(v));
    KLMR_spurt *s = KLMR_spurt_new(v);
    ASSERT_NE(nullptr, s);
    int w = KLMR_featmgr_width(v);
    std::vector<int32_t> left(w, 0), right(w, 0);
    int srcs = tess_cost_offset(v, "srcs"), srce = tess_cost_offset(v, "srce"), sptid = tess_cost_offset(v, "sptid");
    // The left token ends at 300, where the right one starts, and both carry the same sptid, so
    // the two count as adjoining and the join is free.
    left[srce] = 300;
    right[srcs] = 300;
    left[sptid] = right[sptid] = 2;
    KLUX_floatarray *out = KLUX_floatarray_new();
    int b = KLMR_voice_phone2pidx(v, "b", 1);  // tij 0.5
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tijcost_tk_diag(s, left.data(), right.data(), b, 0, out));
    // The array receives the plain tij cost, the cost actually charged and a flag for a natural
    // join. It is rewritten on each call, not appended to, so it can be reused throughout the
    // test.
    ASSERT_EQ(3, KLUX_floatarray_sz(out));
    EXPECT_EQ(0.5f, KLUX_floatarray_idx(out, 0));
    EXPECT_EQ(0.0f, KLUX_floatarray_idx(out, 1));
    EXPECT_EQ(1.0f, KLUX_floatarray_idx(out, 2));  // natural
    // With differing sptid the matching positions no longer make the join natural, and the full
    // 0.5 is charged.
    right[sptid] = 3;
    EXPECT_EQ(0.5f, KLMR_cfmgr_calc_tijcost_tk_diag(s, left.data(), right.data(), b, 0, out));
    EXPECT_EQ(0.0f, KLUX_floatarray_idx(out, 2));
    // Without a left token nothing can adjoin, so the full cost applies.
    EXPECT_EQ(0.5f, KLMR_cfmgr_calc_tijcost_tk_diag(s, nullptr, right.data(), b, 0, out));
    // Indices 0, 99 and -3 lie outside the phones that have a tij cost and must give 0 without
    // touching the array.
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tijcost_tk_diag(s, nullptr, right.data(), 0, 0, out));
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tijcost_tk_diag(s, nullptr, right.data(), 99, 0, out));
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tijcost_tk_diag(s, nullptr, right.data(), -3, 0, out));
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tijcost_tk_diag(nullptr, nullptr, right.data(), b, 0, out));
    // The call with a null spurt also empties the array, so no stale values from the previous call
    // remain.
    EXPECT_EQ(0, KLUX_floatarray_sz(out));
    // Tokens of the voice: type (a, b) and (b, a) hold tokens.
    int a = KLMR_voice_phone2pidx(v, "a", 1);
    // The reference value comes from tokens fetched by hand; the variant taking unit types and
    // token numbers has to find the same two tokens and reach the same cost.
    float expect = KLMR_cfmgr_calc_tijcost_tk_diag(s, KLMR_voice_tk(v, a, b, 0), KLMR_voice_tk(v, b, a, 1), b, a, out);
    EXPECT_EQ(expect, KLMR_cfmgr_calc_tijcost_diag(s, a, b, 0, b, a, 1, out));
    EXPECT_EQ(3, KLUX_floatarray_sz(out));
    // A manager without tij costs never reads them.
    KLMR_cfmgr_delete(v->cfmgr);
    v->cfmgr = KLMR_cfmgr_new(1, 0, 0);
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tijcost_tk_diag(s, nullptr, right.data(), b, 0, out));
    KLUX_floatarray_delete(out);
    KLMR_spurt_delete(s);
    KLMR_voice_delete(v);
}

TEST(CfBuild, Printout)
{
    KLMR_voice *v = tess_cost_voice(5);
    ASSERT_EQ(1, tess_cost_add_model(v));
    testing::internal::CaptureStdout();
    // The return value is the number of cost functions; the last one printed has cidx 14.
    EXPECT_EQ(15, TEMP_print_cost_architecture(v));
    std::string out = testing::internal::GetCapturedStdout();
    // The internal weight is 0.5 / (1.0 * 10) = 0.05, and the parameters appear as stored, in
    // tenths, so a limit of 20 prints as 200.
    EXPECT_NE(std::string::npos, out.find("tgtf0p2 cidx:5 dmidx:12 tgtp p:4 f:1 pridx:0 ffidx:5 extw:0.500 scale: 1.000 intw: 0.0500000\n"
                                         "\tTarget Cost: No Matrix\nmin=-200\nmax=200\nmingrad=50\nmaxgrad=100\nTgt Feats: f0dh2 \n")) << out;
    EXPECT_NE(std::string::npos, out.find("joinmtx cidx:14 dmidx:13 xmatrix p:0 f:2 pridx:5 ffidx:19 extw:1.000 scale: 1.000 intw: 1.0000000\n"
                                         "\tJoin Cost: Matrix\nPre Feats: p2 xphon \nPst Feats: p1 xphon \n")) << out;
    EXPECT_NE(std::string::npos, out.find("Tij costs:\n#:0.000 a:0.250 b:0.500 k:0.750 i:1.000 \n")) << out;
    // Without tij costs the printout still ends.
    KLMR_cfmgr *m = v->cfmgr;
    // The array is only set aside and is put back before the voice is deleted, so the manager
    // gives up the same memory it was built with.
    float *tij = m->tij;
    m->tij = nullptr;
    testing::internal::CaptureStdout();
    TEMP_print_cost_architecture(v);
    out = testing::internal::GetCapturedStdout();
    // The last occurrence of the heading must start exactly its own length before the end, which
    // proves that nothing follows it.
    EXPECT_EQ(out.size() - strlen("Tij costs:\n\n"), out.rfind("Tij costs:\n\n"));
    m->tij = tij;
    EXPECT_EQ(0, TEMP_print_cost_architecture(nullptr));
    KLMR_voice_delete(v);
}

}  // namespace
