// Benchmark helpers: a console reporter that keeps the real time per
// iteration of every run, so that a benchmark's main can print ratios of
// the engine against SQLite measured in the same run.
//
// With --benchmark_repetitions=N each side is measured N times and the
// ratio is given with its spread: the median of the N ratios of the
// repetitions taken pair by pair, and their smallest and largest.
// --benchmark_enable_random_interleaving=true (as make bench-scale runs
// them) mixes the repetitions of both sides, so that a drift of the
// machine's speed falls on both.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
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
  // milliseconds whatever unit the benchmark reports in; and every
  // repetition's time. With repetitions only the aggregates are shown.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
      if (run.error_occurred || run.iterations <= 0) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        times[name] = Milliseconds(run);
        fromMean.insert(name);
      } else if (run.run_type == Run::RT_Iteration) {
        rounds[name].push_back(Milliseconds(run));
        if (!fromMean.count(name)) times[name] = Milliseconds(run);
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  static double Milliseconds(const Run& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
  }

  // The ratios a / b of the repetitions pair by pair, sorted (empty when
  // either did not run).
  std::vector<double> Ratios(const std::string& a, const std::string& b) const {
    auto x = rounds.find(a), y = rounds.find(b);
    std::vector<double> r;
    if (x == rounds.end() || y == rounds.end()) return r;
    const size_t n = std::min(x->second.size(), y->second.size());
    for (size_t i = 0; i < n; ++i)
      if (y->second[i] > 0) r.push_back(x->second[i] / y->second[i]);
    std::sort(r.begin(), r.end());
    return r;
  }

  // Prints "ratio a / b = x" when both ran, with " (min-max over N)" when
  // they were repeated.
  void PrintRatio(const std::string& a, const std::string& b) const {
    const std::vector<double> r = Ratios(a, b);
    if (r.empty()) return;
    std::printf("ratio %s / %s = %.2f", a.c_str(), b.c_str(), r[r.size() / 2]);
    if (r.size() > 1) std::printf(" (%.2f-%.2f over %zu)", r.front(), r.back(), r.size());
    std::printf("\n");
  }

  std::map<std::string, double> times;
  std::map<std::string, std::vector<double>> rounds;
  std::set<std::string> fromMean;
};

}  // namespace trelan::bench
