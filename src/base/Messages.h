#pragma once
// The texts the statement language prints: every message, echo, display rule and fixed name,
// each defined once, whichever module prints it. A message that holds a name or a number is a
// function that prints it whole. Also the texts of the program around it that every front end
// shares: the prompt, the command line, an interrupted statement. The terminal's own texts live
// in console/ConsoleTexts.h.

#include <cstddef>
#include <ostream>
#include <string_view>

// How deep OPEN may nest scripts.
inline constexpr size_t kMaxScriptDepth = 64;

inline constexpr char kMissingSemicolon[] = "ERROR! missing semicolon \n";
inline constexpr char kEcho[] = "\nPassing the following arguments to dbEngine: \nCommand: ";
inline constexpr char kPassingQuery[] = "Passing query to dbEngine.\n";
inline constexpr char kInvalidLine[] = "Not a valid command or query.\n";
inline constexpr char kSyntaxError[] = "Syntax error!\n";
inline constexpr char kSyntaxError1[] = "Syntax error! 1\n";
inline constexpr char kSyntaxError2[] = "Syntax error! 2\n";
inline constexpr char kSyntaxError3[] = "Syntax error! 3\n";
inline constexpr char kMissingParen[] = "Syntax error! missing )\n";
inline constexpr char kTriedString[] = "Incorrect type matching. Tried to insert string.\n";
inline constexpr char kTriedInteger[] = "Incorrect type matching. Tried to insert integer.\n";
inline constexpr char kTooFewValues[] = "Too few values trying to be inserted. ";
inline constexpr char kValuesShouldBe[] = "The values should be: ";
inline constexpr char kProjectionSyntax[] = "Projection syntax incorrect.\n";
inline constexpr char kRenameSyntax[] = "Rename syntax incorrect.\n";
inline constexpr char kTooDeepExpression[] = "Failure to evaluate: the expression is nested too deeply.\n";
inline constexpr char kNotInteger[] = "Attribute type is not an INTEGER.\n";
inline constexpr char kBadOperand[] = " is neither an attribute nor a literal.\n";
inline constexpr char kBadOperator[] = " is not a comparison operator.\n";
inline constexpr char kBadIntegerLiteral[] = " is not an integer.\n";
inline constexpr char kIncompleteComparison[] = "Failure to compare: the comparison is incomplete.\n";
inline constexpr char kFailureToCompare[] = "Failure to compare: ";
inline constexpr char kOutOfMemory[] = "Failure to execute: out of memory; nothing was changed.\n";
inline constexpr char kNotFound[] = "FAILURE TO FIND: could not locate a Relation with this name.";
inline constexpr char kSizesDoNotMatch[] = "Failure to insert: the sizes do not match.";
inline constexpr char kAttributesDoNotMatch[] = "Failure to insert: the attributes do not match.";
inline constexpr char kOutOfBounds[] = "Failure to delete: the requested index is out of bounds.\n";
inline constexpr char kNoSuchAttribute[] =
    "Failure to return: the requested attribute does not exist.";
inline constexpr char kRenameCount[] = "FAILURE TO RENAME: number of attributes do not match.\n";
inline constexpr char kUnionIncompatible[] =
    "Failure to union: the relations are not union-compatible.\nreturning the first relation.\n";
inline constexpr char kDiffIncompatible[] =
    "Failure to diff: the relations are not union-compatible.\nreturning the first relation.\n";

// Names and words of the language that the program itself produces.
inline constexpr char kTemp[] = "TEMP";                   // the result of +, - and *
inline constexpr char kProjectionSuffix[] = " Projection";  // after the operand's name
inline constexpr char kIntegerType[] = "INTEGER";
inline constexpr char kVarcharType[] = "VARCHAR";          // shown with its length: VARCHAR(20)
inline constexpr char kScriptExtension[] = ".txt";         // SAVE name writes name.txt
inline constexpr char kSaveFile[] = "savefile.txt";        // the whole log, by the engine's save()

// The display of a relation: its rule, name, columns, rule; each column between rules of its own.
inline constexpr char kRelationRule[] = "--------------------------\n";
inline constexpr char kColumnRule[] = "-------------\n";

// "Failure to create: no valid length in the type T."
inline constexpr char kNoValidLength[] = "Failure to create: no valid length in the type ";
inline void printBadType(std::ostream& out, std::string_view type) {
  out << kNoValidLength << type << ".\n";
}

// "Too many values trying to be inserted. Only insert N values." (no line break)
inline constexpr char kTooManyValues[] = "Too many values trying to be inserted. Only insert ";
inline void printTooManyValues(std::ostream& out, int columns) {
  out << kTooManyValues << columns << " values.";
}

// "Failure to save: could not write NAME.txt (REASON)."
inline void printSaveFailed(std::ostream& out, std::string_view name, std::string_view reason) {
  out << "Failure to save: could not write " << name << kScriptExtension << " (" << reason
      << ").\n";
}

// "Failure to open: PATH is already being replayed."
inline void printAlreadyReplaying(std::ostream& out, std::string_view path) {
  out << "Failure to open: " << path << " is already being replayed.\n";
}

// "Failure to open: scripts nested deeper than 64."
inline void printScriptsTooDeep(std::ostream& out) {
  out << "Failure to open: scripts nested deeper than " << kMaxScriptDepth << ".\n";
}

// "Failure to update: the relation has no attribute NAME."
inline void printNoAttributeToUpdate(std::ostream& out, std::string_view attribute) {
  out << "Failure to update: the relation has no attribute " << attribute << ".\n";
}

// "Failure to open: PATH (REASON)." for a script that exists but cannot be replayed.
inline void printOpenFailed(std::ostream& out, std::string_view path, std::string_view reason) {
  out << "Failure to open: " << path << " (" << reason << ").\n";
}

// The reason OPEN gives for a FIFO, a device or a socket.
inline constexpr char kNotRegularFile[] = "not a regular file";

// "Failure to open: the replay stopped after N lines."
inline void printReplayStopped(std::ostream& out, unsigned long long lines) {
  out << "Failure to open: the replay stopped after " << lines << " lines.\n";
}

// ----------------------------------------------------------------------------------------------
// The program around the language

inline constexpr char kPrompt[] = "Enter DBMS Commands: ";
// The command line: `dbms --help` prints it; an argument the program does not know gets it on
// standard error after kUnknownArgument, and --import with the wrong number of words too.
inline constexpr char kCommandLineUsage[] =
    "usage: dbms                                    statements from standard input\n"
    "       dbms --import [--blanks=CHAR] FILE.csv NAME [KEYCOLUMN]\n"
    "                                               a CSV file to the script NAME.txt\n"
    "       dbms --check [--json] FILE...           the mistakes of scripts, without their effects\n"
    "       dbms --grade [--json] [--junit FILE] [--order | --set] [--timeout SECONDS]\n"
    "                    [--memory MIB] [--relations NAME,...] KEY.txt SUBMISSION.txt...\n"
    "                                               scripts graded against a key's relations\n";
inline constexpr char kUnknownArgument[] = "dbms: unknown argument ";
// Before the usage, for an option that --check does not take.
inline constexpr char kUnknownOption[] = "dbms: unknown option ";
// On standard error, with the reason, when reading standard input fails (status 1).
inline constexpr char kReadFailed[] = "dbms: cannot read standard input: ";
// On standard error when writing standard output fails for another reason than a reader that
// went away (status 1).
inline constexpr char kWriteFailed[] = "dbms: cannot write standard output: ";

inline constexpr char kInterrupted[] = "Interrupted: nothing was changed.\n";

// Where a front end forgives a typed statement (see runTypedStatement in language/Parser.h).
// After the message of an error that ends the program on a pipe: the statement is abandoned
// instead, or, in a script, the script stops there.
inline constexpr char kAbandoned[] =
    "Nothing was changed; on a pipe the program would have ended here (status 1).\n";
inline constexpr char kAbandonedScript[] =
    "The script stopped at this line; the lines before it keep their effect.\n"
    "On a pipe the program would have ended here (status 1).\n";
// After a typed statement that reported a failure that is not fatal: it stored nothing and its
// line left the log.
inline constexpr char kFailureAbandoned[] =
    "Nothing was changed, and the line is not kept; on a pipe it would have gone on past the "
    "failure.\n";
// Before a stopped statement's message, where a replayed script stopped: "FILE:LINE: the line".
inline constexpr char kStoppedAt[] = "Stopped at ";
