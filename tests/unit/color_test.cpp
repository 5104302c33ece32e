// CColor: memory order, packing and equality.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "screen.h"
#include "voronoi.h"

namespace {

std::array<Uint8, 4> Bytes(CColor c) {
  std::array<Uint8, 4> bytes{};
  std::memcpy(bytes.data(), &c, bytes.size());
  return bytes;
}

TEST(Color, StoresBlueGreenRedAlphaAndPacksAsArgb) {
  struct Case {
    CColor color;
    std::array<Uint8, 4> bytes;
    Uint32 packed;
  };
  const Case cases[] = {
      {CColor(1, 2, 3, 255), {3, 2, 1, 255}, 0xFF010203U},
      {CColor(), {0, 0, 0, 255}, 0xFF000000U},
      {CColor(0x12, 0x34, 0x56, 0x78), {0x56, 0x34, 0x12, 0x78}, 0x78123456U},
      {CColor(9, 8, 7), {7, 8, 9, 255}, 0xFF090807U},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.color), c.bytes);
    EXPECT_EQ(c.color.Packed(), c.packed);
  }
}

TEST(Color, EqualOnlyWhenAllFourChannelsMatch) {
  const CColor base(10, 20, 30, 255);
  EXPECT_EQ(base, CColor(10, 20, 30, 255));
  const CColor differing[] = {CColor(11, 20, 30, 255), CColor(10, 21, 30, 255),
                              CColor(10, 20, 31, 255), CColor(10, 20, 30, 254)};
  for (const CColor& other : differing) {
    EXPECT_NE(base, other);
    EXPECT_FALSE(base == other);
  }
  // The all-zero pixel a fresh buffer holds is transparent, not the default opaque black.
  EXPECT_NE(CColor(0, 0, 0, 0), CColor());
  EXPECT_EQ(kEmpty, CColor());
  EXPECT_NE(kMarker, kEmpty);
}

}  // namespace
