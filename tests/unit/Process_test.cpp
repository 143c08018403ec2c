// The guard over a named temporary file: a signal that ends the process removes the file first
// and still ends the process by that signal; a signal the program handles itself is left to it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "base/Process.h"

namespace {

// A fresh folder holding one file, named as SAVE names its temporary files.
struct GuardedFile {
  GuardedFile() {
    char pattern[] = "/tmp/dbms-guard-XXXXXX";
    folder = mkdtemp(pattern);
    dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(::openat(dir, kName, O_CREAT | O_WRONLY, 0600));
  }
  ~GuardedFile() {
    ::unlinkat(dir, kName, 0);
    ::close(dir);
    ::rmdir(folder.c_str());
  }
  bool exists() const { return ::faccessat(dir, kName, F_OK, 0) == 0; }

  static constexpr const char* kName = ".dbms-test";
  std::string folder;
  int dir;
};

class TemporaryFileGuard : public ::testing::TestWithParam<int> {};

TEST_P(TemporaryFileGuard, SignalRemovesTheFileThenEndsTheProcess) {
  GuardedFile file;
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        std::signal(signal, SIG_DFL);
        guardTemporaryFile(file.dir, GuardedFile::kName);
        std::raise(signal);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(signal), "");
  EXPECT_FALSE(file.exists());
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, TemporaryFileGuard,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT));

volatile std::sig_atomic_t gHandled = 0;

TEST(TemporaryFileGuardTest, HandledSignalStaysHandledAndReleaseRestoresTheDefault) {
  GuardedFile file;
  std::signal(SIGINT, [](int) { gHandled = 1; });
  guardTemporaryFile(file.dir, GuardedFile::kName);
  std::raise(SIGINT);
  EXPECT_EQ(gHandled, 1);
  EXPECT_TRUE(file.exists());
  releaseTemporaryFile();
  std::signal(SIGINT, SIG_DFL);

  // After release, SIGTERM no longer touches the file.
  EXPECT_EXIT(
      {
        guardTemporaryFile(file.dir, GuardedFile::kName);
        releaseTemporaryFile();
        std::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(file.exists());
}

}  // namespace
