#pragma once
// Reads lines from a file descriptor through a large buffer: the console's standard input and
// the script files that OPEN replays split lines the same way.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

// Opens a file to read it to its end, as OPEN opens a script: without waiting, so that a FIFO
// with no writer cannot hold the program, and only a regular file (a FIFO or a device may never
// end), which is then read with waiting. Returns the descriptor and sets *info; or -1, with
// *reason saying why (strerror's text, or kNotRegularFile) and *code the errno (0 for a file
// that is not regular; ENOENT for one that is not there).
int openRegularFile(const std::string& path, struct stat* info, const char** reason, int* code);

class LineReader {
 public:
  // With flushBeforeRead, standard output is flushed before every read from the descriptor,
  // that is, whenever no complete line is buffered and the read may wait for input.
  LineReader(int fd, bool flushBeforeRead);

  // The next line without its line break. A last line without a line break is returned too.
  // Returns false at end of input or on a read error. Lines have no length limit but memory: a
  // line that does not fit throws std::bad_alloc once the rest of it has been read and
  // dropped, and the next read returns the line after it. A descriptor in non-blocking mode is
  // waited for.
  bool readLine(std::string& line);
  // The same, without a copy: the line stays valid until the next read.
  bool readLine(std::string_view& line);
  // After readLine returned false: 0 at the end of input, else the errno of the read that
  // failed (the input ended early, and what it held past that point was not read).
  int error() const { return error_; }

 private:
  bool fill();
  bool readSome(size_t room);
  void skipRestOfLine();

  int fd_;
  bool flushBeforeRead_;
  bool atEnd_;
  int error_ = 0;
  std::vector<char> buffer_;
  size_t begin_;    // first unread byte
  size_t end_;      // one past the last buffered byte
  size_t scanned_;  // bytes from begin_ already known to hold no line break
};
