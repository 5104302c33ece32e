// The check every real-window test makes of a screenshot of the demo, whatever took it.
#pragma once

#include <cstddef>
#include <vector>

struct Rgb {
  unsigned r, g, b;
  bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row-major, top row first
  const Rgb& At(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Passes when every pixel is opaque black, the (1, 1, 1) marker or a light seed colour (every
// channel 128..255), there is black and colour, every marker pixel belongs to a plus sign whose
// in-frame arms are all markers, and the plus centres (one per seed position) number
// expected_markers, or 1..25 when that is 0. Prints one summary line on stdout
// ("size WxH: black N, light N, marker N (N plus centres), other N") and the reasons on stderr.
bool CheckDemoScreenshot(const Screenshot& shot, int expected_markers);

// Writes the screenshot as a binary PPM (P6), the form the frame compare (frame_match) reads on
// every platform; false, with the reason on stderr, when the file cannot be written.
bool WritePpm(const Screenshot& shot, const char* path);
