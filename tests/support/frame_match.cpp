// frame_match SHOT FIRST LAST GENERATOR_SEED...: compares a screenshot of the demo, pixel for
// pixel, with the frames the program's own seed and growth code computes for each generator seed
// (the value given to srand) at frames FIRST to LAST, and passes when one of them is the
// screenshot exactly. Built for every platform the demo runs on and run there, so the frames come
// from that platform's own rand().
//   SHOT: a binary PPM (P6), as the screenshot tests write, or a BMP, as SDL's dummy driver saves.
// Prints "seed S frame F: the same pixels" on a match. Otherwise prints the closest frame's
// difference (how many pixels differ, the first one with its colour and the expected one) and,
// beside it as the explanation, the shape check's counts; exits 1 (2 on a bad argument or file).
// frame_match --layouts FROM TO: the generator seeds from FROM to TO whose plus signs the shape
// check does not count as 20 (two seeds on one pixel, or a pair that makes a centre of its arms),
// each with its summary line: the layouts on which only an exact compare can pass.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "screenshot_check.h"
#include "voronoi.h"

namespace {

// A whitespace-separated number of a PPM header; false at anything else.
bool ReadHeaderNumber(std::FILE* file, long& value) {
  int c = std::fgetc(file);
  while (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = std::fgetc(file);
  if (c < '0' || c > '9') return false;
  value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    if (value > 100000) return false;
    c = std::fgetc(file);
  }
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';  // one byte of white space ends it
}

bool ReadPpm(std::FILE* file, Screenshot& shot) {
  long width = 0;
  long height = 0;
  long maximum = 0;
  if (!ReadHeaderNumber(file, width) || !ReadHeaderNumber(file, height) ||
      !ReadHeaderNumber(file, maximum) || maximum != 255 || width <= 0 || height <= 0) {
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(width * height * 3));
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.pixels.clear();
  shot.pixels.reserve(bytes.size() / 3);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    shot.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  }
  return true;
}

bool ReadBmp(const char* path, Screenshot& shot) {
  SDL_Surface* loaded = SDL_LoadBMP(path);
  if (loaded == nullptr) return false;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  if (rgb == nullptr) return false;
  shot.width = rgb->w;
  shot.height = rgb->h;
  shot.pixels.clear();
  for (int y = 0; y < rgb->h; ++y) {
    const auto* row = static_cast<const unsigned char*>(rgb->pixels) +
                      static_cast<std::ptrdiff_t>(y) * rgb->pitch;
    for (std::ptrdiff_t x = 0; x < rgb->w; ++x) {
      shot.pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
  }
  SDL_FreeSurface(rgb);
  return true;
}

bool ReadShot(const char* path, Screenshot& shot) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char magic[2] = {0, 0};
  const bool read = std::fread(magic, 1, 2, file) == 2;
  bool good = false;
  if (read && magic[0] == 'P' && magic[1] == '6') good = ReadPpm(file, shot);
  std::fclose(file);
  if (read && magic[0] == 'B' && magic[1] == 'M') good = ReadBmp(path, shot);
  return good;
}

// How one frame differs from the screenshot: the count, and the first differing pixel in reading
// order.
struct Difference {
  long count = 0;
  int x = -1;
  int y = -1;
  Rgb seen{0, 0, 0};
  Rgb expected{0, 0, 0};
};

Difference Compare(const Screenshot& shot, const std::vector<CColor>& frame) {
  Difference difference;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const CColor c = frame[static_cast<size_t>(y) * kFrameWidth + static_cast<size_t>(x)];
      const Rgb expected{c.r, c.g, c.b};
      if (shot.At(x, y) == expected) continue;
      if (difference.count++ == 0) {
        difference.x = x;
        difference.y = y;
        difference.seen = shot.At(x, y);
        difference.expected = expected;
      }
    }
  }
  return difference;
}

// Frame 3 of each layout whose plus signs touch or overlap (two seeds no more than two pixels
// apart both ways: only these can merge or join into another centre) through the shape check.
int Layouts(unsigned first, unsigned last) {
  std::vector<CColor> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight);
  screen.width = kFrameWidth;
  screen.height = kFrameHeight;
  screen.pixels = frame.data();
  Screenshot shot;
  shot.width = kFrameWidth;
  shot.height = kFrameHeight;
  shot.pixels.reserve(frame.size());
  for (unsigned generator_seed = first;; ++generator_seed) {
    std::srand(generator_seed);
    Seeds seeds;
    ScatterSeeds(seeds);
    bool close = false;
    for (size_t i = 0; i < seeds.size(); ++i) {
      for (size_t j = i + 1; j < seeds.size(); ++j) {
        close = close ||
                (std::abs(seeds[i].x - seeds[j].x) <= 2 && std::abs(seeds[i].y - seeds[j].y) <= 2);
      }
    }
    if (close) {
      // Frame 3: some colour beside the plus signs, as the check wants.
      screen.Clear(kEmpty);
      for (int radius = 1; radius <= 3; ++radius) DrawFrame(seeds, static_cast<float>(radius));
      shot.pixels.clear();
      for (const CColor& c : frame) shot.pixels.push_back({c.r, c.g, c.b});
      std::printf("seed %u: ", generator_seed);
      std::fflush(stdout);
      if (CheckDemoScreenshot(shot, kSeedCount)) std::printf("seed %u passes\n", generator_seed);
    }
    if (generator_seed == last) return 0;
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && std::strcmp(argv[1], "--layouts") == 0) {
    return Layouts(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)),
                   static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SHOT FIRST LAST GENERATOR_SEED...\n", argv[0]);
    return 2;
  }
  const long first = std::strtol(argv[2], nullptr, 10);
  const long last = std::strtol(argv[3], nullptr, 10);
  if (first < 0 || last < first) {
    std::fprintf(stderr, "frames %s to %s: not a range\n", argv[2], argv[3]);
    return 2;
  }
  Screenshot shot;
  if (!ReadShot(argv[1], shot)) {
    std::fprintf(stderr, "%s: not a binary PPM or a BMP that can be read\n", argv[1]);
    return 2;
  }
  if (shot.width != kFrameWidth || shot.height != kFrameHeight) {
    std::printf("the screenshot is %dx%d, the frame %dx%d\n", shot.width, shot.height, kFrameWidth,
                kFrameHeight);
    CheckDemoScreenshot(shot, 0);
    return 1;
  }

  // The program's own buffer, drawn into without a window: growth reads and writes it alone.
  std::vector<CColor> frame(static_cast<size_t>(kFrameWidth) * kFrameHeight);
  screen.width = kFrameWidth;
  screen.height = kFrameHeight;
  screen.pixels = frame.data();
  Difference closest;
  closest.count = -1;
  unsigned closest_seed = 0;
  long closest_frame = 0;
  for (int i = 4; i < argc; ++i) {
    const auto generator_seed = static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10));
    screen.Clear(kEmpty);
    std::srand(generator_seed);
    Seeds seeds;
    ScatterSeeds(seeds);
    // As the demo's loop: frame N is drawn at radius N; frame 0 is the cleared buffer.
    for (long number = 0; number <= last; ++number) {
      if (number > 0) DrawFrame(seeds, static_cast<float>(number));
      if (number < first) continue;
      const Difference difference = Compare(shot, frame);
      if (difference.count == 0) {
        std::printf("seed %u frame %ld: the same pixels\n", generator_seed, number);
        return 0;
      }
      if (closest.count < 0 || difference.count < closest.count) {
        closest = difference;
        closest_seed = generator_seed;
        closest_frame = number;
      }
    }
  }
  std::printf(
      "no frame %ld to %ld of the %d seeds is the screenshot; the closest, seed %u frame %ld: %ld "
      "pixels differ, the first at %d,%d is %u,%u,%u where the frame has %u,%u,%u\n",
      first, last, argc - 4, closest_seed, closest_frame, closest.count, closest.x, closest.y,
      closest.seen.r, closest.seen.g, closest.seen.b, closest.expected.r, closest.expected.g,
      closest.expected.b);
  // A screenshot that is exactly another frame of that seed (the one before, say) says more.
  screen.Clear(kEmpty);
  std::srand(closest_seed);
  Seeds seeds;
  ScatterSeeds(seeds);
  for (long number = 0; number <= last + 2; ++number) {
    if (number > 0) DrawFrame(seeds, static_cast<float>(number));
    if (number >= first && number <= last) continue;
    if (Compare(shot, frame).count == 0) {
      std::printf("it is exactly that seed's frame %ld\n", number);
      break;
    }
  }
  std::fflush(stdout);
  CheckDemoScreenshot(shot, 0);
  return 1;
}
