#include "session/TypedLine.h"

#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/TextForms.h"
#include "session/HeldToRun.h"

namespace {

// The colours of the hints, where the terminal has them.
constexpr char kRed[] = "\033[31m";
constexpr char kYellow[] = "\033[33m";
constexpr char kBoldRed[] = "\033[1;31m";
constexpr char kBoldYellow[] = "\033[1;33m";
constexpr char kBold[] = "\033[1m";
constexpr char kPlain[] = "\033[0m";
// After the hints, when one of them offers the corrected line: the history holds it.
constexpr char kFixOffered[] = "Up brings back the line corrected: ";

// What the checker finds, or nothing when it runs out of memory: hints never make a line that
// runs fail, nor say that it did.
template <typename Find>
auto hintsWithin(Find find) -> decltype(find()) {
  try {
    return find();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return {};
}

// Each diagnostic as a compiler gives it, under the typed line: the line, a caret under the
// span, what is wrong, and a hint; then the corrected line offered, if any.
std::string drawHints(std::string_view line, const std::vector<Diagnostic>& hints,
                      const std::string& suggestion, const HintStyle& style) {
  const auto paint = [&style](const char* code) { return style.colour ? code : ""; };
  std::ostringstream out;
  for (const Diagnostic& d : hints) {
    const bool error = d.severity == Severity::kError;
    const size_t labelWidth = severityName(d.severity).size() + 2;  // "error: "
    const CaretLine shown = caretLine(line, d.column, d.length);
    out << "  " << shown.line << '\n'
        << "  " << shown.lead << paint(error ? kRed : kYellow) << shown.marks << paint(kPlain)
        << '\n'
        << paint(error ? kBoldRed : kBoldYellow) << severityName(d.severity) << ':'
        << paint(kPlain) << ' ' << wrapped(escapedText(d.message), labelWidth, style.width)
        << '\n';
    if (!d.help.empty()) {
      out << paint(kBold) << "help:" << paint(kPlain) << ' '
          << wrapped(escapedText(d.help), std::string_view("help: ").size(), style.width) << '\n';
    }
  }
  if (!suggestion.empty()) out << kFixOffered << escapedText(suggestion) << '\n';
  return out.str();
}

}  // namespace

TypedLine runTypedLine(std::string_view line, DBEngine& engine, KeyIndex* keys,
                       const HintStyle& style, const std::function<void()>& startLine) {
  TypedLine typed;
  // Checked against the catalogue the statement meets; told after what it prints itself.
  std::vector<Diagnostic> hints = hintsWithin([&] { return checkLine(line, engine, keys); });
  try {
    typed.outcome = runTypedStatement(line, engine, startLine);
    // What the run did decides which hints stand.
    hints = heldToRun(line, std::move(hints), lineRunOf(typed.outcome));
  } catch (const StatementInterrupted& stop) {
    typed.interrupted = stop;
  }
  if (typed.outcome.kind == TypedOutcome::Kind::kEnded) return typed;
  // Checked against the catalogue the statement left, which is what the next line meets. Hints
  // that run out of memory are left out, and say nothing of it.
  typed.suggestion = hintsWithin([&] { return correctedLine(hints, engine); });
  typed.hints = hintsWithin([&] { return drawHints(line, hints, typed.suggestion, style); });
  return typed;
}
