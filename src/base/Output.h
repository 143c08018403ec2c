#pragma once
// The one channel an engine prints through, and the failures it reports through it, kept as
// values. Statements print their texts on stream(); a text that says a statement did not do
// what it says goes through fail(), which prints it and notes it, so that whoever ran the
// statement learns of it from the value and never from the bytes printed (a relation whose
// cells hold such a text is no failure). The buffer is the front end's choice: the console's
// standard output, a session's collected text, nothing at all.

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// A failure a statement reported: its message as one line (without the line break), and the
// bytes of the running line it concerns, when it concerns a token of that line.
struct Failure {
  std::string message;
  size_t column = 0;  // byte offset in the line; with length 0 the whole line
  size_t length = 0;
};

class Output {
 public:
  // Over the buffer that standard output (std::cout) has at the moment each byte is written.
  Output();
  // A copy prints where the other does and starts with no failure noted.
  Output(const Output& other);
  Output& operator=(const Output& other);

  // Where the bytes go from now on; nullptr for wherever std::cout writes.
  void setBuffer(std::streambuf* buffer);
  // A buffer that drops every byte, for setBuffer: output nobody reads.
  static std::streambuf* nowhere();
  std::streambuf* buffer() { return buffer_; }
  std::ostream& stream() { return stream_; }
  // Writes bytes straight into the buffer, past the checks of a formatted write.
  void put(std::string_view bytes) {
    buffer_->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Prints text and notes the failure it reports, whose message is the text's first line
  // without blanks at its ends, or message where one is given (a text printed in several
  // pieces). token, when it is a view into the running line, gives the failure's span.
  void fail(std::string_view text, std::string_view token = {}, std::string_view message = {});
  // Notes a failure whose text the caller has printed already.
  void noteFailure(std::string_view message, std::string_view token = {});

  // The noting of one line a runner hands to the engine: what the failures' spans are
  // measured against, and a fresh start for the notes.
  void beginLine(std::string_view line);
  // While scripts are being replayed (depth above 0), failures are noted as replayed ones.
  void setReplayDepth(size_t depth) { replayDepth_ = depth; }

  // The first failure of the line outside the scripts it replayed, the first failure of all,
  // and the last; null when there was none.
  const Failure* ownFailure() const { return own_ ? &ownFailure_ : nullptr; }
  const Failure* firstFailure() const { return first_ ? &firstFailure_ : nullptr; }
  const Failure* lastFailure() const { return last_ ? &lastFailure_ : nullptr; }

 private:
  // Forwards every byte to the buffer std::cout has when the byte is written.
  class Follow : public std::streambuf {
   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
  };

  void fill(Failure& failure, std::string_view message, std::string_view token) const;

  Follow follow_;
  std::ostream stream_;
  std::streambuf* buffer_;  // the stream's, kept at hand for put
  std::string_view line_;
  size_t replayDepth_ = 0;
  bool own_ = false;
  bool first_ = false;
  bool last_ = false;
  Failure ownFailure_;
  Failure firstFailure_;
  Failure lastFailure_;
};

// Text without the blanks and line breaks at its ends.
std::string_view trimmedText(std::string_view text);
