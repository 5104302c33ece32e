// The real voronoi binary, headless: failure lines, the frames it shows, and how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support.h"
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
    for (const auto& [name, value] : env) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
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

TEST(Demo, FailingStartPrintsOneLineAndExitsWithStatusOne) {
  struct Case {
    Env env;
    const char* line;
  };
  const Case cases[] = {
      {{{"SDL_VIDEODRIVER", "no-such-driver"}},
       "Error in CSDL::Init : no-such-driver not available\n"},
      {{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", nullptr}},
       "Error in CSDL::CreateRenderer : Couldn't find matching render driver\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const Running demo = StartDemo(dir.Path(), c.env);
    const int status = WaitForExit(demo.pid, std::chrono::seconds(10));
    EXPECT_EQ(ReadAll(demo.out), c.line);
    EXPECT_EQ(status, 1);
  }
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

  // The program seeds its generator with the clock: find the second it started in.
  const Frame first = ReadBmp(files.front());
  int matched = 0;
  for (std::time_t t = started - 1; t <= seen + 1; ++t) {
    Replay replay(static_cast<unsigned>(t));
    replay.RunTo(1);
    if (!replay.Matches(first)) continue;
    ++matched;
    for (size_t i = 1; i < files.size(); ++i) {
      replay.RunTo(static_cast<int>(i + 1));
      EXPECT_TRUE(replay.Matches(ReadBmp(files[i]))) << files[i];
    }
  }
  EXPECT_EQ(matched, 1) << "the first frame should show exactly one clock second's seeds";
  screen.Close();
}

}  // namespace
