// What a frame costs, against the floor the sweep's own trigonometry sets.
//
// The first benchmark is that floor: one sweep's 3,001 cosine and sine pairs along the sweep's
// single-precision angles, and nothing else. The reporter below adds to every result `vs_floor`,
// its time per sweep divided by the floor's time from the same run (and the same statistic when
// repeated), and to the per-frame results `of_50ms`, their share of the fixed frame delay.
// Repeat on a noisy machine and read the `min` rows:
//   build/test/voronoi_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sweep.h"
#include "voronoi.h"

namespace {

constexpr double kFrameDelaySeconds = 0.050;
// Counters the benchmarks set for the reporter, which replaces them with the ratios.
constexpr const char* kSweeps = "sweeps";
constexpr const char* kPerFrame = "per_frame";

// The sweep's own angles and trigonometry with nothing done per sample but a sum.
double TrigFloorSweep() {
  double sum = 0.0;
  SweepCircle([&](double cosine, double sine) { sum += cosine + sine; });
  return sum;
}

double Min(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void SetUpScreen() {
  static bool ready = false;
  if (ready) return;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  screen.Init("bench", kFrameWidth, kFrameHeight);
  screen.CreateBuffer();
  ready = true;
}

void Describe(benchmark::State& state, double sweeps, bool per_frame) {
  state.counters[kSweeps] = sweeps;
  state.counters[kPerFrame] = per_frame ? 1 : 0;
}

void BenchTrigFloor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TrigFloorSweep());
  Describe(state, 1, false);
}
BENCHMARK(BenchTrigFloor)->ComputeStatistics("min", Min);

// A centred seed at radius range(0); range(1) is 0 for a free buffer, 1 for a filled one. On the
// free buffer each iteration first resets just the pixels the sweep paints (timed: pausing the
// timer costs more than the reset), so the frame stays in cache as it does in the frame loop.
void BenchGrowSeed(benchmark::State& state) {
  SetUpScreen();
  const bool filled = state.range(1) != 0;
  const Seed seed{320, 240, CColor(200, 180, 160)};
  const auto radius = static_cast<float>(state.range(0));
  const size_t count = static_cast<size_t>(kFrameWidth) * kFrameHeight;
  std::vector<size_t> painted;
  screen.Clear(kEmpty);
  GrowSeed(seed, radius);
  for (size_t i = 0; i < count; ++i) {
    if (screen.pixels[i] != kEmpty) painted.push_back(i);
  }
  if (filled) screen.Clear(CColor(150, 150, 150));
  for (auto _ : state) {
    if (!filled) {
      for (const size_t i : painted) screen.pixels[i] = kEmpty;
    }
    GrowSeed(seed, radius);
  }
  Describe(state, 1, false);
}
BENCHMARK(BenchGrowSeed)
    ->ArgsProduct({{1, 100, 300, 800}, {0, 1}})
    ->ArgNames({"radius", "filled"})
    ->ComputeStatistics("min", Min);

// One frame of growth and markers for twenty seeds at radius range(0), after the frames before.
void BenchFrame(benchmark::State& state) {
  SetUpScreen();
  std::srand(1);
  Seeds seeds;
  ScatterSeeds(seeds);
  const auto radius = static_cast<int>(state.range(0));
  screen.Clear(kEmpty);
  for (int r = 1; r < radius; ++r) DrawFrame(seeds, static_cast<float>(r));
  for (auto _ : state) DrawFrame(seeds, static_cast<float>(radius));
  Describe(state, kSeedCount, true);
}
BENCHMARK(BenchFrame)
    ->Arg(1)
    ->Arg(100)
    ->Arg(300)
    ->Arg(800)
    ->ArgName("radius")
    ->ComputeStatistics("min", Min);

// Upload, copy and present of the whole buffer, headless.
void BenchUpdate(benchmark::State& state) {
  SetUpScreen();
  for (auto _ : state) screen.Update();
  Describe(state, 1, true);
}
BENCHMARK(BenchUpdate)->ComputeStatistics("min", Min);

// The console report, with each result's ratios to the floor and to the frame delay.
// Without colour: the report is read in logs more often than on a terminal.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown = runs;
    for (Run& run : shown) {
      const std::string statistic = run.aggregate_name;
      // Standard deviations and variation have no meaningful ratio.
      const bool comparable =
          statistic.empty() || statistic == "mean" || statistic == "median" || statistic == "min";
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_name.function_name == "BenchTrigFloor") floor_[statistic] = seconds;
      const double sweeps = run.counters[kSweeps];
      const bool per_frame = run.counters[kPerFrame] != 0;
      run.counters.erase(kSweeps);
      run.counters.erase(kPerFrame);
      if (!comparable) continue;
      const auto floor = floor_.find(statistic);
      if (floor != floor_.end() && sweeps > 0) {
        run.counters["vs_floor"] = seconds / (sweeps * floor->second);
      }
      if (per_frame) run.counters["of_50ms"] = seconds / kFrameDelaySeconds;
    }
    ConsoleReporter::ReportRuns(shown);
  }

 private:
  std::map<std::string, double> floor_;  // seconds per sweep, by statistic
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
