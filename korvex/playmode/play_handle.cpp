#include "korvex/playmode/play_handle.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "korvex/playmode/base_play_mode.h"

namespace {

// The live players, in shards by handle: every exported call of every player
// looks its handle up, from as many threads as there are live channels (one
// input a byte, from a device that hands its data over so), and a single
// lock would make each of them wait for all the others. Never destroyed:
// other threads of the process may still call in with their handles while
// it exits.
constexpr size_t kShards = 64;
constexpr UINT_PTR kTokenStep = 16;

struct PLAYER_SHARD {
  std::mutex lock;
  std::unordered_map<UINT_PTR, CBasePlayMode *> players;
};

struct PLAYER_REGISTRY {
  PLAYER_SHARD shards[kShards];
  // Tokens step by 16 from a non-zero start: never null, never reused.
  std::atomic<UINT_PTR> nextToken{0x10000};
};

PLAYER_REGISTRY &Registry() {
  static auto *registry = new PLAYER_REGISTRY;
  return *registry;
}

PLAYER_SHARD &ShardOf(PLAY_HANDLE handle) {
  return Registry().shards[(reinterpret_cast<UINT_PTR>(handle) / kTokenStep) % kShards];
}

CBasePlayMode *Find(PLAYER_SHARD &shard, PLAY_HANDLE handle) {
  auto found = shard.players.find(reinterpret_cast<UINT_PTR>(handle));
  if (found == shard.players.end() || !found->second->HasValidSignature()) return nullptr;
  return found->second;
}

}  // namespace

PLAY_HANDLE PlayHandleRegister(CBasePlayMode *player) {
  const auto handle = reinterpret_cast<PLAY_HANDLE>(Registry().nextToken.fetch_add(kTokenStep));
  PLAYER_SHARD &shard = ShardOf(handle);
  std::lock_guard<std::mutex> lock(shard.lock);
  shard.players.emplace(reinterpret_cast<UINT_PTR>(handle), player);
  return handle;
}

void PlayHandleUnregister(PLAY_HANDLE handle) {
  PLAYER_SHARD &shard = ShardOf(handle);
  std::lock_guard<std::mutex> lock(shard.lock);
  shard.players.erase(reinterpret_cast<UINT_PTR>(handle));
}

std::vector<PLAY_HANDLE> LivePlayHandles() {
  std::vector<PLAY_HANDLE> handles;
  for (PLAYER_SHARD &shard : Registry().shards) {
    std::lock_guard<std::mutex> lock(shard.lock);
    for (const auto &entry : shard.players) handles.push_back(reinterpret_cast<PLAY_HANDLE>(entry.first));
  }
  return handles;
}

CBasePlayMode *EnterPlayHandle(PLAY_HANDLE handle) {
  PLAYER_SHARD &shard = ShardOf(handle);
  std::lock_guard<std::mutex> lock(shard.lock);
  CBasePlayMode *player = Find(shard, handle);
  if (player == nullptr || !RundownAcquire(player->Rundown())) return nullptr;
  return player;
}

bool LeavePlayHandle(PLAY_HANDLE handle) {
  PLAYER_SHARD &shard = ShardOf(handle);
  std::lock_guard<std::mutex> lock(shard.lock);
  CBasePlayMode *player = Find(shard, handle);
  if (player == nullptr) return false;
  RundownRelease(player->Rundown());
  return true;
}

void LeavePlayer(CBasePlayMode *player) { RundownRelease(player->Rundown()); }

LONG ClosePlayHandle(PLAY_HANDLE handle, CBasePlayMode **out) {
  if (out == nullptr) return PLAY_E_NULL_POINTER;
  CBasePlayMode *player = nullptr;
  {
    PLAYER_SHARD &shard = ShardOf(handle);
    std::lock_guard<std::mutex> lock(shard.lock);
    player = Find(shard, handle);
    if (player == nullptr) return PLAY_E_INVALID_HANDLE;
    if (player->InOwnCallback()) return PLAY_E_IN_CALLBACK;
  }
  // The entry stays until the player is deleted, so calls that entered
  // before can still leave; the closing flag refuses new ones.
  if (!RundownCloseWait(player->Rundown())) return PLAY_E_INVALID_HANDLE;
  *out = player;
  return 0;
}
