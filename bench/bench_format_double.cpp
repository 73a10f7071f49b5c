// Number formatting on the feature-writing path: the engine's "%.16g" writer against snprintf.
// Prints the throughput ratio (ours / snprintf) on its last line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <random>
#include <vector>

#include "ratio_reporter.h"
#include "wfs2/intake/number_text.h"

namespace {

const std::vector<double>& Values() {
    static const std::vector<double> v = [] {
        std::mt19937_64 gen(42);
        std::uniform_real_distribution<double> coord(-180.0, 180.0);
        std::vector<double> r(4096);
        for (auto& x : r) x = coord(gen);
        return r;
    }();
    return v;
}

void BM_FormatDoubleChars(benchmark::State& state) {
    char buf[kNumberTextMax];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatDoubleChars(Values()[i++ & 4095], buf));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDoubleChars);

void BM_Snprintf(benchmark::State& state) {
    char buf[kNumberTextMax];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.16g", Values()[i++ & 4095]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Snprintf);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.perItem["BM_FormatDoubleChars"],
           theirs = reporter.perItem["BM_Snprintf"];
    if (ours > 0 && theirs > 0)
        std::cout << "ratio FormatDouble/snprintf throughput: " << theirs / ours << "x\n";
    return 0;
}
