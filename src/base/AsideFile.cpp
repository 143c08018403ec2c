#include "base/AsideFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/Messages.h"
#include "base/Process.h"

bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t wrote = ::write(fd, data, length);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A FIFO or a terminal written in place whose reader is behind. The wait is not resumed
      // after a signal, so Ctrl-C, which asks the statement to stop, ends it.
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && (errno != EINTR || interruptRequested())) return false;
      continue;
    }
    data += wrote;
    length -= static_cast<size_t>(wrote);
  }
  return true;
}

namespace {

// A short name for a temporary file, unlikely to be taken: ".dbms-" and ten letters or digits.
// Short, so that it fits beside a target whose name is as long as the system allows.
void temporaryName(char (&name)[32]) {
  static uint64_t counter = 0;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::memcpy(name, ".dbms-", 6);
  for (int i = 0; i < 10; ++i) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    name[6 + i] = kLetters[x % 62];
  }
  name[16] = '\0';
}

// Follows symbolic links in the last part of path, as opening it would: path becomes the name
// of the file they lead to, which need not exist (a dangling link leads to the file it names).
// False with errno set when a link cannot be read or there are more than 40 in a row.
bool followLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    std::vector<char> text(info.st_size > 0 ? static_cast<size_t>(info.st_size) + 1 : 4096);
    ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length <= 0) return false;
    std::string link(text.data(), static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) link = path.substr(0, slash + 1) + link;
    path = std::move(link);
  }
  errno = ELOOP;
  return false;
}

}  // namespace

AsideFile::~AsideFile() {
  if (fd_ >= 0) ::close(fd_);
  unblockBrokenPipe();
  if (named_) ::unlinkat(dir_, name_, 0);
  if (guarded_) releaseTemporaryFile();
  if (dir_ >= 0) ::close(dir_);
}

bool AsideFile::open(const std::string& path) {
  // A name with a NUL byte names no file; cut at the NUL it would name another one.
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  target_ = path;
  if (!followLinks(target_)) return false;
  struct stat info;
  const bool exists = ::stat(target_.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) return openInPlace();
    refused_ = true;
    return false;
  }
  replaces_ = exists;
  if (replaces_ && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return false;
  if (replaces_) {
    mode_ = info.st_mode & 0777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode_ = 0666 & ~mask;
  }
  size_t slash = target_.rfind('/');
  return create(slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash));
}

// Opens the target itself for writing: without waiting, so that a FIFO with no reader fails at
// once (ENXIO), and without becoming the controlling terminal. What was opened is checked
// again, as the name may have been given to another file since it was looked at.
bool AsideFile::openInPlace() {
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat info;
  if (::fstat(fd_, &info) != 0) return false;
  if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) {
    refused_ = true;
    return false;
  }
  inPlace_ = true;
  // A reader that goes away halfway is a failed write (EPIPE) to report, not the end of the
  // program, so SIGPIPE is held back until the file is closed.
  if (S_ISFIFO(info.st_mode)) {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pipeBlocked_ = ::sigprocmask(SIG_BLOCK, &brokenPipe, &mask_) == 0;
  }
  return true;
}

// Drops the SIGPIPE that a broken FIFO raised while it was held back, and lets it through again.
void AsideFile::unblockBrokenPipe() {
  if (!pipeBlocked_) return;
  pipeBlocked_ = false;
  if (sigismember(&mask_, SIGPIPE) == 1) return;  // held back by the caller already: left alone
  const int code = errno;
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  const timespec now{0, 0};
  while (::sigtimedwait(&brokenPipe, nullptr, &now) == SIGPIPE) {
  }
  ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
  errno = code;
}

const char* AsideFile::reason() const { return refused_ ? kNotRegularFile : std::strerror(errno); }

// Opens the folder and a new file in it; false with errno set on failure.
bool AsideFile::create(const std::string& folder) {
  dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return false;
  // Linking an unnamed file into place goes through /proc; without it, use a named file.
  if (::access("/proc/self/fd", X_OK) == 0) {
    fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_);
    if (fd_ >= 0) return true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporaryName(name_);
    guard();
    fd_ = ::openat(dir_, name_, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode_);
    if (fd_ >= 0) {
      named_ = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool AsideFile::commit() {
  if (inPlace_) {
    // Nothing to sync or rename: what was written has gone to the reader or the device.
    int fd = fd_;
    fd_ = -1;
    const bool closed = ::close(fd) == 0;
    unblockBrokenPipe();
    return closed;
  }
  if (replaces_ && (owner_ != ::geteuid() || group_ != ::getegid())) {
    // Only a privileged process may give the file away; anyone may keep a group they are in.
    if (::fchown(fd_, owner_, group_) != 0) ::fchown(fd_, -1, group_);
  }
  // The mode again: creation applied the umask, and a change of owner may clear bits.
  if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) return false;
  if (!named_) {
    // The unnamed file gets a temporary name first: a link cannot replace an existing file.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_);
    for (int attempt = 0;; ++attempt) {
      temporaryName(name_);
      guard();
      if (::linkat(AT_FDCWD, path, dir_, name_, AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || attempt == 100) return false;
    }
    named_ = true;
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return false;
  if (::renameat(dir_, name_, AT_FDCWD, target_.c_str()) != 0) return false;
  named_ = false;
  ::fsync(dir_);
  return true;
}

// Signals remove the file under the name it is about to take.
void AsideFile::guard() {
  guardTemporaryFile(dir_, name_);
  guarded_ = true;
}
