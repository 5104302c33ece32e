// The demo's fixed values, its seeds and the per-frame drawing steps.
#pragma once

#include <SDL.h>

#include <array>

#include "screen.h"

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr const char* kWindowTitle = "Voronoi";
constexpr int kSeedCount = 20;
constexpr Uint32 kFrameDelayMs = 50;

// The only colour growth may overwrite.
constexpr CColor kEmpty(0, 0, 0, 255);
// Near black, but not kEmpty, so growth never paints over a marker.
constexpr CColor kMarker(1, 1, 1, 255);

// One growth centre. Its index in Seeds is its precedence: lower indices grow first.
struct Seed {
  int x = 0;
  int y = 0;
  CColor color;
};
using Seeds = std::array<Seed, kSeedCount>;

// True for a position inside the 640 x 480 frame; guards every unchecked pixel access.
constexpr bool InFrame(int x, int y) {
  return y >= 0 && y <= kFrameHeight - 1 && x >= 0 && x <= kFrameWidth - 1;
}

// Places every seed and gives it a light colour, with five rand() draws per seed in index
// order: x, y, blue, green, red. The caller seeds the generator.
void ScatterSeeds(Seeds& seeds);

// Draws the seed's five-pixel plus sign in kMarker, skipping the pixels outside the frame.
void DrawMarker(const Seed& seed);

// Sweeps a circle of radius R around the seed at 3,001 angles and gives every sampled pixel that
// is still kEmpty the seed's colour. Samples outside the frame are skipped.
void GrowSeed(const Seed& seed, float R);

// One frame's drawing into the screen buffer: each seed in index order grows at the shared
// radius, then its marker is drawn.
void DrawFrame(const Seeds& seeds, float radius);
