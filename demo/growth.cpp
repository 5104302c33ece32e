// Circle growth: each seed sweeps a circle of the shared radius and claims the free pixels on it.
#include "sweep.h"
#include "voronoi.h"

// The products are taken in double and the offsets truncated toward zero, so every sample lands
// on or inside the exact circle.
void GrowSeed(const Seed& seed, float R) {
  const double radius = static_cast<double>(R);
  SweepCircle([&](double cosine, double sine) {
    const int px = seed.x + static_cast<int>(radius * cosine);
    const int py = seed.y + static_cast<int>(radius * sine);
    if (InFrame(px, py) && screen.GetPixel(px, py) == kEmpty) {
      screen.SetPixel(px, py, seed.color);
    }
  });
}

void DrawFrame(const Seeds& seeds, float radius) {
  for (const Seed& seed : seeds) {
    GrowSeed(seed, radius);
    DrawMarker(seed);
  }
}
