// The handle guard: live handles are entered and left, closed, stale and
// foreign ones are refused, and a player cannot be closed from inside its
// own callback.
#include <thread>

#include "tests/playmode/player_support.h"

namespace {

using namespace playmode_test;

CStreamMode *NewOpenPlayer() {
  auto *player = new CStreamMode;
  const PLAY_CREATE_PARAM param = StreamParam(Recording().bytes);
  EXPECT_EQ(player->Open(&param), 0);
  return player;
}

LONG CloseAndDelete(PLAY_HANDLE handle) {
  CBasePlayMode *player = nullptr;
  const LONG closed = ClosePlayHandle(handle, &player);
  if (closed >= 0) delete player;
  return closed;
}

TEST(PlayHandle, LiveHandleIsEnteredUntilClosed) {
  CStreamMode *player = NewOpenPlayer();
  const PLAY_HANDLE handle = player->Handle();
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(handle, static_cast<void *>(player));  // the handle is not the object's address
  EXPECT_EQ(EnterPlayHandle(handle), player);
  EXPECT_TRUE(LeavePlayHandle(handle));
  EXPECT_EQ(CloseAndDelete(handle), 0);
  EXPECT_EQ(EnterPlayHandle(handle), nullptr);
  EXPECT_FALSE(LeavePlayHandle(handle));
  EXPECT_EQ(CloseAndDelete(handle), PLAY_E_INVALID_HANDLE);
}

TEST(PlayHandle, StaleHandleStaysRefusedWhenTheMemoryIsReused) {
  std::vector<PLAY_HANDLE> stale;
  std::vector<CStreamMode *> live;
  // Closed players' memory is handed straight to new ones by the allocator;
  // whatever address a new player gets, the old handles stay dead.
  for (int i = 0; i < 8; ++i) {
    CStreamMode *player = NewOpenPlayer();
    stale.push_back(player->Handle());
    ASSERT_EQ(CloseAndDelete(player->Handle()), 0);
    live.push_back(NewOpenPlayer());
  }
  for (PLAY_HANDLE handle : stale) EXPECT_EQ(EnterPlayHandle(handle), nullptr);
  for (CStreamMode *player : live) {
    EXPECT_EQ(EnterPlayHandle(player->Handle()), player);
    EXPECT_TRUE(LeavePlayHandle(player->Handle()));
    EXPECT_EQ(CloseAndDelete(player->Handle()), 0);
  }
}

TEST(PlayHandle, ForeignValuesAreRefused) {
  CStreamMode *player = NewOpenPlayer();
  int local = 0;
  const PLAY_HANDLE foreign[] = {nullptr, static_cast<void *>(player), &local,
                                 reinterpret_cast<PLAY_HANDLE>(uintptr_t(player->Handle()) + 1),
                                 reinterpret_cast<PLAY_HANDLE>(uintptr_t(0xFFFFFFFFFFFFFFF0ull))};
  for (PLAY_HANDLE handle : foreign) {
    EXPECT_EQ(EnterPlayHandle(handle), nullptr) << handle;
    EXPECT_FALSE(LeavePlayHandle(handle)) << handle;
    CBasePlayMode *out = nullptr;
    EXPECT_EQ(ClosePlayHandle(handle, &out), PLAY_E_INVALID_HANDLE) << handle;
  }
  EXPECT_EQ(CloseAndDelete(player->Handle()), 0);
}

TEST(PlayHandle, CloseWaitsForCallsInProgress) {
  CStreamMode *player = NewOpenPlayer();
  const PLAY_HANDLE handle = player->Handle();
  ASSERT_EQ(EnterPlayHandle(handle), player);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    EXPECT_EQ(CloseAndDelete(handle), 0);
    closed = true;
  });
  // The handle is withdrawn at once; the object stays until the call leaves.
  while (EnterPlayHandle(handle) != nullptr) LeavePlayHandle(handle);
  EXPECT_EQ(Word(player, PLAY_ATTR_MODE), PLAY_MODE_STREAM);
  EXPECT_FALSE(closed.load());
  EXPECT_TRUE(LeavePlayHandle(handle));  // a call that entered before the close still leaves
  closer.join();
  EXPECT_TRUE(closed.load());
}

struct SelfClose {
  LONG answer = 1;
  DWORD state = 0xFF;
  static void OnParse(PLAY_HANDLE handle, const STREAM_FRAME *, void *context) {
    auto *self = static_cast<SelfClose *>(context);
    if (self->answer != 1) return;
    CBasePlayMode *player = nullptr;
    self->answer = ClosePlayHandle(handle, &player);
    // The player still answers its queries from inside the callback.
    CBasePlayMode *entered = EnterPlayHandle(handle);
    if (entered != nullptr) {
      self->state = Word(entered, PLAY_ATTR_STATE);
      LeavePlayHandle(handle);
    }
  }
};

TEST(PlayHandle, ClosingFromItsOwnCallbackAnswersACodeAndKeepsThePlayer) {
  CStreamMode *player = NewOpenPlayer();
  SelfClose self;
  const PLAY_CALLBACK_DESC desc = Callback(&SelfClose::OnParse, &self);
  ASSERT_EQ(player->RegisterCallback(PLAY_CALLBACK_STREAM_PARSE, &desc, sizeof(desc)), 0);
  ASSERT_EQ(SetWord(player, PLAY_CONTROL_ENABLE_FLAGS, 0), 0);
  PushInChunks(player, Recording().bytes);
  EXPECT_EQ(player->StepOneFrame(), 0);
  EXPECT_EQ(self.answer, PLAY_E_IN_CALLBACK);
  EXPECT_EQ(self.state, PLAY_STATE_STOP);
  EXPECT_EQ(EnterPlayHandle(player->Handle()), player);
  LeavePlayHandle(player->Handle());
  EXPECT_EQ(CloseAndDelete(player->Handle()), 0);
}

}  // namespace
