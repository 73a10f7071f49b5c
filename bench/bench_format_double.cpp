// make bench-format_double: number formatting on the feature-writing path, the one "%.16g"
// writer both engines use, as each engine calls it, beside std::to_chars and snprintf writing
// the same text. Prints the throughput ratio (FormatDouble16 / snprintf) on its last line.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/double_text.h"
#include "ratio_reporter.h"
#include "wfs2/intake/number_text.h"
#include "xml/xml_values.h"

namespace {

// Coordinates in degrees, as the writers meet them most.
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

template <class Format>
void Run(benchmark::State& state, Format format) {
    char buf[kDouble16TextMax];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format(Values()[i++ & 4095], buf));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FormatDouble16(benchmark::State& state) {
    Run(state, [](double v, char* buf) { return FormatDouble16(v, buf); });
}
BENCHMARK(BM_FormatDouble16);

// The WFS 2.0 engine's call.
void BM_FormatDoubleChars(benchmark::State& state) {
    Run(state, [](double v, char* buf) { return FormatDoubleChars(v, buf); });
}
BENCHMARK(BM_FormatDoubleChars);

// The classic writers' call, appending to a reused buffer.
void BM_ClassicAppendDouble(benchmark::State& state) {
    std::string out;
    out.reserve(64);
    Run(state, [&out](double v, char*) {
        out.clear();
        kwxml::AppendDouble(out, v);
        return out.size();
    });
}
BENCHMARK(BM_ClassicAppendDouble);

void BM_ToChars(benchmark::State& state) {
    Run(state, [](double v, char* buf) {
        return std::to_chars(buf, buf + kDouble16TextMax, v, std::chars_format::general, 16).ptr;
    });
}
BENCHMARK(BM_ToChars);

void BM_Snprintf(benchmark::State& state) {
    Run(state,
        [](double v, char* buf) { return std::snprintf(buf, kDouble16TextMax, "%.16g", v); });
}
BENCHMARK(BM_Snprintf);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.perItem["BM_FormatDouble16"],
                 toChars = reporter.perItem["BM_ToChars"], theirs = reporter.perItem["BM_Snprintf"];
    if (ours > 0 && toChars > 0)
        std::cout << "ratio FormatDouble16/to_chars throughput: " << toChars / ours << "x\n";
    if (ours > 0 && theirs > 0)
        std::cout << "ratio FormatDouble16/snprintf throughput: " << theirs / ours << "x\n";
    return 0;
}
