// The steady-state frame allocates nothing: neither the program's code (operator new) nor SDL
// (through its memory functions) takes heap memory once the screen exists.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support.h"
#include "voronoi.h"

namespace {
std::atomic<long> g_news{0};
std::atomic<long> g_sdl_allocations{0};

void* CountedMalloc(size_t size) {
  ++g_sdl_allocations;
  return std::malloc(size);
}
void* CountedCalloc(size_t count, size_t size) {
  ++g_sdl_allocations;
  return std::calloc(count, size);
}
void* CountedRealloc(void* memory, size_t size) {
  ++g_sdl_allocations;
  return std::realloc(memory, size);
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
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t /*size*/) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

TEST(Allocation, SteadyStateFramesAllocateNothing) {
  UseHeadlessVideo();
  ASSERT_EQ(SDL_SetMemoryFunctions(CountedMalloc, CountedCalloc, CountedRealloc, std::free), 0);
  screen.Init("alloc", kFrameWidth, kFrameHeight);
  screen.CreateBuffer();
  screen.Clear(kEmpty);
  std::srand(5);
  Seeds seeds;
  ScatterSeeds(seeds);
  // The first frame may still set things up inside SDL.
  DrawFrame(seeds, 1.0F);
  screen.Update();

  const long news_before = g_news;
  const long sdl_before = g_sdl_allocations;
  for (int r = 2; r <= 101; ++r) {
    DrawFrame(seeds, static_cast<float>(r));
    screen.Update();
  }
  EXPECT_EQ(g_news - news_before, 0);
  EXPECT_EQ(g_sdl_allocations - sdl_before, 0);
  EXPECT_GT(g_sdl_allocations, 0) << "SDL's allocations should be counted at all";
  screen.Close();
}

}  // namespace
