#pragma once
// Checking a script without letting it act on the outside world: each line is checked against
// the catalogue that the lines before it made, then run on the checker's own engine with its
// output dropped, SAVE writing no file and the end of the process turned into the end of that
// line. A line that fails when it runs is reported even when the checker saw nothing wrong in
// it, so that a script checked clean runs clean (save for what OPEN reads from files that a
// SAVE of the same script would have written).

#include <cstddef>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "base/TextForms.h"
#include "language/Checker.h"
#include "language/DiagnosticText.h"  // the forms a checked script's diagnostics are printed in
#include "storage/DBEngine.h"

class ScriptCheck {
 public:
  ScriptCheck();
  // A script checked as if it went on from the catalogue of another engine (a copy of it).
  explicit ScriptCheck(const DBEngine& start);
  ScriptCheck(const ScriptCheck&) = delete;
  ScriptCheck& operator=(const ScriptCheck&) = delete;

  // The diagnostics of the next line of the script, which then runs. A line that would end the
  // program with status 1 is abandoned, as a terminal abandons it, and checking goes on; a line
  // that ends it with status 0 (EXIT) ends the script. Once ended, nothing is checked or run.
  std::vector<Diagnostic> check(std::string_view line);

  // True once a line ended the script.
  bool ended() const { return ended_; }
  const DBEngine& engine() const { return engine_; }

 private:
  void keepToItself();
  DBEngine engine_;
  KeyIndex keys_;  // for the duplicate-key warnings of one INSERT line after another
  bool ended_;
};

// Called for each diagnostic of a script with the line's number (from 1) and its bytes.
using DiagnosticSink =
    std::function<void(size_t lineNumber, std::string_view line, const Diagnostic& diagnostic)>;

// Checks the lines read from the descriptor, split as the console splits a pipe, on a fresh
// engine, until the end of input or a line that ends the script. Returns 0, or the errno of a
// read that failed (the lines past it were not checked).
int checkScript(int fd, const DiagnosticSink& report);

// True when the bytes are valid UTF-8 throughout.
bool isValidUtf8(std::string_view bytes);

// Hands read each script of paths in turn ("-" is standard input, shown as <stdin>) as the name
// it is shown by and an open descriptor; read returns 0 or the errno of a read that failed. A
// file that cannot be opened or read is reported in one line to err (out flushed first) and the
// others are still read. Returns false when one was.
bool readScriptFiles(const std::vector<std::string>& paths,
                     const std::function<int(const std::string& shown, int fd)>& read,
                     std::ostream& out, std::ostream& err);

// dbms --check [--json] FILE...: checks each script ("-" is standard input) on a fresh engine and
// prints every diagnostic to out; a file that cannot be read is reported in one line to err and
// checking goes on. Returns 1 when an error was reported or a file could not be read, else 0.
int checkScripts(const std::vector<std::string>& paths, bool json, std::ostream& out,
                 std::ostream& err);
