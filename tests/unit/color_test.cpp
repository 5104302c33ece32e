// CColor: memory order, packing and equality.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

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

// Whether a 32-bit texture format reads c's four bytes in memory as c's own channels, on this
// machine: SDL's masks apply to a pixel read as one native 32-bit value, so a format with the
// right masks on one byte order has them backwards on the other.
bool FormatReadsColor(Uint32 format, CColor c) {
  int bits = 0;
  std::array<Uint32, 4> masks{};  // red, green, blue, alpha
  if (SDL_PixelFormatEnumToMasks(format, &bits, &masks[0], &masks[1], &masks[2], &masks[3]) ==
          SDL_FALSE ||
      bits != 32) {
    return false;
  }
  Uint32 value = 0;
  std::memcpy(&value, &c, sizeof value);
  const std::array<Uint8, 4> channels = {c.r, c.g, c.b, c.a};
  for (size_t i = 0; i < masks.size(); ++i) {
    if (masks[i] == 0) return false;
    Uint32 mask = masks[i];
    Uint32 channel = value & mask;
    while ((mask & 1U) == 0) {
      mask >>= 1U;
      channel >>= 1U;
    }
    if (channel != channels[i]) return false;
  }
  return true;
}

TEST(Color, MemoryOrderIsTheFrameTexturesFormatOnThisMachine) {
  // Four different channels, so that any two swapped show.
  const CColor colors[] = {CColor(0x12, 0x34, 0x56, 0x78), CColor(203, 235, 129, 255)};
  for (const CColor& c : colors) {
    EXPECT_TRUE(FormatReadsColor(kFramePixelFormat, c));
    // Red first in memory: the same check refuses it on every machine.
    EXPECT_FALSE(FormatReadsColor(SDL_PIXELFORMAT_RGBA32, c));
  }
  // SDL's name for the format says which packed format it is here: on a little-endian machine
  // the one the frame texture has always had, so the program's calls there stay as they were.
  const std::string name = SDL_GetPixelFormatName(kFramePixelFormat);
  EXPECT_EQ(name, SDL_BYTEORDER == SDL_LIL_ENDIAN ? "SDL_PIXELFORMAT_ARGB8888"
                                                  : "SDL_PIXELFORMAT_BGRA8888");
}

}  // namespace
