// CEvents: one event per frame, and the pause between frames.
#include "events.h"

#include "sdl.h"

CEvents events;

void CEvents::Poll() {
  SDL_Event event;
  if (sdl.PollEvent(&event) != 0 && event.type == SDL_QUIT) quit = true;
}

void CEvents::Delay(Uint32 ms) { sdl.Delay(ms); }
