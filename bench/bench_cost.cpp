// Target and join cost evaluation on a realistic voice's cost model (nine
// target and six join cost functions: phone identity and context,
// duration, F0, energy, phone classes; LSFs, F0, scaled LSFs, kij and a
// cost matrix), in ns per call.
#include <benchmark/benchmark.h>

#include <math.h>

#include <random>
#include <vector>

#include "src/cost/cf.h"
#include "src/features/features.h"
#include "support/cost_fixture.h"

namespace {

struct Setup {
    KLMR_voice *v;
    std::vector<std::vector<int32_t>> rows;
    std::vector<float> weights;
    Setup()
    {
        v = tess_cost_voice(1);
        tess_cost_add_model(v);
        std::mt19937 rng(3);
        int w = KLMR_featmgr_width(v);
        for (int i = 0; i < 256; i++) {
            rows.emplace_back(w);
            tess_cost_random_row(v, rng, rows.back().data());
        }
        weights.assign(v->cfmgr->int_weights, v->cfmgr->int_weights + v->cfmgr->no_cfs);
    }
    ~Setup() { KLMR_voice_delete(v); }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void BM_TargetCost(benchmark::State &state)
{
    Setup &s = setup();
    const KLMR_cfmgr *m = s.v->cfmgr;
    size_t i = 0;
    for (auto _ : state) {
        const int32_t *a = s.rows[i & 255].data(), *b = s.rows[(i * 7 + 3) & 255].data();
        benchmark::DoNotOptimize(KLMR_cfmgr_calc_tgtcost(m, a, b, s.weights.data(), m->params));
        i++;
    }
}
BENCHMARK(BM_TargetCost);

void BM_JoinCostFull(benchmark::State &state)
{
    Setup &s = setup();
    const KLMR_cfmgr *m = s.v->cfmgr;
    size_t i = 0;
    for (auto _ : state) {
        const int32_t *a = s.rows[i & 255].data(), *b = s.rows[(i * 7 + 3) & 255].data();
        benchmark::DoNotOptimize(KLMR_cfmgr_calc_joincost(m, a, b, s.weights.data(), m->params, INFINITY));
        i++;
    }
}
BENCHMARK(BM_JoinCostFull);

// The search's typical case: most joins cannot win and stop early.
void BM_JoinCostLimited(benchmark::State &state)
{
    Setup &s = setup();
    const KLMR_cfmgr *m = s.v->cfmgr;
    size_t i = 0;
    float limit = (float)state.range(0);
    for (auto _ : state) {
        const int32_t *a = s.rows[i & 255].data(), *b = s.rows[(i * 7 + 3) & 255].data();
        benchmark::DoNotOptimize(KLMR_cfmgr_calc_joincost(m, a, b, s.weights.data(), m->params, limit));
        i++;
    }
}
BENCHMARK(BM_JoinCostLimited)->Arg(0)->Arg(50)->Arg(500);

void BM_PruneTest(benchmark::State &state)
{
    Setup &s = setup();
    const KLMR_cfmgr *m = s.v->cfmgr;
    size_t i = 0;
    for (auto _ : state) {
        const int32_t *a = s.rows[i & 255].data(), *b = s.rows[(i * 7 + 3) & 255].data();
        benchmark::DoNotOptimize(KLMR_cfmgr_calc_prune(m, a, b, s.weights.data(), m->params));
        i++;
    }
}
BENCHMARK(BM_PruneTest);

}  // namespace

