// Helpers shared by the tests.
#include "test_helpers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

void UseHeadlessVideo() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
}

ChildResult RunInChild(const std::function<void()>& body) {
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    result.out.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  if (result.exited) result.status = WEXITSTATUS(status);
  return result;
}

void SetOrUnsetEnv(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

std::string RendererErrorOf(const char* video_driver, const char* render_driver) {
  const ChildResult result = RunInChild([&] {
    SetOrUnsetEnv("SDL_VIDEODRIVER", video_driver);
    SetOrUnsetEnv("SDL_RENDER_DRIVER", render_driver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::printf("init failed: %s", SDL_GetError());
      return;
    }
    SDL_Window* window = SDL_CreateWindow("probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          64, 48, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
      std::printf("window failed: %s", SDL_GetError());
    } else if (SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) != nullptr) {
      std::printf("renderer made");
    } else {
      std::printf("error: %s", SDL_GetError());
    }
    SDL_Quit();
  });
  const std::string prefix = "error: ";
  if (!result.exited || result.status != 0 || result.out.rfind(prefix, 0) != 0 ||
      result.out.size() == prefix.size()) {
    ADD_FAILURE() << "SDL_CreateRenderer should fail with an error text under video driver "
                  << (video_driver != nullptr ? video_driver : "(unset)") << ", render driver "
                  << (render_driver != nullptr ? render_driver : "(unset)") << "; got \""
                  << result.out << "\"";
    return "(no error from SDL)";
  }
  return result.out.substr(prefix.size());
}

namespace {
unsigned Le(const std::vector<unsigned char>& d, size_t at, int bytes) {
  unsigned value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8U) | d[at + static_cast<size_t>(i)];
  return value;
}
}  // namespace

Frame ReadBmp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  Frame frame;
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
    ADD_FAILURE() << path << " is not a BMP file";
    return frame;
  }
  const size_t offset = Le(d, 10, 4);
  const int width = static_cast<int>(Le(d, 18, 4));
  const auto raw_height = static_cast<int>(Le(d, 22, 4));
  const unsigned bits = Le(d, 28, 2);
  // A positive height means rows are stored bottom-up.
  const bool bottom_up = raw_height > 0;
  const int height = bottom_up ? raw_height : -raw_height;
  const size_t pitch = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  if (bits != 24 || d.size() < offset + pitch * static_cast<size_t>(height)) {
    ADD_FAILURE() << path << ": expected a complete 24-bit BMP, got " << bits << " bits";
    return frame;
  }
  frame.width = width;
  frame.height = height;
  frame.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const size_t row = offset + pitch * static_cast<size_t>(bottom_up ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      const size_t p = row + static_cast<size_t>(x) * 3;
      frame.pixels[frame.Index(x, y)] = CColor(d[p + 2], d[p + 1], d[p]);
    }
  }
  return frame;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "voronoi-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}
