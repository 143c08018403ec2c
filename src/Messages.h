/*
 * Holds the texts as inline constexpr arrays, so source files that include this header share one
 * definition of each. Some are whole messages; others are pieces that the printing code completes
 * with a name, a number or a reason. The spaces and line breaks at their ends are therefore part
 * of the output's layout.
 */
#pragma once
// The texts the statement language prints: every message, echo and fixed name, each defined
// once. The console's own texts live with the console.

#include <cstddef>

inline constexpr char kMissingSemicolon[] = "ERROR! missing semicolon \n";
inline constexpr char kEcho[] = "\nPassing the following arguments to dbEngine: \nCommand: ";
inline constexpr char kPassingQuery[] = "Passing query to dbEngine.\n";
inline constexpr char kInvalidLine[] = "Not a valid command or query.\n";
inline constexpr char kSyntaxError[] = "Syntax error!\n";
inline constexpr char kSyntaxError1[] = "Syntax error! 1\n";
inline constexpr char kSyntaxError2[] = "Syntax error! 2\n";
inline constexpr char kSyntaxError3[] = "Syntax error! 3\n";
inline constexpr char kMissingParen[] = "Syntax error! missing )\n";
inline constexpr char kBadType[] = "Failure to create: no valid length in the type ";
inline constexpr char kTriedString[] = "Incorrect type matching. Tried to insert string.\n";
inline constexpr char kTriedInteger[] = "Incorrect type matching. Tried to insert integer.\n";
// A number goes straight after the trailing space, as in "Only insert 3 values."
inline constexpr char kTooManyValues[] = "Too many values trying to be inserted. Only insert ";
inline constexpr char kTooFewValues[] = "Too few values trying to be inserted. ";
inline constexpr char kValuesShouldBe[] = "The values should be: ";
inline constexpr char kSaveFailed[] = "Failure to save: could not write ";
// The script's path follows; with kAlreadyReplaying as the tail, a.txt gives "Failure to open:
// a.txt is already being replayed."
inline constexpr char kOpenFailed[] = "Failure to open: ";
inline constexpr char kNotRegularFile[] = "not a regular file";
// A line count goes between this and kReplayStoppedLines: 12 gives "the replay stopped after 12
// lines."
inline constexpr char kReplayStopped[] = "Failure to open: the replay stopped after ";
inline constexpr char kReplayStoppedLines[] = " lines.\n";
inline constexpr char kAlreadyReplaying[] = " is already being replayed.\n";
// The 64 is typed into the text, so it must change together with kMaxScriptDepth.
inline constexpr char kTooDeepScripts[] = "Failure to open: scripts nested deeper than 64.\n";
inline constexpr char kProjectionSyntax[] = "Projection syntax incorrect.\n";
inline constexpr char kRenameSyntax[] = "Rename syntax incorrect.\n";
inline constexpr char kTooDeepExpression[] = "Failure to evaluate: the expression is nested too deeply.\n";
inline constexpr char kNotInteger[] = "Attribute type is not an INTEGER.\n";
inline constexpr char kBadOperand[] = " is neither an attribute nor a literal.\n";
inline constexpr char kBadOperator[] = " is not a comparison operator.\n";
inline constexpr char kBadIntegerLiteral[] = " is not an integer.\n";
inline constexpr char kIncompleteComparison[] = "Failure to compare: the comparison is incomplete.\n";
// The rejected token follows, then kBadOperand, kBadOperator or kBadIntegerLiteral, which start
// with a space and bring the line break. The operator token =< gives "Failure to compare: =< is
// not a comparison operator."
inline constexpr char kFailureToCompare[] = "Failure to compare: ";
inline constexpr char kNoAttributeToUpdate[] = "Failure to update: the relation has no attribute ";
inline constexpr char kOutOfMemory[] = "Failure to execute: out of memory; nothing was changed.\n";
inline constexpr char kTemp[] = "TEMP";

// How deep OPEN may nest scripts.
inline constexpr size_t kMaxScriptDepth = 64;
