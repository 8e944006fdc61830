// The size of a benchmark's work, from the environment: the scaling table
// runs the benchmarks again at other sizes (TRELAN_BENCH_ORDERS,
// TRELAN_BENCH_GOODS, TRELAN_BENCH_ENTRIES).
#pragma once

#include <cstdlib>

namespace trelan::bench {

// The positive number in the environment variable name, or fallback.
inline int SizeFromEnv(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 && n <= 10000000 ? static_cast<int>(n) : fallback;
}

}  // namespace trelan::bench
