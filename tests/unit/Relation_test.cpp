// The storage model: cells by column, value copies, and the messages of failed changes.

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "Relation.h"

namespace {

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
  r.insertTuple({"Joe", "30"});
  r.insertTuple({"Ann", "41"});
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
  EXPECT_EQ(captured([&] { v.display(); }), "-------------\nName\nVARCHAR(7)\n\n\n-------------\n");
  Attribute c("Code", "CHAR", false, 5);
  EXPECT_EQ(captured([&] { c.display(); }), "-------------\nCode\nCHAR\n\n-------------\n");
}

TEST(RelationTest, DisplayIsColumnByColumn) {
  Relation r = twoColumns();
  EXPECT_EQ(captured([&] { r.display(); }),
            "--------------------------\npeople\n"
            "-------------\nName\nVARCHAR(20)\n\nJoe\nAnn\n-------------\n"
            "-------------\nAge\nINTEGER\n\n30\n41\n-------------\n"
            "--------------------------\n");
  Relation empty("e");
  EXPECT_EQ(captured([&] { empty.display(); }),
            "--------------------------\ne\n--------------------------\n");
}

TEST(RelationTest, CopiesAreIndependent) {
  Relation r = twoColumns();
  Relation copy = r;
  copy.insertTuple({"Bo", "5"});
  copy.renameAttribute("Name", "N");
  EXPECT_EQ(r.rowCount(), 2);
  EXPECT_TRUE(r.isAttribute("Name"));
  EXPECT_FALSE(r.isAttribute("name"));
  EXPECT_EQ(copy.getTuple(2), (std::vector<std::string>{"Bo", "5"}));
}

TEST(RelationTest, FailedChangesPrintAndChangeNothing) {
  Relation r = twoColumns();
  EXPECT_EQ(captured([&] { r.insertTuple({"a", "b", "c"}); }),
            "Failure to insert: the sizes do not match.");
  EXPECT_EQ(captured([&] { r.removeTuple(2); }),
            "Failure to delete: the requested index is out of bounds.\n");
  EXPECT_EQ(captured([&] { r.removeFromTuple(2, 0); }),
            "Failure to delete: the requested index is out of bounds.\n");
  EXPECT_EQ(r.rowCount(), 2);
  Relation none("n");
  EXPECT_EQ(captured([&] { none.insertTuple({}); }), "");
  EXPECT_EQ(captured([&] { none.removeTuple(0); }),
            "Failure to delete: the requested index is out of bounds.\n");
}

TEST(RelationTest, RemoveTupleTakesTheRowFromEveryColumn) {
  Relation r("t", {Attribute("a", "INTEGER", false, 0), Attribute("b", "INTEGER", false, 0)});
  for (int i = 0; i < 5; ++i) r.insertTuple({std::to_string(i), std::to_string(10 * i)});
  r.removeTuple(3);
  EXPECT_EQ(r.rowCount(), 4);
  EXPECT_EQ(r.getTuple(3), (std::vector<std::string>{"4", "40"}));
}

TEST(RelationTest, MissingAttributeGivesAnEmptyStandIn) {
  Relation r = twoColumns();
  std::string printed = captured([&] {
    Attribute& missing = r.getAttributeByName("zz");
    EXPECT_EQ(missing.getSize(), 0);
    missing.setName("renamed");
  });
  EXPECT_EQ(printed, "Failure to return: the requested attribute does not exist.");
  EXPECT_EQ(r.getAttributeNames(), (std::vector<std::string>{"Name", "Age"}));
  captured([&] { EXPECT_EQ(r.getAttributeByName("other").getName(), ""); });
}

TEST(RelationTest, DuplicateNamesActOnTheFirst) {
  Relation r("t", {Attribute("a", "INTEGER", false, 0), Attribute("a", "INTEGER", false, 0)});
  r.renameAttribute("a", "b");
  EXPECT_EQ(r.getAttributeNames(), (std::vector<std::string>{"b", "a"}));
}

TEST(RelationTest, InsertFromRelationChecksNamesAndMayReadItself) {
  Relation r = twoColumns();
  r.insertFromRelation(r);
  EXPECT_EQ(r.rowCount(), 4);
  EXPECT_EQ(r.getTuple(3), (std::vector<std::string>{"Ann", "41"}));
  Relation other("o", {Attribute("Age", "INTEGER", false, 0), Attribute("Name", "VARCHAR", false, 9)});
  EXPECT_EQ(captured([&] { r.insertFromRelation(other); }),
            "Failure to insert: the attributes do not match.");
}

}  // namespace
