// The demo's screenshot check, shared by the X11, Wayland, Windows and browser tests.
#include "screenshot_check.h"

#include <cstdio>

namespace {

// Sorts each pixel of a screenshot into black, marker, light or other in one pass, and tests every
// marker pixel against its neighbours to count plus centres and strays. The tallies are judged
// only after the whole frame is scanned, so one run can report several reasons for failing. The
// PPM writer is independent of the check and works on the same pixel list.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kMarker{1, 1, 1};
// Twenty plus signs, of at most five pixels each.
constexpr long kMaxMarkerPixels = 100;
// Without an expected count: touching plus signs can make a few extra pixels look like centres.
constexpr long kMaxCentres = 25;

}  // namespace

bool CheckDemoScreenshot(const Screenshot& shot, int expected_markers) {
  const int width = shot.width;
  const int height = shot.height;
  // Screenshot::At does no bounds check, so every lookup at a neighbouring position has to pass
  // through this test first.
  const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
  // A plus sign is clipped at the frame's edges, so off-frame counts as marker.
  const auto marker = [&](int x, int y) { return !inside(x, y) || shot.At(x, y) == kMarker; };
  // Needs its own inside test, since marker() accepts off-frame positions. At the corner (0, 0)
  // the left and upper arms count as present, so only (1, 0) and (0, 1) must be markers.
  const auto centre = [&](int x, int y) {
    return inside(x, y) && shot.At(x, y) == kMarker && marker(x - 1, y) && marker(x + 1, y) &&
           marker(x, y - 1) && marker(x, y + 1);
  };

  long black = 0;
  long markers = 0;
  long light = 0;
  long other = 0;
  long centres = 0;
  long orphans = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = shot.At(x, y);
      if (c == kBlack) {
        ++black;
      } else if (c == kMarker) {
        ++markers;
        if (centre(x, y)) ++centres;
        // A marker pixel belongs to a plus if it is a centre or touches one. The corner of a solid
        // 3x3 block touches only edge pixels, which are not centres, so it is an orphan.
        if (!centre(x, y) && !centre(x - 1, y) && !centre(x + 1, y) && !centre(x, y - 1) &&
            !centre(x, y + 1)) {
          ++orphans;
        }
      } else if (c.r >= 128 && c.g >= 128 && c.b >= 128 && c.r <= 255 && c.g <= 255 && c.b <= 255) {
        // Channels are unsigned ints, so the upper bound matters too: (128, 200, 255) is light,
        // while 127 or 256 in any channel makes the pixel "other".
        ++light;
      } else {
        ++other;
        // Caps the printed samples at five; the count itself goes on.
        if (other <= 5) {
          std::fprintf(stderr, "unexpected colour %u,%u,%u at %d,%d\n", c.r, c.g, c.b, x, y);
        }
      }
    }
  }
  std::printf("size %dx%d: black %ld, light %ld, marker %ld (%ld plus centres), other %ld\n", width,
              height, black, light, markers, centres, other);
  // Puts the summary ahead of the reasons below when stdout and stderr share a log.
  std::fflush(stdout);

  // An empty screenshot fails here, because it has no black pixel.
  bool passed = other == 0 && black > 0 && light > 0 && markers <= kMaxMarkerPixels;
  if (orphans > 0) {
    std::fprintf(stderr, "%ld marker pixels belong to no plus sign\n", orphans);
    passed = false;
  }
  // With 20 expected, 21 centres fail; with 0 or a negative number the range applies instead.
  if (expected_markers > 0 ? centres != expected_markers : centres < 1 || centres > kMaxCentres) {
    std::fprintf(stderr, "%ld plus centres, expected %d\n", centres, expected_markers);
    passed = false;
  }
  if (black == 0 || light == 0) std::fprintf(stderr, "no black or no seed colour\n");
  return passed;
}

bool WritePpm(const Screenshot& shot, const char* path) {
  // Binary mode keeps Windows from expanding a channel value of 10 into two bytes.
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  std::fprintf(file, "P6\n%d %d\n255\n", shot.width, shot.height);
  for (const Rgb& c : shot.pixels) {
    const unsigned char bytes[3] = {static_cast<unsigned char>(c.r),
                                    static_cast<unsigned char>(c.g),
                                    static_cast<unsigned char>(c.b)};
    std::fwrite(bytes, 1, 3, file);
  }
  const bool written = std::ferror(file) == 0;
  // fclose comes first in the condition so the file is closed even after a failed write; it also
  // flushes, so a late write error shows up here.
  if (std::fclose(file) != 0 || !written) {
    std::perror(path);
    return false;
  }
  return true;
}
