#pragma once
// CSV files in and out. An import reads and checks a whole file first, then becomes the
// statements it stands for (one CREATE TABLE line, one INSERT line a row), each logged and run
// through parse as if typed, so SAVE and OPEN treat them like any other lines. An export writes
// a relation as RFC 4180 CSV (csvText, in CsvText.h). The parsing is libcsv's; the statement
// language knows no CSV.
//
// A token holds no blank, so a cell with one is refused, unless a stand-in byte is named
// (--blanks=CHAR): then each blank of a cell is written as that byte, and an export with the
// same byte writes each of them back as a blank. Only the blank is mapped: the other bytes that
// split tokens (tab, line feed, carriage return, vertical tab, form feed) are still refused, so
// that an export gives back exactly the bytes that were imported. A cell that already holds the
// stand-in is refused too, as an export could not tell it from a blank. Column names are never
// mapped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/CsvText.h"
#include "storage/DBEngine.h"

// No byte stands in for blanks: an import refuses a cell with a blank, an export writes the
// cells as they are.
inline constexpr char kNoStandIn = '\0';

// Whether c may stand in for blanks: one printable byte other than a blank and a double quote.
bool isBlankStandIn(char c);

// The option in front of a command's other words: how many words it took (0 or 1) and the
// stand-in it names, or nothing when the word is --blanks with a value that cannot stand in.
struct BlanksOption {
  size_t words;
  char standIn;
};
std::optional<BlanksOption> blanksOption(const std::vector<std::string>& words, size_t at);
// The line that says what is wrong with a --blanks word that blanksOption refused.
std::string blanksProblem(std::string_view word);

// The texts of the messages an export and an interrupted import end with.
inline constexpr char kExportFailed[] = "Failure to export: ";
inline constexpr char kImportInterrupted[] = "Interrupted: nothing was imported.\n";
inline constexpr char kExportInterrupted[] = "Interrupted: nothing was written.\n";
inline constexpr char kNothingWritten[] = "; nothing was written.\n";
inline constexpr char kOutOfMemoryReason[] = "out of memory";

// A CSV file that passed every check: the header's column names and the cells of each row, all
// of them texts the statement language can hold (no whitespace, and as many cells a row as the
// header has names). With a stand-in, the cells hold it where the file held blanks.
class CsvTable {
 public:
  const std::vector<std::string>& names() const { return names_; }
  size_t columnCount() const { return names_.size(); }
  size_t rowCount() const { return names_.empty() ? 0 : ends_.size() / names_.size(); }
  // The cell of a valid row and column; valid as long as the table.
  std::string_view cell(size_t row, size_t column) const;
  // The byte written for each blank of a cell (kNoStandIn when none), and how many cells held
  // a blank.
  char standIn() const { return standIn_; }
  size_t changedCells() const { return changedCells_; }

 private:
  friend class CsvReader;
  std::vector<std::string> names_;
  std::string text_;          // every cell's bytes, one after another, row by row
  std::vector<size_t> ends_;  // where each cell ends in text_
  char standIn_ = kNoStandIn;
  size_t changedCells_ = 0;
};

// Reads the file and checks it whole: RFC 4180 quoting (quoted fields, doubled quotes, CRLF or
// LF line ends, a last line without a break, a UTF-8 byte-order mark), a header of distinct
// names a column can bear, and cells without whitespace, or with blanks only when standIn is
// given, which each of them becomes. An empty line is a row of one empty cell. On failure
// returns nothing and sets *error to the reason; a problem in the text names the file, the line
// and the column.
std::optional<CsvTable> readCsv(const std::string& path, std::string* error,
                                char standIn = kNoStandIn);
// The same checks on text held in memory; fileName stands for it in messages.
std::optional<CsvTable> parseCsv(std::string_view text, const std::string& fileName,
                                 std::string* error, char standIn = kNoStandIn);

// The statements an import stands for. A column whose every cell is a 32-bit decimal integer
// is INTEGER and its cells are written as they are; any other column, and one without cells, is
// VARCHAR(n) with n its longest cell in characters (at least 1), its cells written quoted. A
// cell that held a blank in the file is text, whatever its stand-in makes of it.
class CsvImport {
 public:
  // Plans the import of table as the relation name, with key (when not empty) as the only key
  // column. Returns nothing and sets *error when the table has no column of that name.
  static std::optional<CsvImport> plan(CsvTable table, std::string name, const std::string& key,
                                       std::string* error);

  const std::string& relationName() const { return name_; }
  size_t rowCount() const { return table_.rowCount(); }
  const CsvTable& table() const { return table_; }
  std::string createLine() const;
  // Replaces line with the INSERT line of a valid row.
  void insertLine(size_t row, std::string& line) const;
  // The columns as the summary shows them: "id INTEGER key, name VARCHAR(5)".
  std::string describeColumns() const;

 private:
  struct Column {
    bool integer;
    size_t length;
    bool key;
  };
  static std::string typeText(const Column& column);

  CsvTable table_;
  std::string name_;
  std::vector<Column> columns_;
};

// What running an import came to.
enum class ImportOutcome {
  kImported,     // the relation and every line are in place
  kInterrupted,  // Ctrl-C stopped it; nothing of it is left
  kFailed,       // a statement did not do its part (out of memory); nothing of it is left
};

// Runs the import's lines through parse, in order, with everything they print discarded. The
// name must be no stored relation's. When it does not end as kImported, the relation it created
// and every line it logged are removed again, so the catalogue and the log are as they were.
ImportOutcome runImport(const CsvImport& import, DBEngine& engine);

// The end of an import or export: whether it did its work, and the line to tell the user
// (with its line break).
struct CsvReport {
  bool ok;
  std::string message;
};

// Imports the file as the relation name (which no stored relation may have), key optional, each
// blank of a cell written as standIn when there is one; the message then says in how many cells.
CsvReport importCsv(const std::string& path, const std::string& name, const std::string& key,
                    DBEngine& engine, char standIn = kNoStandIn);

// Writes csvText of the relation to path, aside and renamed into place when complete, so that a
// failure or a Ctrl-C (StatementInterrupted, which it lets through) leaves what was there. With
// a stand-in, each of its bytes in a cell is written as a blank, quoted as csvText quotes one.
CsvReport exportCsv(const Relation& relation, const std::string& path, char standIn = kNoStandIn);

// An import given as the words of a line from words[first] on: [--blanks=CHAR] FILE NAME
// [KEYCOLUMN]. Clears a pending interrupt and imports (importCsv); words of another shape
// import nothing and report the usage line "Usage: \\import [--blanks=CHAR] FILE.csv NAME
// [KEYCOLUMN]".
CsvReport importWords(const std::vector<std::string>& words, size_t first, DBEngine& engine);

// dbms --import [--blanks=CHAR] FILE NAME [KEYCOLUMN], given the arguments after "--import":
// imports into the engine (which must be empty) and writes the script NAME.txt, which OPEN
// NAME ; replays. Prints nothing on success but, with --blanks, the import's line; a failure is
// one line on standard error. Returns the exit status.
int importToScript(const std::vector<std::string>& args, DBEngine& engine);
