// The storage model: cells by column, value copies, and the messages of failed changes.

#include "storage/Relation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>

#include "base/Messages.h"
#include "storage/DistinctRows.h"

namespace {

// Follows std::cout, which the tests capture.
Output testOutput;

// Runs f with std::cout captured and returns what it printed.
template <typename F>
std::string captured(F f) {
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  f();
  std::cout.rdbuf(old);
  return out.str();
}

Relation twoColumns() {
  Relation r("people", {Attribute("Name", "VARCHAR", false, 20), Attribute("Age", "INTEGER", true, 0)});
  r.insertTuple({"Joe", "30"}, testOutput);
  r.insertTuple({"Ann", "41"}, testOutput);
  return r;
}

TEST(AttributeTest, RemoveCellClosesUpAndCounts) {
  Attribute a("n", "INTEGER", false);
  EXPECT_EQ(a.getLength(), 20);
  a.addCell("x");
  a.addCell("y");
  a.addCell("z");
  a.removeCell(1);
  EXPECT_EQ(a.getValues(), (std::vector<std::string>{"x", "z"}));
  EXPECT_EQ(a.getSize(), 2);
  a.clearAllValues();
  EXPECT_EQ(a.getSize(), 0);
  a.addCell("w");
  EXPECT_EQ(a[0], "w");
  EXPECT_EQ(a.getName(), "n");
}

TEST(AttributeTest, DisplayShowsLengthOnlyForVarchar) {
  Attribute v("Name", "VARCHAR", false, 7);
  v.addCell("");
  EXPECT_EQ(captured([&] { v.display(std::cout); }), "-------------\nName\nVARCHAR(7)\n\n\n-------------\n");
  Attribute c("Code", "CHAR", false, 5);
  EXPECT_EQ(captured([&] { c.display(std::cout); }), "-------------\nCode\nCHAR\n\n-------------\n");
}

TEST(RelationTest, DisplayIsColumnByColumn) {
  Relation r = twoColumns();
  EXPECT_EQ(captured([&] { r.display(std::cout); }),
            "--------------------------\npeople\n"
            "-------------\nName\nVARCHAR(20)\n\nJoe\nAnn\n-------------\n"
            "-------------\nAge\nINTEGER\n\n30\n41\n-------------\n"
            "--------------------------\n");
  Relation empty("e");
  EXPECT_EQ(captured([&] { empty.display(std::cout); }),
            "--------------------------\ne\n--------------------------\n");
}

TEST(RelationTest, CopiesAreIndependent) {
  Relation r = twoColumns();
  Relation copy = r;
  copy.insertTuple({"Bo", "5"}, testOutput);
  copy.renameAttribute("Name", "N", testOutput);
  EXPECT_EQ(r.rowCount(), 2);
  EXPECT_TRUE(r.isAttribute("Name"));
  EXPECT_FALSE(r.isAttribute("name"));
  EXPECT_EQ(copy.getTuple(2), (std::vector<std::string>{"Bo", "5"}));
}

TEST(RelationTest, FailedChangesPrintAndChangeNothing) {
  Relation r = twoColumns();
  EXPECT_EQ(captured([&] { r.insertTuple({"a", "b", "c"}, testOutput); }),
            "Failure to insert: the sizes do not match.");
  EXPECT_EQ(captured([&] { r.removeTuple(2, testOutput); }),
            "Failure to delete: the requested index is out of bounds.\n");
  EXPECT_EQ(captured([&] { r.removeFromTuple(2, 0, testOutput); }),
            "Failure to delete: the requested index is out of bounds.\n");
  EXPECT_EQ(r.rowCount(), 2);
  Relation none("n");
  EXPECT_EQ(captured([&] { none.insertTuple({}, testOutput); }), "");
  EXPECT_EQ(captured([&] { none.removeTuple(0, testOutput); }),
            "Failure to delete: the requested index is out of bounds.\n");
}

TEST(RelationTest, RemoveTupleTakesTheRowFromEveryColumn) {
  Relation r("t", {Attribute("a", "INTEGER", false, 0), Attribute("b", "INTEGER", false, 0)});
  for (int i = 0; i < 5; ++i) r.insertTuple({std::to_string(i), std::to_string(10 * i)}, testOutput);
  r.removeTuple(3, testOutput);
  EXPECT_EQ(r.rowCount(), 4);
  EXPECT_EQ(r.getTuple(3), (std::vector<std::string>{"4", "40"}));
}

TEST(RelationTest, MissingAttributeGivesAnEmptyStandIn) {
  Relation r = twoColumns();
  std::string printed = captured([&] {
    Attribute& missing = r.getAttributeByName("zz", testOutput);
    EXPECT_EQ(missing.getSize(), 0);
    missing.setName("renamed");
  });
  EXPECT_EQ(printed, "Failure to return: the requested attribute does not exist.");
  EXPECT_EQ(r.getAttributeNames(), (std::vector<std::string>{"Name", "Age"}));
  captured([&] { EXPECT_EQ(r.getAttributeByName("other", testOutput).getName(), ""); });
  // Each relation has a stand-in of its own: a miss on another relation, or on a copy, leaves
  // the one held from this relation as it is.
  captured([&] {
    Attribute& held = r.getAttributeByName("zz", testOutput);
    held.setName("held");
    Relation other = twoColumns();
    Relation copy = r;
    EXPECT_NE(&other.getAttributeByName("zz", testOutput), &held);
    EXPECT_NE(&copy.getAttributeByName("zz", testOutput), &held);
    EXPECT_EQ(held.getName(), "held");
  });
}

TEST(RelationTest, DuplicateNamesActOnTheFirst) {
  Relation r("t", {Attribute("a", "INTEGER", false, 0), Attribute("a", "INTEGER", false, 0)});
  r.renameAttribute("a", "b", testOutput);
  EXPECT_EQ(r.getAttributeNames(), (std::vector<std::string>{"b", "a"}));
}

TEST(RelationTest, InsertFromRelationChecksNamesAndMayReadItself) {
  Relation r = twoColumns();
  r.insertFromRelation(r, testOutput);
  EXPECT_EQ(r.rowCount(), 4);
  EXPECT_EQ(r.getTuple(3), (std::vector<std::string>{"Ann", "41"}));
  Relation other("o", {Attribute("Age", "INTEGER", false, 0), Attribute("Name", "VARCHAR", false, 9)});
  EXPECT_EQ(captured([&] { r.insertFromRelation(other, testOutput); }),
            "Failure to insert: the attributes do not match.");
}

// prefix followed by the number (built step by step: GCC 12 warns falsely on "t" + string).
std::string numbered(const char* prefix, int i) {
  std::string text = prefix;
  text += std::to_string(i);
  return text;
}

// Texts that an INTEGER column must keep exactly, with the value each has (or none).
const std::vector<std::pair<std::string, std::optional<int32_t>>> kIntegerTexts = {
    {"7", 7},   {"007", 7}, {"+7", 7},   {" 7", 7},          {"-0", 0},  {"0", 0},
    {"-12", -12}, {"x", std::nullopt}, {"", std::nullopt}, {"2147483648", std::nullopt},
    {"12a", 12}};

// A column of few distinct texts stores codes; past 255 distinct texts it keeps one entry per
// cell. Either way every cell reads back as given, with its value read once.
TEST(AttributeTest, CellsReadBackExactlyCodedOrNot) {
  for (int fillers : {0, 300}) {
    Attribute a("n", "INTEGER", false);
    std::vector<std::string> want;
    for (int i = 0; i < fillers; ++i) {
      a.addCell(std::to_string(1000 + i));
      want.push_back(std::to_string(1000 + i));
    }
    for (const auto& [text, value] : kIntegerTexts) {
      a.addCell(text);
      want.push_back(text);
    }
    EXPECT_EQ(a.coded(), fillers == 0);
    EXPECT_EQ(a.getValues(), want);
    for (size_t k = 0; k < kIntegerTexts.size(); ++k) {
      const int row = fillers + static_cast<int>(k);
      const auto& [text, value] = kIntegerTexts[k];
      EXPECT_EQ(a.hasValue(row), value.has_value()) << text;
      if (value) {
        EXPECT_EQ(a.value(row), *value) << text;
      }
      EXPECT_EQ(a.canonical(row), text == "7" || text == "0" || text == "-12") << text;
    }
  }
}

// With every one of its 255 codes taken, a column stays coded for a text it holds and
// switches to one entry per cell only for a new one, keeping every cell.
TEST(AttributeTest, FullCodesTakeAKnownTextAndSwitchForANewOne) {
  Attribute a("v", "VARCHAR", false);
  std::vector<std::string> want;
  for (int i = 0; i < 255; ++i) want.push_back(numbered("t", i));
  for (const std::string& t : want) a.addCell(t);
  for (const std::string& t : {numbered("t", 0), numbered("t", 254)}) {
    a.addCell(t);
    want.push_back(t);
    EXPECT_TRUE(a.coded()) << t;
  }
  a.addCell("new");
  want.push_back("new");
  EXPECT_FALSE(a.coded());
  EXPECT_EQ(a.getValues(), want);
}

// A coded column finds each text by its code: short texts are looked up by a word of their bytes
// and length, longer ones by their bytes, so texts that differ only in length or past the sixth
// byte, or hold zero bytes, get codes of their own.
TEST(AttributeTest, CodesTellApartTextsOfEveryLength) {
  std::vector<std::string> texts = {"",
                                    "a",
                                    std::string("a\0", 2),
                                    std::string("\0", 1),
                                    "abcdef",
                                    "abcdeg",
                                    "abcdefg",
                                    "abcdefh",
                                    "abcdefgh",
                                    "abcdefgX",
                                    "Rome",
                                    "Romе"};
  for (const char* t : {"ab", "aX", "Xb", "abc", "aXc", "abcd", "Xbcd", "aXcd", "abXd", "abcX",
                        "abcde", "abXde", "abcXe", "abXdef", "aXcdef", "abcXef"}) {
    texts.push_back(t);
  }
  for (int i = 0; i < 200; ++i) texts.push_back(numbered("", i));
  Attribute a("v", "VARCHAR", false);
  for (const std::string& t : texts) a.addCell(t);
  for (const std::string& t : texts) a.addCell(t);
  ASSERT_TRUE(a.coded());
  ASSERT_EQ(a.entryCount(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const int row = static_cast<int>(i);
    EXPECT_EQ(a.findCode(texts[i]), a.code(row)) << i;
    EXPECT_EQ(a.code(row + static_cast<int>(texts.size())), a.code(row)) << i;
    EXPECT_EQ(a.cell(row).view(), texts[i]) << i;
  }
  for (const char* missing : {"abcdefX", "b", "abcdX", "aYc", "abcdefghi"})
    EXPECT_EQ(a.findCode(missing), -1) << missing;
}

// Bulk changes on both forms, and a coded column taking the cells of one that is not.
TEST(AttributeTest, BulkChangesKeepTextsInBothForms) {
  for (int distinct : {3, 400}) {
    Attribute a("v", "VARCHAR", false);
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i) texts.push_back(numbered("t", i % distinct));
    for (const std::string& t : texts) a.addCell(t);

    std::vector<char> keep(texts.size());
    std::vector<std::string> kept;
    for (size_t i = 0; i < texts.size(); ++i) {
      keep[i] = i % 3 != 0;
      if (keep[i]) kept.push_back(texts[i]);
    }
    Attribute b = a;
    b.keepCells(keep);
    EXPECT_EQ(b.getValues(), kept) << distinct;

    std::vector<char> rows(texts.size(), 0);
    rows[5] = rows[7] = 1;
    std::vector<std::string> changed = texts;
    changed[5] = changed[7] = "new";
    EXPECT_EQ(a.withCells(rows, "new").getValues(), changed) << distinct;
    EXPECT_EQ(a.gather({4, 1, 4}).getValues(), (std::vector<std::string>{texts[4], texts[1], texts[4]}));

    Attribute c("v", "VARCHAR", false);
    c.addCell("first");
    Attribute tail = a;
    c.makeRoomFor(tail);
    c.appendTail(std::move(tail));
    std::vector<std::string> all = {"first"};
    all.insert(all.end(), texts.begin(), texts.end());
    EXPECT_EQ(c.getValues(), all) << distinct;
  }
}

// An INTEGER column past its codes whose cells are all canonical keeps their values alone and
// writes the texts when they are read; every change keeps the cells' texts, and a cell that is
// not canonical switches the column to texts.
TEST(AttributeTest, NumericColumnsReadBackAndSwitchToTexts) {
  auto numericColumn = [](std::vector<std::string>& texts) {
    Attribute a("n", "INTEGER", false);
    texts = {"-2147483648", "2147483647", "0", "-1"};
    for (int i = 0; i < 300; ++i) texts.push_back(std::to_string(i * 7919 - 1000000));
    for (const std::string& t : texts) a.addCell(t);
    return a;
  };
  std::vector<std::string> texts;
  const Attribute a = numericColumn(texts);
  ASSERT_TRUE(a.numeric());
  EXPECT_EQ(a.getValues(), texts);
  EXPECT_EQ(a.value(0), INT32_MIN);
  EXPECT_TRUE(a.canonical(1) && a.hasValue(1));
  EXPECT_EQ(a.textBytes(), [&] {
    size_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
    return bytes;
  }());
  std::string shown = kColumnRule + std::string("n\nINTEGER\n\n");
  for (const std::string& t : texts) shown += t + "\n";
  EXPECT_EQ(captured([&] { a.display(std::cout); }), shown + kColumnRule);

  const size_t n = texts.size();
  std::vector<char> keep(n), rows(n, 0);
  std::vector<std::string> kept, repeated, twice;
  for (size_t i = 0; i < n; ++i) {
    keep[i] = i % 3 != 0;
    if (keep[i]) kept.push_back(texts[i]);
    repeated.insert(repeated.end(), 2, texts[i]);
  }
  twice = texts;
  twice.insert(twice.end(), texts.begin(), texts.end());
  rows[2] = rows[9] = 1;
  auto with = [&](const std::string& text) {
    std::vector<std::string> changed = texts;
    changed[2] = changed[9] = text;
    return changed;
  };
  Attribute b = a;
  b.keepCells(keep);
  // A column, the texts it should read back and whether it should be numeric.
  struct Case {
    const char* what;
    Attribute column;
    std::vector<std::string> cells;
    bool numeric;
  };
  Case cases[] = {
      {"keepCells", b, kept, true},
      {"gather", a.gather({5, 0, 5}), {texts[5], texts[0], texts[5]}, true},
      {"repeatCells", a.repeatCells(2), repeated, true},
      {"repeatColumn", a.repeatColumn(2), twice, true},
      {"withCells canonical", a.withCells(rows, "-5"), with("-5"), true},
      {"withCells 007", a.withCells(rows, "007"), with("007"), false},
      {"withCells -0", a.withCells(rows, "-0"), with("-0"), false},
      {"withCells 2147483648", a.withCells(rows, "2147483648"), with("2147483648"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.column.getValues(), c.cells) << c.what;
    EXPECT_EQ(c.column.numeric(), c.numeric) << c.what;
  }

  // Appends: cell by cell, a numeric tail, a coded tail of canonical cells, and tails that are
  // not all canonical (coded, general, and a VARCHAR column's).
  auto coded = [](std::vector<std::string> cells, const char* type = "INTEGER") {
    Attribute t("n", type, false);
    for (const std::string& cell : cells) t.addCell(cell);
    return t;
  };
  std::vector<std::string> general;
  Attribute generalTail = numericColumn(general);
  generalTail.addCell("+3");
  general.push_back("+3");
  ASSERT_FALSE(generalTail.numeric() || generalTail.coded());
  Case appends[] = {
      {"numeric", a, texts, true},
      {"coded canonical", coded({"5", "-5", "5"}), {"5", "-5", "5"}, true},
      {"coded 007", coded({"5", "007"}), {"5", "007"}, false},
      {"general", generalTail, general, false},
      {"varchar", coded({"5", "x"}, "VARCHAR"), {"5", "x"}, false},
  };
  for (Case& t : appends) {
    Attribute c = a;
    std::vector<std::string> want = texts;
    c.makeRoomFor(t.column);
    c.appendTail(std::move(t.column));
    want.insert(want.end(), t.cells.begin(), t.cells.end());
    EXPECT_EQ(c.getValues(), want) << t.what;
    EXPECT_EQ(c.numeric(), t.numeric) << t.what;
  }
  for (const char* text : {"12", "007", " 7", "x", ""}) {
    Attribute c = a;
    c.addCell(text);
    std::vector<std::string> want = texts;
    want.push_back(text);
    EXPECT_EQ(c.getValues(), want) << text;
    EXPECT_EQ(c.numeric(), std::string(text) == "12") << text;
    EXPECT_EQ(c.hasValue(static_cast<int>(n)), std::string(text) != "x" && *text != 0) << text;
  }
}

// The text of a cell of a numeric column is written into the CellText: it outlives changes of
// the column, and copies of it read the same.
TEST(AttributeTest, NumericCellTextsOutliveTheColumn) {
  Attribute a("n", "INTEGER", false);
  for (int i = 0; i < 300; ++i) a.addCell(std::to_string(-i));
  ASSERT_TRUE(a.numeric());
  CellText first = a.cell(299);
  CellText copy = first;
  CellText assigned;
  assigned = a.cell(7);
  a.clearAllValues();
  for (int i = 0; i < 5000; ++i) a.addCell(std::to_string(i));
  EXPECT_EQ(first, "-299");
  EXPECT_EQ(copy, "-299");
  EXPECT_EQ(assigned.view(), "-7");
  EXPECT_EQ("<" + first + ">", "<-299>");
}

// Rows are equal when their texts are, whatever form each column has: "7" and "007" differ
// although their values agree, and a coded column meets one that is not.
TEST(DistinctRowsTest, RowsCompareByTextAcrossForms) {
  Relation coded("a", {Attribute("k", "INTEGER", false, 0), Attribute("s", "VARCHAR", false, 5)});
  Relation plain("b", {Attribute("k", "INTEGER", false, 0), Attribute("s", "VARCHAR", false, 5)});
  coded.insertTuple({"7", "x"}, testOutput);
  coded.insertTuple({"007", "x"}, testOutput);
  coded.insertTuple({"8", "y"}, testOutput);
  for (int i = 0; i < 300; ++i) plain.insertTuple({std::to_string(100 + i), numbered("f", i)}, testOutput);
  plain.insertTuple({"007", "x"}, testOutput);
  plain.insertTuple({"8", "z"}, testOutput);
  ASSERT_TRUE(coded.column(0).coded());
  ASSERT_FALSE(plain.column(0).coded());
  DistinctRows held({&plain, &coded}, 1);
  held.addRows(0);
  EXPECT_EQ(held.holds(1), (std::vector<char>{0, 1, 0}));
  // A numeric column holds "7" and "8" as values alone: they meet the coded column's texts.
  Relation numeric("c", {Attribute("k", "INTEGER", false, 0), Attribute("s", "VARCHAR", false, 5)});
  for (int i = 0; i < 300; ++i) numeric.insertTuple({std::to_string(100 + i), "x"}, testOutput);
  numeric.insertTuple({"7", "x"}, testOutput);
  numeric.insertTuple({"8", "y"}, testOutput);
  ASSERT_TRUE(numeric.column(0).numeric());
  DistinctRows values({&numeric, &coded}, 1);
  values.addRows(0);
  EXPECT_EQ(values.holds(1), (std::vector<char>{1, 0, 1}));
  std::vector<int> added;
  DistinctRows both({&coded, &plain});
  both.addRows(0);
  both.addRows(1, &added);
  EXPECT_EQ(added.size(), 301u);
  EXPECT_EQ(added.back(), 301) << "8/z is new, 007/x is held";
}

// The listed rows of one relation, in the list's order: each is added unless an equal row was
// listed before it, and the positions added are the relation's. Both kinds of table: packed keys
// (an INTEGER and a coded text column) and rows compared cell by cell (a text column with more
// distinct texts than a column codes), over more rows than a block hashes at once.
TEST(DistinctRowsTest, ListedRowsKeepTheFirstOfEachInListOrder) {
  for (int texts : {7, 600}) {
    Relation r("r", {Attribute("k", "INTEGER", false, 0), Attribute("s", "VARCHAR", false, 8)});
    for (int i = 0; i < 3000; ++i) {
      r.insertTuple({std::to_string(i % 600), numbered("t", i % 600 % texts)}, testOutput);
    }
    ASSERT_EQ(r.column(1).coded(), texts == 7);
    std::vector<int> listed;
    for (int i = 2999; i >= 0; i -= 3) listed.push_back(i);
    for (int i = 1; i < 3000; i += 3) listed.push_back(i);
    std::vector<int> expected;
    std::set<std::vector<std::string>> seen;
    for (int row : listed) {
      if (seen.insert(r.getTuple(row)).second) expected.push_back(row);
    }
    std::vector<int> added;
    DistinctRows held(r, listed);
    held.addRows(0, &added);
    EXPECT_EQ(added, expected) << texts;
  }
}

}  // namespace
