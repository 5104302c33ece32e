// CEvents: the event pump, owner of the quit flag and of the frame delay.
#pragma once

#include <SDL.h>

class CEvents {
 public:
  // Once SDL is up: stops SDL from queueing the event types that arrive faster than one per
  // frame and that Poll would drop unread anyway (motion, wheel, sensors), and fingers, which a
  // touch screen sends by the handful, so they can neither bury a quit request behind them nor
  // fill SDL's queue until it drops one.
  void Start();
  // Takes at most one event from SDL's queue; a quit request sets the flag, anything else is
  // dropped. Events queued behind it wait for later calls.
  void Poll();
  // True once a quit request has been seen; it is never cleared.
  bool QuitRequested() const { return quit; }
  void Delay(Uint32 ms);

 private:
  bool quit = false;
};

extern CEvents events;
