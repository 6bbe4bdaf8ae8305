#pragma once
// Timing shared by the benchmarks: a few warm-up calls, then the median and the 95th
// percentile of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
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
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
  };
  return {at(0.5), at(0.95)};
}

// The program and its anchor timed in turn within each iteration (A B, then B A), so that a change
// of the machine's load falls on both alike.
inline std::pair<Stats, Stats> measure_ab(int runs, const std::function<void()>& a, const std::function<void()>& b) {
  for (int i = 0; i < 5; ++i) {
    a();
    b();
  }
  std::vector<double> ta, tb;
  auto time = [](const std::function<void()>& fn) {
    auto t = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
  };
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      ta.push_back(time(a));
      tb.push_back(time(b));
    } else {
      tb.push_back(time(b));
      ta.push_back(time(a));
    }
  }
  auto stats = [](std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
      return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
    };
    return Stats{at(0.5), at(0.95)};
  };
  return {stats(std::move(ta)), stats(std::move(tb))};
}

// The machine's load average (1, 5 and 15 minutes), as /proc/loadavg has it.
inline std::string load_average() {
  std::string out;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    double a = 0, b = 0, c = 0;
    if (std::fscanf(f, "%lf %lf %lf", &a, &b, &c) == 3) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", a, b, c);
      out = buf;
    }
    std::fclose(f);
  }
  return out.empty() ? "?" : out;
}

}  // namespace cantrela::bench
