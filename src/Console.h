#pragma once
// The console's side of standard input and output: a large output buffer over standard output,
// and reading a line after showing the prompt.

#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "LineReader.h"

// A stream buffer over a file descriptor that writes in large blocks, only when full or
// flushed. A write that fails (the reader went away) ends the program quietly.
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(int fd);
  ~OutputBuffer() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool drain();

  int fd_;
  std::vector<char> buffer_;
};

class Console {
 public:
  Console();
  // Shows the prompt and reads one line; false at end of input.
  bool readLine(const char* prompt, std::string& line);

 private:
  LineReader reader_;
};
