// One-at-a-time appends to typed arrays: the growth step is linear (8
// elements), so the cost per append must stay flat as the array grows
// rather than rising with its length.
#include <benchmark/benchmark.h>

#include "toolkit/floatarray.h"
#include "toolkit/intarray.h"

static void BM_IntarrayAppendOneByOne(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KLUX_intarray *a = KLUX_intarray_new();
        for (int i = 0; i < n; ++i) KLUX_intarray_add(a, i);
        benchmark::DoNotOptimize(a->data);
        KLUX_intarray_delete(a);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_IntarrayAppendOneByOne)->RangeMultiplier(8)->Range(1 << 10, 1 << 22)->Complexity();

static void BM_FloatarrayAppendOneByOne(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        KLUX_floatarray *a = KLUX_floatarray_new();
        for (int i = 0; i < n; ++i) KLUX_floatarray_add(a, static_cast<float>(i));
        benchmark::DoNotOptimize(a->data);
        KLUX_floatarray_delete(a);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_FloatarrayAppendOneByOne)->RangeMultiplier(8)->Range(1 << 10, 1 << 22)->Complexity();
