// Cost evaluation (combination modes, zero weights, the join limit, the
// prune test), diagnostics against evaluation, finalising, and the image
// part: round trips, metric-label mapping and refusal of broken parts.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src/cost/cf.h"
#include "src/utt/error.h"
#include "src/features/features.h"
#include "support/cost_fixture.h"

namespace {

// Builds one voice with a cost model for each test and deletes it afterwards. The generator starts
// from 42 in every test, so the random rows are the same on each run. Tests that load a second
// manager put it in v->cfmgr for a while and put the old one back before deleting the loaded one;
// otherwise TearDown would get a voice that points to a deleted manager.
struct Model : ::testing::Test {
    KLMR_voice *v = nullptr;
    KLMR_cfmgr *m = nullptr;
    int width = 0;
    std::mt19937 rng{42};
    void SetUp() override
    {
        v = tess_cost_voice(1);
        ASSERT_NE(nullptr, v);
        ASSERT_EQ(1, tess_cost_add_model(v)) << KLMR_error_get(v->error);
        m = v->cfmgr;
        width = KLMR_featmgr_width(v);
    }
    void TearDown() override { KLMR_voice_delete(v); }
    // Rows are as wide as the feature manager reports for this voice, so the offsets stored in the
    // cost functions index straight into them.
    std::vector<int32_t> row()
    {
        std::vector<int32_t> r(width);
        tess_cost_random_row(v, rng, r.data());
        return r;
    }
    // Returns a copy, so a test can set single weights to zero without changing the model's own
    // int_weights.
    std::vector<float> weights() { return std::vector<float>(m->int_weights, m->int_weights + m->no_cfs); }
    // Reading the log also clears it, so the next check sees only messages raised after this call.
    std::string log()
    {
        std::string s = KLMR_error_get(v->error);
        KLMR_error_clear(v->error);
        return s;
    }
};

// A stand-in metric: returns a value chosen by the test per cost function
// and counts its calls.
float g_value[32];
// Shared by the tests that install fake_metric; it has to be set to zero before each evaluation
// whose calls are counted.
int g_calls;
// Ignores the rows and looks the value up by cidx, so the expected costs follow from g_value and
// the weights alone. g_value has 32 slots, enough for the model's 15 cost functions.
float fake_metric(const KLMR_cf *cf, const int32_t *, const int32_t *, const int32_t *,
                  const int32_t *, const int32_t *)
{
    g_calls++;
    return g_value[cf->cidx];
}

// Later tests build on these counts: target functions take indices 0 to 8 and join functions 9 to
// 14, which is why joinlsf is addressed as 9 and joinmtx as 14.
TEST_F(Model, ModelIsRealistic)
{
    EXPECT_EQ(9, KLMR_cfmgr_no_tgts(v));
    EXPECT_EQ(6, KLMR_cfmgr_no_joins(v));
    EXPECT_EQ(1, v->cfs_finalised);
    EXPECT_EQ("", log());
}

TEST_F(Model, AllWeightsZeroCostNothing)
{
    std::vector<float> w(m->no_cfs, 0.0f);
    for (int it = 0; it < 50; it++) {
        auto a = row(), b = row();
        EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tgtcost(m, a.data(), b.data(), w.data(), m->params));
        EXPECT_EQ(0.0f, KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), w.data(), m->params, 1e30f));
        EXPECT_EQ(0, KLMR_cfmgr_calc_prune(m, a.data(), b.data(), w.data(), m->params));
    }
}

TEST_F(Model, CombinationModesAndSkippedWeights)
{
    // The table entries need no restoring, because SetUp builds a new voice for the next test.
    for (int i = 0; i < m->no_cfs; i++)
        m->dmfuncs[i] = fake_metric;
    std::vector<float> w(m->no_cfs, 0.0f);
    w[0] = w[1] = w[2] = 1.0f;
    g_value[0] = 0.0f;
    g_value[1] = 3.0f;
    g_value[2] = 4.0f;
    g_value[3] = 1e9f;  // weight 0: never called
    auto a = row(), b = row();
    // With weights of 1 and values 0, 3 and 4, mode 0 adds to 7, mode 1 takes the maximum 4, and
    // mode 2 multiplies to 12, so the value 0 must not wipe out the product. Modes outside 0 to 2
    // give 0 without calling a metric.
    struct { int mode; float expect; } cases[] = {{0, 7}, {1, 4}, {2, 12}, {3, 0}, {-1, 0}};
    for (auto &c : cases) {
        KLMR_cfmgr_set_calc(v, c.mode);
        EXPECT_EQ(c.mode, KLMR_cfmgr_get_calc(v));
        g_calls = 0;
        EXPECT_EQ(c.expect, KLMR_cfmgr_calc_tgtcost(m, a.data(), b.data(), w.data(), m->params)) << c.mode;
        EXPECT_EQ(c.mode >= 0 && c.mode <= 2 ? 3 : 0, g_calls);
        std::vector<float> dv, dw;
        KLUX_floatarray *values = KLUX_floatarray_new(), *wts = KLUX_floatarray_new();
        // The diagnostic call returns the same total as the evaluation but also runs functions of
        // weight 0. That is why entry 3 shows 1e9 beside a weight of 0 while the total stays
        // unaffected.
        EXPECT_EQ(c.expect, KLMR_cfmgr_calc_tgtcost_diag(v, a.data(), b.data(), w.data(), m->params, values, wts));
        EXPECT_EQ(m->no_tgts, KLUX_floatarray_sz(values));  // every target function
        EXPECT_EQ(1e9f, KLUX_floatarray_idx(values, 3));
        EXPECT_EQ(0.0f, KLUX_floatarray_idx(wts, 3));
        KLUX_floatarray_delete(values);
        KLUX_floatarray_delete(wts);
    }
    KLMR_cfmgr_set_calc(v, 0);
}

TEST_F(Model, JoinStopsAtTheLimit)
{
    for (int i = 0; i < m->no_cfs; i++)
        m->dmfuncs[i] = fake_metric;
    std::vector<float> w(m->no_cfs, 1.0f);
    for (int i = m->no_tgts; i < m->no_cfs; i++)
        g_value[i] = 0.5f;
    auto a = row(), b = row();
    g_calls = 0;
    // Each of the six join functions adds 0.5, and the limit is tested as the sum grows. With
    // limit 0 the first 0.5 is already above it, so one call is made.
    EXPECT_EQ(0.5f, KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), w.data(), m->params, 0.0f));
    EXPECT_EQ(1, g_calls);
    g_calls = 0;
    // The sum runs 0.5, 1.0, 1.5 and stops at the third call, the first value above 1.2. The
    // return value is the partial sum, not the limit.
    EXPECT_EQ(1.5f, KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), w.data(), m->params, 1.2f));
    EXPECT_EQ(3, g_calls);
    g_calls = 0;
    // A total that just equals the limit is not cut short: all six functions run and the full 3.0
    // comes back.
    EXPECT_EQ(3.0f, KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), w.data(), m->params, 3.0f));
    EXPECT_EQ(6, g_calls);
    // Partial target cost: a start above the limit returns the start.
    g_calls = 0;
    EXPECT_EQ(5.0f, KLMR_cfmgr_calc_tgtcost_partial(m, a.data(), b.data(), w.data(), m->params, 5.0f, 4.0f));
    EXPECT_EQ(0, g_calls);
}

// The join cost with a limit against the full sum on random rows, in all
// three modes, and the diagnostic totals against the evaluation.
TEST_F(Model, LimitAgainstFullSumOnRandomRows)
{
    auto w = weights();
    KLUX_floatarray *values = KLUX_floatarray_new(), *wts = KLUX_floatarray_new();
    int above = 0, within = 0;
    for (int mode = 0; mode < 3; mode++) {
        KLMR_cfmgr_set_calc(v, mode);
        for (int it = 0; it < 1500; it++) {
            auto a = row(), b = row();
            // An infinite limit turns early stopping off, so this is the reference value for the
            // limited call below.
            float full = KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), w.data(), m->params, INFINITY);
            ASSERT_TRUE(isfinite(full));
            ASSERT_EQ(full, KLMR_cfmgr_calc_joincost_diag(v, a.data(), b.data(), w.data(), m->params, values, wts));
            // The same two arrays are passed in each round, so the count also shows that the
            // diagnostic call empties them before filling them.
            ASSERT_EQ(m->no_joins, KLUX_floatarray_sz(values));
            // Only mode 0 is a plain weighted sum. Adding in index order repeats the rounding of
            // the evaluation, which is what allows an exact comparison.
            if (mode == 0) {
                float sum = 0.0f;
                for (int i = 0; i < m->no_joins; i++)
                    sum += KLUX_floatarray_idx(values, i) * KLUX_floatarray_idx(wts, i);
                ASSERT_EQ(full, sum);
            }
            // The range reaches to about twice the full cost, so limits fall on both sides of it;
            // for a full cost of 4 it runs from 0 to 9. The added 1 keeps some spread when the
            // full cost is 0.
            float limit = std::uniform_real_distribution<float>(0.0f, 2.0f * full + 1.0f)(rng);
            float got = KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), w.data(), m->params, limit);
            if (mode == 2) {
                // A product can shrink again after passing the limit, so
                // stopping there gives either the full value or a value
                // above the limit.
                ASSERT_TRUE(got == full || got > limit) << full << " " << got << " " << limit;
            } else if (full <= limit) {
                ASSERT_EQ(full, got) << mode;
                within++;
            } else {
                // A sum or a maximum can only grow here, so a value returned early lies above the
                // limit and at most at the full cost.
                ASSERT_GT(got, limit) << mode;
                ASSERT_LE(got, full) << mode;
                above++;
            }
            float tgt = KLMR_cfmgr_calc_tgtcost(m, a.data(), b.data(), w.data(), m->params);
            ASSERT_EQ(tgt, KLMR_cfmgr_calc_tgtcost_diag(v, a.data(), b.data(), w.data(), m->params, values, wts));
            // Starting from 0 with no limit, the partial call has to match the plain target cost
            // in all three modes.
            ASSERT_EQ(tgt, KLMR_cfmgr_calc_tgtcost_partial(m, a.data(), b.data(), w.data(), m->params, 0.0f, INFINITY));
            float part = KLMR_cfmgr_calc_tgtcost_partial(m, a.data(), b.data(), w.data(), m->params, 0.0f, limit);
            // Equality under a finite limit is checked for the sum only, and only where the total
            // stays within the limit; beyond it the call may return early.
            if (mode == 0 && tgt <= limit) {
                ASSERT_EQ(tgt, part);
            }
        }
    }
    // Guards against a run in which one of the two branches was hardly reached. Only modes 0 and 1
    // count here, 3000 rounds together.
    EXPECT_GT(above, 100);
    EXPECT_GT(within, 100);
    KLMR_cfmgr_set_calc(v, 0);
    KLUX_floatarray_delete(values);
    KLUX_floatarray_delete(wts);
}

TEST_F(Model, LegacyDiagnosticsAndLabels)
{
    auto w = weights();
    auto a = row(), b = row();
    KLMR_farray *lv = KLMR_farray_new(1, m->no_tgts), *lw = KLMR_farray_new(1, m->no_tgts);
    KLUX_floatarray *values = KLUX_floatarray_new();
    // The weights array is optional: passing null leaves the weights out and still fills the
    // values.
    float t = KLMR_cfmgr_calc_tgtcost_diag(v, a.data(), b.data(), w.data(), m->params, values, nullptr);
    EXPECT_EQ(t, KLMR_cfmgr_calc_tgtcost_diag_legacy(v, a.data(), b.data(), w.data(), m->params, lv, lw));
    for (int i = 0; i < m->no_tgts; i++) {
        EXPECT_EQ(KLUX_floatarray_idx(values, i), KLMR_farray_val(lv, 0, i));
        EXPECT_EQ(w[i], KLMR_farray_val(lw, 0, i));
    }
    // Join values of six functions into a row of only four: the rest is
    // refused by the array, not written past it.
    KLMR_farray *small = KLMR_farray_new(1, 4);
    float j = KLMR_cfmgr_calc_joincost(m, a.data(), b.data(), w.data(), m->params, INFINITY);
    EXPECT_EQ(j, KLMR_cfmgr_calc_joincost_diag_legacy(v, a.data(), b.data(), w.data(), m->params, small, nullptr));
    // A null row gives cost 0 and also empties values, which still held the nine target values
    // from the call above. Old diagnostics therefore cannot be taken for new ones.
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_joincost_diag(v, nullptr, b.data(), w.data(), m->params, values, nullptr));
    EXPECT_EQ(0, KLUX_floatarray_sz(values));
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tgtcost_diag(nullptr, a.data(), b.data(), w.data(), m->params, values, nullptr));

    const char *names[4] = {nullptr, nullptr, nullptr, nullptr}, *names2[20] = {};
    // The last argument caps how many labels are written, and the return value is the number
    // written. With a cap of 3 the fourth slot stays null; with a cap of 20 the nine target
    // functions set the count.
    EXPECT_EQ(3, KLMR_cfmgr_calc_tgtcost_labels(v, a.data(), b.data(), w.data(), m->params, names, nullptr, 3));
    EXPECT_STREQ("tgtp1", names[0]);
    EXPECT_STREQ("tgtctx", names[2]);
    EXPECT_EQ(nullptr, names[3]);
    EXPECT_EQ(9, KLMR_cfmgr_calc_tgtcost_labels(v, a.data(), b.data(), w.data(), m->params, names2, names2, 20));
    EXPECT_STREQ("tgtsp2n", names2[8]);
    EXPECT_EQ(nullptr, names2[9]);
    KLMR_farray_delete(lv);
    KLMR_farray_delete(lw);
    KLMR_farray_delete(small);
    KLUX_floatarray_delete(values);
}

TEST_F(Model, PruneTest)
{
    auto w = weights();
    // Starting from equal rows means that a prune result of 1 can only come from the one feature
    // changed afterwards.
    auto a = row(), b = a;
    int p1 = tess_cost_offset(v, "p1");
    EXPECT_EQ(0, KLMR_cfmgr_calc_prune(m, a.data(), b.data(), w.data(), m->params));
    // This always yields a different value from 1 to 5: 3 becomes 4, and 5 becomes 1.
    b[p1] = a[p1] % 5 + 1;
    EXPECT_EQ(1, KLMR_cfmgr_calc_prune(m, a.data(), b.data(), w.data(), m->params));
    // Cost function 0 is tgtp1, the flagged one that reacted above. With its weight at zero it no
    // longer prunes, although p1 still differs.
    w[0] = 0.0f;
    EXPECT_EQ(0, KLMR_cfmgr_calc_prune(m, a.data(), b.data(), w.data(), m->params));
    // Only flagged functions take part: p2 differs but is not flagged.
    w = weights();
    b = a;
    b[tess_cost_offset(v, "p2")] = a[tess_cost_offset(v, "p2")] % 5 + 1;
    EXPECT_EQ(0, KLMR_cfmgr_calc_prune(m, a.data(), b.data(), w.data(), m->params));
}

TEST_F(Model, FinaliseResolvesScalesAndMatrices)
{
    KLMR_cf *f0 = KLMR_cfmgr_cfstr(v, "tgtf0p1", -1);
    ASSERT_NE(nullptr, f0);
    // The scale and its inverse are stored side by side: 10 and 0.1 for tgtf0p1, while tgtp1 below
    // has a scale of 1.
    EXPECT_EQ(10, f0->prec_scale);
    EXPECT_EQ(0.1f, f0->inv_prec_scale);
    EXPECT_EQ(1000, KLMR_cfmgr_cfstr(v, "tgtdurp1", -1)->prec_scale);
    EXPECT_EQ(1, KLMR_cfmgr_cfstr(v, "tgtp1", -1)->prec_scale);
    KLMR_cf *mtx = KLMR_cfmgr_cfstr(v, "joinmtx", -1);
    // The matrix is held both as a pointer and as an index. The index is what an image can store;
    // the pointer has to be worked out again after loading.
    EXPECT_EQ(KLMR_cfmgr_cmtx(v, "phmtx", -1), mtx->cmtx);
    EXPECT_EQ(0, mtx->cmtx_idx);
    for (int i = 0; i < m->no_cfs; i++)
        EXPECT_EQ(KLMR_DM_FUNCTIONS[m->cfs[i].dmidx], m->dmfuncs[i]);
    for (int k = 0; k < m->no_feats; k++)
        EXPECT_EQ(v->featmgr->items[m->feats[k]].offset, m->feat_offsets[k]);
    EXPECT_STREQ("joinmtx", KLMR_cfmgr_cost_name(v, 14));
    EXPECT_EQ(nullptr, KLMR_cfmgr_cost_name(v, 15));
    EXPECT_EQ(nullptr, KLMR_cfmgr_cost_name(v, -1));
    // A name must match as a whole: "tgt" begins several names but finds nothing. An unknown name
    // passed to the weight getter gives 0 instead of an error.
    EXPECT_EQ(nullptr, KLMR_cfmgr_cfstr(v, "tgt", -1));
    EXPECT_EQ(0.1f, KLMR_cfmgr_get_scaling(v, "tgtdurp1", -1));
    EXPECT_EQ(0.5f, KLMR_cfmgr_get_weights(v, "tgtf0p1", -1));
    EXPECT_EQ(0.0f, KLMR_cfmgr_get_weights(v, "none", -1));

    // The new empty manager takes the place of the model's in the voice, so m must not be used
    // after this call.
    KLMR_cfmgr *empty = KLMR_cfmgr_add_cfmgr(v, 2, 0, 0);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, KLMR_cfmgr_finalise(v));
    EXPECT_EQ("Cf: Trying to finalise with no cost functions\n", log());
    EXPECT_EQ(0, KLMR_cfmgr_no_tgts(nullptr));
    EXPECT_EQ(0, KLMR_cfmgr_finalise(nullptr));
}

// ---- image ----

std::vector<int32_t> image_of(const KLMR_cfmgr *m)
{
    // One extra word holding a known pattern follows the image. An unchanged pattern and the
    // returned end pointer together show that the writer filled exactly the announced size. The
    // int32_t storage also gives the alignment the loader asks for.
    int sz = KLMR_cfmgr_data_sz(m);
    std::vector<int32_t> img(sz / 4 + 1, 0x5a5a5a5a);
    unsigned char *end = KLMR_cfmgr_fill_data(m, img.data());
    EXPECT_EQ(reinterpret_cast<unsigned char *>(img.data()) + sz, end);
    EXPECT_EQ(0x5a5a5a5a, img[sz / 4]);
    img.resize(sz / 4);
    return img;
}

// Swaps a manager loaded from img into the voice, finalises it and checks
// that it evaluates exactly like the built one.
void expect_same_costs(Model &t, KLMR_cfmgr *built, KLMR_cfmgr *loaded)
{
    // Finalising works on the manager that the voice holds, so the loaded one has to be swapped in
    // first. Evaluation takes the manager directly, so both can then be compared on the same rows.
    t.v->cfmgr = loaded;
    ASSERT_EQ(1, KLMR_cfmgr_finalise(t.v)) << t.log();
    auto w = t.weights();
    for (int it = 0; it < 300; it++) {
        auto a = t.row(), b = t.row();
        // Each manager gets its own parameter block, so a wrongly loaded parameter shows up as a
        // difference in cost.
        EXPECT_EQ(KLMR_cfmgr_calc_tgtcost(built, a.data(), b.data(), w.data(), built->params),
                  KLMR_cfmgr_calc_tgtcost(loaded, a.data(), b.data(), w.data(), loaded->params));
        EXPECT_EQ(KLMR_cfmgr_calc_joincost(built, a.data(), b.data(), w.data(), built->params, INFINITY),
                  KLMR_cfmgr_calc_joincost(loaded, a.data(), b.data(), w.data(), loaded->params, INFINITY));
    }
    t.v->cfmgr = built;
}

TEST_F(Model, ImageRoundTrip)
{
    // The pass with labels has to come first, because the second pass deletes the label dictionary
    // from the model for good.
    for (int labels = 1; labels >= 0; labels--) {
        if (!labels) {
            KLUX_dict_delete(m->dmlbls);
            m->dmlbls = nullptr;
        }
        auto img = image_of(m);
        int sz = (int)img.size() * 4;
        int ndesc = KLMR_cfmgr_desc_sz(m);
        // The labels account for two descriptors, so a part without them has seven instead of
        // nine.
        EXPECT_EQ(labels ? 9 : 7, ndesc);
        std::vector<int32_t> desc(2 * ndesc + 1, -9);
        EXPECT_EQ(desc.data() + 2 * ndesc, KLMR_cfmgr_fill_desc(m, desc.data()));
        EXPECT_EQ(-9, desc[2 * ndesc]);
        // A descriptor is a pair of element count and type code, and the code picks the element
        // size in bytes from this table. For example, 10 elements of code 3 take 20 bytes. The sum
        // over all pairs must cover the image without a gap.
        const int esz[4] = {1, 4, 4, 2};
        int total = 0;
        for (int d = 0; d < ndesc; d++)
            total += desc[2 * d] * esz[desc[2 * d + 1]];
        EXPECT_EQ(sz, total);
        const char *marker = static_cast<const char *>(memmem(img.data(), sz, "DMLOOKUP", 8));
        EXPECT_EQ(labels != 0, marker != nullptr);

        KLMR_cfmgr *loaded = KLMR_cfmgr_new_const_sz(img.data(), sz);
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(0, loaded->owns);
        EXPECT_EQ(0, loaded->calc);
        EXPECT_EQ(sz, KLMR_cfmgr_data_sz(loaded));
        EXPECT_EQ(labels != 0, loaded->dmlbls != nullptr);
        for (int i = 0; i < m->no_cfs; i++) {
            // Only the first eight words of a cost function are compared, the same eight that make
            // up a stored record. What follows them is worked out in memory and may differ.
            EXPECT_EQ(0, memcmp(&m->cfs[i], &loaded->cfs[i], 8 * sizeof(int32_t))) << i;
            // The name dictionary counts from 1 and cost functions count from 0, hence i + 1.
            EXPECT_STREQ(KLMR_cfmgr_cost_name(v, i), KLUX_dict_lookup_index(loaded->names, i + 1));
        }
        EXPECT_EQ(m->no_tij, loaded->no_tij);
        EXPECT_EQ(0, memcmp(m->tij, loaded->tij, sizeof(float) * m->no_tij));
        // The matrix pointer is already set by loading, before any finalise, and points into the
        // loaded manager's own matrices, not the model's.
        EXPECT_EQ(&loaded->cmtxmgr->cmtxs[0], loaded->cfs[14].cmtx);
        expect_same_costs(*this, m, loaded);
        // A loaded manager writes the same image again.
        auto again = image_of(loaded);
        EXPECT_EQ(img, again);
        KLMR_cfmgr_delete(loaded);
        loaded = KLMR_cfmgr_new_const(img.data());
        ASSERT_NE(nullptr, loaded);
        KLMR_cfmgr_delete(loaded);
        // Every truncation is refused.
        for (int cut = 0; cut < sz; cut++)
            ASSERT_EQ(nullptr, KLMR_cfmgr_new_const_sz(img.data(), cut)) << cut;
    }
}

// Stored metric indices name the stored labels, which map to the first
// catalogue label that begins with them.
TEST_F(Model, StoredLabelsMapToTheCatalogue)
{
    std::vector<int32_t> orig(m->no_cfs);
    for (int i = 0; i < m->no_cfs; i++)
        orig[i] = m->cfs[i].dmidx;
    KLUX_dict *catalogue = m->dmlbls;
    // Labels in reverse catalogue order; "lsf" is stored as "ls", which
    // must still find "lsf" and not "lsfw" or "lsf12".
    KLUX_dict *rev = KLUX_dict_new_empty(20);
    // Catalogue label i lands at position KLMR_DM_NUM - 1 - i, so the metric indices below are
    // mirrored in the same way and still name the same labels.
    for (int i = KLMR_DM_NUM - 1; i >= 0; i--) {
        const char *l = strcmp(KLMR_DM_LBL[i], "lsf") == 0 ? "ls" : KLMR_DM_LBL[i];
        KLUX_dict_add_entry(rev, l, (int)strlen(l));
    }
    m->dmlbls = rev;
    for (int i = 0; i < m->no_cfs; i++)
        m->cfs[i].dmidx = KLMR_DM_NUM - 1 - orig[i];
    auto img = image_of(m);
    // The model gets its own indices back as soon as the image is written, because they are the
    // expected result in the comparison below.
    for (int i = 0; i < m->no_cfs; i++)
        m->cfs[i].dmidx = orig[i];
    KLMR_cfmgr *loaded = KLMR_cfmgr_new_const_sz(img.data(), (int)img.size() * 4);
    ASSERT_NE(nullptr, loaded);
    for (int i = 0; i < m->no_cfs; i++)
        EXPECT_EQ(orig[i], loaded->cfs[i].dmidx) << i;
    EXPECT_EQ(9, loaded->cfs[9].dmidx);  // joinlsf
    expect_same_costs(*this, m, loaded);
    KLMR_cfmgr_delete(loaded);

    // A stored label that begins no catalogue label refuses the part.
    KLUX_dict *bad = KLUX_dict_new_empty(20);
    // Positions follow the catalogue and only entry 9 is changed, so the unmatched label "lsx" is
    // the single reason for a refusal.
    for (int i = 0; i < KLMR_DM_NUM; i++) {
        const char *l = i == 9 ? "lsx" : KLMR_DM_LBL[i];
        KLUX_dict_add_entry(bad, l, (int)strlen(l));
    }
    m->dmlbls = bad;
    img = image_of(m);
    EXPECT_EQ(nullptr, KLMR_cfmgr_new_const_sz(img.data(), (int)img.size() * 4));
    // The catalogue goes back before the two test dictionaries are deleted, so the model does not
    // keep a pointer to freed labels.
    m->dmlbls = catalogue;
    KLUX_dict_delete(rev);
    KLUX_dict_delete(bad);
}

// A stored part may hold no parameters at all (finalise later counts one,
// the placeholder block): the loaded manager must stay consistent when it
// is finalised again and written back.
TEST_F(Model, LoadedWithoutParametersFinalisesTwice)
{
    KLMR_cfmgr_add_cfmgr(v, 2, 0, 0);
    KLMR_cfmgr *built = v->cfmgr;
    ASSERT_EQ(1, KLMR_cfmgr_add_cf(v, "tgtp1", -1, "eqs", -1, "p1", -1, "", 0, "", 0));
    ASSERT_EQ(1, KLMR_cfmgr_set_weights(v, "tgtp1", -1, 1.0f, 1.0f));
    ASSERT_EQ(0, built->no_params);
    auto img = image_of(built);  // written before finalise: 0 parameters
    // Word 3 of the header is the parameter count. The check makes sure the image really has none,
    // since writing it after finalise could store the placeholder.
    ASSERT_EQ(0, img[3]);
    KLMR_cfmgr *loaded = KLMR_cfmgr_new_const_sz(img.data(), (int)img.size() * 4);
    ASSERT_NE(nullptr, loaded);
    v->cfmgr = loaded;
    // Two calls in a row show that finalising again neither fails nor logs anything once the first
    // call has set up the placeholder.
    EXPECT_EQ(1, KLMR_cfmgr_finalise(v)) << log();
    EXPECT_EQ(1, KLMR_cfmgr_finalise(v)) << log();
    EXPECT_EQ("", log());
    auto a = row(), b = a;
    float w = 1.0f;
    EXPECT_EQ(0.0f, KLMR_cfmgr_calc_tgtcost(loaded, a.data(), b.data(), &w, loaded->params));
    // Written back, the part loads again.
    auto again = image_of(loaded);
    KLMR_cfmgr *twice = KLMR_cfmgr_new_const_sz(again.data(), (int)again.size() * 4);
    EXPECT_NE(nullptr, twice);
    KLMR_cfmgr_delete(twice);
    v->cfmgr = built;
    KLMR_cfmgr_delete(loaded);
}

TEST_F(Model, BrokenImagesAreRefused)
{
    auto img = image_of(m);
    int sz = (int)img.size() * 4;
    const int ne = m->no_feats, np = m->no_params;
    // The image starts with six header words, followed by ne feature indices, ne offsets and np
    // parameters. Then come the eight-word cost records, the floats and the names. The word
    // positions used below all follow from this order.
    const int recs = 6 + 2 * ne + np;  // first record
    auto rec = [&](int i, int field) { return recs + 8 * i + field; };
    const int floats = recs + 8 * m->no_cfs;
    // Each entry damages one word. A record must carry its own position, so 5 in record 2 is
    // refused. The huge count 0x3fffffff takes 0xfffffffc bytes, which would wrap to -4 in a
    // signed 32-bit size. A start at ne - 3 leaves joinmtx only three feature entries, too few for
    // it.
    struct { const char *what; int index; int32_t value; } cases[] = {
        {"counts disagree", 1, m->no_tgts + 1},
        {"negative count", 0, -1},
        {"negative entries", 4, -1},
        {"huge parameters", 3, 0x3fffffff},
        {"cost index", rec(2, 0), 5},
        {"metric index high", rec(0, 1), KLMR_DM_NUM},  // stored label index
        {"metric index negative", rec(0, 1), -1},
        {"parameter count", rec(5, 2), 3},
        {"first parameter", rec(5, 3), np},
        {"negative first parameter", rec(5, 3), -1},
        {"feature count", rec(0, 4), 2},
        {"first feature entry", rec(14, 5), ne - 3},
        {"negative feature entry", rec(3, 5), -1},
        {"matrix index", rec(14, 6), 1},
        {"matrix index negative", rec(3, 6), -2},
        {"xmatrix without matrix", rec(14, 6), -1},
    };
    for (auto &c : cases) {
        auto bad = img;
        bad[c.index] = c.value;
        EXPECT_EQ(nullptr, KLMR_cfmgr_new_const_sz(bad.data(), sz)) << c.what;
    }
    auto nanw = img;
    float nan = NAN;
    memcpy(&nanw[floats + 2], &nan, 4);
    EXPECT_EQ(nullptr, KLMR_cfmgr_new_const_sz(nanw.data(), sz)) << "NaN weight";
    // Two cost functions of one name.
    auto dup = img;
    // Three floats per cost function and the tij values lie between the records and the names. The
    // comparison below confirms that the position is right before a byte is changed.
    char *names = reinterpret_cast<char *>(dup.data() + floats + 3 * m->no_cfs + m->no_tij);
    ASSERT_EQ(0, memcmp(names, "tgtp1\0tgtp2\0", 12));
    // Byte 10 is the digit of the second name, so "tgtp2" turns into a second "tgtp1" while all
    // sizes stay the same.
    names[10] = '1';
    EXPECT_EQ(nullptr, KLMR_cfmgr_new_const_sz(dup.data(), sz));
    // Misaligned part.
    std::vector<int32_t> shifted(img.size() + 1);
    // The bytes are those of the valid image, moved by two, so only the alignment can cause the
    // refusal. The vector has one word more to make room for the shift.
    memcpy(reinterpret_cast<char *>(shifted.data()) + 2, img.data(), (size_t)sz);
    EXPECT_EQ(nullptr, KLMR_cfmgr_new_const_sz(reinterpret_cast<char *>(shifted.data()) + 2, sz));

    // Indices that only the voice can check are refused at finalise.
    struct { const char *what; int index; int32_t value; } late[] = {
        {"feature index", 6 + 0, 99},
        {"negative feature index", 6 + 1, -1},
        {"feature of another width", 6 + 2, 0},       // p1 where p0full is wanted
        {"offset outside the run part", 6 + ne + 0, KLMR_featmgr_runwidth(v)},
        {"negative offset", 6 + ne + 1, -1},
        {"join offset outside the row", 6 + ne + ne - 1, KLMR_featmgr_width(v)},
    };
    // These images load, because the loader has no voice to compare them with; finalise then has
    // to reject them. Valid offsets end one below the width, so the width itself is the smallest
    // value refused. Reading the log also clears it for the next case.
    for (auto &c : late) {
        auto bad = img;
        bad[c.index] = c.value;
        KLMR_cfmgr *loaded = KLMR_cfmgr_new_const_sz(bad.data(), sz);
        ASSERT_NE(nullptr, loaded) << c.what;
        v->cfmgr = loaded;
        EXPECT_EQ(0, KLMR_cfmgr_finalise(v)) << c.what;
        EXPECT_EQ("Cfmgr: Broken cost architecture\n", log()) << c.what;
        // A refused finalise must not leave a function table behind, so a half-prepared manager
        // cannot look ready for use.
        EXPECT_EQ(nullptr, loaded->dmfuncs);
        v->cfmgr = m;
        KLMR_cfmgr_delete(loaded);
    }
}

}  // namespace
