#include "base/FailureWatch.h"

#include <algorithm>
#include <utility>

#include "base/Messages.h"
#include "base/TokenList.h"

namespace {

// Longer than every mark: what is kept of a line that has none, so that a mark written in two
// pieces is still found.
constexpr size_t kMarkRoom = 40;
// Failure messages stand near the start of their line; a longer line without one is not kept
// whole.
constexpr size_t kLineRoom = 4096;

// Some messages end without a line break, so that what is printed next runs on after them on
// the same line: the message ends with the first of those.
std::string_view messageOf(std::string_view line) {
  size_t end = line.size();
  for (std::string_view unended :
       {kNotFound, kSizesDoNotMatch, kAttributesDoNotMatch, kNoSuchAttribute}) {
    const size_t at = line.find(unended);
    if (at != std::string_view::npos) end = std::min(end, at + unended.size());
  }
  return line.substr(0, end);
}

}  // namespace

FailureWatch::FailureWatch(std::streambuf* next, std::function<bool()> counts)
    : next_(next), counts_(std::move(counts)) {}

FailureWatch::int_type FailureWatch::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize FailureWatch::xsputn(const char* data, std::streamsize count) {
  if (failure_.empty()) {
    std::string_view rest(data, static_cast<size_t>(count));
    while (!rest.empty() && failure_.empty()) {
      const size_t end = rest.find('\n');
      line_ += rest.substr(0, end);
      look();
      if (end == std::string_view::npos) break;
      endLine();
      rest.remove_prefix(end + 1);
    }
  }
  return next_ != nullptr ? next_->sputn(data, count) : count;
}

int FailureWatch::sync() { return next_ != nullptr ? next_->pubsync() : 0; }

void FailureWatch::look() {
  // Whether a mark would count is asked first: lines of a script that OPEN replays (which
  // do not count) are not searched at all.
  if (!marked_ && (!counts_ || counts_())) {
    for (std::string_view mark : kFailureMarks) {
      if (line_.find(mark, looked_) != std::string::npos) {
        marked_ = true;
        break;
      }
    }
  }
  if (!marked_ && line_.size() > kLineRoom) line_.erase(0, line_.size() - kMarkRoom);
  looked_ = line_.size() > kMarkRoom ? line_.size() - kMarkRoom : 0;
}

void FailureWatch::endLine() {
  if (marked_ && failure_.empty()) failure_ = trimmed(messageOf(line_));
  marked_ = false;
  line_.clear();
  looked_ = 0;
}
