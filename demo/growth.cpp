// The frame's drawing pass over all seeds.
#include "voronoi.h"

void DrawFrame(const Seeds& seeds, float /*radius*/) {
  for (const Seed& seed : seeds) DrawMarker(seed);
}
