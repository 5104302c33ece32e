// CSDL: checked and pass-through wrappers around the SDL2 calls the demo makes.
#include "sdl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Forwards calls to SDL and ends the process when a checked one fails. A checked wrapper tests for
// the failure sign SDL uses, non-zero from the int calls and null from the creating ones, and
// passes its own name to Fail. Fail takes its text from SDL's current error, so no other SDL call
// should come between the failure and it.
CSDL sdl;

void CSDL::Fail(const char* where) {
  std::printf("Error in %s : %s\n", where, SDL_GetError());
  // exit() flushes stdout, so the line survives a pipe; SDL objects are deliberately left alone.
  std::exit(1);
}

int CSDL::Init(Uint32 flags) {
  const int result = SDL_Init(flags);
  if (result != 0) Fail("CSDL::Init");
  // Read after SDL_Init, because the driver is chosen there. The name is null when video was not
  // started, hence the null test ahead of strcmp.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);  // the hint, or else the environment
  // An empty hint counts as not asked: with SDL_VIDEODRIVER set to "" a landing on offscreen ends
  // here, while SDL_VIDEODRIVER=offscreen passes.
  if ((flags & SDL_INIT_VIDEO) != 0 && driver != nullptr && std::strcmp(driver, "offscreen") == 0 &&
      (asked == nullptr || *asked == '\0')) {
    // The text SDL builds without the fallback give, so every SDL prints the same line.
    SDL_SetError("No available video device");
    Fail("CSDL::Init");
  }
  return result;
}

SDL_Window* CSDL::CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, flags);
  if (window == nullptr) Fail("CSDL::CreateWindow");
  return window;
}

void CSDL::DestroyWindow(SDL_Window* window) { SDL_DestroyWindow(window); }

SDL_Renderer* CSDL::CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
  if (renderer == nullptr) Fail("CSDL::CreateRenderer");
  return renderer;
}

void CSDL::DestroyRenderer(SDL_Renderer* renderer) { SDL_DestroyRenderer(renderer); }

void CSDL::Quit() { SDL_Quit(); }

void CSDL::Delay(Uint32 ms) { SDL_Delay(ms); }

// The result says whether an event was taken and is no error code, so it must not go through the
// check the other int calls use.
int CSDL::PollEvent(SDL_Event* event) { return SDL_PollEvent(event); }

Uint8 CSDL::EventState(Uint32 type, int state) { return SDL_EventState(type, state); }

int CSDL::SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  const int result = SDL_SetRenderDrawColor(renderer, r, g, b, a);
  if (result != 0) Fail("CSDL::SetRenderDrawColor");
  return result;
}

int CSDL::RenderClear(SDL_Renderer* renderer) {
  const int result = SDL_RenderClear(renderer);
  if (result != 0) Fail("CSDL::RenderClear");
  return result;
}

void CSDL::RenderPresent(SDL_Renderer* renderer) { SDL_RenderPresent(renderer); }

SDL_Texture* CSDL::CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
  SDL_Texture* texture = SDL_CreateTexture(renderer, format, access, w, h);
  if (texture == nullptr) Fail("CSDL::CreateTexture");
  return texture;
}

int CSDL::UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch) {
  const int result = SDL_UpdateTexture(texture, rect, pixels, pitch);
  if (result != 0) Fail("CSDL::UpdateTexture");
  return result;
}

void CSDL::DestroyTexture(SDL_Texture* texture) { SDL_DestroyTexture(texture); }

int CSDL::RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                     const SDL_Rect* dst) {
  // Null for src and dst means the whole texture stretched over the whole target, which is how
  // CScreen::Update calls it.
  const int result = SDL_RenderCopy(renderer, texture, src, dst);
  if (result != 0) Fail("CSDL::RenderCopy");
  return result;
}
