// Circle growth on the program's own screen: which pixels a sweep reaches and who keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "frame_test.h"
#include "sweep.h"
#include "test_helpers.h"
#include "voronoi.h"

namespace {

using Offsets = std::set<std::pair<int, int>>;

const CColor kRed(250, 130, 130);
const CColor kGreen(130, 250, 130);

class GrowthTest : public FrameTest {
 protected:
  // Offsets from (cx, cy) of every pixel holding c.
  static Offsets PixelsOf(CColor c, int cx, int cy) {
    Offsets found;
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        if (screen.GetPixel(x, y) == c) found.insert({x - cx, y - cy});
      }
    }
    return found;
  }
  static void GrowThrough(const Seed& seed, int last_radius) {
    for (int r = 1; r <= last_radius; ++r) GrowSeed(seed, static_cast<float>(r));
  }
};

TEST_F(GrowthTest, SmallRadiiReachTruncatedCircles) {
  struct Case {
    float radius;
    Offsets reached;
  };
  // Truncation toward zero pulls every sample inward; only angle 0 reaches a full radius along
  // an axis, so at radius 2 (2, 0) is reached but (-2, 0), (0, -2) and (0, 2) are not.
  const Case cases[] = {
      {1.0F, {{0, 0}, {1, 0}}},
      {2.0F, {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {2, 0}, {-1, 1}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    screen.Clear(kEmpty);
    GrowSeed(Seed{320, 240, kRed}, c.radius);
    EXPECT_EQ(PixelsOf(kRed, 320, 240), c.reached) << "radius " << c.radius;
  }
}

TEST_F(GrowthTest, FirstFramesShowColourOnlyAroundTheMarker) {
  Seeds seeds;
  seeds.fill(Seed{});
  for (size_t i = 0; i < seeds.size(); ++i) {
    seeds[i] =
        Seed{30 + 30 * static_cast<int>(i), 240, CColor(200, 150, static_cast<Uint8>(130 + i))};
  }
  DrawFrame(seeds, 1.0F);
  for (const Seed& seed : seeds) EXPECT_TRUE(PixelsOf(seed.color, 0, 0).empty());
  DrawFrame(seeds, 2.0F);
  const Seed& seed = seeds[3];
  EXPECT_EQ(PixelsOf(seed.color, seed.x, seed.y),
            (Offsets{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}, {2, 0}}));
}

TEST_F(GrowthTest, SweepClosesWithAnAngleJustShortOfAFullTurn) {
  // The float angle lags behind k steps, so a 3,001st sample lands just below the full turn and
  // nearly repeats the first: at large radii it alone reaches (R - 1, 0).
  for (const int r : {100, 477, 478, 500, 639}) {
    screen.Clear(kEmpty);
    GrowSeed(Seed{0, 240, kRed}, static_cast<float>(r));
    for (const int dy : {-1, 0}) {
      EXPECT_EQ(screen.GetPixel(r - 1, 240 + dy), kRed) << "radius " << r << ", dy " << dy;
    }
    EXPECT_EQ(screen.GetPixel(r, 240), kRed) << "radius " << r;
    EXPECT_EQ(screen.GetPixel(r, 241), kEmpty) << "radius " << r;
  }
}

TEST(Sweep, TakesThreeThousandAndOneSamplesStartingExactlyOnTheAxis) {
  int samples = 0;
  double first_cosine = 0.0;
  double first_sine = 1.0;
  double last_sine = 0.0;
  SweepCircle([&](double cosine, double sine) {
    if (samples++ == 0) {
      first_cosine = cosine;
      first_sine = sine;
    }
    last_sine = sine;
  });
  EXPECT_EQ(samples, 3001);
  EXPECT_EQ(first_cosine, 1.0);
  EXPECT_EQ(first_sine, 0.0);
  // The last angle is the float sum just short of a full turn, so its sine is tiny and negative.
  EXPECT_LT(last_sine, 0.0);
  EXPECT_GT(last_sine, -1e-4);
}

TEST_F(GrowthTest, SweepsClippedAtTheFrameEdgesPaintOnlyTheirOwnNeighbourhood) {
  const Seed edge_seeds[] = {{0, 240, kRed}, {0, 0, kRed},   {639, 479, kRed},
                             {639, 0, kRed}, {320, 0, kRed}, {320, 479, kRed}};
  constexpr int kLastRadius = 40;
  for (const Seed& seed : edge_seeds) {
    screen.Clear(kEmpty);
    GrowThrough(seed, kLastRadius);
    const Offsets painted = PixelsOf(kRed, seed.x, seed.y);
    EXPECT_GT(painted.size(), 900U) << "the in-frame part of the disc is painted";
    // A sample outside the frame that slipped through the unchecked access would land on the
    // far side of a row (x wraps) or outside the buffer.
    for (const auto& [dx, dy] : painted) {
      ASSERT_LE(std::hypot(dx, dy), kLastRadius)
          << "seed " << seed.x << "," << seed.y << " painted offset " << dx << "," << dy;
    }
  }
}

TEST_F(GrowthTest, LoneSeedFillsItsDiscUpToWhereSamplesFallApart) {
  const Seed seed{320, 240, kRed};
  GrowThrough(seed, 800);
  int nearest_free_dx = 0;
  int nearest_free_dy = 0;
  double nearest_free = 1e9;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (screen.GetPixel(x, y) != kEmpty) continue;
      const double d = std::hypot(x - seed.x, y - seed.y);
      if (d < nearest_free) {
        nearest_free = d;
        nearest_free_dx = x - seed.x;
        nearest_free_dy = y - seed.y;
      }
    }
  }
  EXPECT_GE(nearest_free, 222.0) << "every pixel closer than 222 is painted";
  EXPECT_EQ(nearest_free_dx, -154);
  EXPECT_EQ(nearest_free_dy, -161);
}

TEST_F(GrowthTest, SeedsOnTheSamePixelLeaveEverythingToTheLowerIndex) {
  const Seed first{100, 100, kRed};
  const Seed second{100, 100, kGreen};
  for (int r = 1; r <= 60; ++r) {
    GrowSeed(first, static_cast<float>(r));
    GrowSeed(second, static_cast<float>(r));
  }
  EXPECT_GT(PixelsOf(kRed, 0, 0).size(), 10000U);
  EXPECT_TRUE(PixelsOf(kGreen, 0, 0).empty());
}

TEST_F(GrowthTest, PixelReachedByTwoSeedsAtOneRadiusGoesToTheLowerIndex) {
  // (208, 193) is first reached by both seeds at radius 11.
  const Seed a{200, 200, kRed};
  const Seed b{207, 203, kGreen};
  for (const Seed& alone : {a, b}) {
    screen.Clear(kEmpty);
    GrowThrough(alone, 10);
    ASSERT_EQ(screen.GetPixel(208, 193), kEmpty);
    GrowSeed(alone, 11.0F);
    ASSERT_EQ(screen.GetPixel(208, 193), alone.color);
  }
  for (const auto& [lower, higher] : {std::pair{a, b}, std::pair{b, a}}) {
    screen.Clear(kEmpty);
    for (int r = 1; r <= 11; ++r) {
      GrowSeed(lower, static_cast<float>(r));
      GrowSeed(higher, static_cast<float>(r));
    }
    EXPECT_EQ(screen.GetPixel(208, 193), lower.color);
  }
  // A frame grows its seeds in index order: the pair at both ends of the array, the other seeds
  // far off at the right edge.
  for (const auto& [lower, higher] : {std::pair{a, b}, std::pair{b, a}}) {
    screen.Clear(kEmpty);
    Seeds seeds;
    for (size_t i = 0; i < seeds.size(); ++i) {
      seeds[i] = Seed{630, 20 * static_cast<int>(i), CColor(140, 140, 250)};
    }
    seeds.front() = lower;
    seeds.back() = higher;
    for (int r = 1; r <= 11; ++r) DrawFrame(seeds, static_cast<float>(r));
    EXPECT_EQ(screen.GetPixel(208, 193), lower.color) << "through DrawFrame";
  }
}

TEST_F(GrowthTest, OnlyOpaqueBlackIsFree) {
  const CColor other_seed(140, 140, 250);
  const CColor transparent_black(0, 0, 0, 0);
  for (int x = 0; x < kFrameWidth; ++x) {
    screen.SetPixel(x, 245, other_seed);
    screen.SetPixel(x, 235, transparent_black);
  }
  const Seed seed{320, 240, kRed};
  DrawMarker(Seed{325, 240, other_seed});
  GrowThrough(seed, 30);
  for (int x = 0; x < kFrameWidth; ++x) {
    ASSERT_EQ(screen.GetPixel(x, 245), other_seed) << x;
    ASSERT_EQ(screen.GetPixel(x, 235), transparent_black) << x;
  }
  for (const auto& [x, y] : {std::pair{325, 240}, {325, 239}, {325, 241}, {324, 240}, {326, 240}}) {
    EXPECT_EQ(screen.GetPixel(x, y), kMarker);
  }
  EXPECT_GT(PixelsOf(kRed, 0, 0).size(), 100U);
}

// The whole demo, grown until no circle can reach further.
struct Agreement {
  double share;  // painted pixels that went to one of their nearest seeds
  size_t free;   // pixels no sweep ever reached
};

Agreement GrowDemo(unsigned generator_seed) {
  std::srand(generator_seed);
  Seeds seeds;
  ScatterSeeds(seeds);
  screen.Clear(kEmpty);
  // 800 exceeds the frame's diagonal, so every circle has left the frame by then.
  for (int r = 1; r <= 800; ++r) DrawFrame(seeds, static_cast<float>(r));

  size_t painted = 0;
  size_t agreeing = 0;
  size_t free = 0;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const CColor c = screen.GetPixel(x, y);
      if (c == kEmpty) ++free;
      if (c == kEmpty || c == kMarker) continue;
      ++painted;
      long best = -1;
      std::vector<CColor> nearest;
      for (const Seed& seed : seeds) {
        const long d = static_cast<long>(seed.x - x) * (seed.x - x) +
                       static_cast<long>(seed.y - y) * (seed.y - y);
        if (best < 0 || d < best) {
          best = d;
          nearest.clear();
        }
        if (d == best) nearest.push_back(seed.color);
      }
      for (const CColor n : nearest) {
        if (n == c) {
          ++agreeing;
          break;
        }
      }
    }
  }
  return {static_cast<double>(agreeing) / static_cast<double>(painted), free};
}

TEST_F(GrowthTest, FilledFrameIsCloseToTheExactVoronoiDiagram) {
  for (const unsigned generator_seed : {1U, 2U, 3U}) {
    const Agreement agreement = GrowDemo(generator_seed);
    std::printf("generator seed %u: %.2f%% agree, %zu pixels free\n", generator_seed,
                100.0 * agreement.share, agreement.free);
    EXPECT_GE(agreement.share, 0.985) << "generator seed " << generator_seed;
    EXPECT_LT(agreement.free, 640U * 480U / 100U) << "the frame should be nearly filled";
  }
}

}  // namespace
