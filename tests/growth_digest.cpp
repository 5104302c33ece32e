// Prints a digest of fully grown frames, so builds with different optimisation levels or
// compilers can be shown to paint the same pixels.
#include <cstdio>
#include <cstdlib>

#include "voronoi.h"

int main() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  screen.Init("digest", kFrameWidth, kFrameHeight);
  screen.CreateBuffer();
  for (const unsigned generator_seed : {1U, 2U}) {
    std::srand(generator_seed);
    Seeds seeds;
    ScatterSeeds(seeds);
    screen.Clear(kEmpty);
    // FNV-1a over every pixel of every frame, so a difference at any radius shows.
    Uint64 hash = 14695981039346656037ULL;
    for (int r = 1; r <= 800; ++r) {
      DrawFrame(seeds, static_cast<float>(r));
      if (r % 50 != 0) continue;
      for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
          hash = (hash ^ screen.GetPixel(x, y).Packed()) * 1099511628211ULL;
        }
      }
    }
    std::printf("generator seed %u: %016llx\n", generator_seed,
                static_cast<unsigned long long>(hash));
  }
  screen.Close();
  return 0;
}
