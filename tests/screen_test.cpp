// CScreen on SDL's dummy video driver: the frame buffer, its upload and the renderer-only paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "screen.h"
#include "support.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Reads one pixel of the render target back as 0xAARRGGBB.
Uint32 ReadBack(SDL_Renderer* renderer, int x, int y) {
  Uint32 value = 0;
  const SDL_Rect rect{x, y, 1, 1};
  // The last argument is the pitch: one row of one pixel is 4 bytes. EXPECT_EQ, unlike ASSERT_EQ,
  // works in a function that returns a value; after a failed read the caller normally gets 0.
  EXPECT_EQ(SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, &value, 4), 0)
      << SDL_GetError();
  return value;
}

// SetUp() stops short of CreateBuffer(), so each test chooses between the buffered and the
// renderer-only path.
class ScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessVideo();
    screen_.Init("test", kWidth, kHeight);
  }
  void TearDown() override { screen_.Close(); }
  static size_t PixelCount() { return static_cast<size_t>(kWidth) * kHeight; }
  // Needs CreateBuffer() first: it scans all 640 * 480 = 307200 elements from pixels.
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
  // A default CColor is opaque black, so it must differ from a zeroed pixel, whose alpha is 0.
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
  // For example, (5, 3) is 5 + 3 * 640 = 1925, and the bottom right corner is 639 + 479 * 640 =
  // 307199, the last element.
  const Case cases[] = {{0, 0, 0}, {639, 0, 639}, {0, 1, 640}, {5, 3, 1925}, {639, 479, 307199}};
  const CColor paint(7, 8, 9);
  for (const Case& c : cases) {
    // Wipes the previous case's pixel, so that the count of 1 below covers this write alone.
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
  // Unequal channels reveal a swapped order: 10, 20, 30 must read back as 0A, 14, 1E behind alpha
  // FF. Pixels at the row ends and at the start of row 1 reveal a wrong pitch.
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
  // The colour is readable before Update(), since without a buffer Clear() paints the render
  // target directly: 200, 100, 50 is C8, 64, 32.
  EXPECT_EQ(ReadBack(screen_.renderer, 5, 5), 0xFFC86432U);
  screen_.Update();  // presents only: there is no texture to upload to
  EXPECT_EQ(screen_.pixels, nullptr);
}

// Uses its own CScreen instead of the fixture, so Close() runs inside the test and its effect on
// SDL's error text can be checked.
TEST(ScreenClose, WithoutBufferDestroysNoTexture) {
  UseHeadlessVideo();
  CScreen unbuffered;
  unbuffered.Init("test", kWidth, kHeight);
  // SDL keeps the last error until it is cleared, so a message left by Init() would otherwise look
  // like one from Close().
  SDL_ClearError();
  unbuffered.Close();
  // SDL_DestroyTexture(nullptr) would leave "Parameter 'texture' is invalid" behind.
  EXPECT_STREQ(SDL_GetError(), "");
}

}  // namespace
