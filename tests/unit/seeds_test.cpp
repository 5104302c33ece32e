// Seed scattering and markers, on the program's own screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "frame_test.h"
#include "test_helpers.h"
#include "voronoi.h"

namespace {

Seeds Scatter(unsigned generator_seed) {
  std::srand(generator_seed);
  Seeds seeds;
  ScatterSeeds(seeds);
  return seeds;
}

bool SameSeeds(const Seeds& a, const Seeds& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].color != b[i].color) return false;
  }
  return true;
}

TEST(Seeds, SameGeneratorSeedGivesTheSameScatter) {
  EXPECT_TRUE(SameSeeds(Scatter(42), Scatter(42)));
  EXPECT_FALSE(SameSeeds(Scatter(42), Scatter(43)));
}

TEST(Seeds, DrawsXThenYThenBlueGreenRedForEachSeedInTurn) {
  std::srand(7);
  int draws[kSeedCount][5];
  for (auto& seed_draws : draws) {
    for (int& draw : seed_draws) draw = std::rand();
  }
  const Seeds seeds = Scatter(7);
  for (size_t i = 0; i < seeds.size(); ++i) {
    EXPECT_EQ(seeds[i].x, draws[i][0] % 640);
    EXPECT_EQ(seeds[i].y, draws[i][1] % 480);
    EXPECT_EQ(seeds[i].color, CColor(static_cast<Uint8>(128 + draws[i][4] % 128),
                                     static_cast<Uint8>(128 + draws[i][3] % 128),
                                     static_cast<Uint8>(128 + draws[i][2] % 128), 255));
  }
}

TEST(Seeds, PositionsInTheFrameAndColoursLight) {
  for (unsigned generator_seed = 0; generator_seed < 200; ++generator_seed) {
    for (const Seed& seed : Scatter(generator_seed)) {
      ASSERT_TRUE(InFrame(seed.x, seed.y)) << seed.x << "," << seed.y;
      for (const Uint8 channel : {seed.color.r, seed.color.g, seed.color.b}) {
        ASSERT_GE(channel, 128);
      }
      ASSERT_EQ(seed.color.a, 255);
    }
  }
}

class MarkerTest : public FrameTest {
 protected:
  static std::set<std::pair<int, int>> MarkerPixels() {
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        if (screen.GetPixel(x, y) == kMarker) {
          found.insert({x, y});
        } else {
          EXPECT_EQ(screen.GetPixel(x, y), kEmpty) << x << "," << y;
        }
      }
    }
    return found;
  }
};

TEST_F(MarkerTest, PlusSignClippedToTheFrame) {
  using Pixels = std::set<std::pair<int, int>>;
  struct Case {
    int x, y;
    Pixels expected;
  };
  const Case cases[] = {
      {100, 200, {{100, 200}, {100, 199}, {100, 201}, {99, 200}, {101, 200}}},
      {1, 1, {{1, 1}, {1, 0}, {1, 2}, {0, 1}, {2, 1}}},
      {0, 240, {{0, 240}, {0, 239}, {0, 241}, {1, 240}}},
      {639, 240, {{639, 240}, {639, 239}, {639, 241}, {638, 240}}},
      {320, 0, {{320, 0}, {320, 1}, {319, 0}, {321, 0}}},
      {320, 479, {{320, 479}, {320, 478}, {319, 479}, {321, 479}}},
      {0, 0, {{0, 0}, {0, 1}, {1, 0}}},
      {639, 0, {{639, 0}, {639, 1}, {638, 0}}},
      {0, 479, {{0, 479}, {0, 478}, {1, 479}}},
      {639, 479, {{639, 479}, {639, 478}, {638, 479}}},
  };
  for (const Case& c : cases) {
    screen.Clear(kEmpty);
    DrawMarker(Seed{c.x, c.y, CColor(200, 200, 200)});
    EXPECT_EQ(MarkerPixels(), c.expected) << "seed at " << c.x << "," << c.y;
  }
}

TEST_F(MarkerTest, MarkerCoversWhateverLiesThere) {
  const CColor painted(150, 160, 170);
  for (int y = 9; y <= 11; ++y) {
    for (int x = 9; x <= 11; ++x) screen.SetPixel(x, y, painted);
  }
  DrawMarker(Seed{10, 10, CColor(200, 200, 200)});
  for (const auto& [x, y] : {std::pair{10, 10}, {10, 9}, {10, 11}, {9, 10}, {11, 10}}) {
    EXPECT_EQ(screen.GetPixel(x, y), kMarker);
  }
  for (const auto& [x, y] : {std::pair{9, 9}, {11, 9}, {9, 11}, {11, 11}}) {
    EXPECT_EQ(screen.GetPixel(x, y), painted);
  }
}

}  // namespace
