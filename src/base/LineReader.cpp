#include "base/LineReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#include "base/Messages.h"

namespace {

const size_t kChunk = 1 << 16;

}  // namespace

LineReader::LineReader(int fd, bool flushBeforeRead)
    : fd_(fd), flushBeforeRead_(flushBeforeRead), atEnd_(false), buffer_(kChunk), begin_(0),
      end_(0), scanned_(0) {}

bool LineReader::readLine(std::string& line) {
  std::string_view view;
  if (!readLine(view)) return false;
  line.assign(view.data(), view.size());
  return true;
}

bool LineReader::readLine(std::string_view& line) {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const void* found = std::memchr(start + scanned_, '\n', end_ - begin_ - scanned_);
    if (found != nullptr) {
      size_t length = static_cast<const char*>(found) - start;
      line = std::string_view(start, length);
      begin_ += length + 1;
      scanned_ = 0;
      return true;
    }
    scanned_ = end_ - begin_;
    bool more = false;
    if (!atEnd_) {
      try {
        more = fill();
      } catch (const std::bad_alloc&) {
        skipRestOfLine();
        throw;
      }
    }
    if (!more) {
      if (begin_ == end_) return false;
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return true;
    }
  }
}

// Moves the unread bytes to the front, grows the buffer when it is full, and reads once.
// Returns false at end of input or on a read error.
bool LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < kChunk / 2) buffer_.resize(buffer_.size() * 2);
  return readSome(buffer_.size() - end_);
}

// Reads once, at most room bytes, after the buffered ones. A descriptor that another process
// made non-blocking is waited for rather than taken for one at its end.
bool LineReader::readSome(size_t room) {
  if (flushBeforeRead_) std::cout.flush();
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data() + end_, room);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (got < 0) error_ = errno;
    atEnd_ = true;
    return false;
  }
}

// The line being read does not fit in memory: forgets what is buffered of it and reads on, in
// the buffer as it is, up to its line break or the end of input. The next read starts on the
// line after it.
void LineReader::skipRestOfLine() {
  begin_ = end_ = scanned_ = 0;
  // Reads a chunk at a time, so that what follows the line break stays small.
  const size_t room = buffer_.size() < kChunk ? buffer_.size() : kChunk;
  while (!atEnd_ && readSome(room)) {
    const void* found = std::memchr(buffer_.data(), '\n', end_);
    if (found != nullptr) {
      begin_ = static_cast<size_t>(static_cast<const char*>(found) - buffer_.data()) + 1;
      break;
    }
    end_ = 0;
  }
  // Gives the memory of the long line back; the small buffer is only a wish.
  if (buffer_.size() > kChunk) {
    try {
      std::vector<char> small(kChunk);
      std::memcpy(small.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      buffer_.swap(small);
    } catch (const std::bad_alloc&) {
    }
  }
}

int openRegularFile(const std::string& path, struct stat* info, const char** reason, int* code) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *code = errno;
    *reason = std::strerror(*code);
    return -1;
  }
  int flags = -1;
  if (::fstat(fd, info) != 0) {
    *code = errno;
  } else if (S_ISDIR(info->st_mode)) {
    *code = EISDIR;
  } else if (!S_ISREG(info->st_mode)) {
    *code = 0;
  } else if ((flags = ::fcntl(fd, F_GETFL)) < 0 ||
             ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *code = errno;
  } else {
    return fd;
  }
  *reason = *code != 0 ? std::strerror(*code) : kNotRegularFile;
  ::close(fd);
  return -1;
}
