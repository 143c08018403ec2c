#pragma once
// A file written aside and put in place: scripts and CSV exports are written into a temporary
// file in the target's folder and renamed over the target only when complete, so that a failure
// at any point leaves what was there before. A target that exists and is not a regular file is
// never replaced: a FIFO or a character device (a terminal, a null device) is written in place,
// as the user asked, and anything else is refused. Knows nothing of what is written.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// Writes all of data to fd, going on after short and interrupted writes. A descriptor that is
// not ready (non-blocking, EAGAIN) is waited for; Ctrl-C at a terminal ends the wait with EINTR.
// False with errno set.
bool writeAll(int fd, const char* data, size_t length);

class AsideFile {
 public:
  AsideFile() = default;
  // Closes what is open and removes the temporary file unless it was put in place.
  ~AsideFile();
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  // Starts a file that will replace path. A path that is a symbolic link is followed: the file
  // it names is replaced and the link stays. A file the user may not write is refused. While it
  // is written the file is unnamed where the file system allows, else it has a short temporary
  // name that SIGTERM, SIGHUP and SIGINT remove. Where the path leads to a FIFO or a character
  // device, that is opened for writing in place, without waiting (a FIFO with no reader fails,
  // and one whose reader goes away fails with EPIPE instead of ending the program); a
  // directory, a block device or a socket is refused. False on failure, see reason().
  bool open(const std::string& path);
  // The descriptor to write to, once open succeeded.
  int fd() const { return fd_; }
  bool write(std::string_view data) { return writeAll(fd_, data.data(), data.size()); }
  // Puts the written file in place: a replaced file's permissions (never its set-user-ID and
  // set-group-ID bits) and, where the process may give them, its owner and group; then synced
  // and renamed over the target. False with errno set on failure.
  bool commit();
  // Why the last call failed: the system's text for errno, or "not a regular file" where open
  // refused the kind of file. Read it before anything else can change errno.
  const char* reason() const;

 private:
  bool openInPlace();
  void unblockBrokenPipe();
  bool create(const std::string& folder);
  void guard();

  std::string target_;
  bool replaces_ = false;  // the target is an existing regular file
  bool inPlace_ = false;   // fd_ is the target itself, a FIFO or a character device
  bool refused_ = false;   // open found a kind of file it neither replaces nor writes in place
  bool pipeBlocked_ = false;  // SIGPIPE is held back while a FIFO is written, see openInPlace
  sigset_t mask_;             // the signal mask before that
  uid_t owner_ = 0;        // the replaced file's owner and group
  gid_t group_ = 0;
  mode_t mode_ = 0;
  int dir_ = -1;
  int fd_ = -1;
  char name_[32] = "";
  bool named_ = false;    // the file has the temporary name name_ in the folder
  bool guarded_ = false;  // signals remove name_
};
