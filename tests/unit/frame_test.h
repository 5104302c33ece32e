// A fixture for tests that draw on the program's own global screen.
#pragma once

#include <gtest/gtest.h>

#include "test_helpers.h"
#include "voronoi.h"

// The global screen, headless, opened once per suite and cleared to kEmpty before each test.
class FrameTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseHeadlessVideo();
    screen.Init("test", kFrameWidth, kFrameHeight);
    screen.CreateBuffer();
  }
  static void TearDownTestSuite() { screen.Close(); }
  void SetUp() override { screen.Clear(kEmpty); }
};
