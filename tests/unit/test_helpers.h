// Helpers shared by the tests: headless SDL, child processes, saved frames.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "screen.h"

// Selects SDL's dummy video driver with the software renderer for this process.
void UseHeadlessVideo();
// Sets the environment variable, or removes it when value is null.
void SetOrUnsetEnv(const char* name, const char* value);

struct ChildResult {
  bool exited = false;  // ended through exit() rather than a signal
  int status = -1;      // exit status when exited
  std::string out;      // everything written to standard output
};

// Runs body in a forked child with its stdout captured; returns how the child ended. A body that
// returns ends the child with status 0.
ChildResult RunInChild(const std::function<void()>& body);

// What SDL itself answers, in a child process, when asked for what the program asks for at start:
// a shown window and the first accelerated renderer, under the given video and render drivers
// (null: unset). Returns SDL_GetError() of the failing SDL_CreateRenderer; fails the calling test
// when the window cannot be made or the renderer can. SDLs word their errors differently, and
// whether a driver has an accelerated renderer differs too, so expectations come from here.
std::string RendererErrorOf(const char* video_driver, const char* render_driver);

// A frame the dummy video driver saved as a 24-bit BMP, as colours with alpha 255.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<CColor> pixels;  // row-major, top row first
  CColor At(int x, int y) const { return pixels[Index(x, y)]; }
  size_t Index(int x, int y) const {
    return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
  }
};

// Reads a saved frame; fails the calling test (and returns an empty frame) when it cannot.
Frame ReadBmp(const std::string& path);

// A fresh directory under the system's temporary folder, removed with its files on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // The regular files in the directory, sorted by name.
  std::vector<std::string> Files() const;

 private:
  std::string path_;
};
