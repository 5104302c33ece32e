// CEvents against SDL's real event queue.
#include <gtest/gtest.h>

#include "events.h"
#include "support.h"

namespace {

// Each test gets a new fixture, so the quit flag starts fresh, and SDL_Quit() ends the queue
// before the next test.
class EventsTest : public testing::Test {
 protected:
  void SetUp() override {
    UseHeadlessVideo();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Events queued during initialisation would be counted by Queued() and use up Poll() calls.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_Quit(); }

  // Returns void because ASSERT_EQ needs it; a failed push leaves this helper but not the calling
  // test.
  static void Push(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  // A null buffer with SDL_PEEKEVENT counts the waiting events without removing them.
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
  // Neither a later event nor a poll of the empty queue may clear the flag.
  Push(SDL_KEYDOWN);
  events_.Poll();
  events_.Poll();
  EXPECT_TRUE(events_.QuitRequested());
}

TEST_F(EventsTest, TakesOneEventPerPollAndDropsAllButQuit) {
  for (const Uint32 type : {SDL_KEYDOWN, SDL_MOUSEMOTION, SDL_KEYUP, SDL_QUIT, SDL_KEYDOWN}) {
    Push(type);
  }
  ASSERT_EQ(Queued(), 5);
  // Three polls take key down, motion and key up, leaving 4, 3 and 2 events.
  for (int remaining = 4; remaining >= 2; --remaining) {
    events_.Poll();
    EXPECT_FALSE(events_.QuitRequested()) << "quit is fourth in the queue";
    EXPECT_EQ(Queued(), remaining);
  }
  events_.Poll();
  EXPECT_TRUE(events_.QuitRequested());
  EXPECT_EQ(Queued(), 1) << "events behind the quit request wait for later polls";
}

}  // namespace
