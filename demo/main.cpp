// Voronoi: twenty seeds grow one pixel of radius per frame until their regions meet.
#include <cstdlib>
#include <ctime>

#include "events.h"
#include "screen.h"
#include "voronoi.h"

int main(int /*argc*/, char* /*argv*/[]) {
  Seeds seeds;

  screen.Init(kWindowTitle, kFrameWidth, kFrameHeight);
  events.Start();
  screen.CreateBuffer();
  screen.Clear(kEmpty);

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  ScatterSeeds(seeds);
  float radius = 1.0F;

  // The flag is read only here, so the frame that sees the quit request is finished in full.
  while (!events.QuitRequested()) {
    events.Poll();
    DrawFrame(seeds, radius);
    radius += 1.0F;
    screen.Update();
    events.Delay(kFrameDelayMs);
  }

  screen.Close();
  return 0;
}
