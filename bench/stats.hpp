#pragma once
// Timing shared by the benchmarks: a few warm-up calls, then the median and the 95th
// percentile of the runs.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace cantrela::bench {

struct Stats {
  double median_ms, p95_ms;
};

inline Stats measure(int runs, const std::function<void()>& fn) {
  for (int i = 0; i < 5; ++i) fn();
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    auto t = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
  return {at(0.5), at(0.95)};
}

}  // namespace cantrela::bench
