#include "platform/guard/guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace platform {
namespace {

struct Guard {
  sigjmp_buf jump;
};

thread_local Guard *t_guard = nullptr;
struct sigaction g_previousSegv;
struct sigaction g_previousBus;
std::once_flag g_installed;

void OnFault(int signal, siginfo_t *info, void *context) {
  if (Guard *guard = t_guard) {
    t_guard = nullptr;
    siglongjmp(guard->jump, 1);
  }
  // Not ours: hand the fault to whoever handled it before us.
  const struct sigaction &previous = signal == SIGSEGV ? g_previousSegv : g_previousBus;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: returning re-runs the faulting instruction, which
  // then takes the process down as if we had never been installed.
  struct sigaction restore = {};
  restore.sa_handler = SIG_DFL;
  sigaction(signal, &restore, nullptr);
}

void Install() {
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &g_previousSegv);
  sigaction(SIGBUS, &action, &g_previousBus);
}

}  // namespace

bool GuardedCall(void (*fn)(void *context), void *context) {
  std::call_once(g_installed, Install);
  Guard guard;
  Guard *volatile outer = t_guard;
  if (sigsetjmp(guard.jump, 1) != 0) {
    t_guard = outer;
    return false;
  }
  t_guard = &guard;
  fn(context);
  t_guard = outer;
  return true;
}

}  // namespace platform
