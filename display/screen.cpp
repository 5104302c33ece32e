// CScreen: window, renderer, frame texture and the software frame buffer behind them.
#include "screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sdl.h"

// Drawing lands in a plain array in memory, and Update pushes that array through a texture to the
// window. Init must run before CreateBuffer, which takes the renderer and the frame size from it.
// From then on the buffer pointer decides whether Clear works on memory or on the renderer, and
// whether Update has anything to upload.
CScreen screen;

namespace {
constexpr int kBytesPerPixel = static_cast<int>(sizeof(CColor));
}  // namespace

void CScreen::Init(const char* title, int frame_width, int frame_height) {
  sdl.Init(SDL_INIT_VIDEO);
  width = frame_width;
  height = frame_height;
  window = sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            SDL_WINDOW_SHOWN);
  // No vsync: frames are paced by the frame loop's fixed delay.
  renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

void CScreen::CreateBuffer() {
  texture = sdl.CreateTexture(renderer, kFramePixelFormat, SDL_TEXTUREACCESS_STATIC, width, height);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  pixels = new CColor[count];
  std::memset(static_cast<void*>(pixels), 0, count * sizeof(CColor));
}

void CScreen::Clear(CColor c) {
  if (pixels != nullptr) {
    std::fill(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height, c);
    return;
  }
  sdl.SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
  sdl.RenderClear(renderer);
}

void CScreen::Update() {
  if (pixels != nullptr) {
    // The pitch is the byte length of one row: 640 pixels of 4 bytes give 2560.
    sdl.UpdateTexture(texture, nullptr, pixels, width * kBytesPerPixel);
    sdl.RenderCopy(renderer, texture, nullptr, nullptr);
  }
  sdl.RenderPresent(renderer);
}

void CScreen::Close() {
  if (pixels != nullptr) {
    delete[] pixels;
    // The texture goes before its renderer, since SDL_DestroyRenderer also frees the renderer's
    // textures.
    sdl.DestroyTexture(texture);
  }
  sdl.DestroyRenderer(renderer);
  sdl.DestroyWindow(window);
  sdl.Quit();
}
