/*
 * Holds the process-wide state for ending, interrupting and cleaning up. An interrupt is just a
 * flag: the running statement polls it and unwinds by exception. The temporary file guard instead
 * acts inside its own signal handler, on a folder and name stored beforehand, so
 * guardTemporaryFile and releaseTemporaryFile must bracket the file's life.
 */
#include "base/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

ExitHandler gExitHandler = nullptr;
volatile std::sig_atomic_t gInterrupt = 0;

}  // namespace

void endProcess(int status) {
  std::cout.flush();
  if (gExitHandler != nullptr) gExitHandler(status);
  std::exit(status);
}

void setExitHandler(ExitHandler handler) { gExitHandler = handler; }

void requestInterrupt() { gInterrupt = 1; }

void clearInterrupt() { gInterrupt = 0; }

bool interruptRequested() { return gInterrupt != 0; }

void checkInterrupt() {
  if (gInterrupt != 0) {
    // Cleared before the throw, so that one request stops one statement and not the next as well.
    gInterrupt = 0;
    throw StatementInterrupted{};
  }
}

void checkInterruptBetweenLines() {
  if (gInterrupt != 0) {
    gInterrupt = 0;
    throw StatementInterrupted{true};
  }
}

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

const int kGuardedSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kGuardedCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];

volatile std::sig_atomic_t gGuardArmed = 0;
int gGuardDir = -1;
char gGuardName[64];
bool gGuardInstalled[kGuardedCount];  // whether the handler below was put in for that signal

// Removes the temporary file, then lets the signal do what it does by default.
void removeAndRaise(int signal) {
  if (gGuardArmed && gGuardDir >= 0) ::unlinkat(gGuardDir, gGuardName, 0);
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered when the handler returns, the signal being blocked here
}

}  // namespace

void guardTemporaryFile(int dirfd, const char* name) {
  const bool active = gGuardDir >= 0;
  // Disarmed while the folder and name change, so a signal arriving midway does not unlink a
  // half-copied name.
  gGuardArmed = 0;
  gGuardDir = dirfd;
  std::strncpy(gGuardName, name, sizeof gGuardName - 1);
  gGuardName[sizeof gGuardName - 1] = '\0';
  if (active) {  // another name for the same file: the handlers are in place
    gGuardArmed = 1;
    return;
  }
  for (size_t i = 0; i < kGuardedCount; ++i) {
    struct sigaction current;
    gGuardInstalled[i] = false;
    if (sigaction(kGuardedSignals[i], nullptr, &current) != 0) continue;
    // SA_SIGINFO is tested first because sa_handler may share its storage with sa_sigaction.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removeAndRaise;
    sigemptyset(&action.sa_mask);
    // Blocks all three signals while the handler runs, so a second one cannot interrupt the
    // removal.
    for (int other : kGuardedSignals) sigaddset(&action.sa_mask, other);
    gGuardInstalled[i] = sigaction(kGuardedSignals[i], &action, nullptr) == 0;
  }
  gGuardArmed = 1;
}

void releaseTemporaryFile() {
  gGuardArmed = 0;
  // With -1 here, the next guardTemporaryFile installs its handlers again instead of taking the
  // short path.
  gGuardDir = -1;
  for (size_t i = 0; i < kGuardedCount; ++i) {
    if (gGuardInstalled[i]) std::signal(kGuardedSignals[i], SIG_DFL);
    gGuardInstalled[i] = false;
  }
}

void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}
