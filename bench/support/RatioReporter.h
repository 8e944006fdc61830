// Benchmark helpers: a console reporter that keeps the real time per
// iteration of every run, so that a benchmark's main can print ratios of
// the engine against SQLite measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace trelan::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  // Keeps the mean when repetitions are asked for, else the one run, in
  // milliseconds whatever unit the benchmark reports in.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        times[name] = Milliseconds(run);
        fromMean.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !fromMean.count(name)) {
        times[name] = Milliseconds(run);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  static double Milliseconds(const Run& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
  }

  // Prints "ratio a / b = x" when both ran.
  void PrintRatio(const std::string& a, const std::string& b) const {
    auto x = times.find(a), y = times.find(b);
    if (x == times.end() || y == times.end() || y->second <= 0) return;
    std::printf("ratio %s / %s = %.2f\n", a.c_str(), b.c_str(), x->second / y->second);
  }

  std::map<std::string, double> times;
  std::set<std::string> fromMean;
};

}  // namespace trelan::bench
