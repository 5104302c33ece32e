// Seed scattering and the plus-shaped seed markers.
#include <cstdlib>

#include "voronoi.h"

namespace {
// 128..255: every channel light, so seed colours never approach kEmpty or kMarker.
Uint8 LightChannel() { return static_cast<Uint8>(128 + std::rand() % 128); }
}  // namespace

void ScatterSeeds(Seeds& seeds) {
  for (Seed& seed : seeds) {
    seed.x = std::rand() % kFrameWidth;
    seed.y = std::rand() % kFrameHeight;
    // Separate statements keep the draws in this order: blue, green, red.
    const Uint8 blue = LightChannel();
    const Uint8 green = LightChannel();
    const Uint8 red = LightChannel();
    seed.color = CColor(red, green, blue, 255);
  }
}

void DrawMarker(const Seed& seed) {
  static constexpr int kOffsets[5][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (const auto& offset : kOffsets) {
    const int x = seed.x + offset[0];
    const int y = seed.y + offset[1];
    if (InFrame(x, y)) screen.SetPixel(x, y, kMarker);
  }
}
