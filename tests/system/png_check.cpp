// png_check FILE [MARKERS]: the demo's screenshot check on a PNG file (a compositor's or a
// browser's screenshot). MARKERS, when given, is the exact number of plus centres expected.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "screenshot_check.h"

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FILE [MARKERS]\n", argv[0]);
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
    return 2;
  }
  // Any alpha must be opaque: the checks compare against opaque colours only.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
    return 2;
  }
  Screenshot shot;
  shot.width = static_cast<int>(image.width);
  shot.height = static_cast<int>(image.height);
  shot.pixels.reserve(rgba.size() / 4);
  long translucent = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    shot.pixels.push_back({rgba[i], rgba[i + 1], rgba[i + 2]});
    if (rgba[i + 3] != 255) ++translucent;
  }
  const bool passed = CheckDemoScreenshot(shot, argc == 3 ? std::atoi(argv[2]) : 0);
  if (translucent > 0) std::fprintf(stderr, "%ld pixels are not opaque\n", translucent);
  return passed && translucent == 0 ? 0 : 1;
}
