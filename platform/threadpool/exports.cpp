/*
 * Names each thread-pool export of kernel32.dll and ties it to a function, in two fixed tables:
 * the older queue, timer-queue and wait-registration calls, and the thread-pool object calls.
 * ThreadpoolExports joins both tables into one list, legacy entries first.
 * SetThreadpoolInterfaceMissing marks every name of one table as missing or present through
 * SetProcMissing.
 */
#include <vector>

#include "platform/threadpool/threadpool.h"

namespace platform {
namespace {

std::span<const ProcEntry> LegacyEntries() {
  // A function-local static array, so the span returned points at storage that lasts for the whole
  // program.
  static const ProcEntry kLegacy[] = {
      {"QueueUserWorkItem", AsProc(QueueUserWorkItem)},
      {"CreateTimerQueueTimer", AsProc(CreateTimerQueueTimer)},
      {"ChangeTimerQueueTimer", AsProc(ChangeTimerQueueTimer)},
      {"DeleteTimerQueueTimer", AsProc(DeleteTimerQueueTimer)},
      {"RegisterWaitForSingleObject", AsProc(RegisterWaitForSingleObject)},
      {"UnregisterWaitEx", AsProc(UnregisterWaitEx)},
  };
  return kLegacy;
}

std::span<const ProcEntry> VistaEntries() {
  static const ProcEntry kVista[] = {
      {"CreateThreadpool", AsProc(CreateThreadpool)},
      {"CloseThreadpool", AsProc(CloseThreadpool)},
      {"SetThreadpoolThreadMaximum", AsProc(SetThreadpoolThreadMaximum)},
      {"CreateThreadpoolWork", AsProc(CreateThreadpoolWork)},
      {"SubmitThreadpoolWork", AsProc(SubmitThreadpoolWork)},
      {"WaitForThreadpoolWorkCallbacks", AsProc(WaitForThreadpoolWorkCallbacks)},
      {"CloseThreadpoolWork", AsProc(CloseThreadpoolWork)},
      {"CreateThreadpoolTimer", AsProc(CreateThreadpoolTimer)},
      {"SetThreadpoolTimer", AsProc(SetThreadpoolTimer)},
      {"WaitForThreadpoolTimerCallbacks", AsProc(WaitForThreadpoolTimerCallbacks)},
      {"CloseThreadpoolTimer", AsProc(CloseThreadpoolTimer)},
      {"CreateThreadpoolWait", AsProc(CreateThreadpoolWait)},
      {"SetThreadpoolWait", AsProc(SetThreadpoolWait)},
      {"WaitForThreadpoolWaitCallbacks", AsProc(WaitForThreadpoolWaitCallbacks)},
      {"CloseThreadpoolWait", AsProc(CloseThreadpoolWait)},
  };
  return kVista;
}

std::span<const ProcEntry> Entries(ThreadpoolInterface set) {
  // Any value other than Legacy selects the Vista table.
  return set == ThreadpoolInterface::Legacy ? LegacyEntries() : VistaEntries();
}

}  // namespace

std::span<const ProcEntry> ThreadpoolExports() {
  // Built once, on the first call, and allocated with new but never deleted, so the span stays
  // valid even while statics are destroyed.
  static const auto *all = [] {
    auto *entries = new std::vector<ProcEntry>;
    for (auto set : {ThreadpoolInterface::Legacy, ThreadpoolInterface::Vista})
      entries->insert(entries->end(), Entries(set).begin(), Entries(set).end());
    return entries;
  }();
  return *all;
}

void SetThreadpoolInterfaceMissing(ThreadpoolInterface set, bool missing) {
  // Only the missing flag changes; the joined list from ThreadpoolExports keeps every entry either
  // way.
  for (const ProcEntry &entry : Entries(set)) SetProcMissing(u"kernel32.dll", entry.name, missing);
}

}  // namespace platform
