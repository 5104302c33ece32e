// Why every accurate C library paints the same pixels: a sample's pixel moves only when
// radius * cos or radius * sin crosses an integer, and none of the sweep's products comes close
// to one. Libraries differ in the last bits of cos and sin (MinGW's x87 code, emscripten's musl),
// so the margin is measured here on this machine's library and compared with that difference.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The sweep's angles after the first (which uses cos 1 and sin 0 exactly): one three-thousandth
// of a turn added in double and rounded back to float each step, until the sum reaches 2 pi.
std::vector<float> SweepAngles() {
  std::vector<float> angles;
  float angle = 0.0F;
  for (;;) {
    angle = static_cast<float>(static_cast<double>(angle) + 0.0020943951023931952);
    if (!(static_cast<double>(angle) < 6.283185307179586)) break;
    angles.push_back(angle);
  }
  return angles;
}

TEST(TrigMargin, SweepProductsStayFarFromIntegersForEveryRadiusThatReachesTheFrame) {
  const std::vector<float> angles = SweepAngles();
  ASSERT_EQ(angles.size(), 3000U);
  // From radius 801 every sample lies more than 801 - sqrt(2) pixels from its seed, beyond the
  // frame's longest distance between two pixels (sqrt(639^2 + 479^2) = 798.6).
  constexpr int kLargestRadius = 800;
  // How far cos or sin could move before some product crosses an integer: the smallest
  // distance(radius * value, nearest integer) / radius over all samples and radii.
  double tolerance = 1.0;
  double closest = 1.0;  // the smallest distance itself
  float where = 0.0F;
  int at_radius = 0;
  for (const float angle : angles) {
    const double values[] = {std::cos(static_cast<double>(angle)),
                             std::sin(static_cast<double>(angle))};
    for (const double value : values) {
      for (int radius = 1; radius <= kLargestRadius; ++radius) {
        const double product = radius * value;
        const double distance = std::fabs(product - std::nearbyint(product));
        closest = std::fmin(closest, distance);
        if (distance / radius < tolerance) {
          tolerance = distance / radius;
          where = angle;
          at_radius = radius;
        }
      }
    }
  }
  std::printf(
      "closest product to an integer: %.3g; cos and sin may move by %.3g "
      "(angle %.9g, radius %d)\n",
      closest, tolerance, static_cast<double>(where), at_radius);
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
