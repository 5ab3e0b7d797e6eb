#pragma once

// Rounds of our work beside a reference doing the same work, for the benchmarks that compare the two in
// one run: after a warm-up of each, the two alternate in ABBA order (ours first in one round, second in
// the next), so that neither always finds the caches, the disk and the machine's load as the other left
// them. Each side times itself, so that what it must do untimed (removing its output) stays outside.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velmoranth_bench {

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

inline Spread spread_of(std::vector<double> values) {
  if (values.empty()) return {};
  std::ranges::sort(values);
  const std::size_t middle = values.size() / 2;
  const double median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return {median, values.front(), values.back()};
}

struct Rounds {
  std::vector<double> ours;
  std::vector<double> reference;

  // Per round, the reference's time over ours (higher is better for us) or ours over the reference's.
  std::vector<double> reference_over_ours() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(reference[i] / ours[i]);
    return ratios;
  }
  std::vector<double> ours_over_reference() const {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / reference[i]);
    return ratios;
  }
};

// Runs round `index` of the two (each returns the seconds it took) and records both times.
template <typename Ours, typename Reference>
void run_round(Rounds& rounds, std::size_t index, Ours&& ours, Reference&& reference) {
  if (index % 2 == 0) {
    rounds.ours.push_back(ours());
    rounds.reference.push_back(reference());
  } else {
    rounds.reference.push_back(reference());
    rounds.ours.push_back(ours());
  }
}

// One warm-up of each, then one round per iteration of `state`, timed as our side's time.
template <typename Ours, typename Reference>
Rounds interleaved_rounds(benchmark::State& state, Ours&& ours, Reference&& reference) {
  ours();
  reference();
  Rounds rounds;
  for (auto _ : state) {
    run_round(rounds, rounds.ours.size(), ours, reference);
    state.SetIterationTime(rounds.ours.back());
  }
  return rounds;
}

inline void print_spread(const char* label, const Spread& spread, const char* unit) {
  std::printf("  %-10s median %.3f%s (%.3f-%.3f)\n", label, spread.median, unit, spread.low, spread.high);
}

}  // namespace velmoranth_bench
