#pragma once
// How the process ends, and how a running statement learns that the user asked it to stop.
// Every path that ends the program goes through endProcess, so that tests and the fuzzer can
// observe the end in-process while the real program exits with exactly the given status.

// Flushes standard output and ends the process with the status, through the exit handler.
[[noreturn]] void endProcess(int status);

// Replaces what endProcess does after the flush. The handler may throw, to abandon the running
// statement instead of ending the process; when it returns, the process exits with the status.
// nullptr restores the default, which exits the process.
using ExitHandler = void (*)(int status);
void setExitHandler(ExitHandler handler);

// Thrown where the program would end with the status, by an engine told not to end the process
// (DBEngine::endProgram): the line that met it is over, and its runner says so.
struct ProgramEnded {
  int status;
};

// Thrown by checkInterrupt inside a statement when an interrupt was requested. Statements build
// their results aside, so unwinding leaves the catalogue as it was.
struct StatementInterrupted {
  // Set when the stop came between two lines of a script: the line logged last ran to its end.
  bool betweenLines = false;
};

// Async-signal-safe: records that the user asked the running statement to stop.
void requestInterrupt();
void clearInterrupt();
bool interruptRequested();
// Throws StatementInterrupted when an interrupt is pending. Cheap enough for row loops.
void checkInterrupt();
// The same between the lines a script replays; the exception says so.
void checkInterruptBetweenLines();

// Ignores SIGXFSZ, so that a write past the file-size limit fails with EFBIG and is reported
// like any failed write instead of ending the process. Called once at start-up.
void ignoreFileSizeSignal();

// While a temporary file named name in the folder open as dirfd exists, SIGTERM, SIGHUP and
// SIGINT remove it before they end the process as they would have. A signal that the program
// handles itself (SIGINT at a terminal) or that is ignored is left as it is. The name must be
// shorter than 64 bytes; dirfd must stay open until releaseTemporaryFile.
void guardTemporaryFile(int dirfd, const char* name);
void releaseTemporaryFile();

// Asks the allocator to map every block of 1 MiB or more on its own and to give freed heap
// memory back past 4 MiB, so that the buffers of a dropped relation (CLOSE, a replaced value)
// go back to the system and a peak does not stay resident. (Keeping them measured no faster
// for the column store.) Called once at start-up; does nothing where the allocator has no such
// settings.
void tuneAllocator();
