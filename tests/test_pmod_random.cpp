// Random buffers through the modification engine: phones of 0 to a few
// thousand samples (also shorter than one envelope frame), random
// requests, statuses, words, marks and done counts, through a direct call
// or the module driver's step.  Whatever the mix, the call must keep the
// buffer consistent: phones contiguous and finite, only pending phones
// change status (all of them in a direct call, those within the done count
// in the driver's step), nothing before the first such phone moves, and
// the samples stay in the buffer's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pmod/pmod.h"
#include "support/pmod_fixture.h"

using namespace pmod_test;

namespace {

TEST(PmodRandom, BuffersStayConsistent) {
    std::mt19937 rng(20261226);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    for (int round = 0; round < 60; round++) {
        const int32_t rate = std::vector<int32_t>{8000, 16000, 22050, 44100}[(size_t)pick(4)];
        int nph = 1 + pick(12);
        std::vector<Segment> segs;
        for (int k = 0; k < nph; k++) {
            int32_t len = pick(5) == 0 ? pick(20) : pick(rate / 5);
            segs.push_back({pick(4) == 0 ? "sil" : "a", len, uni(80, 2000), uni(0, 32000),
                            pick(2) == 0, pick(3) == 0 ? k : -1});
        }
        AbufPtr ab = make_buffer(rate, segs);
        if (pick(3) == 0) {
            float at = ab->trans[ab->trans_sz - 1].end;
            KLMR_abuf_trans_append(ab.get(), "m", 1, KLMR_ABUF_MARK, at, at, 0);
        }
        std::vector<int> status(nph);
        for (int k = 0; k < nph; k++) {
            status[k] = pick(4) == 0 ? 0 : pick(5) == 0 ? 2 : 1;
            if (status[k] == 0) continue;
            auto mult = [&](double lo, double hi) { return pick(3) == 0 ? 0.0f : (float)uni(lo, hi); };
            request(ab.get(), k, mult(0.3, 3), mult(0.3, 3), mult(0.3, 3), mult(1e-6, 10));
            ab->trans[phone_entry(ab.get(), k)].dspreq->status = status[k];
        }
        ab->wav_done = pick(3) == 0 ? pick(ab->wav_sz + 1) : ab->wav_sz;
        int32_t done_before = ab->wav_done;
        const bool held = pick(2) == 0;

        // Which pending phones may change, and where the first of them begins.
        std::vector<bool> ready(nph);
        int first = nph;
        for (int k = 0; k < nph; k++) {
            const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), k)];
            ready[k] = status[k] == 1 && (!held || e.end * rate < done_before + 1);
            if (ready[k] && first == nph) first = k;
        }
        int32_t keep = first < nph ? (int32_t)(ab->trans[phone_entry(ab.get(), first)].start * rate) : ab->wav_sz;
        std::vector<int16_t> before(ab->wav, ab->wav + keep);

        ASSERT_EQ(held ? _pmod_within_done(ab.get()) : KLMRPMOD_pmod(ab.get()), 1);

        SCOPED_TRACE(round);
        SCOPED_TRACE(held ? "driver's step" : "direct call");
        ASSERT_GE(ab->wav_sz, 0);
        ASSERT_LE(ab->wav_sz, ab->wav_alloc);
        ASSERT_GE(ab->wav_done, 0);
        ASSERT_LE(ab->wav_done, ab->wav_sz);
        for (int32_t i = ab->wav_sz; i < ab->wav_alloc; i++) ASSERT_EQ(ab->wav[i], 0) << i;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), ab->wav));
        float t = 0;
        for (int k = 0; k < nph; k++) {
            const KLMR_abuf_trans &e = ab->trans[phone_entry(ab.get(), k)];
            ASSERT_TRUE(std::isfinite(e.start) && std::isfinite(e.end)) << k;
            EXPECT_EQ(e.start, t) << k;
            EXPECT_GE(e.end, e.start) << k;
            t = e.end;
            int st = e.dspreq->status;
            if (status[k] != 1) EXPECT_EQ(st, status[k]) << k;
            if (st == 2 && status[k] == 1) EXPECT_TRUE(std::isfinite(e.dspreq->mod_mid)) << k;
            if (k < first) EXPECT_EQ(st, status[k]) << k;
            // Every phone the call may modify is done after it.
            if (ready[k]) EXPECT_EQ(st, 2) << k;
        }
        EXPECT_NEAR(t * rate, ab->wav_sz, 2.0);
    }
}

}  // namespace
