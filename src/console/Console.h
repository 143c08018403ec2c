#pragma once
// The console's side of standard input and output: a large output buffer over standard output,
// and reading a line after showing the prompt. At a terminal lines are read with line editing,
// history and completion, and Ctrl-C asks a running statement to stop; on a pipe or a file the
// console reads plain lines and leaves every signal as it is.

#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "base/LineReader.h"
#include "storage/DBEngine.h"

// A stream buffer over a file descriptor that writes in large blocks, only when full or
// flushed. A write that fails ends the program with status 1: quietly when the reader went
// away, else with the reason on standard error.
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(int fd);
  ~OutputBuffer() override;

  // True when the last byte written through the buffer ended a line, or when markLineStart was
  // called after it.
  bool atLineStart() const { return (pptr() > pbase() ? pptr()[-1] : last_) == '\n'; }
  // Records that the cursor stands at the start of a line after output that bypassed the
  // buffer (the line editor's, once the user pressed Enter). Bytes still in the buffer came
  // after that output, so they say where the line stands themselves.
  void markLineStart() {
    if (pptr() == pbase()) last_ = '\n';
  }
  // With lineBuffered, every completed line is written at once, as a terminal wants it; the
  // bytes are the same either way.
  void setLineBuffered(bool lineBuffered) { lineBuffered_ = lineBuffered; }
  // Puts text in the buffer without writing out the lines it completes: they go out with the
  // next line that is written, in the same write.
  void hold(std::string_view text);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool drain();

  int fd_;
  std::vector<char> buffer_;
  char last_;  // the last byte written out
  bool lineBuffered_;
};

// Gives the terminal back the modes it had before the line editor set its own, should the editor
// have kept them across the lines of a paste: before another program uses the terminal.
void handTerminalOver();

class Console {
 public:
  // Looks once whether standard input and standard output are both terminals. Only then does
  // it set up line editing and install the interrupt handler; completion reads the relation
  // names of engine, which must outlive the console.
  explicit Console(const DBEngine& engine);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool atTerminal() const { return atTerminal_; }

  // Shows the prompt and reads one line, without its line break; false at end of input. At a
  // terminal, Ctrl-C abandons the line being typed and prompts afresh, and Ctrl-D on an empty
  // line ends the input.
  bool readLine(const char* prompt, std::string& line);
  // The next line of a statement typed over several lines: kInterrupted when Ctrl-C forgot it
  // (and with it the statement), kEnd at the end of input.
  enum class More { kLine, kInterrupted, kEnd };
  More readMore(const char* prompt, std::string& line);
  // Keeps a line that was run in the history, and in the history file: a statement typed over
  // several lines as the one line that ran. Blank lines and a repeat of the last are not kept.
  void remember(const std::string& line);
  // The plain reading of a pipe or file, without a copy: the line stays valid until the next
  // read. Only for a console that is not at a terminal.
  bool readPlainLine(std::string_view prompt, std::string_view& line);
  // Makes a corrected line the newest line of the history, so that Up at the next prompt
  // brings it back to be run or changed; it is not written to the history file unless it is
  // run. Offering it in the history rather than on the prompt keeps it apart from what the
  // user types next. Only at a terminal with line editing.
  void offerCorrection(const std::string& line);
  // After a read returned false: 0 at the end of input, else the errno of the read of standard
  // input that failed.
  int readError() const { return reader_.error(); }

 private:
  LineReader reader_;
  bool atTerminal_;
  bool editing_;  // lines come from the line editor
};
