// Distance metrics: a table of hand values per metric (including inputs
// near the int32 limits, zero gaps and zero divisors), the catalogue's
// companion tables.  (Prefix lookup of labels is tested through the
// builder and the image loader.)
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <random>
#include <vector>

#include "src/cost/cf.h"
#include "src/cost/cmtx.h"
#include "src/cost/dm/dm_catalog.h"

namespace {

const int32_t MAXI = INT32_MAX;
const int32_t MINI = INT32_MIN;

// These values index the KLMR_DM tables directly, so their order must match the catalogue's. A
// metric inserted there in the middle shifts all the later ones here.
enum { ABS, ABSST, EQS, EQSOR, EQSZ, EXAMPLE, KIJ, LAX, LOCALP, LSF, LSFW, SQRN, TGTP, XMATRIX,
       YEQCTX, FLSF, LSF12 };

// Calls metric dm on rows a and b laid out feature after feature (the
// catalogue widths), with an unrelated column in front so offsets matter.
float run(int dm, const std::vector<int32_t> &a, const std::vector<int32_t> &b,
          const std::vector<int32_t> &params = {}, float inv = 1.0f, KLMR_cmtx *m = nullptr)
{
    KLMR_cf cf = {};
    cf.dmidx = dm;
    cf.inv_prec_scale = inv;
    cf.cmtx = m;
    int32_t offs[4];
    int col = 1;
    // Features are packed one after another from column 1. Two features of width 1 get offsets 1
    // and 2, while one of width 6 gets offset 1 and leaves col at 7. offs has room for four
    // features.
    for (int k = 0; k < KLMR_DM_NO_FEATS[dm]; k++) {
        offs[k] = col;
        col += KLMR_DM_FEAT_WIDTHS[KLMR_DM_FEAT_IDX[dm] + k];
    }
    // Column 0 and any values b leaves out stay at -77, so a metric that reads the wrong column is
    // likely to give a wrong result.
    std::vector<int32_t> ra(col, -77), rb(col, -77);
    // a must fill its row exactly, but b may be shorter, as for XMATRIX, where row B gives a
    // symbol and no layer. These checks don't stop the function, so the copy loops carry their own
    // bounds.
    EXPECT_EQ((size_t)(col - 1), a.size()) << KLMR_DM_LBL[dm];
    EXPECT_LE(b.size(), (size_t)(col - 1)) << KLMR_DM_LBL[dm];
    for (size_t i = 0; i < a.size() && i + 1 < ra.size(); i++)
        ra[i + 1] = a[i];
    for (size_t i = 0; i < b.size() && i + 1 < rb.size(); i++)
        rb[i + 1] = b[i];
    std::vector<int32_t> p(params);
    // Missing parameters become 0, so a metric can be called without listing them.
    p.resize(4, 0);
    return KLMR_DM_FUNCTIONS[dm](&cf, offs, offs, ra.data(), rb.data(), p.data());
}

std::vector<int32_t> rep(int n, int32_t v) { return std::vector<int32_t>(n, v); }

// inv is passed on as inv_prec_scale. The expected value is compared exactly, without a tolerance,
// so it must be written as the float the metric's own rounding gives.
struct Case {
    const char *what;
    int dm;
    std::vector<int32_t> a, b, params;
    float inv;
    float expect;
};

TEST(Metrics, HandValues)
{
    // The cost these metrics give for impossible input is a large finite number, not a
    // floating-point infinity.
    const float INF = 1e9f;
    const float f32max = (float)4294967295.0;  // |INT32_MAX - INT32_MIN|
    // Some rows traced. localp below: the mean of 10 and 20 is 15, which is 5 under the limit 20,
    // and 5 / 2 = 2.5. lax above: the difference 7 exceeds 5 and is returned whole, not reduced by
    // 5. tgtp below: 80 - 100 = -20 is 10 under -10, and 10 / 2 = 5. flsf truncation: 100 * 100 /
    // 300 gives 33, 33 * 10 / 100 gives 3, and |7 - 3| = 4.
    std::vector<Case> cases = {
        {"abs", ABS, {5}, {2}, {}, 1, 3},
        {"abs extremes", ABS, {MAXI}, {MINI}, {}, 1, f32max},
        {"absst 220/110 Hz", ABSST, {2200}, {1100}, {}, 0.1f, 121.99998f},
        {"absst unvoiced", ABSST, {0}, {100}, {}, 1, 6198.826f},
        {"absst within 2", ABSST, {1000}, {1100}, {}, 0.1f, 1.6500422f},
        {"absst equal", ABSST, {1500}, {1500}, {}, 0.1f, 0},
        {"absst both unvoiced", ABSST, {150}, {-3}, {}, 0.1f, 0},
        {"absst no precision scale", ABSST, {2200}, {1100}, {}, 0.0f, 0},
        {"eqs same", EQS, {3}, {3}, {}, 1, 0},
        {"eqs differ", EQS, {3}, {4}, {}, 1, 1},
        {"eqsor a'=b'", EQSOR, {1, 2}, {3, 2}, {}, 1, 0},
        {"eqsor a'=b", EQSOR, {1, 2}, {2, 9}, {}, 1, 0},
        {"eqsor a=b'", EQSOR, {1, 2}, {7, 1}, {}, 1, 0},
        {"eqsor none", EQSOR, {1, 2}, {3, 4}, {}, 1, 1},
        {"eqsz both 0", EQSZ, {0}, {0}, {}, 1, 0},
        {"eqsz both set", EQSZ, {5}, {-7}, {}, 1, 0},
        {"eqsz one 0", EQSZ, {0}, {7}, {}, 1, 1},
        {"example", EXAMPLE, {7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9}, {2, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0}, {3, 4}, 1, 5},
        {"kij sum", KIJ, {3}, {4}, {}, 1, 7},
        {"kij negative a", KIJ, {-1}, {5}, {}, 1, INF},
        {"kij negative b", KIJ, {5}, {-1}, {}, 1, INF},
        {"kij at cap", KIJ, {600000000}, {400000000}, {}, 1, 1e9f},
        {"kij above cap", KIJ, {600000000}, {400000001}, {}, 1, INF},
        {"kij int32 overflow", KIJ, {MAXI}, {MAXI}, {}, 1, INF},
        {"lax above", LAX, {10}, {3}, {5}, 1, 7},
        {"lax equal to lax", LAX, {10}, {5}, {5}, 1, 0},
        {"lax below", LAX, {10}, {6}, {5}, 1, 0},
        {"lax extremes", LAX, {MAXI}, {MINI}, {0}, 1, f32max},
        {"localp below", LOCALP, {0, 0}, {10, 20}, {20, 30, 2, 4}, 1, 2.5f},
        {"localp above", LOCALP, {0, 0}, {40, 40}, {20, 30, 2, 4}, 1, 2.5f},
        {"localp inside", LOCALP, {0, 0}, {25, 26}, {20, 30, 2, 4}, 1, 0},
        {"localp truncating mean", LOCALP, {0, 0}, {-3, 0}, {20, 30, 2, 4}, 1, 10.5f},
        {"localp zero mingrad", LOCALP, {0, 0}, {10, 20}, {20, 30, 0, 4}, 1, INF},
        {"localp zero maxgrad", LOCALP, {0, 0}, {40, 40}, {20, 30, 2, 0}, 1, INF},
        {"localp mean overflow", LOCALP, {0, 0}, {MAXI, MAXI}, {20, 30, 2, 1}, 1, (float)(2147483647.0 - 30)},
        {"lsf", LSF, {1, 2, 3, 4, 5, 6}, {2, 2, 1, 4, 9, 6}, {}, 1, 7},
        {"lsf extremes", LSF, rep(6, MAXI), rep(6, MINI), {}, 1, (float)(6 * 4294967295.0)},
        {"lsfw", LSFW, {100, 200, 400, 700, 1100, 1600}, {110, 210, 410, 710, 1110, 1610}, {}, 1, 98.5f},
        {"lsfw zero gap, equal values", LSFW, {100, 100, 400, 700, 1100, 1600}, {100, 100, 400, 700, 1100, 1600}, {}, 1, 0},
        {"lsfw zero gap, other value", LSFW, {100, 100, 400, 700, 1100, 1600}, {110, 100, 400, 700, 1100, 1600}, {}, 1, INF},
        {"lsfw all equal", LSFW, rep(6, 500), rep(6, 500), {}, 1, 0},
        {"lsfw all equal, other", LSFW, rep(6, 500), rep(6, 501), {}, 1, INF},
        {"sqrn", SQRN, {3000}, {1000}, {}, 1, 4},
        {"sqrn square above int32", SQRN, {46341}, {0}, {}, 1, (float)2147488281.0 / 1000.0f / 1000.0f},
        {"sqrn extremes", SQRN, {MAXI}, {MINI}, {}, 1, (float)(4294967295.0 * 4294967295.0) / 1000.0f / 1000.0f},
        {"tgtp target 0", TGTP, {0}, {500}, {-10, 10, 2, 4}, 1, 0},
        {"tgtp below", TGTP, {100}, {80}, {-10, 10, 2, 4}, 1, 5},
        {"tgtp above", TGTP, {100}, {120}, {-10, 10, 2, 4}, 1, 2.5f},
        {"tgtp inside", TGTP, {100}, {105}, {-10, 10, 2, 4}, 1, 0},
        {"tgtp zero mingrad", TGTP, {100}, {80}, {-10, 10, 0, 4}, 1, 0},
        {"tgtp overflow", TGTP, {MAXI}, {MINI}, {MAXI, 0, 1, 1}, 1, (float)(2147483647.0 * 3 + 1)},
        {"yeqctx a0=b1", YEQCTX, {5, 6, 7}, {6, 5, 0}, {}, 1, 0.1f},
        {"yeqctx a2=b2", YEQCTX, {1, 2, 3}, {9, 9, 3}, {}, 1, 0.4f},
        {"yeqctx first pair", YEQCTX, {4, 4, 4}, {4, 4, 4}, {}, 1, 0},
        {"yeqctx none", YEQCTX, {1, 2, 3}, {4, 5, 6}, {}, 1, 1},
        {"flsf exact scale", FLSF, {100, 10, 20, 30, 40, 50, 60}, {50, 5, 10, 15, 20, 25, 30}, {}, 1, 0},
        {"flsf truncation", FLSF, {100, 7, 0, 0, 0, 0, 0}, {300, 10, 0, 0, 0, 0, 0}, {}, 1, 4},
        {"flsf negative ratio", FLSF, {-100, 7, 0, 0, 0, 0, 0}, {300, 10, 0, 0, 0, 0, 0}, {}, 1, 10},
        {"flsf zero scale, zero values", FLSF, {100, 10, -20, 30, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {}, 1, 60},
        {"flsf zero scale", FLSF, {100, 10, 20, 30, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}, {}, 1, INF},
        {"lsf12 first six", LSF12, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}, {2, 2, 1, 4, 9, 6, 99, 99, 99, 99, 99, 99}, {}, 1, 7},
    };
    for (const Case &c : cases) {
        float got = run(c.dm, c.a, c.b, c.params, c.inv);
        EXPECT_EQ(c.expect, got) << c.what;
        // The exact comparison covers this already, but a non-finite result is reported separately
        // here.
        EXPECT_TRUE(isfinite(got)) << c.what;
    }
}

TEST(Metrics, FlsfExtremesAreExact)
{
    // r = 100 * INT32_MAX, and r * b_k overflows 64 bits: the result is
    // the exact value rounded once to float.
    std::vector<int32_t> a = {MAXI, 1, 2, 3, 4, 5, 6}, b = {1, MAXI, MAXI, 0, 0, 0, 0};
    // The 128-bit integers keep the intermediate product exact: r * MAXI is about 4.6e20, while a
    // signed 64-bit integer ends near 9.2e18.
    __int128 r = (__int128)100 * MAXI;
    __int128 t = (r * MAXI) / 100;
    // The first two values of b scale to t and are compared with 1 and 2. The other four are 0, so
    // 3, 4, 5 and 6 count in full.
    double expect = (double)(t - 1) + (double)(t - 2) + 3 + 4 + 5 + 6;
    EXPECT_EQ((float)expect, run(FLSF, a, b));
}

TEST(Metrics, Xmatrix)
{
    // Build the matrix by hand: 3 symbols, 2 layers.
    KLMR_cmtx m = {2, 3, 3, nullptr};
    // Three symbols make three unordered pairs, so each layer takes 3 bytes and two layers take 6.
    // The bytes are hundredths: 37 gives a cost of 0.37.
    uint8_t data[6] = {10, 20, 30, 40, 37, 60};
    m.data = data;
    // Layer 1, pair (2, 0) is byte 3 + 0 + 2 * 1 / 2 = 4.
    EXPECT_EQ(0.37f, run(XMATRIX, {2, 1}, {0}, {}, 1, &m));
    // The order of the two symbols doesn't matter: (0, 2) reads the same byte as (2, 0).
    EXPECT_EQ(0.37f, run(XMATRIX, {0, 1}, {2}, {}, 1, &m));
    // A symbol paired with itself costs 0 and has no byte in the matrix.
    EXPECT_EQ(0.0f, run(XMATRIX, {2, 1}, {2}, {}, 1, &m));
    EXPECT_EQ(0.0f, run(XMATRIX, {-1, 1}, {2}, {}, 1, &m));  // negative symbol in row A
    // Values outside the matrix never read outside it: maximal cost.
    EXPECT_EQ(1.0f, run(XMATRIX, {2, 1}, {3}, {}, 1, &m));
    EXPECT_EQ(1.0f, run(XMATRIX, {2, 1}, {-5}, {}, 1, &m));
    EXPECT_EQ(1.0f, run(XMATRIX, {2, 2}, {0}, {}, 1, &m));
    EXPECT_EQ(1.0f, run(XMATRIX, {2, -1}, {0}, {}, 1, &m));
    // The pair index grows with the square of the symbol, far beyond 32 bits here, so the range
    // must be checked before the index is computed.
    EXPECT_EQ(1.0f, run(XMATRIX, {MAXI, 0}, {0}, {}, 1, &m));
    EXPECT_EQ(0.0f, run(XMATRIX, {2, 1}, {0}, {}, 1, nullptr));  // no matrix
}

// Every metric on random rows, extremes included, gives a finite value.
TEST(Metrics, NeverNonFinite)
{
    std::mt19937 rng(11);
    const int32_t special[] = {0, 1, -1, MAXI, MINI, MAXI - 1, MINI + 1, 100, 20, 19};
    // About a third of the values come from the special list. Plain random integers would hardly
    // ever hit 0 or the int32 limits, where divisors vanish and differences overflow.
    auto pick = [&]() -> int32_t {
        if (rng() % 3 == 0)
            return special[rng() % 10];
        return (int32_t)rng();
    };
    uint8_t data[3] = {1, 2, 3};
    // One layer with three symbols needs exactly the 3 bytes of data; most random symbols and
    // layers fall outside it.
    KLMR_cmtx m = {1, 3, 3, data};
    for (int dm = 0; dm < KLMR_DM_NUM; dm++) {
        int width = 0;
        for (int k = 0; k < KLMR_DM_NO_FEATS[dm]; k++)
            width += KLMR_DM_FEAT_WIDTHS[KLMR_DM_FEAT_IDX[dm] + k];
        for (int it = 0; it < 3000; it++) {
            std::vector<int32_t> a(width), b(width), p(4);
            for (auto &x : a) x = pick();
            for (auto &x : b) x = pick();
            for (auto &x : p) x = pick();
            // A quarter of the calls use a scale of 0, the others 1 / 1 down to 1 / 1000.
            float inv = (rng() % 4 == 0) ? 0.0f : 1.0f / (float)(rng() % 1000 + 1);
            float v = run(dm, a, b, p, inv, &m);
            ASSERT_TRUE(isfinite(v)) << KLMR_DM_LBL[dm];
        }
    }
}

TEST(Catalogue, CompanionTablesAgree)
{
    int feats = 0, params = 0;
    for (int i = 0; i < KLMR_DM_NUM; i++) {
        // The start indices must be running sums of the counts: after a metric with 2 features the
        // next one starts 2 further on. A count changed without its start index fails at the
        // following metric.
        EXPECT_EQ(feats, KLMR_DM_FEAT_IDX[i]) << KLMR_DM_LBL[i];
        EXPECT_EQ(params, KLMR_DM_PARAM_IDX[i]) << KLMR_DM_LBL[i];
        feats += KLMR_DM_NO_FEATS[i];
        params += KLMR_DM_NO_PARAMS[i];
    }
    // After the loop the sums must equal the totals, which also covers the last metric, as no
    // start index follows it.
    EXPECT_EQ(KLMR_DM_NUM_WIDTHS, feats);
    EXPECT_EQ(KLMR_DM_NUM_PARAMS, params);
    EXPECT_STREQ("width", KLMR_DM_PLBL[1]);
    EXPECT_EQ(1, KLMR_DM_PFEAT[1]);
    EXPECT_EQ(6, KLMR_DM_FEAT_WIDTHS[KLMR_DM_FEAT_IDX[LSFW]]);
    EXPECT_EQ(12, KLMR_DM_FEAT_WIDTHS[KLMR_DM_FEAT_IDX[LSF12]]);
}

}  // namespace
