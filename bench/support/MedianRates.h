#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// A console reporter that also keeps, per benchmark, the median of one rate counter
// over its repetitions: what the comparison benchmarks divide to print their ratios.
class MedianRates : public benchmark::ConsoleReporter {
  public:
    explicit MedianRates(std::string counter = "bytes_per_second") : counter_(std::move(counter)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                auto it = run.counters.find(counter_);
                if (it != run.counters.end()) {
                    rates[run.run_name.function_name] = it->second;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> rates;

  private:
    std::string counter_;
};
