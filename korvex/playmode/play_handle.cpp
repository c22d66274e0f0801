#include "korvex/playmode/play_handle.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "korvex/playmode/base_play_mode.h"

namespace {

// The live players. Never destroyed: other threads of the process may still
// call in with their handles while it exits.
struct PLAYER_REGISTRY {
  std::mutex lock;
  std::unordered_map<UINT_PTR, CBasePlayMode *> players;
  // Tokens step by 16 from a non-zero start: never null, never reused.
  UINT_PTR nextToken = 0x10000;
};

PLAYER_REGISTRY &Registry() {
  static auto *registry = new PLAYER_REGISTRY;
  return *registry;
}

CBasePlayMode *Find(PLAYER_REGISTRY &registry, PLAY_HANDLE handle) {
  auto found = registry.players.find(reinterpret_cast<UINT_PTR>(handle));
  if (found == registry.players.end() || !found->second->HasValidSignature()) return nullptr;
  return found->second;
}

}  // namespace

PLAY_HANDLE PlayHandleRegister(CBasePlayMode *player) {
  PLAYER_REGISTRY &registry = Registry();
  std::lock_guard<std::mutex> lock(registry.lock);
  const UINT_PTR token = registry.nextToken;
  registry.nextToken += 16;
  registry.players.emplace(token, player);
  return reinterpret_cast<PLAY_HANDLE>(token);
}

void PlayHandleUnregister(PLAY_HANDLE handle) {
  PLAYER_REGISTRY &registry = Registry();
  std::lock_guard<std::mutex> lock(registry.lock);
  registry.players.erase(reinterpret_cast<UINT_PTR>(handle));
}

std::vector<PLAY_HANDLE> LivePlayHandles() {
  PLAYER_REGISTRY &registry = Registry();
  std::lock_guard<std::mutex> lock(registry.lock);
  std::vector<PLAY_HANDLE> handles;
  handles.reserve(registry.players.size());
  for (const auto &entry : registry.players) handles.push_back(reinterpret_cast<PLAY_HANDLE>(entry.first));
  return handles;
}

CBasePlayMode *EnterPlayHandle(PLAY_HANDLE handle) {
  PLAYER_REGISTRY &registry = Registry();
  std::lock_guard<std::mutex> lock(registry.lock);
  CBasePlayMode *player = Find(registry, handle);
  if (player == nullptr || !RundownAcquire(player->Rundown())) return nullptr;
  return player;
}

bool LeavePlayHandle(PLAY_HANDLE handle) {
  PLAYER_REGISTRY &registry = Registry();
  std::lock_guard<std::mutex> lock(registry.lock);
  CBasePlayMode *player = Find(registry, handle);
  if (player == nullptr) return false;
  RundownRelease(player->Rundown());
  return true;
}

LONG ClosePlayHandle(PLAY_HANDLE handle, CBasePlayMode **out) {
  if (out == nullptr) return PLAY_E_NULL_POINTER;
  CBasePlayMode *player = nullptr;
  {
    PLAYER_REGISTRY &registry = Registry();
    std::lock_guard<std::mutex> lock(registry.lock);
    player = Find(registry, handle);
    if (player == nullptr) return PLAY_E_INVALID_HANDLE;
    if (player->InOwnCallback()) return PLAY_E_IN_CALLBACK;
  }
  // The entry stays until the player is deleted, so calls that entered
  // before can still leave; the closing flag refuses new ones.
  if (!RundownCloseWait(player->Rundown())) return PLAY_E_INVALID_HANDLE;
  *out = player;
  return 0;
}
