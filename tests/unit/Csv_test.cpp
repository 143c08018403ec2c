// CSV import and export: which files are taken and how, which are refused and with what
// message, that a refused or stopped import leaves the catalogue and the log as they were, and
// that the lines an import logs, and an export followed by an import, give the relation back.

#include "data/Csv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TestSession.h"
#include "console/CsvCommands.h"

namespace {

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// "a INTEGER key [1|2] ; b VARCHAR(3) [x|]": every column of the first relation of the name,
// with its type, key flag and cells.
std::string describe(DBEngine& engine, const std::string& name) {
  if (!engine.isRelation(name)) return "(none)";
  std::string text;
  for (const Attribute& a : engine.getTableFromName(name).columns()) {
    if (!text.empty()) text += " ; ";
    text += a.nameRef() + " " + a.typeRef();
    if (a.typeRef() == "VARCHAR") text += "(" + std::to_string(a.getLength()) + ")";
    if (a.isKey()) text += " key";
    text += " [";
    for (size_t i = 0; i < a.cells().size(); ++i) text += (i > 0 ? "|" : "") + a.cells()[i];
    text += "]";
  }
  return text;
}

// Runs a console command's function with standard output captured.
template <typename Command>
std::string capture(Command command, const std::vector<std::string>& words, DBEngine& engine) {
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  command(words, engine);
  std::cout.rdbuf(old);
  return out.str();
}

struct ImportCase {
  const char* what;
  std::string file;      // the content of t.csv
  const char* message;   // the line printed, without "Failure to import: " and the line break
  const char* relation;  // describe() of t afterwards, "(none)" when refused
};

const char kRefused[] = "(none)";

TEST(CsvImportTest, TrickyFilesAreTakenExactlyOrRefusedWithTheirPlace) {
  const std::string bom = "\xEF\xBB\xBF";
  const ImportCase cases[] = {
      {"quoted commas", "a,b\n1,\"x,y\"\n", "Imported 1 row into t: a INTEGER, b VARCHAR(3).",
       "a INTEGER [1] ; b VARCHAR(3) [x,y]"},
      {"doubled quotes are kept", "q\n\"say\"\"hi\"\"\"\n\"\"\"\"\n",
       "Imported 2 rows into t: q VARCHAR(7).", "q VARCHAR(7) [say\"hi\"|\"]"},
      {"CRLF and a last line without a break", "a,b\r\n1,2\r\n3,4",
       "Imported 2 rows into t: a INTEGER, b INTEGER.", "a INTEGER [1|3] ; b INTEGER [2|4]"},
      {"byte-order mark", bom + "id\n5\n", "Imported 1 row into t: id INTEGER.", "id INTEGER [5]"},
      {"lone CR line ends", "a\rx\ry\r", "Imported 2 rows into t: a VARCHAR(1).",
       "a VARCHAR(1) [x|y]"},
      {"empty cells are empty texts", "a,b\n1,\n2,\"\"\n",
       "Imported 2 rows into t: a INTEGER, b VARCHAR(1).", "a INTEGER [1|2] ; b VARCHAR(1) [|]"},
      {"an empty line of a one-column file is an empty cell", "a\nx\n\ny\n",
       "Imported 3 rows into t: a VARCHAR(1).", "a VARCHAR(1) [x||y]"},
      {"32-bit integers only, kept as written",
       "n,t\n2147483647,2147483648\n-2147483648,-1\n+5,007\n",
       "Imported 3 rows into t: n INTEGER, t VARCHAR(10).",
       "n INTEGER [2147483647|-2147483648|+5] ; t VARCHAR(10) [2147483648|-1|007]"},
      {"length in characters", "w\n\xC3\xA7\xC3\xA9\n", "Imported 1 row into t: w VARCHAR(2).",
       "w VARCHAR(2) [\xC3\xA7\xC3\xA9]"},
      {"header only", "a,b\r\n", "Imported 0 rows into t: a VARCHAR(1), b VARCHAR(1).",
       "a VARCHAR(1) [] ; b VARCHAR(1) []"},

      {"blank inside a cell", "a,b\n1,x y\n",
       "t.csv, line 2, column 2 (b): the cell holds whitespace, which a value cannot hold",
       kRefused},
      {"tab before a cell", "a\n\tx\n",
       "t.csv, line 2, column 1 (a): the cell holds whitespace, which a value cannot hold",
       kRefused},
      {"line break in a quoted cell, reported where the cell begins", "a,b\n1,2\n3,\"x\ny\"\n",
       "t.csv, line 3, column 2 (b): the cell holds whitespace, which a value cannot hold",
       kRefused},
      {"blank after a closing quote", "a,b\n\"x\" ,1\n",
       "t.csv, line 2, column 1 (a): a double quote out of place (a quoted field is quoted whole, "
       "with each double quote inside it doubled)",
       kRefused},
      {"quote inside an unquoted field", "a,b\n1,2\r\n3,x\"y\n",
       "t.csv, line 3, column 2 (b): a double quote out of place (a quoted field is quoted whole, "
       "with each double quote inside it doubled)",
       kRefused},
      {"quoted field never closed", "a,b\n1,\"xy\n",
       "t.csv, line 2, column 2 (b): a quoted field is never closed", kRefused},
      {"row with too many fields", "a,b\n1,2,3\n",
       "t.csv, line 2, column 3: the row has more fields than the header's 2", kRefused},
      {"row with too few fields", "a,b\r\n1,2\r\n3\r\n",
       "t.csv, line 3, column 2 (b): the row has 1 field; the header has 2", kRefused},
      {"empty line in a two-column file", "a,b\n1,2\n\n",
       "t.csv, line 3, column 1 (a): the line is empty; the header has 2 fields", kRefused},
      {"empty file", "", "t.csv is empty: its first line must name the columns", kRefused},
      {"only a byte-order mark", bom, "t.csv is empty: its first line must name the columns",
       kRefused},
      {"header name empty", "a,,b\n", "t.csv, line 1, column 2: the column has no name", kRefused},
      {"header name repeated", "a,b,a\n1,2,3\n",
       "t.csv, line 1, column 3: the column name a is the name of column 1 too", kRefused},
      {"header name with a blank", "a,\"b c\"\n",
       "t.csv, line 1, column 2: the column name holds whitespace, which a name cannot hold",
       kRefused},
      {"header name that CREATE TABLE reads as punctuation", "a,\")\"\n",
       "t.csv, line 1, column 2: \")\" cannot name a column", kRefused},
      {"header name (", "\"(\",b\n", "t.csv, line 1, column 1: \"(\" cannot name a column",
       kRefused},
      {"header name ,", "a,\",\"\n", "t.csv, line 1, column 2: \",\" cannot name a column",
       kRefused},
  };
  for (const ImportCase& test : cases) {
    ScratchFolder folder;
    TestSession session;
    session.run("CREATE TABLE other ( x INTEGER ) ;\nINSERT INTO other VALUES FROM ( 1 ) ;\n");
    writeFile("t.csv", test.file);
    std::string printed = capture(importCommand, {"\\import", "t.csv", "t"}, session.engine);
    const bool refused = std::string(test.relation) == kRefused;
    std::string expected =
        refused ? std::string("Failure to import: ") + test.message + "; nothing was imported.\n"
                : std::string(test.message) + "\n";
    EXPECT_EQ(printed, expected) << test.what;
    EXPECT_EQ(describe(session.engine, "t"), test.relation) << test.what;
    const size_t rows =
        session.engine.isRelation("t") ? session.engine.getTableFromName("t").rowCount() : 0;
    EXPECT_EQ(session.engine.catalogue().size(), refused ? 1u : 2u) << test.what;
    EXPECT_EQ(session.engine.commandLog().size(), refused ? 2u : 3u + rows) << test.what;
  }
}

TEST(CsvImportTest, KeysNamesAndFilesThatCannotBeImported) {
  ScratchFolder folder;
  TestSession session;
  writeFile("p.csv", "id,name\n1,ann\n2,bo\n");
  mkdir("dir.csv", 0755);
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"\\import", "none.csv", "p"},
       "Failure to import: cannot read none.csv (No such file or directory); nothing was "
       "imported.\n"},
      {{"\\import", "dir.csv", "p"},
       "Failure to import: cannot read dir.csv (Is a directory); nothing was imported.\n"},
      {{"\\import", "p.csv", "p", "nope"},
       "Failure to import: p.csv: the file has no column named nope to be the key; nothing was "
       "imported.\n"},
      {{"\\import", "p.csv"}, "Usage: \\import [--blanks=CHAR] FILE.csv NAME [KEYCOLUMN]\n"},
      {{"\\import", "p.csv", "p", "name"},
       "Imported 2 rows into p: id INTEGER, name VARCHAR(3) key.\n"},
      {{"\\import", "p.csv", "p"},
       "Failure to import: a relation named p exists already (CLOSE it, or choose another name); "
       "nothing was imported.\n"},
  };
  for (const auto& [words, expected] : cases) {
    EXPECT_EQ(capture(importCommand, words, session.engine), expected) << words[1];
  }
  EXPECT_EQ(describe(session.engine, "p"), "id INTEGER [1|2] ; name VARCHAR(3) key [ann|bo]");
  EXPECT_EQ(session.engine.catalogue().size(), 1u);
}

// The logged lines are the import: saved and replayed in a new session, they build the same
// relation, also for text cells that look like integers, double quotes and empty cells.
TEST(CsvImportTest, LoggedLinesReplayToTheSameRelation) {
  ScratchFolder folder;
  writeFile("t.csv", "id,code,text\n-1,007,\"a\"\"b\"\"\"\n+2,12,\n3,x,\"\"\"\"\n");
  std::string imported;
  {
    TestSession session;
    capture(importCommand, {"\\import", "t.csv", "t", "id"}, session.engine);
    imported = describe(session.engine, "t");
    EXPECT_EQ(imported,
              "id INTEGER key [-1|+2|3] ; code VARCHAR(3) [007|12|x] ; text VARCHAR(4) "
              "[a\"b\"||\"]");
    session.run("SAVE s ;\n");
    EXPECT_EQ(
        readFile("s.txt"),
        "CREATE TABLE t ( id INTEGER , code VARCHAR(3) , text VARCHAR(4) ) PRIMARY KEY ( id ) ;\n"
        "INSERT INTO t VALUES FROM ( -1 , \"007\" , \"a\"b\"\" ) ;\n"
        "INSERT INTO t VALUES FROM ( +2 , \"12\" , \"\" ) ;\n"
        "INSERT INTO t VALUES FROM ( 3 , \"x\" , \"\"\" ) ;\n");
  }
  TestSession replay;
  std::string printed = replay.run("OPEN s ;\n");
  EXPECT_EQ(printed.find("Failure"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Syntax"), std::string::npos) << printed;
  EXPECT_EQ(describe(replay.engine, "t"), imported);
}

// A Ctrl-C noticed once the CREATE TABLE line has run: the relation it made and its line go.
TEST(CsvImportTest, InterruptedImportTakesBackWhatItAdded) {
  TestSession session;
  session.run("CREATE TABLE t0 ( x INTEGER ) ;\n");
  std::string error;
  std::optional<CsvTable> table = parseCsv("a,b\n1,2\n3,4\n", "m.csv", &error);
  ASSERT_TRUE(table) << error;
  std::optional<CsvImport> import = CsvImport::plan(std::move(*table), "m", "", &error);
  ASSERT_TRUE(import) << error;
  requestInterrupt();
  EXPECT_EQ(runImport(*import, session.engine), ImportOutcome::kInterrupted);
  EXPECT_FALSE(session.engine.isRelation("m"));
  EXPECT_EQ(session.engine.catalogue().size(), 1u);
  EXPECT_EQ(session.engine.commandLog().size(), 1u);
  // Nothing of the stopped run is in the way of running it again.
  EXPECT_EQ(runImport(*import, session.engine), ImportOutcome::kImported);
  EXPECT_EQ(describe(session.engine, "m"), "a INTEGER [1|3] ; b INTEGER [2|4]");
}

const char kExportUsage[] = "Usage: \\export [--blanks=CHAR] NAME|( expression ) FILE.csv\n";

const char kMixed[] =
    "CREATE TABLE t ( id INTEGER , name VARCHAR(20) , note VARCHAR(20) ) ;\n"
    "INSERT INTO t VALUES FROM ( 1 , \"a,b\" , \"\" ) ;\n"
    "INSERT INTO t VALUES FROM ( -7 , \"\" , \"say\"hi\"\" ) ;\n"
    "INSERT INTO t VALUES FROM ( 30 , \"x\" , \",\" ) ;\n";

TEST(CsvExportTest, Rfc4180TextQuotesOnlyWhatNeedsIt) {
  TestSession session;
  session.run(kMixed);
  EXPECT_EQ(csvText(session.engine.getTableFromName("t")),
            "id,name,note\r\n"
            "1,\"a,b\",\"\"\r\n"
            "-7,\"\",\"say\"\"hi\"\"\"\r\n"
            "30,x,\",\"\r\n");
}

// Found by the CSV fuzz target: a file whose first header name began, after its byte-order
// mark, with the bytes of a second one was imported with that name, but its export began with
// those bytes unquoted, so reading the export back took them for a byte-order mark and dropped
// them from the name.
TEST(CsvExportTest, FirstNameThatBeginsLikeAByteOrderMarkReadsBack) {
  const std::string bom = "\xEF\xBB\xBF";
  std::string error;
  std::optional<CsvTable> table = parseCsv(bom + bom + "n\n7\n", "in.csv", &error);
  ASSERT_TRUE(table) << error;
  ASSERT_EQ(table->names()[0], bom + "n");
  TestSession session;
  std::optional<CsvImport> import = CsvImport::plan(*table, "t", "", &error);
  ASSERT_TRUE(import) << error;
  ASSERT_EQ(runImport(*import, session.engine), ImportOutcome::kImported);
  std::optional<CsvTable> back =
      parseCsv(csvText(session.engine.getTableFromName("t")), "out.csv", &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->names()[0], bom + "n");
  EXPECT_EQ(back->cell(0, 0), "7");
}

TEST(CsvExportTest, ExportThenImportGivesTheRelationBack) {
  ScratchFolder folder;
  TestSession session;
  session.run(kMixed);
  session.run("one <- project ( note ) t ;\n");
  EXPECT_EQ(capture(exportCommand, {"\\export", "t", "t.csv"}, session.engine),
            "Exported 3 rows to t.csv.\n");
  EXPECT_EQ(capture(exportCommand, {"\\export", "one", "one.csv"}, session.engine),
            "Exported 3 rows to one.csv.\n");
  const size_t logged = session.engine.commandLog().size();
  EXPECT_EQ(capture(importCommand, {"\\import", "t.csv", "back"}, session.engine),
            "Imported 3 rows into back: id INTEGER, name VARCHAR(3), note VARCHAR(7).\n");
  EXPECT_EQ(capture(importCommand, {"\\import", "one.csv", "oneback"}, session.engine),
            "Imported 3 rows into oneback: note VARCHAR(7).\n");
  // Names, types and cells come back; a declared length is not in a CSV file.
  EXPECT_EQ(describe(session.engine, "back"),
            "id INTEGER [1|-7|30] ; name VARCHAR(3) [a,b||x] ; note VARCHAR(7) [|say\"hi\"|,]");
  EXPECT_EQ(describe(session.engine, "oneback"), "note VARCHAR(7) [|say\"hi\"|,]");
  EXPECT_EQ(session.engine.commandLog().size(), logged + 4 + 4);  // exports are not logged
}

TEST(CsvExportTest, ExpressionsUsageAndFailures) {
  ScratchFolder folder;
  TestSession session;
  session.run(kMixed);
  EXPECT_EQ(capture(exportCommand,
                    {"\\export", "(", "select", "(", "id", ">", "0", ")", "t", ")", "pos.csv"},
                    session.engine),
            "Exported 2 rows to pos.csv.\n");
  EXPECT_EQ(readFile("pos.csv"), "id,name,note\r\n1,\"a,b\",\"\"\r\n30,x,\",\"\r\n");

  writeFile("keep.csv", "old\r\n");
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"\\export", "nothing", "keep.csv"},
       "Failure to export: no relation is named nothing; nothing was written.\n"},
      {{"\\export", "t", "no/such/folder.csv"},
       "Failure to export: could not write no/such/folder.csv (No such file or directory).\n"},
      {{"\\export", "t"}, kExportUsage},
      {{"\\export", "(", "t", "keep.csv"}, kExportUsage},
      {{"\\export", "(", "nothing", ")", "keep.csv"},
       "Failure to export: the relation has no columns; nothing was written.\n"},
  };
  for (const auto& [words, expected] : cases) {
    EXPECT_EQ(capture(exportCommand, words, session.engine), expected) << words[1];
  }
  EXPECT_EQ(readFile("keep.csv"), "old\r\n");
  // Nothing is left beside the files: the temporary ones are gone.
  EXPECT_EQ(std::system("test -z \"$(ls -A | grep -v -x -e pos.csv -e keep.csv)\""), 0);
}

// A file as \export writes it, with blanks in its cells: --blanks=_ imports them as _ (names
// are never mapped), logs statements that hold no blank, and an export with the same option
// gives the very same bytes back; one without it keeps the _.
TEST(CsvBlanksTest, BlanksBecomeTheStandInAndComeBackOnExport) {
  ScratchFolder folder;
  const std::string file =
      "id,first_name,note\r\n"
      "1,\"ann lee\",\"a  b \"\r\n"
      "2,bo,\"\"\r\n"
      "3,\" \",\"x,y z\"\r\n";
  writeFile("t.csv", file);
  TestSession session;
  EXPECT_EQ(capture(importCommand, {"\\import", "--blanks=_", "t.csv", "t", "id"}, session.engine),
            "Imported 3 rows into t: id INTEGER key, first_name VARCHAR(7), note VARCHAR(5). "
            "Blanks written as _: 4 cells.\n");
  EXPECT_EQ(describe(session.engine, "t"),
            "id INTEGER key [1|2|3] ; first_name VARCHAR(7) [ann_lee|bo|_] ; "
            "note VARCHAR(5) [a__b_||x,y_z]");
  session.run("SAVE s ;\n");
  EXPECT_EQ(readFile("s.txt"),
            "CREATE TABLE t ( id INTEGER , first_name VARCHAR(7) , note VARCHAR(5) ) "
            "PRIMARY KEY ( id ) ;\n"
            "INSERT INTO t VALUES FROM ( 1 , \"ann_lee\" , \"a__b_\" ) ;\n"
            "INSERT INTO t VALUES FROM ( 2 , \"bo\" , \"\" ) ;\n"
            "INSERT INTO t VALUES FROM ( 3 , \"_\" , \"x,y_z\" ) ;\n");

  EXPECT_EQ(capture(exportCommand, {"\\export", "--blanks=_", "t", "back.csv"}, session.engine),
            "Exported 3 rows to back.csv.\n");
  EXPECT_EQ(readFile("back.csv"), file);
  EXPECT_EQ(capture(exportCommand,
                    {"\\export", "--blanks=_", "(", "select", "(", "id", ">", "2", ")", "t", ")",
                     "three.csv"},
                    session.engine),
            "Exported 1 row to three.csv.\n");
  EXPECT_EQ(readFile("three.csv"), "id,first_name,note\r\n3,\" \",\"x,y z\"\r\n");
  capture(exportCommand, {"\\export", "t", "plain.csv"}, session.engine);
  EXPECT_EQ(readFile("plain.csv"),
            "id,first_name,note\r\n1,ann_lee,a__b_\r\n2,bo,\"\"\r\n3,_,\"x,y_z\"\r\n");
}

// What --blanks still refuses (other whitespace, a cell that holds the stand-in already, a
// column name with a blank), how it counts, and which option words get the usage line.
TEST(CsvBlanksTest, RefusalsCountsAndBadOptions) {
  const std::string importUsage = "Usage: \\import [--blanks=CHAR] FILE.csv NAME [KEYCOLUMN]\n";
  auto refusal = [](const std::string& place, const std::string& reason) {
    return "Failure to import: t.csv, " + place + ": " + reason + "; nothing was imported.\n";
  };
  const std::string unmapped = ", which a value cannot hold (--blanks maps blanks only)";
  struct Case {
    const char* option;
    std::string file;
    std::string printed;
    const char* relation;  // describe() of t afterwards
  };
  // The line a refused option gets before the usage: the option, and what is wrong with it.
  auto badOption = [&](const std::string& word, const std::string& reason) {
    return "Bad option " + word + ": " + reason +
           "; CHAR is one printable ASCII byte other than the blank and the double quote.\n" +
           importUsage;
  };
  const Case cases[] = {
      {"--blanks=_", "a\n\"x\ty\"\n",
       refusal("line 2, column 1 (a)", "the cell holds a tab (0x09)" + unmapped), kRefused},
      {"--blanks=_", "a\n\"x \r\n\"\n",
       refusal("line 2, column 1 (a)", "the cell holds a carriage return (0x0D)" + unmapped),
       kRefused},
      {"--blanks=_", "a\nx y\nx_y\n",
       refusal("line 3, column 1 (a)",
               "the cell holds _ already, which --blanks=_ could not tell from a blank (choose "
               "another CHAR)"),
       kRefused},
      {"--blanks=_", "\"a b\"\nx\n",
       refusal("line 1, column 1", "the column name holds whitespace, which a name cannot hold"),
       kRefused},
      {"--blanks=_", "a\nx\n",
       "Imported 1 row into t: a VARCHAR(1). Blanks written as _: 0 cells.\n", "a VARCHAR(1) [x]"},
      // A cell with a blank is text, though its stand-in makes digits of it.
      {"--blanks=0", "a\n1 2\n3\n",
       "Imported 2 rows into t: a VARCHAR(3). Blanks written as 0: 1 cell.\n",
       "a VARCHAR(3) [102|3]"},
      {"--blanks=", "a\nx\n", badOption("--blanks=", "no byte is named"), kRefused},
      {"--blanks", "a\nx\n", badOption("--blanks", "the option is written --blanks=CHAR"),
       kRefused},
      {"--blanks=__", "a\nx\n", badOption("--blanks=__", "2 bytes are named"), kRefused},
      {"--blanks=\"", "a\nx\n", badOption("--blanks=\"", "a double quote would end a value"),
       kRefused},
      {"--blanks=\x7f", "a\nx\n",
       badOption("--blanks=\\x7f", "a control byte is not printable"), kRefused},
      {"--blanks=\xC3\xA9", "a\nx\n",
       badOption("--blanks=\xC3\xA9", "a character of 2 bytes is named"), kRefused},
  };
  for (const Case& test : cases) {
    ScratchFolder folder;
    TestSession session;
    writeFile("t.csv", test.file);
    EXPECT_EQ(capture(importCommand, {"\\import", test.option, "t.csv", "t"}, session.engine),
              test.printed)
        << test.option << " " << test.file;
    EXPECT_EQ(describe(session.engine, "t"), test.relation) << test.option << " " << test.file;
    // The same option words get the same reason and the usage line from \export.
    if (test.printed.ends_with(importUsage)) {
      const std::string reason = test.printed.substr(0, test.printed.size() - importUsage.size());
      EXPECT_EQ(capture(exportCommand, {"\\export", test.option, "t", "t.csv"}, session.engine),
                reason + kExportUsage)
          << test.option;
    }
  }
  ScratchFolder folder;
  TestSession session;
  // The option does not count as one of the other words.
  EXPECT_EQ(capture(importCommand, {"\\import", "--blanks=_"}, session.engine), importUsage);
  EXPECT_EQ(capture(exportCommand, {"\\export", "--blanks=_", "t"}, session.engine), kExportUsage);
}

}  // namespace
