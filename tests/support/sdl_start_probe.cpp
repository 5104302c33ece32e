// Asks SDL directly for what the demo asks for at start (video, a shown 640 x 480 window at an
// undefined position, the first accelerated renderer) and prints SDL's answer step by step, each
// line flushed before the next call, so that even a crash inside SDL shows the step it was in:
//   video DRIVER    (the video driver SDL picked)
//   window          (about to create the window)
//   window failed: ERROR
//   renderer        (about to create the renderer)
//   renderer failed: ERROR
//   renderer NAME
// A test compares the demo with this to tell what SDL itself does from what the demo does.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {
void Say(const char* step, const char* detail = nullptr) {
  if (detail != nullptr) {
    std::printf("%s %s\n", step, detail);
  } else {
    std::printf("%s\n", step);
  }
  std::fflush(stdout);
}
}  // namespace

// It ends right after its answer with _Exit, leaving SDL as it is and running no exit handlers:
// the tear-down is not part of the question, and the compatibility layer over SDL 3 was seen to
// hang in it after a failed SDL_CreateRenderer on Wayland without EGL (in the sanitized build
// also inside exit's handlers).
int main(int /*argc*/, char* /*argv*/[]) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    Say("init failed:", SDL_GetError());
    std::_Exit(0);
  }
  Say("video", SDL_GetCurrentVideoDriver());
  Say("window");
  SDL_Window* window = SDL_CreateWindow("Voronoi probe", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    Say("window failed:", SDL_GetError());
    std::_Exit(0);
  }
  Say("renderer");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  SDL_RendererInfo info{};
  if (renderer == nullptr) {
    Say("renderer failed:", SDL_GetError());
  } else if (SDL_GetRendererInfo(renderer, &info) == 0) {
    Say("renderer", info.name);
  }
  std::_Exit(0);
}
