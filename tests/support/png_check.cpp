// png_check FILE [MARKERS [X Y WIDTH HEIGHT [BLOCK]]]: the demo's screenshot check on a PNG file
// (a compositor's or a browser's screenshot). MARKERS, when given, is the exact number of plus
// centres expected (0: any from 1 to 25). X Y WIDTH HEIGHT check that rectangle of the file alone,
// such as a page's canvas in a screenshot of the browser's whole view: an element's own
// screenshot is not exact in every engine. BLOCK: the rectangle shows each frame pixel as a
// BLOCK x BLOCK square of device pixels (a high-density screen); every square must be of one
// colour, and the check runs on one pixel of each.
// png_check --save PPM FILE [X Y WIDTH HEIGHT]: writes the file, or that rectangle of it, as a
// binary PPM for frame_match instead of checking it, and fails only where a pixel is not opaque.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "screenshot_check.h"

int main(int argc, char* argv[]) {
  const char* save = nullptr;
  const bool saving = argc >= 2 && std::strcmp(argv[1], "--save") == 0;
  // The file and then, for a check, the markers and the rectangle.
  char** args = argv + 1;
  int count = argc - 1;
  if (saving) {
    if (argc != 4 && argc != 8) {
      std::fprintf(stderr, "usage: %s --save PPM FILE [X Y WIDTH HEIGHT]\n", argv[0]);
      return 2;
    }
    save = argv[2];
    args = argv + 3;
    count = argc - 3;
  } else if (argc != 2 && argc != 3 && argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: %s FILE [MARKERS [X Y WIDTH HEIGHT [BLOCK]]]\n", argv[0]);
    return 2;
  }
  const char* path = args[0];
  // X Y WIDTH HEIGHT, when given.
  char** rectangle = count >= 6 ? args + 2 : count == 5 ? args + 1 : nullptr;
  const long block = !saving && count == 7 ? std::atol(args[6]) : 1;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path) == 0) {
    std::fprintf(stderr, "%s: %s\n", path, image.message);
    return 2;
  }
  // Any alpha must be opaque: the checks compare against opaque colours only.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "%s: %s\n", path, image.message);
    return 2;
  }
  const long width = static_cast<long>(image.width);
  const long height = static_cast<long>(image.height);
  long left = 0;
  long top = 0;
  long right = width;
  long bottom = height;
  if (rectangle != nullptr) {
    left = std::atol(rectangle[0]);
    top = std::atol(rectangle[1]);
    right = left + std::atol(rectangle[2]);
    bottom = top + std::atol(rectangle[3]);
    if (left < 0 || top < 0 || right <= left || bottom <= top || right > width || bottom > height) {
      std::fprintf(stderr, "%s: the rectangle %s %s %s %s is not inside its %ldx%ld pixels\n", path,
                   rectangle[0], rectangle[1], rectangle[2], rectangle[3], width, height);
      return 2;
    }
    if (block < 1 || (right - left) % block != 0 || (bottom - top) % block != 0) {
      std::fprintf(stderr, "%s: the rectangle %s x %s is no whole number of %ld x %ld blocks\n",
                   path, rectangle[2], rectangle[3], block, block);
      return 2;
    }
  }
  const auto pixel_at = [&](long x, long y) {
    return &rgba[static_cast<size_t>((y * width + x) * 4)];
  };
  Screenshot shot;
  shot.width = static_cast<int>((right - left) / block);
  shot.height = static_cast<int>((bottom - top) / block);
  shot.pixels.reserve(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height));
  long translucent = 0;
  long mixed = 0;  // blocks not all of one colour
  for (long y = top; y < bottom; y += block) {
    for (long x = left; x < right; x += block) {
      const png_byte* pixel = pixel_at(x, y);
      shot.pixels.push_back({pixel[0], pixel[1], pixel[2]});
      bool uniform = true;
      for (long dy = 0; dy < block; ++dy) {
        for (long dx = 0; dx < block; ++dx) {
          const png_byte* other = pixel_at(x + dx, y + dy);
          if (other[3] != 255) ++translucent;
          uniform = uniform && std::equal(pixel, pixel + 3, other);
        }
      }
      if (!uniform) ++mixed;
    }
  }
  if (translucent > 0) std::fprintf(stderr, "%ld pixels are not opaque\n", translucent);
  if (saving) return WritePpm(shot, save) && translucent == 0 ? 0 : 1;
  const bool passed = CheckDemoScreenshot(shot, count >= 2 ? std::atoi(args[1]) : 0);
  if (mixed > 0) {
    std::fprintf(stderr, "%ld of the %ld x %ld blocks are not of one colour\n", mixed, block,
                 block);
  }
  return passed && translucent == 0 && mixed == 0 ? 0 : 1;
}
