// render_icon SEED: prints the scalable desktop icon, an SVG of the diagram the demo grows from a
// fixed generator seed, over the same 400 x 400 centre of the frame as the PNG icons. The demo's
// growth approaches the exact Voronoi diagram of its seeds, so each seed's region is drawn as its
// exact cell: the frame's square clipped by the half-plane nearer to it than to each other seed.
// The plus-sign markers are drawn three times their size, so they still show in a small icon.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "voronoi.h"

namespace {

struct Point {
  double x;
  double y;
};
using Polygon = std::vector<Point>;

constexpr int kCropSize = 400;
constexpr int kCropLeft = (kFrameWidth - kCropSize) / 2;
constexpr int kCropTop = (kFrameHeight - kCropSize) / 2;
constexpr double kMarkerScale = 3.0;

// The part of the polygon where normal . p <= limit (one Sutherland-Hodgman step).
Polygon ClipToHalfPlane(const Polygon& polygon, Point normal, double limit) {
  Polygon kept;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Point& from = polygon[i];
    const Point& next = polygon[(i + 1) % polygon.size()];
    const double from_side = normal.x * from.x + normal.y * from.y - limit;
    const double next_side = normal.x * next.x + normal.y * next.y - limit;
    if (from_side <= 0) kept.push_back(from);
    if ((from_side < 0 && next_side > 0) || (from_side > 0 && next_side < 0)) {
      const double t = from_side / (from_side - next_side);
      kept.push_back({from.x + t * (next.x - from.x), from.y + t * (next.y - from.y)});
    }
  }
  return kept;
}

// A seed's pixel's centre.
Point Centre(const Seed& seed) { return {seed.x + 0.5, seed.y + 0.5}; }

// The seed's Voronoi cell within the crop. Of two seeds on one pixel the lower index grows first
// and takes it all, as in the demo.
Polygon Cell(const Seeds& seeds, size_t index) {
  constexpr double kLeft = kCropLeft;
  constexpr double kTop = kCropTop;
  constexpr double kRight = kCropLeft + kCropSize;
  constexpr double kBottom = kCropTop + kCropSize;
  Polygon cell = {{kLeft, kTop}, {kRight, kTop}, {kRight, kBottom}, {kLeft, kBottom}};
  const Seed& seed = seeds[index];
  for (size_t other = 0; other < seeds.size() && !cell.empty(); ++other) {
    const Seed& rival = seeds[other];
    if (other == index) continue;
    if (rival.x == seed.x && rival.y == seed.y) {
      if (other < index) cell.clear();
      continue;
    }
    // Nearer to the seed than to the rival: 2 (rival - seed) . p <= |rival|^2 - |seed|^2, with
    // both at their pixels' centres.
    const Point mine = Centre(seed);
    const Point theirs = Centre(rival);
    cell = ClipToHalfPlane(
        cell, {2 * (theirs.x - mine.x), 2 * (theirs.y - mine.y)},
        theirs.x * theirs.x + theirs.y * theirs.y - mine.x * mine.x - mine.y * mine.y);
  }
  return cell;
}

void PrintColor(const CColor& color) { std::printf("#%02x%02x%02x", color.r, color.g, color.b); }

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED\n", argv[0]);
    return 2;
  }
  std::srand(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
  Seeds seeds;
  ScatterSeeds(seeds);

  std::printf(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"%d %d %d %d\">\n",
      kCropLeft, kCropTop, kCropSize, kCropSize);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const Polygon cell = Cell(seeds, i);
    if (cell.size() < 3) continue;
    // A stroke in the region's own colour closes the hairline gaps a renderer leaves between
    // neighbouring regions.
    std::printf("  <path fill=\"");
    PrintColor(seeds[i].color);
    std::printf("\" stroke=\"");
    PrintColor(seeds[i].color);
    std::printf("\" stroke-width=\"1\" stroke-linejoin=\"round\" d=\"M");
    for (const Point& point : cell) std::printf(" %.2f %.2f", point.x, point.y);
    std::printf(" Z\"/>\n");
  }
  // The marker: a plus three pixels across and one wide, centred on the seed's pixel.
  constexpr double kArm = 1.5 * kMarkerScale;
  constexpr double kHalfWidth = 0.5 * kMarkerScale;
  std::printf("  <path fill=\"");
  PrintColor(kMarker);
  std::printf("\" d=\"");
  for (const Seed& seed : seeds) {
    const Point centre = Centre(seed);
    if (centre.x + kArm < kCropLeft || centre.x - kArm > kCropLeft + kCropSize ||
        centre.y + kArm < kCropTop || centre.y - kArm > kCropTop + kCropSize) {
      continue;
    }
    std::printf("M%.2f %.2fh%.2fv%.2fh%.2fv%.2fz", centre.x - kArm, centre.y - kHalfWidth, 2 * kArm,
                2 * kHalfWidth, -2 * kArm, -2 * kHalfWidth);
    std::printf("M%.2f %.2fh%.2fv%.2fh%.2fv%.2fz", centre.x - kHalfWidth, centre.y - kArm,
                2 * kHalfWidth, 2 * kArm, -2 * kHalfWidth, -2 * kArm);
  }
  std::printf("\"/>\n</svg>\n");
  return 0;
}
