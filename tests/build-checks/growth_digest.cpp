// Prints a digest of fully grown frames, so builds for other optimisation levels, compilers and
// platforms can be shown to paint the same pixels. The seeds come from a generator of this file's
// own, not rand(): C libraries differ in rand(), and the pixels must agree from the same seeds.
#include <cstdio>
#include <cstring>

#include "voronoi.h"

namespace {

// The portable generator the C standard gives as an example of rand(), with RAND_MAX 32767.
class PortableRandom {
 public:
  explicit PortableRandom(unsigned seed) : next_(seed) {}
  int Next() {
    next_ = next_ * 1103515245U + 12345U;
    return static_cast<int>((next_ / 65536U) % 32768U);
  }

 private:
  unsigned next_;
};

// The demo's scatter (x, y, then blue, green, red in 128..255) on the portable generator.
Seeds PortableScatter(unsigned layout) {
  PortableRandom random(layout);
  Seeds seeds;
  for (Seed& seed : seeds) {
    seed.x = random.Next() % kFrameWidth;
    seed.y = random.Next() % kFrameHeight;
    const auto blue = static_cast<Uint8>(128 + random.Next() % 128);
    const auto green = static_cast<Uint8>(128 + random.Next() % 128);
    const auto red = static_cast<Uint8>(128 + random.Next() % 128);
    seed.color = CColor(red, green, blue, 255);
  }
  return seeds;
}

}  // namespace

// With --short, for a run under emulation: the first layout alone, its digest ending with the
// first digested frame in which no pixel is still empty (frame 250). Growth paints only empty
// pixels, so every later frame is that one again; the frames before it hold every truncated
// circle, every pixel two seeds reach at one radius, and the far corners.
int main(int argc, char* argv[]) {
  const bool short_run = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  // SDL_setenv rather than setenv, which Windows' C library lacks.
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
  SDL_setenv("SDL_RENDER_DRIVER", "software", 1);
  // No event loop sees the quit request SDL would make of SIGTERM: the signal ends the digest as
  // it ends any program (a test command stopped midway stops the digests it runs).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  screen.Init("digest", kFrameWidth, kFrameHeight);
  screen.CreateBuffer();
  const unsigned layouts = short_run ? 1U : 2U;
  for (unsigned layout = 1U; layout <= layouts; ++layout) {
    const Seeds seeds = PortableScatter(layout);
    screen.Clear(kEmpty);
    // FNV-1a over every pixel of every 50th frame, so a difference at any radius shows.
    Uint64 hash = 14695981039346656037ULL;
    int last = 0;
    for (int r = 1; r <= 800; ++r) {
      DrawFrame(seeds, static_cast<float>(r));
      if (r % 50 != 0) continue;
      bool full = true;
      for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
          const CColor pixel = screen.GetPixel(x, y);
          hash = (hash ^ pixel.Packed()) * 1099511628211ULL;
          full = full && pixel != kEmpty;
        }
      }
      last = r;
      if (short_run && full) break;
    }
    if (short_run) {
      std::printf("layout %u: %016llx, to frame %d\n", layout,
                  static_cast<unsigned long long>(hash), last);
    } else {
      std::printf("layout %u: %016llx\n", layout, static_cast<unsigned long long>(hash));
    }
  }
  screen.Close();
  return 0;
}
