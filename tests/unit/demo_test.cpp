// The real voronoi binary, headless: failure lines, the frames it shows, and how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_helpers.h"
#include "voronoi.h"

namespace {

using Env = std::vector<std::pair<const char*, const char*>>;  // a null value unsets the name
using Clock = std::chrono::steady_clock;

struct Running {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout
};

Running StartDemo(const std::string& dir, const Env& env) {
  int fds[2];
  if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [name, value] : env) SetOrUnsetEnv(name, value);
    execl(VORONOI_BINARY, VORONOI_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Waits for the process to end; kills it and fails the test when it outlives the timeout.
int WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "voronoi did not end in time";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[1024];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

const Env kHeadless = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}};
// For runs that load system libraries (Mesa's EGL, D-Bus) with small leaks of their own, which a
// sanitized build would report in place of the program's output; its own leaks are checked by
// the runs on the dummy driver. No effect on other builds.
const std::pair<const char*, const char*> kNoLibraryLeakCheck = {"ASAN_OPTIONS",
                                                                 "detect_leaks=0:halt_on_error=1"};

// The line the demo must print when it starts with no display under env: SDL's own error where
// SDL_Init itself fails (the compatibility layer over SDL 3, or a driver list it cannot parse),
// and the demo's refusal where SDL falls back on its invisible offscreen driver unasked.
std::string NoDisplayLine(const Env& env) {
  const ChildResult result = RunInChild([&] {
    for (const auto& [name, value] : env) SetOrUnsetEnv(name, value);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::printf("failed: %s", SDL_GetError());
    } else {
      std::printf("started: %s", SDL_GetCurrentVideoDriver());
    }
  });
  if (result.out.rfind("failed: ", 0) == 0)
    return "Error in CSDL::Init : " + result.out.substr(8) + "\n";
  EXPECT_EQ(result.out, "started: offscreen") << "with no display SDL should fail or fall back";
  return "Error in CSDL::Init : No available video device\n";
}

TEST(Demo, FailingStartPrintsOneLineAndExitsWithStatusOne) {
  struct Case {
    Env env;
    std::string line;
  };
  const auto NoDisplayCase = [](Env env) {
    const std::string line = NoDisplayLine(env);
    env.push_back(kNoLibraryLeakCheck);
    return Case{env, line};
  };
  // No SDL has an OpenGL renderer on the dummy driver; the error's wording is that SDL's own.
  const Case cases[] = {
      {{{"SDL_VIDEODRIVER", "no-such-driver"}},
       "Error in CSDL::Init : no-such-driver not available\n"},
      {{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "opengl"}},
       "Error in CSDL::CreateRenderer : " + RendererErrorOf("dummy", "opengl") + "\n"},
      // No display to show the window on: an error, not a run nobody can see. SDL's video start
      // opens D-Bus here, whose library keeps a block a sanitized build would report.
      NoDisplayCase({{"SDL_VIDEODRIVER", nullptr},
                     {"DISPLAY", nullptr},
                     {"WAYLAND_DISPLAY", nullptr},
                     {"XDG_RUNTIME_DIR", nullptr}}),
      NoDisplayCase({{"SDL_VIDEODRIVER", nullptr},
                     {"DISPLAY", ":64999"},
                     {"WAYLAND_DISPLAY", nullptr},
                     {"XDG_RUNTIME_DIR", nullptr}}),
      // Without the runtime folder too: Wayland clients otherwise try its wayland-0, a desktop's.
      NoDisplayCase({{"SDL_VIDEODRIVER", ""},
                     {"DISPLAY", nullptr},
                     {"WAYLAND_DISPLAY", nullptr},
                     {"XDG_RUNTIME_DIR", nullptr}}),
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Running demo = StartDemo(dir.Path(), c.env);
    const int status = WaitForExit(demo.pid, std::chrono::seconds(10));
    EXPECT_EQ(ReadAll(demo.out), c.line);
    EXPECT_EQ(status, 1);
  }
}

// A driver without a window on screen is fine when asked for by name, with no display at all.
TEST(Demo, InvisibleDriverAskedForRunsUntilSigterm) {
  for (const char* driver : {"offscreen", "dummy"}) {
    TempDir dir;
    const auto asan =
        std::string(driver) == "offscreen"
            ? kNoLibraryLeakCheck
            : std::pair<const char*, const char*>("ASAN_OPTIONS", std::getenv("ASAN_OPTIONS"));
    const Running demo = StartDemo(dir.Path(), {{"SDL_VIDEODRIVER", driver},
                                                {"SDL_RENDER_DRIVER", "software"},
                                                {"DISPLAY", nullptr},
                                                {"WAYLAND_DISPLAY", nullptr},
                                                asan});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(waitpid(demo.pid, &status, WNOHANG), 0) << driver << " ended on its own";
    kill(demo.pid, SIGTERM);
    EXPECT_EQ(WaitForExit(demo.pid, std::chrono::seconds(5)), 0) << driver;
    EXPECT_EQ(ReadAll(demo.out), "") << driver;
  }
}

// Frames 1 and 2 worked out by hand, without the program's constants or drawing code: twenty
// seeds, each from five rand() draws (x % 640, y % 480, then blue, green and red as
// 128 + rand() % 128); in every frame each seed in turn paints the still opaque black pixels its
// sweep reaches, then gets its plus sign in (1, 1, 1). A sweep at radius 1 reaches the seed's
// own pixel and the one to its right; at radius 2 its eight neighbours and (x + 2, y).
using Offsets = std::vector<std::pair<int, int>>;
const Offsets kReachedAtRadius1 = {{0, 0}, {1, 0}};
const Offsets kReachedAtRadius2 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0},
                                   {2, 0},   {-1, 1}, {0, 1},  {1, 1}};

class HandDrawn {
 public:
  explicit HandDrawn(unsigned generator_seed) {
    std::srand(generator_seed);
    for (Seed& seed : seeds_) {
      seed.x = std::rand() % 640;
      seed.y = std::rand() % 480;
      const int blue = 128 + std::rand() % 128;
      const int green = 128 + std::rand() % 128;
      const int red = 128 + std::rand() % 128;
      seed.color =
          CColor(static_cast<Uint8>(red), static_cast<Uint8>(green), static_cast<Uint8>(blue));
    }
  }
  void Draw(const Offsets& reached) {
    for (const Seed& seed : seeds_) {
      for (const auto& [dx, dy] : reached) {
        CColor* pixel = At(seed.x + dx, seed.y + dy);
        if (pixel != nullptr && *pixel == CColor(0, 0, 0, 255)) *pixel = seed.color;
      }
      for (const auto& [dx, dy] : Offsets{{0, 0}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}}) {
        CColor* pixel = At(seed.x + dx, seed.y + dy);
        if (pixel != nullptr) *pixel = CColor(1, 1, 1, 255);
      }
    }
  }
  bool Matches(const Frame& frame) const {
    return frame.width == 640 && frame.height == 480 && frame.pixels == pixels_;
  }

 private:
  CColor* At(int x, int y) {
    if (x < 0 || x > 639 || y < 0 || y > 479) return nullptr;
    return &pixels_[static_cast<size_t>(x) + static_cast<size_t>(y) * 640];
  }
  std::array<Seed, 20> seeds_{};
  std::vector<CColor> pixels_ = std::vector<CColor>(size_t{640} * 480, CColor(0, 0, 0, 255));
};

// Plus signs in a frame: pixels in (1, 1, 1) whose neighbours inside the frame are too. Touching
// signs can add a few; only for messages.
int CountPlusSigns(const Frame& frame) {
  const CColor marker(1, 1, 1);
  const auto is_marker = [&](int x, int y) {
    return x < 0 || y < 0 || x >= frame.width || y >= frame.height || frame.At(x, y) == marker;
  };
  int count = 0;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (frame.At(x, y) == marker && is_marker(x, y - 1) && is_marker(x, y + 1) &&
          is_marker(x - 1, y) && is_marker(x + 1, y)) {
        ++count;
      }
    }
  }
  return count;
}

// The program's frames recomputed in this process: the same seeds, the same drawing.
class Replay {
 public:
  explicit Replay(unsigned generator_seed) {
    std::srand(generator_seed);
    ScatterSeeds(seeds_);
    screen.Clear(kEmpty);
  }
  // Advances to the state shown by the given 1-based frame.
  void RunTo(int frame) {
    for (; shown_ < frame; ++shown_) DrawFrame(seeds_, static_cast<float>(shown_ + 1));
  }
  // Compares red, green and blue with a saved frame (which has no alpha).
  bool Matches(const Frame& frame) const {
    if (frame.width != kFrameWidth || frame.height != kFrameHeight) return false;
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        const CColor expected = screen.GetPixel(x, y);
        if (frame.At(x, y) != CColor(expected.r, expected.g, expected.b)) return false;
      }
    }
    return true;
  }

 private:
  Seeds seeds_;
  int shown_ = 0;
};

TEST(Demo, HeadlessRunShowsTheExpectedFramesAndEndsOnSigterm) {
  UseHeadlessVideo();
  screen.Init("replay", kFrameWidth, kFrameHeight);
  screen.CreateBuffer();

  TempDir dir;
  Env env = kHeadless;
  env.emplace_back("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1");
  const std::time_t started = std::time(nullptr);
  const Running demo = StartDemo(dir.Path(), env);

  // Let a few frames through, then ask it to quit (SDL turns SIGTERM into a quit request).
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (dir.Files().size() < 4 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const size_t before_quit = dir.Files().size();
  const std::time_t seen = std::time(nullptr);
  ASSERT_GE(before_quit, 4U) << "no frames saved";
  kill(demo.pid, SIGTERM);
  EXPECT_EQ(WaitForExit(demo.pid, std::chrono::seconds(5)), 0);
  EXPECT_EQ(ReadAll(demo.out), "");

  // The frame that takes the quit request is still finished and shown.
  const std::vector<std::string> files = dir.Files();
  EXPECT_GE(files.size(), before_quit + 1);
  EXPECT_LE(files.size(), before_quit + 3) << "it should stop within a frame or two";

  // The program seeds its generator with the clock: find the second it started in by the first
  // frame, which shows only the plus signs, and check the second frame by hand too.
  ASSERT_GE(files.size(), 2U);
  const Frame first = ReadBmp(files[0]);
  int matched = 0;
  unsigned clock = 0;
  for (std::time_t t = started - 1; t <= seen + 1; ++t) {
    HandDrawn hand(static_cast<unsigned>(t));
    hand.Draw(kReachedAtRadius1);
    if (!hand.Matches(first)) continue;
    ++matched;
    clock = static_cast<unsigned>(t);
    hand.Draw(kReachedAtRadius2);
    EXPECT_TRUE(hand.Matches(ReadBmp(files[1]))) << "the second frame, at radius 2";
  }
  ASSERT_EQ(matched, 1) << "the first frame should show the twenty plus signs of exactly one "
                           "clock second's seeds; it shows "
                        << CountPlusSigns(first);

  // The later frames, replayed with the program's own drawing at radius 1, 2, 3 and so on.
  Replay replay(clock);
  for (size_t i = 0; i < files.size(); ++i) {
    replay.RunTo(static_cast<int>(i + 1));
    EXPECT_TRUE(replay.Matches(ReadBmp(files[i]))) << files[i];
  }
  screen.Close();
}

}  // namespace
