// CColor and CScreen: a window whose frame lives in ordinary memory and is uploaded once a frame.
#pragma once

#include <SDL.h>

// The frame texture's format: the one whose bytes in memory are blue, green, red, alpha on every
// machine, as CColor's are, so the buffer is uploaded without conversion. On a little-endian
// machine it is SDL_PIXELFORMAT_ARGB8888 itself; on a big-endian one ARGB8888 would read each
// pixel's bytes as a packed value the other way round.
constexpr Uint32 kFramePixelFormat = SDL_PIXELFORMAT_BGRA32;

// One pixel. Memory order is blue, green, red, alpha (packed 0xAARRGGBB), but the constructor
// takes red, green, blue, alpha. The default is opaque black.
class CColor {
 public:
  constexpr CColor(Uint8 red = 0, Uint8 green = 0, Uint8 blue = 0, Uint8 alpha = 255)
      : b(blue), g(green), r(red), a(alpha) {}

  // 0xAARRGGBB, from the fields: the same value whatever the machine's byte order.
  constexpr Uint32 Packed() const {
    return static_cast<Uint32>(a) << 24U | static_cast<Uint32>(r) << 16U |
           static_cast<Uint32>(g) << 8U | static_cast<Uint32>(b);
  }
  bool operator==(CColor other) const { return Packed() == other.Packed(); }
  bool operator!=(CColor other) const { return !(*this == other); }

  Uint8 b;
  Uint8 g;
  Uint8 r;
  Uint8 a;
};
static_assert(sizeof(CColor) == 4, "CColor must be exactly one 32-bit pixel");

// The window, its renderer, the frame texture and the CPU-side frame buffer, all owned from
// Init/CreateBuffer until Close. Resources are released only by Close, never by a destructor.
class CScreen {
 public:
  // Starts SDL video and opens a shown window with an accelerated renderer.
  void Init(const char* title, int frame_width, int frame_height);
  // Creates the frame texture and a buffer of width * height pixels, every byte zero (so every
  // pixel is transparent black until the caller clears it).
  void CreateBuffer();
  // Fills the buffer with c; without a buffer, clears the render target instead.
  void Clear(CColor c);
  // Unchecked: the caller guarantees a buffer and 0 <= x < width, 0 <= y < height.
  void SetPixel(int x, int y, CColor c) { pixels[x + y * width] = c; }
  CColor GetPixel(int x, int y) const { return pixels[x + y * width]; }
  // Uploads the whole buffer (if any) to the texture, copies it to the window and presents.
  void Update();
  // Releases buffer, texture, renderer and window and shuts SDL down. The pointers are left as
  // they are: the object is not used again.
  void Close();

  int width = 0;
  int height = 0;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // exists exactly when pixels does
  CColor* pixels = nullptr;        // row-major, top row first, no gap between rows
};

extern CScreen screen;
