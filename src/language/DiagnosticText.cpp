#include "language/DiagnosticText.h"

#include <sstream>

#include "base/TextForms.h"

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

// The line the diagnostic speaks of, and under it the marks under its span, both indented by
// two blanks: the marks between before and after (a colour and its end, or nothing).
void writeMarkedLine(std::ostream& out, std::string_view line, const Diagnostic& diagnostic,
                     std::string_view before, std::string_view after) {
  const CaretLine shown = caretLine(line, diagnostic.column, diagnostic.length);
  out << "  " << shown.line << "\n  " << shown.lead << before << shown.marks << after << '\n';
}

}  // namespace

void writeDiagnostic(std::ostream& out, std::string_view file, size_t lineNumber,
                     std::string_view line, const Diagnostic& diagnostic) {
  // Everything of the script's own is shown escaped, so that it cannot drive the terminal nor
  // break a diagnostic's lines.
  out << escapedText(file) << ':' << lineNumber << ':' << diagnostic.column + 1 << ": "
      << severityName(diagnostic.severity) << ": " << escapedText(diagnostic.message) << '\n';
  writeMarkedLine(out, line, diagnostic, "", "");
  if (!diagnostic.help.empty()) out << "help: " << escapedText(diagnostic.help) << '\n';
  if (!diagnostic.fix.empty()) out << "fix: " << escapedText(diagnostic.fix) << '\n';
}

std::string formatDiagnostic(std::string_view file, size_t lineNumber, std::string_view line,
                             const Diagnostic& diagnostic) {
  std::ostringstream text;
  writeDiagnostic(text, file, lineNumber, line, diagnostic);
  return text.str();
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

std::string drawHints(std::string_view line, const std::vector<Diagnostic>& hints,
                      const std::string& suggestion, const HintStyle& style) {
  const auto paint = [&style](const char* code) { return style.colour ? code : ""; };
  std::ostringstream out;
  for (const Diagnostic& d : hints) {
    const bool error = d.severity == Severity::kError;
    const size_t labelWidth = severityName(d.severity).size() + 2;  // "error: "
    writeMarkedLine(out, line, d, paint(error ? kRed : kYellow), paint(kPlain));
    out << paint(error ? kBoldRed : kBoldYellow) << severityName(d.severity) << ':'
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
