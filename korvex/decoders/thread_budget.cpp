#include "korvex/decoders/thread_budget.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

// A thread keeps busy on pictures of about half a D1 picture's area: frame
// threads beyond that wait on each other's rows more than they decode.
constexpr ULONGLONG kPixelsPerThread = 360 * 576;
// Fewest threads a decoder with processors to spare gets: one picture in
// flight beside the one handed out.
constexpr DWORD kFewestSpareThreads = 2;

struct ShareRoll {
  std::mutex lock;
  std::vector<const CDecodeShare *> shares;
};

ShareRoll &Roll() {
  static auto *roll = new ShareRoll;  // outlives decoders closed at exit
  return *roll;
}

}  // namespace

DWORD BudgetedThreads(DWORD processors, DWORD decoding, DWORD width, DWORD height) {
  const DWORD share = std::max<DWORD>(processors, 1) / std::max<DWORD>(decoding, 1);
  const ULONGLONG pixels = ULONGLONG(width) * height;
  const ULONGLONG busy = (pixels + kPixelsPerThread - 1) / kPixelsPerThread;
  const DWORD most = DWORD(std::clamp<ULONGLONG>(busy, kFewestSpareThreads, kMaxDecodeThreads));
  return std::clamp<DWORD>(share, 1, most);
}

DWORD UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return DWORD(std::popcount(ULONGLONG(process)));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<DWORD>(info.dwNumberOfProcessors, 1);
}

CDecodeShare::CDecodeShare() {
  ShareRoll &roll = Roll();
  std::lock_guard<std::mutex> guard(roll.lock);
  roll.shares.push_back(this);
}

CDecodeShare::~CDecodeShare() {
  ShareRoll &roll = Roll();
  std::lock_guard<std::mutex> guard(roll.lock);
  std::erase(roll.shares, this);
}

void CDecodeShare::Decoding() {
  lastDecode_.store(GetTickCount(), std::memory_order_relaxed);
  decoded_.store(true, std::memory_order_relaxed);
}

bool CDecodeShare::DecodedSince(DWORD tick) const {
  // Tick differences stay right across the counter's wrap.
  return decoded_.load(std::memory_order_relaxed) &&
         DWORD(lastDecode_.load(std::memory_order_relaxed) - tick) < 0x80000000u;
}

DWORD CDecodeShare::Threads(DWORD width, DWORD height) const {
  const DWORD since = GetTickCount() - kIdleMs;
  DWORD decoding = 1;  // this one
  {
    ShareRoll &roll = Roll();
    std::lock_guard<std::mutex> guard(roll.lock);
    for (const CDecodeShare *share : roll.shares)
      if (share != this && share->DecodedSince(since)) ++decoding;
  }
  return BudgetedThreads(UsableProcessors(), decoding, width, height);
}
