#pragma once
// Standard output redirected to a stream buffer of the caller's, and the end of the process
// turned into the caller's exception, for as long as the capture lives: how a program drives
// the line entry without letting it print to the real output or end the process.

#include <streambuf>

#include "base/Process.h"

class OutputCapture {
 public:
  // onEnd is called where the process would end, and throws to abandon the running statement.
  OutputCapture(std::streambuf& buffer, ExitHandler onEnd);
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

 private:
  std::streambuf* previous_;
};
