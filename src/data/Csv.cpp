#include "data/Csv.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <streambuf>
#include <unordered_set>
#include <utility>

#include "base/AsideFile.h"
#include "base/Messages.h"
#include "base/Process.h"
#include "base/TextForms.h"
#include "base/TokenList.h"
#include "base/Values.h"
#include "language/Parser.h"
#include "storage/CsvText.h"
#include "storage/Relation.h"

namespace {

const char kImportFailed[] = "Failure to import: ";
const char kNothingImported[] = "; nothing was imported.\n";
const char kImportUsage[] = "Usage: \\import [--blanks=CHAR] FILE.csv NAME [KEYCOLUMN]\n";
const char kBlanksOption[] = "--blanks";
const size_t kWriteBlock = 1 << 20;

bool holdsWhitespace(std::string_view text) {
  for (char c : text) {
    if (isSeparator(c)) return true;
  }
  return false;
}

// "a tab (0x09)": a separator other than the blank, as a message names it.
std::string separatorName(char c) {
  const char* name = c == '\t'   ? "a tab"
                     : c == '\n' ? "a line feed"
                     : c == '\r' ? "a carriage return"
                     : c == '\v' ? "a vertical tab"
                                 : "a form feed";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
  return std::string(name) + " (" + code + ")";
}


// Characters of UTF-8 text, read loosely: every byte that does not continue a sequence.
size_t characterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool isInteger32(std::string_view cell) {
  return !cell.empty() && isDecimalInteger(cell) && integerPrefix(cell).has_value();
}

// One past the line break that ends the line starting at pos (CRLF, LF or a lone CR), or the
// end of the text.
size_t lineEnd(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    char c = text[pos++];
    if (c == '\n') break;
    if (c == '\r') {
      if (pos < text.size() && text[pos] == '\n') ++pos;
      break;
    }
  }
  return pos;
}

// Drops what the engine prints for as long as it lives: the echoes of an import's statements.
class QuietEngine {
 public:
  explicit QuietEngine(DBEngine& engine) : engine_(engine), previous_(engine.output().buffer()) {
    engine_.output().setBuffer(Output::nowhere());
  }
  ~QuietEngine() { engine_.output().setBuffer(previous_); }
  QuietEngine(const QuietEngine&) = delete;
  QuietEngine& operator=(const QuietEngine&) = delete;

 private:
  DBEngine& engine_;
  std::streambuf* previous_;
};

}  // namespace

// ==============================================================================================
// Reading

bool isBlankStandIn(char c) { return c > ' ' && c < 0x7F && c != '"'; }

std::optional<BlanksOption> blanksOption(const std::vector<std::string>& words, size_t at) {
  if (at >= words.size() || words[at].rfind(kBlanksOption, 0) != 0) {
    return BlanksOption{0, kNoStandIn};
  }
  const std::string_view value = std::string_view(words[at]).substr(sizeof kBlanksOption - 1);
  if (value.size() != 2 || value[0] != '=' || !isBlankStandIn(value[1])) return std::nullopt;
  return BlanksOption{1, value[1]};
}

std::string blanksProblem(std::string_view word) {
  std::string_view value = word.substr(sizeof kBlanksOption - 1);
  std::string reason;
  if (value.empty() || value[0] != '=') {
    reason = "the option is written --blanks=CHAR";
  } else if ((value = value.substr(1)).empty()) {
    reason = "no byte is named";
  } else if (value.size() > 1) {
    reason = utf8Length(value) == value.size() ? "a character of " + std::to_string(value.size()) +
                                                     " bytes is named"
                                               : std::to_string(value.size()) + " bytes are named";
  } else if (value[0] == ' ') {
    reason = "a blank cannot stand for itself";
  } else if (value[0] == '"') {
    reason = "a double quote would end a value";
  } else if (static_cast<unsigned char>(value[0]) >= 0x80) {
    reason = "a byte outside ASCII is part of a character";
  } else if (value[0] == '\t') {
    reason = "a tab is whitespace, as the blank is";
  } else {
    reason = "a control byte is not printable";
  }
  return "Bad option " + escapedText(word) + ": " + reason +
         "; CHAR is one printable ASCII byte other than the blank and the double quote.\n";
}

std::string_view CsvTable::cell(size_t row, size_t column) const {
  size_t i = row * names_.size() + column;
  size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(text_).substr(begin, ends_[i] - begin);
}

// Feeds a text to libcsv one line at a time, so that every callback knows the line it stands
// on, and checks each field as it arrives. libcsv calls back from C: nothing may be thrown
// through it, so a failure is recorded and the feeding stops after the current line.
class CsvReader {
 public:
  CsvReader(const std::string& fileName, char standIn) : fileName_(fileName) {
    table_.standIn_ = standIn;
  }

  std::optional<CsvTable> read(std::string_view text, std::string* error) {
    if (text.substr(0, 3) == kByteOrderMark) text.remove_prefix(3);
    struct csv_parser parser;
    // Strict: a double quote that RFC 4180 does not allow is refused, not guessed at. Every
    // line break is reported, so that an empty line is a row rather than skipped.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
      *error = kOutOfMemoryReason;
      return std::nullopt;
    }
    struct ParserFree {
      struct csv_parser* p;
      ~ParserFree() { csv_free(p); }
    } freeParser{&parser};
    // Blanks belong to the field (libcsv trims them by default), so that they are refused.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    table_.text_.reserve(text.size());  // the cells never take more than the file

    size_t pos = 0;
    while (pos < text.size() && !failed_) {
      size_t end = lineEnd(text, pos);
      ++line_;
      if (recordEnded_) {
        recordLine_ = fieldLine_ = line_;
        recordEnded_ = false;
      }
      size_t length = end - pos;
      if (csv_parse(&parser, text.data() + pos, length, onField, onRecord, this) != length &&
          !failed_) {
        if (csv_error(&parser) == CSV_EPARSE) {
          fail(line_, fields_ + 1,
               "a double quote out of place (a quoted field is quoted whole, with each double "
               "quote inside it doubled)");
        } else {
          outOfMemory();
        }
      }
      pos = end;
      if ((line_ & 0xFFF) == 0) checkInterrupt();
    }
    if (!failed_ && csv_fini(&parser, onField, onRecord, this) != 0 && !failed_) {
      fail(fieldLine_, fields_ + 1, "a quoted field is never closed");
    }
    if (!failed_ && !headerRead_)
      *error = fileName_ + " is empty: its first line must name the columns";
    if (!failed_ && table_.rowCount() > Relation::maxRows()) {
      failed_ = true;
      error_ = fileName_ + " has more rows than a relation can hold";
    }
    if (failed_) *error = std::move(error_);
    if (failed_ || !headerRead_) return std::nullopt;
    return std::move(table_);
  }

 private:
  static void onField(void* data, size_t length, void* self) {
    CsvReader* reader = static_cast<CsvReader*>(self);
    try {
      reader->field(std::string_view(static_cast<const char*>(data), length));
    } catch (const std::bad_alloc&) {
      reader->outOfMemory();
    }
  }
  static void onRecord(int terminator, void* self) {
    CsvReader* reader = static_cast<CsvReader*>(self);
    try {
      reader->record(terminator);
    } catch (const std::bad_alloc&) {
      reader->outOfMemory();
    }
  }

  void field(std::string_view text) {
    if (failed_) return;
    if (!headerRead_) {
      table_.names_.emplace_back(text);
    } else if (fields_ >= table_.names_.size()) {
      fail(fieldLine_, fields_ + 1,
           "the row has more fields than the header's " + std::to_string(table_.names_.size()));
    } else {
      takeCell(text);
    }
    ++fields_;
    fieldLine_ = line_;
  }

  // Appends a cell, its blanks written as the stand-in when there is one, or fails.
  void takeCell(std::string_view text) {
    const char standIn = table_.standIn_;
    if (standIn == kNoStandIn) {
      if (holdsWhitespace(text)) {
        return fail(fieldLine_, fields_ + 1,
                    "the cell holds whitespace, which a value cannot hold");
      }
      table_.text_.append(text);
      table_.ends_.push_back(table_.text_.size());
      return;
    }
    bool blanks = false;
    for (char c : text) {
      if (c == standIn) {
        return fail(fieldLine_, fields_ + 1,
                    std::string("the cell holds ") + standIn + " already, which --blanks=" +
                        standIn + " could not tell from a blank (choose another CHAR)");
      }
      if (c == ' ') {
        blanks = true;
      } else if (isSeparator(c)) {
        return fail(fieldLine_, fields_ + 1,
                    "the cell holds " + separatorName(c) +
                        ", which a value cannot hold (--blanks maps blanks only)");
      }
    }
    const size_t begin = table_.text_.size();
    table_.text_.append(text);
    if (blanks) {
      std::replace(table_.text_.begin() + begin, table_.text_.end(), ' ', standIn);
      ++table_.changedCells_;
    }
    table_.ends_.push_back(table_.text_.size());
  }

  void record(int terminator) {
    if (failed_) return;
    // With every line break reported, the LF of a CRLF arrives as a record of its own.
    bool lineFeedOfCrlf = fields_ == 0 && terminator == '\n' && afterCarriageReturn_;
    afterCarriageReturn_ = terminator == '\r' && !lineFeedOfCrlf;
    if (lineFeedOfCrlf) return;
    recordEnded_ = true;
    const bool emptyLine = fields_ == 0;
    if (emptyLine) field(std::string_view());  // one empty field
    if (failed_) return;
    if (!headerRead_) {
      checkHeader();
      headerRead_ = true;
    } else if (fields_ < table_.names_.size()) {
      std::string count = std::to_string(table_.names_.size());
      if (emptyLine) {
        fail(recordLine_, 1, "the line is empty; the header has " + count + " fields");
      } else {
        fail(recordLine_, fields_ + 1,
             "the row has " + std::to_string(fields_) + (fields_ == 1 ? " field" : " fields") +
                 "; the header has " + count);
      }
    }
    fields_ = 0;
  }

  // Names that CREATE TABLE reads as column names and nothing else: one token each, none of
  // its punctuation ("," is passed over, ")" ends the list, and the "(" of the key list is read
  // as a name too, so a column "(" would become a key), and no two alike.
  void checkHeader() {
    std::unordered_set<std::string_view> seen;
    const std::vector<std::string>& names = table_.names_;
    for (size_t c = 0; c < names.size(); ++c) {
      const std::string& name = names[c];
      if (name.empty()) {
        fail(recordLine_, c + 1, "the column has no name");
      } else if (holdsWhitespace(name)) {
        fail(recordLine_, c + 1, "the column name holds whitespace, which a name cannot hold");
      } else if (name == "," || name == "(" || name == ")") {
        fail(recordLine_, c + 1, "\"" + name + "\" cannot name a column");
      } else if (!seen.insert(name).second) {
        size_t first = std::find(names.begin(), names.end(), name) - names.begin();
        fail(recordLine_, c + 1,
             "the column name " + name + " is the name of column " + std::to_string(first + 1) +
                 " too");
      }
      if (failed_) return;
    }
  }

  void fail(size_t line, size_t column, const std::string& reason) {
    failed_ = true;
    error_ = fileName_ + ", line " + std::to_string(line) + ", column " + std::to_string(column);
    if (headerRead_ && column <= table_.names_.size())
      error_ += " (" + table_.names_[column - 1] + ")";
    error_ += ": " + reason;
  }

  void outOfMemory() {
    failed_ = true;
    error_ = kOutOfMemoryReason;  // short enough to need no allocation
  }

  const std::string& fileName_;
  CsvTable table_;
  bool headerRead_ = false;
  bool failed_ = false;
  std::string error_;
  size_t fields_ = 0;                 // fields of the current record so far
  size_t line_ = 0;                   // the line being fed, from 1
  size_t recordLine_ = 1;             // the line the current record began on
  size_t fieldLine_ = 1;              // the line the current field began on
  bool recordEnded_ = true;           // the next line begins a record
  bool afterCarriageReturn_ = false;  // the last record ended at a CR
};

std::optional<CsvTable> parseCsv(std::string_view text, const std::string& fileName,
                                 std::string* error, char standIn) {
  CsvReader reader(fileName, standIn);
  return reader.read(text, error);
}

std::optional<CsvTable> readCsv(const std::string& path, std::string* error, char standIn) {
  auto cannotRead = [&](int code) {
    *error = "cannot read " + path + " (" + std::strerror(code) + ")";
    return std::nullopt;
  };
  if (path.find('\0') != std::string::npos) return cannotRead(EINVAL);
  // Opened without waiting, so that a FIFO with no writer cannot hold the session; only a
  // regular file is then read (reads of a regular file never wait, whatever the flag says).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return cannotRead(errno);
  struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) return cannotRead(errno);
  if (S_ISDIR(info.st_mode)) return cannotRead(EISDIR);
  if (!S_ISREG(info.st_mode)) {
    *error = "cannot read " + path + " (" + kNotRegularFile + ")";
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<size_t>(info.st_size));
  char block[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return cannotRead(errno);
    }
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
    checkInterrupt();
  }
  return parseCsv(text, path, error, standIn);
}

// ==============================================================================================
// Import

std::optional<CsvImport> CsvImport::plan(CsvTable table, std::string name, const std::string& key,
                                         std::string* error) {
  CsvImport import;
  const size_t rows = table.rowCount();
  bool keyFound = key.empty();
  // A cell that held a blank is text, though its stand-in may be a digit or a sign.
  auto heldBlank = [standIn = table.standIn()](std::string_view cell) {
    return standIn != kNoStandIn && cell.find(standIn) != std::string_view::npos;
  };
  for (size_t c = 0; c < table.columnCount(); ++c) {
    Column column{rows > 0, 1, !key.empty() && table.names()[c] == key};
    for (size_t r = 0; r < rows; ++r) {
      std::string_view cell = table.cell(r, c);
      if (column.integer && (!isInteger32(cell) || heldBlank(cell))) column.integer = false;
      column.length = std::max(column.length, characterCount(cell));
    }
    keyFound = keyFound || column.key;
    import.columns_.push_back(column);
  }
  if (!keyFound) {
    *error = "the file has no column named " + key + " to be the key";
    return std::nullopt;
  }
  import.table_ = std::move(table);
  import.name_ = std::move(name);
  return import;
}

std::string CsvImport::typeText(const Column& column) {
  return column.integer ? "INTEGER" : "VARCHAR(" + std::to_string(column.length) + ")";
}

std::string CsvImport::createLine() const {
  std::string line = "CREATE TABLE " + name_ + " (";
  std::string key;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const std::string& columnName = table_.names()[c];
    line += c == 0 ? " " : " , ";
    line += columnName;
    line += ' ';
    line += typeText(columns_[c]);
    if (columns_[c].key) key = columnName;
  }
  line += " )";
  if (!key.empty()) line += " PRIMARY KEY ( " + key + " )";
  line += " ;";
  return line;
}

void CsvImport::insertLine(size_t row, std::string& line) const {
  line.assign("INSERT INTO ");
  line += name_;
  line += " VALUES FROM (";
  for (size_t c = 0; c < columns_.size(); ++c) {
    line += c == 0 ? " " : " , ";
    // A quoted literal's text runs to its last double quote, so one closing quote after the
    // cell keeps every double quote inside it.
    if (columns_[c].integer) {
      line += table_.cell(row, c);
    } else {
      line += '"';
      line += table_.cell(row, c);
      line += '"';
    }
  }
  line += " ) ;";
}

std::string CsvImport::describeColumns() const {
  std::string text;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (c > 0) text += ", ";
    text += table_.names()[c];
    text += ' ';
    text += typeText(columns_[c]);
    if (columns_[c].key) text += " key";
  }
  return text;
}

ImportOutcome runImport(const CsvImport& import, DBEngine& engine) {
  const size_t logged = engine.commandLog().size();
  ImportOutcome outcome = ImportOutcome::kImported;
  {
    QuietEngine quiet(engine);
    try {
      parse(import.createLine(), engine);
      std::string line;
      for (size_t r = 0; r < import.rowCount(); ++r) {
        if ((r & 0xFF) == 0) checkInterrupt();
        import.insertLine(r, line);
        parse(line, engine);
      }
    } catch (const StatementInterrupted&) {
      outcome = ImportOutcome::kInterrupted;
    } catch (const std::bad_alloc&) {
      outcome = ImportOutcome::kFailed;
    }
  }
  // A statement that ran out of memory says so and returns; what it left undone shows here.
  if (outcome == ImportOutcome::kImported) {
    std::vector<Relation*> made = engine.relationsNamed(import.relationName());
    bool complete = made.size() == 1 &&
                    static_cast<size_t>(made[0]->rowCount()) == import.rowCount() &&
                    engine.commandLog().size() == logged + 1 + import.rowCount();
    if (!complete) outcome = ImportOutcome::kFailed;
  }
  if (outcome != ImportOutcome::kImported) {
    engine.deleteRelation(import.relationName());
    while (engine.commandLog().size() > logged) engine.dropLastCommand();
  }
  return outcome;
}

CsvReport importCsv(const std::string& path, const std::string& name, const std::string& key,
                    DBEngine& engine, char standIn) {
  auto failure = [](const std::string& reason) {
    return CsvReport{false, kImportFailed + reason + kNothingImported};
  };
  if (engine.isRelation(name)) {
    return failure("a relation named " + name +
                   " exists already (CLOSE it, or choose another name)");
  }
  try {
    std::string error;
    std::optional<CsvTable> table = readCsv(path, &error, standIn);
    if (!table) return failure(error);
    std::optional<CsvImport> import = CsvImport::plan(std::move(*table), name, key, &error);
    if (!import) return failure(path + ": " + error);
    switch (runImport(*import, engine)) {
      case ImportOutcome::kImported: {
        size_t rows = import->rowCount();
        std::string message = "Imported " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                              " into " + name + ": " + import->describeColumns() + ".";
        if (standIn != kNoStandIn) {
          size_t cells = import->table().changedCells();
          message += std::string(" Blanks written as ") + standIn + ": " + std::to_string(cells) +
                     (cells == 1 ? " cell." : " cells.");
        }
        return CsvReport{true, message + "\n"};
      }
      case ImportOutcome::kInterrupted:
        return CsvReport{false, kImportInterrupted};
      case ImportOutcome::kFailed:
        break;
    }
  } catch (const StatementInterrupted&) {
    return CsvReport{false, kImportInterrupted};
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return failure(kOutOfMemoryReason);
}

// ==============================================================================================
// Export

CsvReport exportCsv(const Relation& relation, const std::string& path, char standIn) {
  AsideFile file;
  // Ctrl-C while the export waits for a FIFO's reader stops it as it stops the rows.
  auto failure = [&]() {
    const std::string reason = file.reason();
    checkInterrupt();
    return CsvReport{false, kExportFailed + std::string("could not write ") + path + " (" +
                                reason + ").\n"};
  };
  if (relation.columns().empty()) {
    return CsvReport{false,
                     kExportFailed + std::string("the relation has no columns") + kNothingWritten};
  }
  if (!file.open(path)) return failure();
  std::string block;
  block.reserve(kWriteBlock + 4096);
  appendCsvHeader(relation, block);
  const int rows = relation.rowCount();
  for (int r = 0; r < rows; ++r) {
    if ((r & 0xFFF) == 0) checkInterrupt();
    appendCsvRow(relation, r, block, standIn);  // kNoStandIn maps nothing
    if (block.size() >= kWriteBlock) {
      if (!file.write(block)) return failure();
      block.clear();
    }
  }
  if (!file.write(block) || !file.commit()) return failure();
  return CsvReport{true, "Exported " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                             " to " + path + ".\n"};
}

// ==============================================================================================
// An import given as words

CsvReport importWords(const std::vector<std::string>& words, size_t first, DBEngine& engine) {
  const std::optional<BlanksOption> option = blanksOption(words, first);
  const size_t n = option ? words.size() - first - option->words : 0;
  if (n != 2 && n != 3) {
    return CsvReport{false, (option ? std::string() : blanksProblem(words[first])) + kImportUsage};
  }
  const size_t at = first + option->words;
  clearInterrupt();
  return importCsv(words[at], words[at + 1], n == 3 ? words[at + 2] : "", engine, option->standIn);
}

int importToScript(const std::vector<std::string>& args, DBEngine& engine) {
  const std::optional<BlanksOption> option = blanksOption(args, 0);
  const size_t n = option ? args.size() - option->words : 0;
  if (n != 2 && n != 3) {
    if (!option) std::cerr << "dbms: " << blanksProblem(args[0]);
    std::cerr << kCommandLineUsage;
    return 2;
  }
  const size_t at = option->words;
  const std::string& name = args[at + 1];
  const std::string key = n == 3 ? args[at + 2] : "";
  // The words go into statement lines, where a blank would split them.
  if (name.empty() || holdsWhitespace(name) || holdsWhitespace(key)) {
    std::cerr << kImportFailed << "the name and the key column must be one word each"
              << kNothingImported;
    return 1;
  }
  try {
    // The script is written aside and renamed over its name: were that the file read, the
    // data would be gone. Asked before anything is read, since nothing can then be written.
    const std::string script = name + kScriptExtension;
    struct stat csvFile, scriptFile;
    if (::stat(args[at].c_str(), &csvFile) == 0 && ::stat(script.c_str(), &scriptFile) == 0 &&
        csvFile.st_dev == scriptFile.st_dev && csvFile.st_ino == scriptFile.st_ino) {
      std::cerr << kImportFailed << "the script " << script << " would replace " << args[at]
                << ", the file being imported (choose another name)" << kNothingImported;
      return 1;
    }
    CsvReport report = importCsv(args[at], name, key, engine, option->standIn);
    if (!report.ok) {
      std::cerr << report.message;
      return 1;
    }
    // save leaves out the log's last line, which is the SAVE line when a statement saves: the
    // import is the log's only content, and this line stands for the SAVE after it.
    engine.storeCommands("SAVE " + name + " ;");
    std::string error;
    if (!engine.save(name, &error)) {
      std::cerr << kImportFailed << "could not write " << script << " (" << error << ").\n";
      return 1;
    }
    // The cells it changed are worth a line; a plain import stays silent.
    if (option->standIn != kNoStandIn) std::cout << report.message;
    return 0;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // Written from constant texts: there may be no memory for a string.
  std::cerr << kImportFailed << kOutOfMemoryReason << kNothingImported;
  return 1;
}
