// The floor of the page's costs: the program's own seeds and growth, built as WebAssembly without
// SDL, each frame handed to the page, which draws it with putImageData every 50 ms. What the page
// spends beyond this, in bytes and in time to its first frame, is SDL's and WebGL's.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "voronoi.h"

// The program's frame buffer, without a window: the growth code draws into screen.pixels.
CScreen screen;

namespace {
Seeds seeds;
float radius = 1.0F;
std::vector<CColor> frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight, kEmpty);
// The frame in the canvas's byte order: red, green, blue, alpha.
std::vector<unsigned char> canvas(frame.size() * 4);
}  // namespace

// Draws the next frame, as the program's frame loop does, and returns it in the canvas's order.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned char* NextFrame() {
  DrawFrame(seeds, radius);
  radius += 1.0F;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    canvas[i * 4] = frame[i].r;
    canvas[i * 4 + 1] = frame[i].g;
    canvas[i * 4 + 2] = frame[i].b;
    canvas[i * 4 + 3] = frame[i].a;
  }
  return canvas.data();
}

int main() {
  screen.width = kFrameWidth;
  screen.height = kFrameHeight;
  screen.pixels = frame.data();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  ScatterSeeds(seeds);
  return 0;
}
