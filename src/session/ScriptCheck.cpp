#include "session/ScriptCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

#include "base/LineReader.h"
#include "base/Messages.h"
#include "base/Output.h"
#include "base/Process.h"
#include "base/TextForms.h"
#include "language/HeldToRun.h"
#include "language/Parser.h"

namespace {

Diagnostic wholeLineError(std::string_view line, std::string_view message) {
  return Diagnostic{Severity::kError, 0, line.size(), std::string(message), "", ""};
}

}  // namespace

ScriptCheck::ScriptCheck() : ended_(false) { keepToItself(); }

ScriptCheck::ScriptCheck(const DBEngine& start) : engine_(start), ended_(false) { keepToItself(); }

void ScriptCheck::keepToItself() {
  // SAVE writes no file, what the lines print is dropped and the program's end ends the line.
  engine_.statementState().writesFiles = false;
  engine_.output().setBuffer(Output::nowhere());
  engine_.setEndsProcess(false);
}

std::vector<Diagnostic> ScriptCheck::check(std::string_view line) {
  if (ended_) return {};
  // A checker that runs out of memory says nothing of the line: whether the line itself fails
  // is for its run to tell, below.
  std::vector<Diagnostic> found = hintsWithin([&] { return checkLine(line, engine_, &keys_); });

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
    // A script named on the command line is opened as OPEN opens one.
    std::string_view reason;
    struct stat info;
    const char* refused = nullptr;
    int code = 0;
    const int fd =
        standardInput ? STDIN_FILENO : openRegularFile(path, &info, &refused, &code);
    if (fd < 0) reason = refused;
    if (fd >= 0) {
      const int error = read(shown, fd);
      if (error != 0) reason = std::strerror(error);
      if (!standardInput) ::close(fd);
    }
    if (!reason.empty()) {
      allRead = false;
      out.flush();
      if (standardInput) {
        err << kReadFailed << reason << '\n';
      } else {
        err << "dbms: cannot read " << escapedText(path) << ": " << reason << '\n';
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
          if (json) {
            out << diagnosticJson(shown, number, d);
          } else {
            writeDiagnostic(out, shown, number, line, d);
          }
        });
      },
      out, err);
  return failed || !read ? 1 : 0;
}
