// The steady-state frame allocates nothing: neither the program's code (operator new) nor SDL
// (through its memory functions) takes heap memory once the screen exists. Where SDL allocates
// inside SDL_RenderPresent itself, whatever is presented (the compatibility layer over SDL 3
// does, and frees it again), that cannot hold for any program; there the frame must allocate no
// more than a bare present does, and nothing may stay allocated over a thousand frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "test_helpers.h"
#include "voronoi.h"

namespace {
std::atomic<long> g_news{0};
std::atomic<long> g_sdl_allocations{0};  // blocks SDL asked for, reallocations included
std::atomic<long> g_sdl_live{0};         // blocks SDL took minus blocks it gave back

void* CountedMalloc(size_t size) {
  ++g_sdl_allocations;
  void* memory = std::malloc(size);
  if (memory != nullptr) ++g_sdl_live;
  return memory;
}
void* CountedCalloc(size_t count, size_t size) {
  ++g_sdl_allocations;
  void* memory = std::calloc(count, size);
  if (memory != nullptr) ++g_sdl_live;
  return memory;
}
void* CountedRealloc(void* memory, size_t size) {
  ++g_sdl_allocations;
  void* moved = std::realloc(memory, size);
  if (memory == nullptr && moved != nullptr) ++g_sdl_live;
  if (memory != nullptr && size == 0 && moved == nullptr) --g_sdl_live;  // freed it
  return moved;
}
void CountedFree(void* memory) {
  if (memory != nullptr) --g_sdl_live;
  std::free(memory);
}
}  // namespace

// Paired with the operator new below, which takes its memory from malloc; g++ cannot see that
// through the replacement and warns about the pairing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  ++g_news;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// GoogleTest allocates with the non-throwing forms too: they must take the same malloc, or the
// frees below would free what another allocator handed out.
void* operator new(size_t size, const std::nothrow_t& /*tag*/) noexcept {
  ++g_news;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t /*size*/) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

TEST(Allocation, SteadyStateFramesAllocateNothing) {
  UseHeadlessVideo();
  ASSERT_EQ(SDL_SetMemoryFunctions(CountedMalloc, CountedCalloc, CountedRealloc, CountedFree), 0);
  screen.Init("alloc", kFrameWidth, kFrameHeight);
  screen.CreateBuffer();
  screen.Clear(kEmpty);
  std::srand(5);
  Seeds seeds;
  ScatterSeeds(seeds);
  // The first frame may still set things up inside SDL.
  DrawFrame(seeds, 1.0F);
  screen.Update();
  int radius = 2;
  const auto frames = [&](int count) {
    for (const int last = radius + count; radius < last; ++radius) {
      DrawFrame(seeds, static_cast<float>(radius));
      screen.Update();
    }
  };

  const long news_before = g_news;
  const long sdl_before = g_sdl_allocations;
  frames(100);
  const long in_frames = g_sdl_allocations - sdl_before;
  EXPECT_EQ(g_news - news_before, 0);
  EXPECT_GT(g_sdl_allocations, 0) << "SDL's allocations should be counted at all";

  // SDL's own share of a frame: the same upload, copy and present, called on SDL directly. Some
  // SDLs allocate there (a present that allocates; an SDL 3 that converts an upload whose format
  // its renderer does not take as it is, as on big-endian machines).
  const long bare_before = g_sdl_allocations;
  for (int i = 0; i < 100; ++i) {
    SDL_UpdateTexture(screen.texture, nullptr, screen.pixels,
                      screen.width * static_cast<int>(sizeof(CColor)));
    SDL_RenderCopy(screen.renderer, screen.texture, nullptr, nullptr);
    SDL_RenderPresent(screen.renderer);
  }
  const long in_bare = g_sdl_allocations - bare_before;
  if (in_bare == 0) {
    EXPECT_EQ(in_frames, 0);
  } else {
    // This SDL allocates in its own frame calls: the strongest form that holds.
    std::printf(
        "note: this SDL allocates %ld times in 100 bare uploads, copies and presents and %ld "
        "times in 100 frames; checking that no block stays allocated over 1,000 frames instead\n",
        in_bare, in_frames);
    EXPECT_LE(in_frames, in_bare) << "the frame allocates more than SDL's own frame calls alone";
    const long news_before_long = g_news;
    const long live_before = g_sdl_live;
    frames(1000);
    EXPECT_EQ(g_sdl_live - live_before, 0) << "blocks left allocated by 1,000 frames";
    EXPECT_EQ(g_news - news_before_long, 0);
  }
  screen.Close();
}

}  // namespace
