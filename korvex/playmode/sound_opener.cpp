#include "korvex/playmode/sound_opener.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "korvex/playmode/play_types.h"
#include "korvex/render/sound_manager.h"
#include "platform/kernel/kernel.h"

namespace {

// The sound system answers its start within 2 s; a try that takes longer
// still is stuck in opening the device, and the player goes on without it.
constexpr ULONGLONG kAnswerLimitMs = 3000;
// A failed try is made again after a wait that doubles with each further
// failure, up to 32 times the first: a machine without a sound device is
// asked now and then while the player plays, not every 2 s for ever (each
// try costs a thread, and a driver may print its failure at every one).
std::atomic<ULONGLONG> g_qwFirstRetryMs{2000};
constexpr ULONGLONG kLongestRetryFactor = 32;

}  // namespace

void CSoundOpener::SetFirstRetryWait(ULONGLONG milliseconds) { g_qwFirstRetryMs.store(milliseconds); }

struct CSoundOpener::Request {
  std::mutex lock;
  CSoundOpener *pOwner;  // null once abandoned
  SOUND_CREATE_PARAM stParam;
  GUID stDevice;
  ULONGLONG qwAsked;
  ULONGLONG qwRetryWait;  // before the next try, should this one fail
  // Under the lock from here on.
  bool bAnswered = false;
  ULONGLONG qwAnswered = 0;
  LONG lResult = 0;
  CSoundManager *pMade = nullptr;

  Request(CSoundOpener *owner, const SOUND_CREATE_PARAM &param, ULONGLONG now, ULONGLONG retryWait)
      : pOwner(owner), stParam(param), stDevice(param.pDeviceGuid != nullptr ? *param.pDeviceGuid : GUID{}),
        qwAsked(now), qwRetryWait(retryWait) {
    if (param.pDeviceGuid != nullptr) stParam.pDeviceGuid = &stDevice;
  }
  void Answer(LONG result, CSoundManager *made) {
    bAnswered = true;
    qwAnswered = GetTickCount64();
    lResult = result;
    pMade = made;
  }
};

CSoundOpener::CSoundOpener(void (*ready)(void *context), void *context) : m_pfnReady(ready), m_pContext(context) {}

CSoundOpener::~CSoundOpener() { Abandon(); }

LONG CSoundOpener::Take(const SOUND_CREATE_PARAM &param, CSoundManager **out) {
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG firstRetry = g_qwFirstRetryMs.load();
  ULONGLONG retryWait = firstRetry;
  if (m_pRequest != nullptr) {
    std::unique_lock<std::mutex> guard(m_pRequest->lock);
    if (!m_pRequest->bAnswered) return now - m_pRequest->qwAsked < kAnswerLimitMs ? PLAY_E_BUSY : PLAY_E_FAIL;
    // An output made for another format (the sample rate changed since) is
    // of no use; a failure for this one holds until it is tried again.
    const bool fits = std::memcmp(&m_pRequest->stParam.wfx, &param.wfx, sizeof(param.wfx)) == 0;
    CSoundManager *made = std::exchange(m_pRequest->pMade, nullptr);
    const LONG failure = m_pRequest->lResult;
    const bool failed = made == nullptr;
    const bool failedLately = failed && now - m_pRequest->qwAnswered < m_pRequest->qwRetryWait;
    if (failed) retryWait = std::min(m_pRequest->qwRetryWait * 2, firstRetry * kLongestRetryFactor);
    guard.unlock();
    if (made != nullptr && fits) {
      m_pRequest.reset();
      *out = made;
      return 0;
    }
    delete made;
    if (failedLately && fits) return failure;
  }
  m_pRequest = std::make_shared<Request>(this, param, now, retryWait);
  auto *running = new std::shared_ptr<Request>(m_pRequest);
  HANDLE thread = CreateThread(nullptr, 0, &CSoundOpener::Run, running, 0, nullptr);
  if (thread == nullptr) {
    delete running;
    std::lock_guard<std::mutex> guard(m_pRequest->lock);
    m_pRequest->Answer(PLAY_E_FAIL, nullptr);  // tried again later, as a failed open is
    return PLAY_E_FAIL;
  }
  CloseHandle(thread);
  return PLAY_E_BUSY;
}

DWORD CSoundOpener::Run(void *running) {
  const std::shared_ptr<Request> request = std::move(*static_cast<std::shared_ptr<Request> *>(running));
  delete static_cast<std::shared_ptr<Request> *>(running);
  CSoundManager *made = nullptr;
  const LONG result = SoundCreate(&request->stParam, &made);
  std::unique_lock<std::mutex> guard(request->lock);
  if (request->pOwner == nullptr) {
    guard.unlock();
    delete made;
    return 0;
  }
  request->Answer(result, result >= 0 ? made : nullptr);
  // Under the lock, so that an Abandon that returned has no call behind it.
  request->pOwner->m_pfnReady(request->pOwner->m_pContext);
  return 0;
}

void CSoundOpener::Abandon() {
  if (m_pRequest == nullptr) return;
  CSoundManager *made = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_pRequest->lock);
    m_pRequest->pOwner = nullptr;
    made = std::exchange(m_pRequest->pMade, nullptr);
  }
  delete made;
  m_pRequest.reset();
}
