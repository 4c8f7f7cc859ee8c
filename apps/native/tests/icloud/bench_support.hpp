// What the transport and sync benchmarks share: the medians of their runs by
// name, and a run of them with a key store of their own.
#pragma once

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "keyring_session.hpp"

namespace tallowmere::bench {

// Keeps each benchmark's median real time per iteration (ms) under its
// function name, with its argument when it has one ("BM_Seal",
// "BM_EntrySeal/32"); a benchmark run once, without repetitions, keeps
// that run's time.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && (run.run_type != Run::RT_Iteration || ms.count(name))) continue;
      ms[name] = run.GetAdjustedRealTime();
    }
  }
  // 0 for a name that did not run.
  double operator[](const std::string& name) const {
    auto found = ms.find(name);
    return found == ms.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> ms;
};

// main() of a benchmark: runs the selected benchmarks with a private key
// store, then `report` (the ratios), then `cleanup` while the store still
// runs. Answers the exit status.
inline int run_with_key_store(int argc, char** argv, const std::function<void(const MedianReporter&)>& report,
                              const std::function<void()>& cleanup = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  icloud::testing::KeyringSession::start();
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
    std::fprintf(stderr, "the key store did not start\n");
    return 2;
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  report(reporter);
  benchmark::Shutdown();
  if (cleanup) cleanup();
  icloud::testing::KeyringSession::stop();
  return 0;
}

}  // namespace tallowmere::bench
