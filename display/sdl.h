// CSDL: the one gateway to SDL2. Every failing call ends the process with one line on stdout.
#pragma once

#include <SDL.h>

// Each method calls the SDL function of the same name. Checked methods return only on success,
// so callers never test results; pass-through methods hand SDL's result back untouched.
class CSDL {
 public:
  // With video asked for, also fails when SDL fell back on its invisible offscreen driver on
  // its own (no display reachable): a window nobody can see would run unnoticed until killed.
  // Asked for through SDL_VIDEODRIVER, offscreen is used like any driver.
  int Init(Uint32 flags);
  SDL_Window* CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
  void DestroyWindow(SDL_Window* window);
  SDL_Renderer* CreateRenderer(SDL_Window* window, int index, Uint32 flags);
  void DestroyRenderer(SDL_Renderer* renderer);
  void Quit();
  void Delay(Uint32 ms);
  // Non-zero when an event was moved from the queue into *event, 0 when the queue was empty.
  int PollEvent(SDL_Event* event);
  // SDL's previous state of the event type; SDL_IGNORE also discards those already queued.
  Uint8 EventState(Uint32 type, int state);
  int SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
  int RenderClear(SDL_Renderer* renderer);
  void RenderPresent(SDL_Renderer* renderer);
  SDL_Texture* CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
  int UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch);
  void DestroyTexture(SDL_Texture* texture);
  int RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src,
                 const SDL_Rect* dst);

 private:
  // Prints "Error in <where> : <SDL's error text>" and exits with status 1, releasing nothing.
  [[noreturn]] static void Fail(const char* where);
};

extern CSDL sdl;
