// CEvents: the event pump, owner of the quit flag and of the frame delay.
#pragma once

#include <SDL.h>

class CEvents {
 public:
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
