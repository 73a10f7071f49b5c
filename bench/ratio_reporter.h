// A console reporter that keeps each benchmark's time per iteration and its counters, so a
// driver can print its figures and its ratio line after the table.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            perItem[r.benchmark_name()] = r.GetAdjustedRealTime();
            for (const auto& [name, counter] : r.counters)
                counters[r.benchmark_name()][name] = counter.value;
        }
    }
    std::map<std::string, double> perItem;
    std::map<std::string, std::map<std::string, double>> counters;
};
