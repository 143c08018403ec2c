#pragma once
// A stream buffer that notes the failure messages written through it (a line that holds one of
// kFailureMarks) and passes everything on to another buffer, or drops it. A front end puts it
// in front of standard output to learn whether a statement reported a failure: at once, for a
// statement that must not store what it evaluated after one, and as the message itself once
// its line has ended.

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

class FailureWatch : public std::streambuf {
 public:
  // With next null what is written is dropped. With counts given, a failure counts only when
  // counts() is true as its mark is written.
  explicit FailureWatch(std::streambuf* next = nullptr, std::function<bool()> counts = nullptr);

  // True once a failure that counts has been written, its line ended or not.
  bool seen() const { return marked_ || !failure_.empty(); }
  // The first such failure's message, trimmed, once its line has ended (or finish was called);
  // a message that ends without a line break ends there, not with what follows it.
  const std::string& failure() const { return failure_; }
  // Ends the line being written, which may have no line break.
  void finish() { endLine(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  void look();
  void endLine();

  std::streambuf* next_;
  std::function<bool()> counts_;
  std::string line_;    // the line being written, as far as it is kept
  size_t looked_ = 0;   // line_ before this has no mark that ends in it
  bool marked_ = false;  // the line being written holds a failure that counts
  std::string failure_;
};
