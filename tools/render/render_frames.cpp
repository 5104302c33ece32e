// render_frames SEED FRAMES: grows the demo headless from a fixed generator seed and lets SDL's
// dummy video driver save every frame as SDL_window1-NNNNNNNN.bmp in the working directory.
#include <cstdio>
#include <cstdlib>

#include "voronoi.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SEED FRAMES\n", argv[0]);
    return 2;
  }
  const auto generator_seed = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  const long frames = std::strtol(argv[2], nullptr, 10);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);

  screen.Init(kWindowTitle, kFrameWidth, kFrameHeight);
  screen.CreateBuffer();
  screen.Clear(kEmpty);
  std::srand(generator_seed);
  Seeds seeds;
  ScatterSeeds(seeds);
  for (long frame = 1; frame <= frames; ++frame) {
    DrawFrame(seeds, static_cast<float>(frame));
    screen.Update();
  }
  screen.Close();
  return 0;
}
