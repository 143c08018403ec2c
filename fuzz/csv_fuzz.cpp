// libFuzzer entry over the CSV importer. Each input is the text of a CSV file (its first 64 KB).
// A file the reader refuses must come with a reason; a file it accepts is imported into a fresh
// engine through the statements the import stands for, and then exported and read back.
//
// Besides crashes and leaks, the harness checks what the import promises: its statements never
// end the program, the relation holds every cell exactly as the file had it, and the export of
// that relation reads back to the same cells.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/Process.h"
#include "data/Csv.h"
#include "storage/DBEngine.h"

namespace {

const size_t kMaxInput = 64 << 10;

[[noreturn]] void failHere(const char* what) {
  std::fprintf(stderr, "csv_fuzz: %s\n", what);
  std::abort();
}

// An import's statements must never end the program.
[[noreturn]] void exitIsAFault(int) { failHere("an import's statement ended the program"); }

class DiscardBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// The cells of the relation are exactly the cells of the table, row by row.
bool sameCells(const CsvTable& table, const Relation& relation) {
  if (static_cast<size_t>(relation.getSize()) != table.columnCount()) return false;
  if (static_cast<size_t>(relation.rowCount()) != table.rowCount()) return false;
  for (size_t c = 0; c < table.columnCount(); ++c) {
    if (relation.column(static_cast<int>(c)).nameRef() != table.names()[c]) return false;
    for (size_t r = 0; r < table.rowCount(); ++r) {
      const CellText cell = relation.column(static_cast<int>(c)).cell(static_cast<int>(r));
      if (cell.view() != table.cell(r, c)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setExitHandler(exitIsAFault);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size < kMaxInput ? size : kMaxInput);
  std::string error;
  std::optional<CsvTable> table = parseCsv(text, "input.csv", &error);
  if (!table) {
    if (error.empty()) failHere("a refused file came without a reason");
    return 0;
  }
  std::optional<CsvImport> import = CsvImport::plan(*table, "t", "", &error);
  if (!import) failHere("an accepted file could not be planned without a key");

  DiscardBuffer discard;
  std::streambuf* standard = std::cout.rdbuf(&discard);
  DBEngine engine;
  ImportOutcome outcome = runImport(*import, engine);
  std::cout.rdbuf(standard);
  if (outcome != ImportOutcome::kImported) failHere("an accepted file was not imported");
  const Relation& relation = engine.getTableFromName("t");
  if (!sameCells(*table, relation)) failHere("the imported relation differs from the file");

  std::optional<CsvTable> again = parseCsv(csvText(relation), "export.csv", &error);
  if (!again) failHere("the export of an imported relation was refused");
  if (!sameCells(*again, relation)) failHere("the export read back to other cells");
  return 0;
}
