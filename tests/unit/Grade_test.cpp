// The fields that carry relations from a grading run to its parent, and from the page to the
// comparison: what is written reads back the same, and a text cut short anywhere reads as
// nothing rather than as fewer rows.

#include <gtest/gtest.h>

#include "grade/Grade.h"

namespace {

const std::vector<GradedRelation> kRelations = {
    {"q1", {"id", "name"}, {{"1", "Ann"}, {"22", ""}, {"3", "7:x"}, {"4", "\xc3\xa9\n:"}}},
    {"empty", {"a"}, {}},
    {"none", {}, {}},
};

bool same(const std::vector<GradedRelation>& a, const std::vector<GradedRelation>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].columns != b[i].columns || a[i].rows != b[i].rows)
      return false;
  }
  return true;
}

TEST(GradeFieldsTest, RelationsReadBackAsWritten) {
  FieldWriter writer;
  writer.relations(kRelations);
  writer.field("after");
  FieldReader reader(writer.text());
  std::vector<GradedRelation> read;
  ASSERT_TRUE(reader.relations(read));
  EXPECT_TRUE(same(read, kRelations));
  std::string after;
  ASSERT_TRUE(reader.field(after));
  EXPECT_EQ(after, "after");
}

TEST(GradeFieldsTest, TextCutShortAnywhereReadsAsNothing) {
  FieldWriter writer;
  writer.relations(kRelations);
  const std::string& whole = writer.text();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    FieldReader reader(std::string_view(whole).substr(0, cut));
    std::vector<GradedRelation> read;
    EXPECT_FALSE(reader.relations(read)) << "cut at " << cut;
  }
}

TEST(GradeFieldsTest, CountsPastTheTextAreRefused) {
  for (const char* text : {"1:1", "1:12:q11:9999999999", "1:12:q11:11:a11:999999999999",
                           "x:1", "01:", "3:1x2"}) {
    FieldReader reader(text);
    std::vector<GradedRelation> read;
    EXPECT_FALSE(reader.relations(read)) << text;
  }
}

}  // namespace
