#include "korvex/foundation/user_work.h"

#include <algorithm>

#include "korvex/foundation/tp_manager.h"

namespace {

constexpr LONG kSemaphoreMaximum = 0x10000000;
constexpr DWORD kIdlePoll = 500;  // ms a worker sleeps before looking at the stop flag

using Lock = platform::CriticalSectionLock;

bool Stopping(const LONG &flag) { return __atomic_load_n(&flag, __ATOMIC_SEQ_CST) != 0; }

}  // namespace

CUserWork::CUserWork() { InitializeCriticalSectionAndSpinCount(&m_lock, 0); }

CUserWork::~CUserWork() {
  Stop();
  DeleteCriticalSection(&m_lock);
}

LONG CUserWork::Start(DWORD threadCount) {
  if (m_dwThreadLimit != 0 || m_hSemaphore != nullptr) return TP_E_FAIL;
  if (threadCount == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    threadCount = 2 * info.dwNumberOfProcessors;
    if (threadCount == 0) return TP_E_FAIL;
  }
  m_hSemaphore = CreateSemaphoreW(nullptr, 0, kSemaphoreMaximum, nullptr);
  if (m_hSemaphore == nullptr) return TP_E_FAIL;
  m_hStarted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_hStarted == nullptr) return TP_E_FAIL;
  __atomic_store_n(&m_lStop, 0, __ATOMIC_SEQ_CST);
  Lock lock(m_lock);
  m_dwThreadLimit = threadCount;
  // The first worker shows at once whether workers can be made at all.
  return AddWorker() ? 0 : TP_E_FAIL;
}

void CUserWork::AddWorkerIfNoneIdle() {
  // An item for any worker that finds none idle gets a worker of its own,
  // while the pool has fewer than it may.
  if (__atomic_load_n(&m_lIdle, __ATOMIC_SEQ_CST) == 0) AddWorker();
}

bool CUserWork::AddWorker() {
  if (m_threads.size() >= m_dwThreadLimit) return false;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ThreadProc, this, 0, &id);
  if (thread == nullptr) return false;
  // Its id goes out only once its message queue takes posts.
  WaitForSingleObject(m_hStarted, INFINITE);
  m_threads.push_back(thread);
  m_threadIds.push_back(id);
  return true;
}

LONG CUserWork::Stop() {
  std::vector<CTpManager *> owners;
  {
    Lock lock(m_lock);
    m_queue.clear();
    for (const auto &[owner, count] : m_running) owners.push_back(owner);
  }
  for (CTpManager *owner : owners) WaitIdle(owner);
  std::vector<HANDLE> threads;
  {
    Lock lock(m_lock);
    m_running.clear();
    m_dwThreadLimit = 0;  // no worker is made from here on
    threads = m_threads;
  }

  __atomic_store_n(&m_lStop, 1, __ATOMIC_SEQ_CST);
  if (m_hSemaphore != nullptr && !threads.empty()) ReleaseSemaphore(m_hSemaphore, LONG(threads.size()), nullptr);
  // A wait takes at most MAXIMUM_WAIT_OBJECTS handles.
  for (size_t first = 0; first < threads.size(); first += MAXIMUM_WAIT_OBJECTS) {
    const DWORD count = DWORD(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, threads.size() - first));
    WaitForMultipleObjects(count, &threads[first], TRUE, INFINITE);
  }
  for (HANDLE thread : threads) CloseHandle(thread);
  if (m_hSemaphore != nullptr) CloseHandle(m_hSemaphore);
  m_hSemaphore = nullptr;
  if (m_hStarted != nullptr) CloseHandle(m_hStarted);
  m_hStarted = nullptr;

  Lock lock(m_lock);
  m_threads.clear();
  m_threadIds.clear();
  for (HANDLE event : m_eventCache) CloseHandle(event);
  m_eventCache.clear();
  return 0;
}

LONG CUserWork::GetThreadIds(DWORD *ids, DWORD *count) {
  if (count == nullptr) return TP_E_POINTER;
  Lock lock(m_lock);
  // Whoever learns the ids may address any of them next.
  while (AddWorker()) {
  }
  const DWORD capacity = *count;
  *count = DWORD(m_threadIds.size());
  if (ids == nullptr) return 0;
  if (capacity < m_threadIds.size()) return TP_E_TOOSMALL;
  std::copy(m_threadIds.begin(), m_threadIds.end(), ids);
  return 0;
}

LONG CUserWork::GetThreadIdForTurn(DWORD turn, DWORD *id) {
  if (id == nullptr) return TP_E_POINTER;
  Lock lock(m_lock);
  if (m_dwThreadLimit == 0) return TP_E_FAIL;
  const size_t index = turn % m_dwThreadLimit;
  while (m_threadIds.size() <= index && AddWorker()) {
  }
  // A pool that could not make that many workers takes turns among those it has.
  if (m_threadIds.empty()) return TP_E_FAIL;
  *id = m_threadIds[index % m_threadIds.size()];
  return 0;
}

bool CUserWork::IsWorker(DWORD threadId) {
  Lock lock(m_lock);
  return std::find(m_threadIds.begin(), m_threadIds.end(), threadId) != m_threadIds.end();
}

LONG CUserWork::Submit(CTpManager *owner, BOOL wait, DWORD threadId, DWORD param) {
  if (owner == nullptr) return TP_E_POINTER;
  if (threadId != 0 && !IsWorker(threadId)) return TP_E_BADVALUE;
  if (!wait) return SubmitQueued(owner, threadId, param);
  // A waited item is delivered to its worker by message; without a worker to
  // name, nobody could be told which item to run and signal.
  if (threadId == 0) return TP_E_BADVALUE;
  // The worker itself would wait for its own message forever: run it here.
  if (threadId == GetCurrentThreadId()) {
    RunCounted(owner, param);
    return 0;
  }
  return SubmitWaited(owner, threadId, param);
}

LONG CUserWork::SubmitWaited(CTpManager *owner, DWORD threadId, DWORD param) {
  USERWORK_ITEM item{owner, nullptr, param, threadId};
  {
    Lock lock(m_lock);
    if (!m_eventCache.empty()) {
      item.hEvent = m_eventCache.front();
      m_eventCache.pop_front();
    } else {
      item.hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    // Without an event the caller could not learn when the item ran.
    if (item.hEvent == nullptr) return TP_E_FAIL;
    AddRunning(owner, 1);
  }
  const LONG delivered = Deliver(threadId, param, &item);
  if (delivered >= 0) WaitForSingleObject(item.hEvent, INFINITE);
  Lock lock(m_lock);
  m_eventCache.push_back(item.hEvent);
  if (delivered < 0) AddRunning(owner, -1);
  return delivered;
}

LONG CUserWork::SubmitQueued(CTpManager *owner, DWORD threadId, DWORD param) {
  ULONGLONG ticket;
  {
    Lock lock(m_lock);
    ticket = m_ullNextTicket++;
    m_running.try_emplace(owner, 0);
    m_queue.push_back(QUEUED_ITEM{USERWORK_ITEM{owner, nullptr, param, threadId}, ticket});
    if (threadId == 0) AddWorkerIfNoneIdle();
  }
  const LONG delivered = Deliver(threadId, param, nullptr);
  if (delivered >= 0) return 0;
  // Nothing will come for the item: take it back, unless a worker already
  // took it on another wake-up.
  Lock lock(m_lock);
  auto queued =
      std::find_if(m_queue.begin(), m_queue.end(), [&](const QUEUED_ITEM &q) { return q.ullTicket == ticket; });
  if (queued == m_queue.end()) return 0;
  m_queue.erase(queued);
  return delivered;
}

LONG CUserWork::Deliver(DWORD threadId, DWORD param, USERWORK_ITEM *waited) {
  if (threadId == 0) return ReleaseSemaphore(m_hSemaphore, 1, nullptr) ? 0 : TP_E_FAIL;
  return PostThreadMessageW(threadId, WM_USERWORK, param, LPARAM(waited)) ? 0 : TP_E_FAIL;
}

LONG CUserWork::Cancel(CTpManager *owner, BOOL wait) {
  if (owner == nullptr) return TP_E_POINTER;
  bool known;
  {
    Lock lock(m_lock);
    std::erase_if(m_queue, [&](const QUEUED_ITEM &q) { return q.item.pOwner == owner; });
    known = m_running.count(owner) > 0;
  }
  if (!wait || !known) return 0;
  WaitIdle(owner);
  // The owner is going away: forget it, so the map does not grow with every
  // manager the process ever made.
  Lock lock(m_lock);
  auto entry = m_running.find(owner);
  if (entry != m_running.end() && entry->second == 0) m_running.erase(entry);
  return 0;
}

void CUserWork::WaitIdle(CTpManager *owner) {
  // Running items lower the count under the lock, so it is not held while
  // waiting.
  for (;;) {
    {
      Lock lock(m_lock);
      auto entry = m_running.find(owner);
      if (entry == m_running.end() || entry->second == 0) return;
    }
    Sleep(1);
  }
}

void CUserWork::AddRunning(CTpManager *owner, LONG by) { m_running[owner] += by; }

void CUserWork::RunCounted(CTpManager *owner, DWORD param) {
  {
    Lock lock(m_lock);
    AddRunning(owner, 1);
  }
  owner->RunWork(param);
  Lock lock(m_lock);
  AddRunning(owner, -1);
}

void CUserWork::Execute(DWORD threadId, DWORD param, USERWORK_ITEM *item) {
  if (item != nullptr && item->hEvent != nullptr) {
    // counted as running since it was submitted
    item->pOwner->RunWork(param);
    HANDLE done = item->hEvent;
    {
      Lock lock(m_lock);
      AddRunning(item->pOwner, -1);
    }
    SetEvent(done);  // the submitter returns, and the item goes with it
    return;
  }
  USERWORK_ITEM taken;
  {
    // An addressed wake-up takes only items addressed to this worker, a
    // semaphore wake-up only items for any worker, so no wake-up is lost to
    // an item of the other kind.
    Lock lock(m_lock);
    auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                               [&](const QUEUED_ITEM &q) { return q.item.dwThreadId == threadId; });
    if (queued == m_queue.end()) return;
    taken = queued->item;
    queued = m_queue.erase(queued);
    AddRunning(taken.pOwner, 1);
    // The idle worker an item for any worker counted on may have been this
    // one: what is still queued for any worker needs another.
    if (threadId == 0 &&
        std::any_of(queued, m_queue.end(), [](const QUEUED_ITEM &q) { return q.item.dwThreadId == 0; }))
      AddWorkerIfNoneIdle();
  }
  taken.pOwner->RunWork(taken.dwParam);
  Lock lock(m_lock);
  AddRunning(taken.pOwner, -1);
}

DWORD CUserWork::ThreadProc(LPVOID raw) {
  auto *pool = static_cast<CUserWork *>(raw);
  const DWORD self = GetCurrentThreadId();
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the message queue exists from the start
  SetEvent(pool->m_hStarted);
  while (!Stopping(pool->m_lStop)) {
    __atomic_add_fetch(&pool->m_lIdle, 1, __ATOMIC_SEQ_CST);
    const DWORD woke = MsgWaitForMultipleObjects(1, &pool->m_hSemaphore, FALSE, kIdlePoll, QS_ALLEVENTS);
    __atomic_sub_fetch(&pool->m_lIdle, 1, __ATOMIC_SEQ_CST);
    if (woke == WAIT_OBJECT_0) {
      pool->Execute(0, 0, nullptr);
    } else if (woke == WAIT_OBJECT_0 + 1) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_USERWORK) continue;
        auto *waited = reinterpret_cast<USERWORK_ITEM *>(msg.lParam);
        // A waited item still runs when stopping: its submitter is blocked on it.
        if (Stopping(pool->m_lStop) && waited == nullptr) continue;
        pool->Execute(self, DWORD(msg.wParam), waited);
      }
    }
  }
  return 0;
}
