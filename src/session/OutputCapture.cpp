/*
 * Points std::cout at the caller's buffer for the object's lifetime, then puts the old one back.
 */
#include "session/OutputCapture.h"

#include <iostream>

OutputCapture::OutputCapture(std::streambuf& buffer, ExitHandler onEnd) {
  std::cout.clear();
  previous_ = std::cout.rdbuf(&buffer);
  setExitHandler(onEnd);
}

OutputCapture::~OutputCapture() {
  // Must precede the swap, so pending output reaches the caller's buffer, which must still exist.
  std::cout.flush();
  std::cout.rdbuf(previous_);
  setExitHandler(nullptr);
}
