// CScreen on SDL's dummy video driver: the frame buffer, its upload and the renderer-only paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "screen.h"
#include "test_helpers.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Reads one pixel of the render target back as 0xAARRGGBB.
Uint32 ReadBack(SDL_Renderer* renderer, int x, int y) {
  Uint32 value = 0;
  const SDL_Rect rect{x, y, 1, 1};
  EXPECT_EQ(SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &value, 4), 0)
      << SDL_GetError();
  return value;
}

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessVideo();
    screen_.Init("test", kWidth, kHeight);
  }
  void TearDown() override { screen_.Close(); }
  static size_t PixelCount() { return static_cast<size_t>(kWidth) * kHeight; }
  size_t Count(CColor c) const {
    return static_cast<size_t>(std::count(screen_.pixels, screen_.pixels + PixelCount(), c));
  }

  CScreen screen_;
};

TEST_F(ScreenTest, NewBufferIsAllZeroBytesNotOpaqueBlack) {
  screen_.CreateBuffer();
  ASSERT_NE(screen_.pixels, nullptr);
  ASSERT_NE(screen_.texture, nullptr);
  const std::string zeros(PixelCount() * 4, '\0');
  EXPECT_EQ(std::memcmp(screen_.pixels, zeros.data(), zeros.size()), 0);
  EXPECT_EQ(screen_.GetPixel(0, 0), CColor(0, 0, 0, 0));
  EXPECT_EQ(screen_.GetPixel(kWidth - 1, kHeight - 1), CColor(0, 0, 0, 0));
  EXPECT_NE(screen_.GetPixel(kWidth / 2, kHeight / 2), CColor());
}

TEST_F(ScreenTest, ClearFillsEveryPixel) {
  screen_.CreateBuffer();
  for (const CColor c : {CColor(), CColor(200, 150, 129, 255)}) {
    screen_.Clear(c);
    EXPECT_EQ(Count(c), PixelCount());
  }
}

TEST_F(ScreenTest, PixelXYIsElementXPlusYTimesWidth) {
  screen_.CreateBuffer();
  struct Case {
    int x, y;
    size_t index;
  };
  const Case cases[] = {{0, 0, 0}, {639, 0, 639}, {0, 1, 640}, {5, 3, 1925}, {639, 479, 307199}};
  const CColor paint(7, 8, 9);
  for (const Case& c : cases) {
    screen_.Clear(CColor());
    screen_.SetPixel(c.x, c.y, paint);
    EXPECT_EQ(screen_.pixels[c.index], paint) << c.x << "," << c.y;
    EXPECT_EQ(screen_.GetPixel(c.x, c.y), paint);
    EXPECT_EQ(Count(paint), 1U) << "SetPixel must write exactly one element";
  }
}

TEST_F(ScreenTest, UpdateShowsTheBufferWithoutConversion) {
  screen_.CreateBuffer();
  screen_.Clear(CColor());
  screen_.SetPixel(0, 0, CColor(10, 20, 30));
  screen_.SetPixel(639, 0, CColor(200, 1, 2));
  screen_.SetPixel(0, 1, CColor(3, 4, 250));
  screen_.SetPixel(639, 479, CColor(128, 129, 130));
  screen_.Update();
  EXPECT_EQ(ReadBack(screen_.renderer, 0, 0), 0xFF0A141EU);
  EXPECT_EQ(ReadBack(screen_.renderer, 639, 0), 0xFFC80102U);
  EXPECT_EQ(ReadBack(screen_.renderer, 0, 1), 0xFF0304FAU);
  EXPECT_EQ(ReadBack(screen_.renderer, 639, 479), 0xFF808182U);
  EXPECT_EQ(ReadBack(screen_.renderer, 1, 1), 0xFF000000U);
}

TEST_F(ScreenTest, WithoutBufferClearAndUpdateUseTheRendererAlone) {
  screen_.Clear(CColor(200, 100, 50));
  EXPECT_EQ(screen_.pixels, nullptr);
  EXPECT_EQ(ReadBack(screen_.renderer, 5, 5), 0xFFC86432U);
  screen_.Update();  // presents only: there is no texture to upload to
  EXPECT_EQ(screen_.pixels, nullptr);
}

// What SDL itself reports about what Init and CreateBuffer made, with SDL's own choice of
// renderer: the offscreen driver renders through Mesa's EGL, which counts as accelerated (the
// dummy driver's software renderer always claims vertical sync, so it cannot show the flags).
// In a child, because the GL driver holds on to memory of its own until the process ends.
TEST(ScreenCreation, SdlReportsTheWindowRendererAndTextureAsAskedFor) {
  struct Flag {
    Uint32 bit;
    const char* name;
  };
  const ChildResult result = RunInChild([] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("SDL_RENDER_DRIVER");
    CScreen created;
    created.Init("Voronoi", 640, 480);
    created.CreateBuffer();
    const auto print_flags = [](Uint32 flags, std::initializer_list<Flag> known) {
      for (const Flag& flag : known) {
        if ((flags & flag.bit) != 0) std::printf(" %s", flag.name);
      }
      std::printf("\n");
    };
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(created.window, &width, &height);
    std::printf("window \"%s\", %d x %d:", SDL_GetWindowTitle(created.window), width, height);
    print_flags(SDL_GetWindowFlags(created.window), {{SDL_WINDOW_SHOWN, "shown"},
                                                     {SDL_WINDOW_HIDDEN, "hidden"},
                                                     {SDL_WINDOW_FULLSCREEN, "full-screen"},
                                                     {SDL_WINDOW_RESIZABLE, "resizable"},
                                                     {SDL_WINDOW_BORDERLESS, "borderless"},
                                                     {SDL_WINDOW_MINIMIZED, "minimized"},
                                                     {SDL_WINDOW_MAXIMIZED, "maximized"},
                                                     {SDL_WINDOW_ALWAYS_ON_TOP, "always-on-top"}});
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(created.renderer, &info);
    std::printf("renderer:");
    print_flags(info.flags, {{SDL_RENDERER_SOFTWARE, "software"},
                             {SDL_RENDERER_ACCELERATED, "accelerated"},
                             {SDL_RENDERER_PRESENTVSYNC, "vsync"}});
    Uint32 format = 0;
    int access = -1;
    SDL_QueryTexture(created.texture, &format, &access, &width, &height);
    std::printf("texture %s, access %d, %d x %d\n", SDL_GetPixelFormatName(format), access, width,
                height);
    created.Close();
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0);
  // The texture's format is the one whose memory order is CColor's: SDL names it by the packed
  // format it is on this machine's byte order (ARGB8888 on a little-endian one).
  EXPECT_EQ(result.out, std::string("window \"Voronoi\", 640 x 480: shown\n"
                                    "renderer: accelerated\n"
                                    "texture ") +
                            SDL_GetPixelFormatName(SDL_PIXELFORMAT_BGRA32) +
                            ", access 0, 640 x 480\n");
}

TEST(ScreenClose, WithoutBufferDestroysNoTexture) {
  UseHeadlessVideo();
  CScreen unbuffered;
  unbuffered.Init("test", kWidth, kHeight);
  SDL_ClearError();
  unbuffered.Close();
  // SDL_DestroyTexture(nullptr) would leave "Parameter 'texture' is invalid" behind.
  EXPECT_STREQ(SDL_GetError(), "");
}

}  // namespace
