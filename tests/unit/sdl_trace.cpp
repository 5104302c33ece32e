// The link-time wrappers behind sdl_trace.h: each records its call, then calls the real SDL.
#include "sdl_trace.h"

#include <SDL.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sdl_calls.h"

namespace {

class Log {
 public:
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  // A whole program hands its record over at exit, also when it ends through exit(1).
  ~Log() {
    const char* path = std::getenv("VORONOI_SDL_TRACE");
    if (path == nullptr) return;
    std::ofstream out(path);
    for (const std::string& line : lines) out << line << '\n';
    if (!out) std::fprintf(stderr, "could not write the SDL trace to %s\n", path);
  }

  // The name of pointer, given on first sight (or afresh, for an object just created).
  std::string Name(const void* pointer, const std::string& kind, bool created = false) {
    if (pointer == nullptr) return "null";
    auto found = names.find(pointer);
    if (created || found == names.end()) {
      found = names.insert_or_assign(pointer, kind + std::to_string(++counts[kind])).first;
    }
    return found->second;
  }

  std::vector<std::string> lines;
  std::map<const void*, std::string> names;
  std::map<std::string, int> counts;
};

Log& TheLog() {
  static Log log;
  return log;
}

void Record(const std::string& line) { TheLog().lines.push_back(line); }

std::string Hex(Uint32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

std::string Rect(const SDL_Rect* rect) {
  if (rect == nullptr) return "null";
  return "{" + std::to_string(rect->x) + ", " + std::to_string(rect->y) + ", " +
         std::to_string(rect->w) + ", " + std::to_string(rect->h) + "}";
}

std::string Text(const char* text) {
  return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

// Counts SDL_PollEvent calls for VORONOI_QUIT_AT_POLL.
int g_polls = 0;

}  // namespace

std::vector<std::string> SdlTrace() { return TheLog().lines; }

void ClearSdlTrace() {
  TheLog().lines.clear();
  TheLog().names.clear();
  TheLog().counts.clear();
}

// The names are fixed by ld: --wrap=SDL_X sends the program's calls of SDL_X to __wrap_SDL_X and
// makes __real_SDL_X the library's own function.
// NOLINTBEGIN(bugprone-reserved-identifier, readability-identifier-naming)
extern "C" {
// Each real function of CSDL's calls (sdl_calls.h) with SDL's own type.
#define VORONOI_DECLARE_REAL(name) decltype(SDL_##name) __real_SDL_##name;
VORONOI_SDL_CALLS(VORONOI_DECLARE_REAL)
#undef VORONOI_DECLARE_REAL

int __wrap_SDL_Init(Uint32 flags) {
  Record("SDL_Init(" + Hex(flags) + ")");
  return __real_SDL_Init(flags);
}

SDL_Window* __wrap_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  SDL_Window* window = __real_SDL_CreateWindow(title, x, y, w, h, flags);
  Record("SDL_CreateWindow(" + Text(title) + ", " + Hex(static_cast<Uint32>(x)) + ", " +
         Hex(static_cast<Uint32>(y)) + ", " + std::to_string(w) + ", " + std::to_string(h) + ", " +
         Hex(flags) + ") -> " + TheLog().Name(window, "window", true));
  return window;
}

void __wrap_SDL_DestroyWindow(SDL_Window* window) {
  Record("SDL_DestroyWindow(" + TheLog().Name(window, "window") + ")");
  __real_SDL_DestroyWindow(window);
}

SDL_Renderer* __wrap_SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
  SDL_Renderer* renderer = __real_SDL_CreateRenderer(window, index, flags);
  Record("SDL_CreateRenderer(" + TheLog().Name(window, "window") + ", " + std::to_string(index) +
         ", " + Hex(flags) + ") -> " + TheLog().Name(renderer, "renderer", true));
  return renderer;
}

void __wrap_SDL_DestroyRenderer(SDL_Renderer* renderer) {
  Record("SDL_DestroyRenderer(" + TheLog().Name(renderer, "renderer") + ")");
  __real_SDL_DestroyRenderer(renderer);
}

void __wrap_SDL_Quit() {
  Record("SDL_Quit()");
  __real_SDL_Quit();
}

void __wrap_SDL_Delay(Uint32 ms) {
  Record("SDL_Delay(" + std::to_string(ms) + ")");
  __real_SDL_Delay(ms);
}

int __wrap_SDL_PollEvent(SDL_Event* event) {
  const char* quit_at = std::getenv("VORONOI_QUIT_AT_POLL");
  if (quit_at != nullptr && ++g_polls == std::atoi(quit_at)) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (SDL_PushEvent(&quit) != 1) std::fprintf(stderr, "SDL_PushEvent: %s\n", SDL_GetError());
  }
  const int result = __real_SDL_PollEvent(event);
  Record("SDL_PollEvent -> " + std::to_string(result) +
         (result != 0 && event != nullptr ? ", type " + Hex(event->type) : ""));
  return result;
}

Uint8 __wrap_SDL_EventState(Uint32 type, int state) {
  const Uint8 result = __real_SDL_EventState(type, state);
  Record("SDL_EventState(" + Hex(type) + ", " + std::to_string(state) + ") -> " +
         std::to_string(result));
  return result;
}

int __wrap_SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  Record("SDL_SetRenderDrawColor(" + TheLog().Name(renderer, "renderer") + ", " +
         std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
         std::to_string(a) + ")");
  return __real_SDL_SetRenderDrawColor(renderer, r, g, b, a);
}

int __wrap_SDL_RenderClear(SDL_Renderer* renderer) {
  Record("SDL_RenderClear(" + TheLog().Name(renderer, "renderer") + ")");
  return __real_SDL_RenderClear(renderer);
}

void __wrap_SDL_RenderPresent(SDL_Renderer* renderer) {
  Record("SDL_RenderPresent(" + TheLog().Name(renderer, "renderer") + ")");
  __real_SDL_RenderPresent(renderer);
}

SDL_Texture* __wrap_SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w,
                                      int h) {
  SDL_Texture* texture = __real_SDL_CreateTexture(renderer, format, access, w, h);
  Record("SDL_CreateTexture(" + TheLog().Name(renderer, "renderer") + ", " + Hex(format) + ", " +
         std::to_string(access) + ", " + std::to_string(w) + ", " + std::to_string(h) + ") -> " +
         TheLog().Name(texture, "texture", true));
  return texture;
}

int __wrap_SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                             int pitch) {
  Record("SDL_UpdateTexture(" + TheLog().Name(texture, "texture") + ", " + Rect(rect) + ", " +
         TheLog().Name(pixels, "pixels") + ", " + std::to_string(pitch) + ")");
  return __real_SDL_UpdateTexture(texture, rect, pixels, pitch);
}

void __wrap_SDL_DestroyTexture(SDL_Texture* texture) {
  Record("SDL_DestroyTexture(" + TheLog().Name(texture, "texture") + ")");
  __real_SDL_DestroyTexture(texture);
}

int __wrap_SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                          const SDL_Rect* dst) {
  Record("SDL_RenderCopy(" + TheLog().Name(renderer, "renderer") + ", " +
         TheLog().Name(texture, "texture") + ", " + Rect(src) + ", " + Rect(dst) + ")");
  return __real_SDL_RenderCopy(renderer, texture, src, dst);
}

// The program's array news (operator new[](size_t), as the Itanium C++ ABI names it), with their
// size in bytes: the pixel buffer is the program's only one, so a buffer short of a pixel shows
// here even where the allocator's rounding hides the overrun.
void* __real__Znam(std::size_t size);
void* __wrap__Znam(std::size_t size) {
  void* memory = __real__Znam(size);
  Record("new[] " + std::to_string(size) + " -> " + TheLog().Name(memory, "pixels", true));
  return memory;
}

// The program's array deletes (operator delete[](void*)): only the release of a pixel buffer is
// recorded.
void __real__ZdaPv(void* memory);
void __wrap__ZdaPv(void* memory) {
  Log& log = TheLog();
  const auto found = log.names.find(memory);
  if (found != log.names.end() && found->second.rfind("pixels", 0) == 0) {
    Record("delete[] " + found->second);
    log.names.erase(found);
  }
  __real__ZdaPv(memory);
}
}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier, readability-identifier-naming)
