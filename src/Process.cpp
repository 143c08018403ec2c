/*
 * Ends the process through an optional handler, and keeps an interrupt request as a flag that
 * polling code turns into a StatementInterrupted exception.
 */
#include "Process.h"

#include <csignal>
#include <cstdlib>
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
  // Runs after the flush and before std::exit, so a handler that never returns replaces the normal
  // exit.
  if (gExitHandler != nullptr) gExitHandler(status);
  std::exit(status);
}

void setExitHandler(ExitHandler handler) { gExitHandler = handler; }

void requestInterrupt() { gInterrupt = 1; }

void clearInterrupt() { gInterrupt = 0; }

bool interruptRequested() { return gInterrupt != 0; }

void checkInterrupt() {
  if (gInterrupt != 0) {
    // Lowered before the throw, so one request throws once.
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

void tuneAllocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}
