// What a frame costs, against the floor the sweep's own trigonometry sets.
//
// Every benchmark reports `vs_floor`: its time per sweep divided by the time of the sweep's
// 3,001 cosine and sine pairs alone, measured at start-up in the same run. Frame benchmarks also
// report `of_50ms`, their share of the fixed delay that follows each frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "voronoi.h"

namespace {

constexpr double kFrameDelaySeconds = 0.050;

// The sweep's angles, accumulated exactly as the sweep does, with nothing but the trig.
double TrigFloorSweep() {
  double sum = 1.0;
  float angle = 0.0F;
  for (;;) {
    angle = static_cast<float>(static_cast<double>(angle) + 0.0020943951023931952);
    if (!(static_cast<double>(angle) < 6.283185307179586)) break;
    sum += std::cos(static_cast<double>(angle)) + std::sin(static_cast<double>(angle));
  }
  return sum;
}

double g_floor_seconds = 0.0;  // one sweep's trig, measured before the benchmarks run

double MeasureFloor() {
  using Clock = std::chrono::steady_clock;
  double best = 1e9;
  for (int round = 0; round < 20; ++round) {
    constexpr int kSweeps = 200;
    const auto start = Clock::now();
    for (int i = 0; i < kSweeps; ++i) benchmark::DoNotOptimize(TrigFloorSweep());
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    best = std::min(best, elapsed.count() / kSweeps);
  }
  return best;
}

// Time per iteration divided by `per_iteration` seconds, as a counter.
benchmark::Counter Ratio(const benchmark::State& state, double per_iteration) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * per_iteration,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

Seeds ScatteredSeeds() {
  std::srand(1);
  Seeds seeds;
  ScatterSeeds(seeds);
  return seeds;
}

void BenchTrigFloor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TrigFloorSweep());
  state.counters["vs_floor"] = Ratio(state, g_floor_seconds);
}
BENCHMARK(BenchTrigFloor);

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
  state.counters["vs_floor"] = Ratio(state, g_floor_seconds);
}
BENCHMARK(BenchGrowSeed)->ArgsProduct({{1, 100, 300, 800}, {0, 1}})->ArgNames({"radius", "filled"});

// One frame of growth and markers at radius range(0), after the frames before it.
void BenchFrame(benchmark::State& state) {
  SetUpScreen();
  const Seeds seeds = ScatteredSeeds();
  const auto radius = static_cast<int>(state.range(0));
  screen.Clear(kEmpty);
  for (int r = 1; r < radius; ++r) DrawFrame(seeds, static_cast<float>(r));
  for (auto _ : state) DrawFrame(seeds, static_cast<float>(radius));
  state.counters["vs_floor"] = Ratio(state, g_floor_seconds * kSeedCount);
  state.counters["of_50ms"] = Ratio(state, kFrameDelaySeconds);
}
BENCHMARK(BenchFrame)->Arg(1)->Arg(100)->Arg(300)->Arg(800)->ArgName("radius");

// Upload, copy and present of the whole buffer, headless.
void BenchUpdate(benchmark::State& state) {
  SetUpScreen();
  for (auto _ : state) screen.Update();
  state.counters["vs_floor"] = Ratio(state, g_floor_seconds);
  state.counters["of_50ms"] = Ratio(state, kFrameDelaySeconds);
}
BENCHMARK(BenchUpdate);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  g_floor_seconds = MeasureFloor();
  benchmark::AddCustomContext("trig_floor_us", std::to_string(g_floor_seconds * 1e6));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
