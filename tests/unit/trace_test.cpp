// The SDL calls the screen, the event pump and the whole program make, with their arguments and
// in their order, as recorded at the link-time seam of sdl_trace.h on real SDL (headless).
// Creation arguments that SDL cannot report back (the window's position: an undefined one is
// placed exactly like a centred one) and the order of the releases show only here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "events.h"
#include "screen.h"
#include "sdl.h"
#include "sdl_trace.h"
#include "test_helpers.h"

namespace {

using Lines = std::vector<std::string>;

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The frame texture's format as the trace writes it: SDL_PIXELFORMAT_BGRA32, which is ARGB8888
// (0x16362004) on a little-endian machine and BGRA8888 on a big-endian one.
std::string TextureFormat() {
  std::ostringstream text;
  text << "0x" << std::hex << SDL_PIXELFORMAT_BGRA32;
  return text.str();
}

// Init: SDL video, a shown window at an undefined position, the first accelerated renderer.
Lines Opened(const std::string& title, int w, int h) {
  return {"SDL_Init(0x20)",
          "SDL_CreateWindow(\"" + title + "\", 0x1fff0000, 0x1fff0000, " + std::to_string(w) +
              ", " + std::to_string(h) + ", 0x4) -> window1",
          "SDL_CreateRenderer(window1, -1, 0x2) -> renderer1"};
}

// The pump's start: mouse motion and wheel, finger down, up and motion, multigesture, joystick
// axis, ball and hat, controller axis, touchpad and sensor, and sensor updates, each switched off
// while queued.
const Lines kPumpStarted = {"SDL_EventState(0x400, 0) -> 1", "SDL_EventState(0x403, 0) -> 1",
                            "SDL_EventState(0x700, 0) -> 1", "SDL_EventState(0x701, 0) -> 1",
                            "SDL_EventState(0x702, 0) -> 1", "SDL_EventState(0x802, 0) -> 1",
                            "SDL_EventState(0x600, 0) -> 1", "SDL_EventState(0x601, 0) -> 1",
                            "SDL_EventState(0x602, 0) -> 1", "SDL_EventState(0x650, 0) -> 1",
                            "SDL_EventState(0x657, 0) -> 1", "SDL_EventState(0x659, 0) -> 1",
                            "SDL_EventState(0x1200, 0) -> 1"};

// Close: buffer, then texture (only when there is a buffer), then renderer, window and SDL.
const Lines kClosedWithoutBuffer = {"SDL_DestroyRenderer(renderer1)", "SDL_DestroyWindow(window1)",
                                    "SDL_Quit()"};
const Lines kClosedWithBuffer =
    Join({{"delete[] pixels1", "SDL_DestroyTexture(texture1)"}, kClosedWithoutBuffer});

TEST(SdlCalls, EachScreenAndEventStepMakesItsCallsInOrder) {
  UseHeadlessVideo();
  struct Case {
    const char* name;
    std::function<void()> steps;
    Lines calls;
  };
  const Case cases[] = {
      {"init and close",
       [] {
         CScreen local;
         local.Init("Voronoi", 640, 480);
         local.Close();
       },
       Join({Opened("Voronoi", 640, 480), kClosedWithoutBuffer})},
      {"clear and update without a buffer",
       [] {
         CScreen local;
         local.Init("no buffer", 64, 48);
         local.Clear(CColor(200, 100, 50, 77));
         local.Update();
         local.Close();
       },
       Join({Opened("no buffer", 64, 48),
             {"SDL_SetRenderDrawColor(renderer1, 200, 100, 50, 77)", "SDL_RenderClear(renderer1)",
              "SDL_RenderPresent(renderer1)"},
             kClosedWithoutBuffer})},
      {"a frame through the buffer",
       [] {
         CScreen local;
         local.Init("buffer", 320, 200);
         local.CreateBuffer();
         local.Clear(CColor(1, 2, 3));
         local.Update();
         local.Update();
         local.Close();
       },
       Join({Opened("buffer", 320, 200),
             {"SDL_CreateTexture(renderer1, " + TextureFormat() + ", 0, 320, 200) -> texture1",
              "new[] 256000 -> pixels1", "SDL_UpdateTexture(texture1, null, pixels1, 1280)",
              "SDL_RenderCopy(renderer1, texture1, null, null)", "SDL_RenderPresent(renderer1)",
              "SDL_UpdateTexture(texture1, null, pixels1, 1280)",
              "SDL_RenderCopy(renderer1, texture1, null, null)", "SDL_RenderPresent(renderer1)"},
             kClosedWithBuffer})},
      {"event pump",
       [] {
         CEvents pump;
         sdl.Init(SDL_INIT_VIDEO);
         SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
         pump.Start();
         pump.Delay(3);
         pump.Poll();
         SDL_Event quit{};
         quit.type = SDL_QUIT;
         SDL_PushEvent(&quit);
         pump.Poll();
         sdl.Quit();
       },
       Join({{"SDL_Init(0x20)"},
             kPumpStarted,
             {"SDL_Delay(3)", "SDL_PollEvent -> 0", "SDL_PollEvent -> 1, type 0x100",
              "SDL_Quit()"}})},
  };
  for (const Case& c : cases) {
    ClearSdlTrace();
    c.steps();
    EXPECT_EQ(SdlTrace(), c.calls) << c.name;
  }
}

// The program itself, linked with the recorder; returns its calls, output and exit status.
struct TracedRun {
  ChildResult result;
  Lines calls;
};

TracedRun RunProgram(const char* render_driver) {
  TempDir dir;
  const std::string trace = dir.Path() + "/trace";
  TracedRun run;
  run.result = RunInChild([&] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", render_driver, 1);
    setenv("VORONOI_SDL_TRACE", trace.c_str(), 1);
    setenv("VORONOI_QUIT_AT_POLL", "3", 1);
    // timeout ends the program even if this test is killed while waiting for it.
    execlp("timeout", "timeout", "60", VORONOI_TRACED, static_cast<char*>(nullptr));
    _exit(127);
  });
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) run.calls.push_back(line);
  return run;
}

TEST(SdlCalls, ProgramStartsRunsWholeFramesUntilQuitThenReleasesEverything) {
  const TracedRun run = RunProgram("software");
  EXPECT_TRUE(run.result.exited);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out, "");

  // The pump starts once the window is open. Every frame takes one event, then uploads, copies,
  // presents and waits 50 ms; the frame that takes the quit request (pushed before the third poll)
  // is still finished in full.
  const Lines frame = {"SDL_UpdateTexture(texture1, null, pixels1, 2560)",
                       "SDL_RenderCopy(renderer1, texture1, null, null)",
                       "SDL_RenderPresent(renderer1)", "SDL_Delay(50)"};
  Lines expected =
      Join({Opened("Voronoi", 640, 480),
            kPumpStarted,
            {"SDL_CreateTexture(renderer1, " + TextureFormat() + ", 0, 640, 480) -> texture1",
             "new[] 1228800 -> pixels1"}});
  int frames = 0;
  for (const std::string& call : run.calls) {
    if (call.rfind("SDL_PollEvent", 0) != 0) continue;
    expected.push_back(call);
    expected.insert(expected.end(), frame.begin(), frame.end());
    ++frames;
    if (call == "SDL_PollEvent -> 1, type 0x100") break;
  }
  expected.insert(expected.end(), kClosedWithBuffer.begin(), kClosedWithBuffer.end());
  EXPECT_EQ(run.calls, expected);
  EXPECT_GE(frames, 3);
}

TEST(SdlCalls, ProgramReleasesNothingWhenACallFails) {
  // No SDL has an OpenGL renderer on the dummy driver; the error's wording is that SDL's own.
  const TracedRun run = RunProgram("opengl");
  EXPECT_TRUE(run.result.exited);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out,
            "Error in CSDL::CreateRenderer : " + RendererErrorOf("dummy", "opengl") + "\n");
  const Lines calls = {
      "SDL_Init(0x20)",
      "SDL_CreateWindow(\"Voronoi\", 0x1fff0000, 0x1fff0000, 640, 480, 0x4) -> window1",
      "SDL_CreateRenderer(window1, -1, 0x2) -> null"};
  EXPECT_EQ(run.calls, calls);
}

}  // namespace
