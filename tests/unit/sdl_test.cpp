// CSDL against real SDL: failures end the process with one line, successes return SDL's value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "screen.h"
#include "sdl.h"
#include "test_helpers.h"

namespace {

// A window and renderer on the dummy driver, made through the wrapper.
SDL_Renderer* HeadlessRenderer() {
  UseHeadlessVideo();
  sdl.Init(SDL_INIT_VIDEO);
  SDL_Window* window = sdl.CreateWindow("test", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
  return sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
}

struct FailureCase {
  const char* name;
  std::function<void()> provoke;
  std::string line;
};

TEST(Sdl, EachCheckedFailurePrintsOneLineAndExitsWithStatusOne) {
  Uint32 pixel = 0;
  const std::vector<FailureCase> cases = {
      {"Init",
       [] {
         setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
         sdl.Init(SDL_INIT_VIDEO);
       },
       "Error in CSDL::Init : no-such-driver not available\n"},
      {"CreateWindow",
       [] {
         UseHeadlessVideo();
         sdl.Init(SDL_INIT_VIDEO);
         sdl.CreateWindow("test", 0, 0, 64, 48, SDL_WINDOW_OPENGL);
       },
       "Error in CSDL::CreateWindow : OpenGL support is either not configured in SDL or not "
       "available in current SDL video driver (dummy) or platform\n"},
      {"CreateRenderer",
       [] {
         // No SDL has an OpenGL renderer on the dummy driver. (Leaving the render driver unset
         // fails only where the dummy driver has no accelerated renderer: SDL 2 itself, not the
         // compatibility layer over SDL 3.) The wording is that SDL's own.
         UseHeadlessVideo();
         setenv("SDL_RENDER_DRIVER", "opengl", 1);
         CScreen headless;
         headless.Init("test", 64, 48);
       },
       "Error in CSDL::CreateRenderer : " + RendererErrorOf("dummy", "opengl") + "\n"},
      {"CreateTexture", [] { sdl.CreateTexture(HeadlessRenderer(), kFramePixelFormat, 0, 0, 0); },
       "Error in CSDL::CreateTexture : Texture dimensions can't be 0\n"},
      {"UpdateTexture", [&pixel] { sdl.UpdateTexture(nullptr, nullptr, &pixel, 4); },
       "Error in CSDL::UpdateTexture : Parameter 'texture' is invalid\n"},
      {"RenderCopy", [] { sdl.RenderCopy(HeadlessRenderer(), nullptr, nullptr, nullptr); },
       "Error in CSDL::RenderCopy : Parameter 'texture' is invalid\n"},
      {"SetRenderDrawColor", [] { sdl.SetRenderDrawColor(nullptr, 1, 2, 3, 4); },
       "Error in CSDL::SetRenderDrawColor : Parameter 'renderer' is invalid\n"},
      {"RenderClear", [] { sdl.RenderClear(nullptr); },
       "Error in CSDL::RenderClear : Parameter 'renderer' is invalid\n"},
  };
  for (const FailureCase& c : cases) {
    const ChildResult result = RunInChild([&c] {
      c.provoke();
      std::printf("returned\n");  // a checked call that fails must never get here
    });
    EXPECT_TRUE(result.exited) << c.name;
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.out, c.line) << c.name;
  }
}

TEST(Sdl, CheckedCallsThatSucceedReturnSdlsSuccessValue) {
  UseHeadlessVideo();
  EXPECT_EQ(sdl.Init(SDL_INIT_VIDEO), 0);
  SDL_Window* window = sdl.CreateWindow("test", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr);
  SDL_Renderer* renderer = sdl.CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(sdl.SetRenderDrawColor(renderer, 1, 2, 3, 255), 0);
  EXPECT_EQ(sdl.RenderClear(renderer), 0);
  SDL_Texture* texture = sdl.CreateTexture(renderer, kFramePixelFormat, 0, 64, 48);
  ASSERT_NE(texture, nullptr);
  const std::vector<CColor> frame(size_t{64} * 48, CColor(0x10, 0x20, 0x30));
  EXPECT_EQ(sdl.UpdateTexture(texture, nullptr, frame.data(), 64 * 4), 0);
  EXPECT_EQ(sdl.RenderCopy(renderer, texture, nullptr, nullptr), 0);
  sdl.RenderPresent(renderer);
  sdl.DestroyTexture(texture);
  sdl.DestroyRenderer(renderer);
  sdl.DestroyWindow(window);
  sdl.Quit();
}

TEST(Sdl, PollEventOnAnEmptyQueueReturnsZeroAndCarriesOn) {
  const ChildResult result = RunInChild([] {
    UseHeadlessVideo();
    sdl.Init(SDL_INIT_VIDEO);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event event;
    std::printf("%d %d\n", sdl.PollEvent(&event), sdl.PollEvent(&event));
    sdl.Quit();
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "0 0\n");
}

}  // namespace
