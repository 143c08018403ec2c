/*
 * Gathers output in one fixed block and writes it to a file descriptor when the block fills, on a
 * flush or at destruction. Each path goes through drain(), which resets the put pointers, so the
 * whole block is free afterwards. Line input sends its prompt to std::cout before it reads.
 */
#include "Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

const size_t kOutputBlock = 1 << 18;

}  // namespace

OutputBuffer::OutputBuffer(int fd) : fd_(fd), buffer_(kOutputBlock) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

OutputBuffer::~OutputBuffer() { drain(); }

bool OutputBuffer::drain() {
  const char* data = pbase();
  size_t length = static_cast<size_t>(pptr() - pbase());
  while (length > 0) {
    // One write may take only part of the data, so the loop resumes at the first unwritten byte.
    ssize_t wrote = ::write(fd_, data, length);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      // Nobody reads what we print any more: stop as command-line tools do, without a word.
      std::_Exit(1);
    }
    data += wrote;
    length -= static_cast<size_t>(wrote);
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
  drain();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputBuffer::xsputn(const char* data, std::streamsize count) {
  std::streamsize left = count;
  while (left > 0) {
    std::streamsize room = epptr() - pptr();
    if (room == 0) {
      drain();
      continue;
    }
    // Fills the block before draining: 300000 bytes into an empty block go in as 262144, then
    // 37856. No part exceeds the block, so the int cast for pbump fits.
    std::streamsize part = left < room ? left : room;
    std::memcpy(pptr(), data, static_cast<size_t>(part));
    pbump(static_cast<int>(part));
    data += part;
    left -= part;
  }
  return count;
}

int OutputBuffer::sync() { return drain() ? 0 : -1; }

Console::Console() : reader_(STDIN_FILENO, true) {}

bool Console::readLine(const char* prompt, std::string& line) {
  std::cout << prompt;
  return reader_.readLine(line);
}
