#include "session/ScriptCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <streambuf>

#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "base/TokenList.h"
#include "language/Parser.h"
#include "session/HeldToRun.h"

namespace {

Diagnostic wholeLineError(std::string_view line, std::string_view message) {
  return Diagnostic{Severity::kError, 0, line.size(), std::string(message), "", ""};
}

// The marks under a span of the line: blanks up to it (tabs where the line has tabs, so that
// the caret lines up), then "^" and a "~" for every further character of it. Continuation
// bytes of UTF-8 take no room of their own.
std::string spanMarks(std::string_view line, size_t column, size_t length) {
  const size_t begin = std::min(column, line.size());
  const size_t end = begin + std::min(length, line.size() - begin);
  auto continues = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
  std::string marks;
  for (size_t i = 0; i < begin; ++i) {
    if (line[i] == '\t') {
      marks += '\t';
    } else if (!continues(line[i])) {
      marks += ' ';
    }
  }
  marks += '^';
  for (size_t i = begin + 1; i < end; ++i) {
    if (!continues(line[i])) marks += '~';
  }
  return marks;
}

}  // namespace

// The length of the valid UTF-8 sequence at the start of text, or 0 when it starts with none.
size_t utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // no overlong forms
    if (first == 0xED) high = 0x9F;  // no surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

ScriptCheck::ScriptCheck() : ended_(false) { keepToItself(); }

ScriptCheck::ScriptCheck(const DBEngine& start) : engine_(start), ended_(false) { keepToItself(); }

void ScriptCheck::keepToItself() {
  // SAVE writes no file, what the lines print is dropped and the program's end ends the line.
  engine_.statementState().writesFiles = false;
  engine_.output().setBuffer(Output::nowhere());
  engine_.setEndsProcess(false);
}

std::vector<Diagnostic> ScriptCheck::check(std::string_view line) {
  std::vector<Diagnostic> found;
  if (ended_) return found;
  const std::string_view outOfMemory = trimmedText(kOutOfMemory);
  try {
    found = checkLine(line, engine_);
  } catch (const std::bad_alloc&) {
    found = {wholeLineError(line, outOfMemory)};
  } catch (const std::length_error&) {
    found = {wholeLineError(line, outOfMemory)};
  }

  bool fatal = false;
  StatementState& state = engine_.statementState();
  const uint64_t unwritten = state.unwrittenSaves;
  try {
    const Outcome outcome = runLine(line, engine_);
    if (outcome.kind == Outcome::Kind::kEnded) {
      ended_ = outcome.status == 0;
      fatal = !ended_;
    }
  } catch (const std::bad_alloc&) {
    engine_.output().fail(kOutOfMemory);
  } catch (const std::length_error&) {
    engine_.output().fail(kOutOfMemory);
  }
  // The statement built its result aside, so the catalogue is as it was; its line leaves the
  // log, as at a terminal.
  if (fatal) engine_.dropLastCommand();
  // A failure of a script the line replayed is one of the line's: the script is part of it.
  LineRun run;
  run.failure = engine_.output().firstFailure();
  if (fatal) {
    run.kind = LineRun::Kind::kEnded;
  } else if (run.failure != nullptr) {
    run.kind = LineRun::Kind::kFailed;
  }
  run.complete = state.unwrittenSaves == unwritten;
  return heldToRun(line, std::move(found), run);
}

int checkScript(int fd, const DiagnosticSink& report) {
  ScriptCheck script;
  LineReader reader(fd, false);
  std::string_view line;
  size_t number = 0;
  while (!script.ended()) {
    // A line too long for memory is dropped whole, as the console drops it, and reported.
    try {
      if (!reader.readLine(line)) break;
    } catch (const std::bad_alloc&) {
      report(++number, {}, wholeLineError({}, trimmedText(kOutOfMemory)));
      continue;
    }
    ++number;
    for (const Diagnostic& diagnostic : script.check(line)) report(number, line, diagnostic);
  }
  return reader.error();
}

std::string formatDiagnostic(std::string_view file, size_t lineNumber, std::string_view line,
                             const Diagnostic& diagnostic) {
  std::string text(file);
  text += ':' + std::to_string(lineNumber) + ':' + std::to_string(diagnostic.column + 1) + ": ";
  text += severityName(diagnostic.severity);
  text += ": " + diagnostic.message + "\n  ";
  text += line;
  text += "\n  " + spanMarks(line, diagnostic.column, diagnostic.length) + '\n';
  if (!diagnostic.help.empty()) text += "help: " + diagnostic.help + '\n';
  if (!diagnostic.fix.empty()) text += "fix: " + diagnostic.fix + '\n';
  return text;
}

std::string diagnosticJson(std::string_view file, size_t lineNumber, const Diagnostic& diagnostic) {
  return "{\"file\":" + jsonString(file) + ",\"line\":" + std::to_string(lineNumber) +
         ",\"column\":" + std::to_string(diagnostic.column + 1) +
         ",\"length\":" + std::to_string(diagnostic.length) +
         ",\"severity\":" + jsonString(severityName(diagnostic.severity)) +
         ",\"message\":" + jsonString(diagnostic.message) +
         ",\"help\":" + jsonString(diagnostic.help) + ",\"fix\":" + jsonString(diagnostic.fix) +
         "}\n";
}

std::string jsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  while (!bytes.empty()) {
    const unsigned char byte = static_cast<unsigned char>(bytes.front());
    const size_t length = utf8Length(bytes);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
      text += "\\u00";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    } else {
      text += bytes.substr(0, length);
      bytes.remove_prefix(length);
      continue;
    }
    bytes.remove_prefix(1);
  }
  return text + '"';
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t length = utf8Length(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

bool readScriptFiles(const std::vector<std::string>& paths,
                     const std::function<int(const std::string& shown, int fd)>& read,
                     std::ostream& out, std::ostream& err) {
  bool allRead = true;
  for (const std::string& path : paths) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? "<stdin>" : path;
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      error = read(shown, fd);
      if (!standardInput) ::close(fd);
    }
    if (error != 0) {
      allRead = false;
      out.flush();
      if (standardInput) {
        err << kReadFailed << std::strerror(error) << '\n';
      } else {
        err << "dbms: cannot read " << path << ": " << std::strerror(error) << '\n';
      }
    }
  }
  return allRead;
}

int checkScripts(const std::vector<std::string>& paths, bool json, std::ostream& out,
                 std::ostream& err) {
  bool failed = false;
  const bool read = readScriptFiles(
      paths,
      [&](const std::string& shown, int fd) {
        return checkScript(fd, [&](size_t number, std::string_view line, const Diagnostic& d) {
          if (d.severity == Severity::kError) failed = true;
          out << (json ? diagnosticJson(shown, number, d)
                       : formatDiagnostic(shown, number, line, d));
        });
      },
      out, err);
  return failed || !read ? 1 : 0;
}
