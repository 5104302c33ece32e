// Why every accurate C library paints the same pixels: a sample's pixel moves only when
// radius * cos or radius * sin crosses an integer, and none of the sweep's products comes close
// to one. Libraries differ in the last bits of cos and sin (MinGW's x87 code, emscripten's musl),
// so the margin is measured here on this machine's library and compared with that difference.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "sweep.h"

namespace {

// The cosine and sine of every sample the program's sweep takes, but the first, whose cosine 1
// and sine 0 are exact.
std::vector<std::pair<double, double>> SweepValues() {
  std::vector<std::pair<double, double>> values;
  SweepCircle([&](double cosine, double sine) { values.emplace_back(cosine, sine); });
  values.erase(values.begin());
  return values;
}

TEST(TrigMargin, SweepProductsStayFarFromIntegersForEveryRadiusThatReachesTheFrame) {
  const std::vector<std::pair<double, double>> samples = SweepValues();
  ASSERT_FALSE(samples.empty());
  // From radius 801 every sample lies more than 801 - sqrt(2) pixels from its seed, beyond the
  // frame's longest distance between two pixels (sqrt(639^2 + 479^2) = 798.6).
  constexpr int kLargestRadius = 800;
  // How far cos or sin could move before some product crosses an integer: the smallest
  // distance(radius * value, nearest integer) / radius over all samples and radii.
  double tolerance = 1.0;
  double closest = 1.0;  // the smallest distance itself
  double where = 0.0;    // the angle of that sample
  int at_radius = 0;
  for (const auto& [cosine, sine] : samples) {
    for (const double value : {cosine, sine}) {
      for (int radius = 1; radius <= kLargestRadius; ++radius) {
        const double product = radius * value;
        const double distance = std::fabs(product - std::nearbyint(product));
        closest = std::fmin(closest, distance);
        if (distance / radius < tolerance) {
          tolerance = distance / radius;
          where = std::atan2(sine, cosine);
          at_radius = radius;
        }
      }
    }
  }
  std::printf(
      "%zu samples; closest product to an integer: %.3g; cos and sin may move by %.3g "
      "(angle %.9g, radius %d)\n",
      samples.size() + 1, closest, tolerance, where, at_radius);
  EXPECT_GT(closest, 0.0) << "no product may be an integer: its pixel would depend on the last bit";
  // A C library accurate to one unit in the last place errs by at most DBL_EPSILON in cos and
  // sin, which lie within [-1, 1]; another library's result differs from this one's by at most
  // twice that. The margin must exceed it by orders of magnitude, so that the claim holds for
  // any library accurate to about 1e-12.
  const double accurate_library_difference = 2.0 * DBL_EPSILON;
  EXPECT_GT(tolerance, 1e-12);
  EXPECT_GT(tolerance, 10000.0 * accurate_library_difference);
}

}  // namespace
