// Circle growth: each seed sweeps a circle of the shared radius and claims the free pixels on it.
#include <cmath>

#include "voronoi.h"

namespace {
// One three-thousandth of a full turn, and the full turn itself, both in double precision.
constexpr double kAngleStep = 0.0020943951023931952;
constexpr double kAngleLimit = 6.283185307179586;
}  // namespace

// Every pixel's colour depends on the exact rounding below, so each precision is spelled out:
// the angle is accumulated in float (rounded back at every step, which is why the sweep takes
// 3,001 samples and never lands exactly on a quarter turn), cosine and sine are taken in double
// from that float, and the offsets are truncated toward zero.
void GrowSeed(const Seed& seed, float R) {
  const double radius = static_cast<double>(R);
  float angle = 0.0F;
  double cosine = 1.0;
  double sine = 0.0;
  for (;;) {
    const int px = seed.x + static_cast<int>(radius * cosine);
    const int py = seed.y + static_cast<int>(radius * sine);
    if (InFrame(px, py) && screen.GetPixel(px, py) == kEmpty) {
      screen.SetPixel(px, py, seed.color);
    }
    angle = static_cast<float>(static_cast<double>(angle) + kAngleStep);
    if (!(static_cast<double>(angle) < kAngleLimit)) break;
    cosine = std::cos(static_cast<double>(angle));
    sine = std::sin(static_cast<double>(angle));
  }
}

void DrawFrame(const Seeds& seeds, float radius) {
  for (const Seed& seed : seeds) {
    GrowSeed(seed, radius);
    DrawMarker(seed);
  }
}
