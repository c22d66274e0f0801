#include "korvex/playmode/play_handle.h"

#include <mutex>
#include <unordered_map>

#include "korvex/playmode/base_play_mode.h"

namespace {

std::mutex g_registryLock;
std::unordered_map<UINT_PTR, CBasePlayMode *> g_players;
// Tokens step by 16 from a non-zero start: never null, never reused.
UINT_PTR g_nextToken = 0x10000;

CBasePlayMode *Find(PLAY_HANDLE handle) {
  auto found = g_players.find(reinterpret_cast<UINT_PTR>(handle));
  if (found == g_players.end() || !found->second->HasValidSignature()) return nullptr;
  return found->second;
}

}  // namespace

PLAY_HANDLE PlayHandleRegister(CBasePlayMode *player) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  const UINT_PTR token = g_nextToken;
  g_nextToken += 16;
  g_players.emplace(token, player);
  return reinterpret_cast<PLAY_HANDLE>(token);
}

void PlayHandleUnregister(PLAY_HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  g_players.erase(reinterpret_cast<UINT_PTR>(handle));
}

CBasePlayMode *EnterPlayHandle(PLAY_HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  CBasePlayMode *player = Find(handle);
  if (player == nullptr || !RundownAcquire(player->Rundown())) return nullptr;
  return player;
}

bool LeavePlayHandle(PLAY_HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_registryLock);
  CBasePlayMode *player = Find(handle);
  if (player == nullptr) return false;
  RundownRelease(player->Rundown());
  return true;
}

LONG ClosePlayHandle(PLAY_HANDLE handle, CBasePlayMode **out) {
  if (out == nullptr) return PLAY_E_NULL_POINTER;
  CBasePlayMode *player = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_registryLock);
    player = Find(handle);
    if (player == nullptr) return PLAY_E_INVALID_HANDLE;
    if (player->InOwnCallback()) return PLAY_E_IN_CALLBACK;
  }
  // The entry stays until the player is deleted, so calls that entered
  // before can still leave; the closing flag refuses new ones.
  if (!RundownCloseWait(player->Rundown())) return PLAY_E_INVALID_HANDLE;
  *out = player;
  return 0;
}
