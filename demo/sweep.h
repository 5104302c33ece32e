// The circle sweep's sample angles: the one definition the growth, its tests and its benchmark
// all run, so none of them can drift from the sweep the program draws with.
#pragma once

#include <cmath>

// One three-thousandth of a full turn, and the full turn itself, both in double precision.
constexpr double kAngleStep = 0.0020943951023931952;
constexpr double kAngleLimit = 6.283185307179586;

// Calls visit(cosine, sine) once per sample of one sweep, in order. Every pixel's colour depends
// on the exact rounding here, so each precision is spelled out: the angle is accumulated in float
// (rounded back at every step, which is why the sweep takes 3,001 samples and never lands exactly
// on a quarter turn), and cosine and sine are taken in double from that float. The first sample
// uses cosine 1 and sine 0 exactly.
template <typename Visit>
inline void SweepCircle(Visit&& visit) {
  float angle = 0.0F;
  double cosine = 1.0;
  double sine = 0.0;
  for (;;) {
    visit(cosine, sine);
    angle = static_cast<float>(static_cast<double>(angle) + kAngleStep);
    if (!(static_cast<double>(angle) < kAngleLimit)) break;
    cosine = std::cos(static_cast<double>(angle));
    sine = std::sin(static_cast<double>(angle));
  }
}
