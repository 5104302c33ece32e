// CEvents against SDL's real event queue.
#include <gtest/gtest.h>

#include "events.h"
#include "test_helpers.h"

namespace {

class EventsTest : public testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessVideo();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_Quit(); }

  static void Push(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static int Queued() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  CEvents events_;
};

TEST_F(EventsTest, EmptyQueueChangesNothing) {
  events_.Poll();
  events_.Poll();
  EXPECT_FALSE(events_.QuitRequested());
}

TEST_F(EventsTest, QuitRequestSetsTheFlagForGood) {
  Push(SDL_QUIT);
  events_.Poll();
  EXPECT_TRUE(events_.QuitRequested());
  Push(SDL_KEYDOWN);
  events_.Poll();
  events_.Poll();
  EXPECT_TRUE(events_.QuitRequested());
}

// A second close request (a user who clicks again while the last frame runs) must not cancel the
// first: the flag is set by every request, never flipped.
TEST_F(EventsTest, EveryFurtherQuitRequestLeavesTheFlagSet) {
  for (int i = 0; i < 3; ++i) Push(SDL_QUIT);
  for (int taken = 1; taken <= 3; ++taken) {
    events_.Poll();
    EXPECT_TRUE(events_.QuitRequested()) << "after " << taken << " quit requests";
  }
}

TEST_F(EventsTest, TakesOneEventPerPollAndDropsAllButQuit) {
  for (const Uint32 type : {SDL_KEYDOWN, SDL_MOUSEMOTION, SDL_KEYUP, SDL_QUIT, SDL_KEYDOWN}) {
    Push(type);
  }
  ASSERT_EQ(Queued(), 5);
  for (int remaining = 4; remaining >= 2; --remaining) {
    events_.Poll();
    EXPECT_FALSE(events_.QuitRequested()) << "quit is fourth in the queue";
    EXPECT_EQ(Queued(), remaining);
  }
  events_.Poll();
  EXPECT_TRUE(events_.QuitRequested());
  EXPECT_EQ(Queued(), 1) << "events behind the quit request wait for later polls";
}

// Start leaves SDL queueing only what comes at the pace of a hand, fingers aside (the program
// answers none, and a touch screen sends many); anything faster would bury a quit request behind
// events the pump drops unread, or fill SDL's queue until it loses one.
TEST_F(EventsTest, StartStopsTheHighRateEventsAndKeepsTheRest) {
  struct Case {
    Uint32 type;
    Uint8 state;
  };
  const Case cases[] = {
      {SDL_MOUSEMOTION, SDL_IGNORE},
      {SDL_MOUSEWHEEL, SDL_IGNORE},
      {SDL_FINGERDOWN, SDL_IGNORE},
      {SDL_FINGERUP, SDL_IGNORE},
      {SDL_FINGERMOTION, SDL_IGNORE},
      {SDL_MULTIGESTURE, SDL_IGNORE},
      {SDL_JOYAXISMOTION, SDL_IGNORE},
      {SDL_JOYBALLMOTION, SDL_IGNORE},
      {SDL_JOYHATMOTION, SDL_IGNORE},
      {SDL_CONTROLLERAXISMOTION, SDL_IGNORE},
      {SDL_CONTROLLERTOUCHPADMOTION, SDL_IGNORE},
      {SDL_CONTROLLERSENSORUPDATE, SDL_IGNORE},
      {SDL_SENSORUPDATE, SDL_IGNORE},
      {SDL_QUIT, SDL_ENABLE},
      {SDL_WINDOWEVENT, SDL_ENABLE},
      {SDL_KEYDOWN, SDL_ENABLE},
      {SDL_KEYUP, SDL_ENABLE},
      {SDL_TEXTINPUT, SDL_ENABLE},
      {SDL_MOUSEBUTTONDOWN, SDL_ENABLE},
      {SDL_MOUSEBUTTONUP, SDL_ENABLE},
      {SDL_JOYBUTTONDOWN, SDL_ENABLE},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SDL_EventState(c.type, SDL_QUERY), SDL_ENABLE) << "type " << c.type << " before";
  }
  events_.Start();
  for (const Case& c : cases) {
    EXPECT_EQ(SDL_EventState(c.type, SDL_QUERY), c.state) << "type " << c.type;
  }
}

// Ignoring a type also empties the queue of it, so a flood from before Start is gone too, while
// a quit request behind it stays and is the very next event the pump takes.
TEST_F(EventsTest, StartDiscardsQueuedMotionAndKeepsTheQuitRequest) {
  for (int i = 0; i < 1000; ++i) Push(SDL_MOUSEMOTION);
  Push(SDL_KEYDOWN);
  Push(SDL_QUIT);
  ASSERT_EQ(Queued(), 1002);
  events_.Start();
  EXPECT_EQ(Queued(), 2);
  events_.Poll();
  EXPECT_FALSE(events_.QuitRequested()) << "the key is still taken first";
  events_.Poll();
  EXPECT_TRUE(events_.QuitRequested());
}

}  // namespace
