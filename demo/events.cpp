// CEvents: one event per frame, and the pause between frames.
#include "events.h"

#include "sdl.h"

CEvents events;

namespace {

// Each arrives continuously while a device moves or reports: a 1,000 Hz mouse adds a thousand
// motions a second against twenty frames. Fingers too, down and up as well as moving: every
// finger of every touch on a touch screen, and the program answers none of them. Where SDL is
// asked to, it also lets the touches go to whatever else wants them (in a browser, SDL cancels
// a touch that starts on the canvas only while finger presses are queued, so a swipe there
// scrolls the page). Keys, buttons and text come at the pace of a hand (a held key repeats at
// about the frame rate) and stay queued, as do window events, which SDL folds into the latest
// move or resize, and the quit request, which SDL derives from them.
constexpr Uint32 kIgnored[] = {
    SDL_MOUSEMOTION,
    SDL_MOUSEWHEEL,
    SDL_FINGERDOWN,
    SDL_FINGERUP,
    SDL_FINGERMOTION,
    SDL_MULTIGESTURE,
    SDL_JOYAXISMOTION,
    SDL_JOYBALLMOTION,
    SDL_JOYHATMOTION,
    SDL_CONTROLLERAXISMOTION,
    SDL_CONTROLLERTOUCHPADMOTION,
    SDL_CONTROLLERSENSORUPDATE,
    SDL_SENSORUPDATE,
};

}  // namespace

void CEvents::Start() {
  for (const Uint32 type : kIgnored) sdl.EventState(type, SDL_IGNORE);
}

void CEvents::Poll() {
  SDL_Event event;
  if (sdl.PollEvent(&event) != 0 && event.type == SDL_QUIT) quit = true;
}

void CEvents::Delay(Uint32 ms) { sdl.Delay(ms); }
