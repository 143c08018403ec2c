// The expression reader: what each level is made of (the span a diagnostic or the page points
// at), where its reading ends (the tokens the statement leaves unread), and what it would read
// at the end of a line cut short (what completion offers).

#include "language/Expression.h"

#include <gtest/gtest.h>

#include <string>

#include "TestSession.h"

namespace {

std::string textOf(const TokenList& tokens, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to && i < tokens.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += tokens[i];
  }
  return text;
}

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.run(
        "CREATE TABLE a ( k INTEGER ) ;\nCREATE TABLE b ( k INTEGER ) ;\n"
        "CREATE TABLE c ( k INTEGER ) ;\n");
  }
  TestSession session;
};

TEST_F(ExpressionTest, EachLevelKeepsItsTokensAndWhereItsReadingEnded) {
  const struct {
    const char* line;
    const char* span;  // the root's tokens
    const char* rest;  // what its reading leaves
  } cases[] = {
      {"a + ( b - c ) x ;", "a + ( b - c )",
       "( b - c ) x ;"},  // a right operand is read, not taken
      {"a + b - c ;", "a + b", "b - c ;"},
      {"( a ) + b ;", "( a )", ") + b ;"},
      {"select ( k > 1 ) ( a + b ) x ;", "select ( k > 1 ) ( a + b )", "a + b ) x ;"},
      {"project ( k ) ( a * b ) y ;", "project ( k ) ( a * b )", "b ) y ;"},  // its operand's rest
      {"rename ( m ) ( a + b ) z ;", "rename ( m ) ( a + b )", "+ b ) z ;"},
      {"rename ( m , ) ) a ;", "rename ( m , ) ) a", ";"},  // a comma before ")" makes it a name
      {"select ( k > 1 a ;", "select ( k > 1 a ;", ""},
      {"zz + a ;", "zz", "zz + a ;"},
      {"a + zz ;", "a + zz", "zz ;"},
      {"project k a ;", "project", "k a ;"},
  };
  for (const auto& c : cases) {
    const ExpressionTree tree(tokenize(c.line), session.engine);
    const ExpressionTree::Node& root = tree.rootNode();
    EXPECT_EQ(textOf(tree.tokens(), root.span.begin, root.span.end), c.span) << c.line;
    EXPECT_EQ(textOf(tree.tokens(), root.rest, tree.tokens().size()), c.rest) << c.line;
  }
}

TEST_F(ExpressionTest, NodesAndOperandsFollowTheGrammar) {
  const ExpressionTree tree(tokenize("rename ( m ) ( select ( k == 1 ) ( zz * b ) ) ;"),
                            session.engine);
  const ExpressionTree::Node& rename = tree.rootNode();
  ASSERT_EQ(rename.kind, ExpressionTree::Kind::kOperator);
  EXPECT_EQ(rename.op->token, "rename");
  const ExpressionTree::Node& select = tree.node(rename.first);
  EXPECT_EQ(select.op->token, "select");
  EXPECT_EQ(select.level, 1u);
  EXPECT_EQ(textOf(tree.tokens(), select.list.begin, select.list.end), "k == 1");
  const ExpressionTree::Node& product = tree.node(select.first);
  EXPECT_EQ(product.op->token, "*");
  EXPECT_EQ(tree.node(product.first).kind,
            ExpressionTree::Kind::kLookup);  // looked up as it stands
  EXPECT_EQ(tree.node(product.first).name, "zz");
  EXPECT_EQ(tree.node(product.second).kind, ExpressionTree::Kind::kStored);
  EXPECT_EQ(tree.node(product.second).level, ExpressionTree::kNone);  // a name, read in place
  // Without its "(", project ends the program when evaluated; select is an empty TEMP.
  EXPECT_EQ(ExpressionTree(tokenize("project k a ;"), session.engine).rootNode().kind,
            ExpressionTree::Kind::kNoParen);
  EXPECT_EQ(ExpressionTree(tokenize("select k a ;"), session.engine).rootNode().kind,
            ExpressionTree::Kind::kEmpty);
}

TEST_F(ExpressionTest, ALineCutShortSaysWhatWouldComeNext) {
  const struct {
    const char* tokens;
    Expectation expected;
  } cases[] = {
      {"", Expectation::kLevel},
      {"a", Expectation::kInfix},
      {"a +", Expectation::kRight},
      {"a + (", Expectation::kLookupName},
      {"select", Expectation::kListParen},
      {"select ( k ==", Expectation::kList},
      {"project ( k )", Expectation::kOperand},
      {"rename ( m ) (", Expectation::kLevel},
      {"zz +", Expectation::kNothing},  // zz names nothing: the expression ended before it
      {"a + b", Expectation::kNothing},
  };
  for (const auto& c : cases) {
    const ExpressionTree tree(tokenize(c.tokens), session.engine);
    EXPECT_EQ(tree.expectationAtEnd(), c.expected) << c.tokens;
  }
}

TEST_F(ExpressionTest, LevelsPastTheLimitAreRefusedWithTheirLookUpsPrinted) {
  std::string deep = "a";
  for (int i = 0; i < 1002; ++i) deep = "( zz + " + deep + " )";  // levels 0 to 1001
  std::string out = session.run("SHOW " + deep + " ;");
  // Each level up to the limit looked zz up before the level past it was refused.
  size_t lookups = 0;
  for (size_t at = out.find("FAILURE TO FIND"); at != std::string::npos;
       at = out.find("FAILURE TO FIND", at + 1))
    ++lookups;
  EXPECT_EQ(lookups, 1001u);
  EXPECT_NE(out.find("nested too deeply"), std::string::npos);
}

}  // namespace
