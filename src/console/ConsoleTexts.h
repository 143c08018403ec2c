#pragma once
// The texts the terminal prints around the statement language: the console commands' messages
// and the parts of \help that are not the statement table's. Each is defined once. The
// language's own texts, the prompt and the command line's live in base/Messages.h.

// OPEN replays one line after another; those run before the stopped one have done their part.
inline constexpr char kInterruptedScript[] =
    "Interrupted: the script stopped; the lines it had already run keep their effect.\n";
// The prompt of the next line of a statement typed over several lines, and what is said when an
// empty line or Ctrl-C drops the statement.
inline constexpr char kContinuationPrompt[] = "...> ";
inline constexpr char kStatementDropped[] = "The statement was dropped; nothing ran.\n";
// The same errors met by a console command that evaluates an expression.
inline constexpr char kAbandonedCommand[] =
    "(In a statement on a pipe, this error would have ended the program.)\n";
inline constexpr char kStartup[] =
    "Statements end in \" ;\", every token between blanks. \\help shows more; \\q quits.\n";
inline constexpr char kPagerFailed[] = "The pager in PAGER could not be run; the output follows.\n";
inline constexpr char kNoRelations[] = "No relations are stored.\n";
inline constexpr char kNoColumns[] = "(no columns)";
inline constexpr char kKeyMark[] = " key";
inline constexpr char kOfThatName[] = " of that name)";
inline constexpr char kNoRelationNamed[] = "No relation is named ";
inline constexpr char kHasNoColumns[] = " has no columns.\n";
inline constexpr char kNotShown[] = " not shown";
inline constexpr char kTimingOn[] = "Timing is on.\n";
inline constexpr char kTimingOff[] = "Timing is off.\n";
inline constexpr char kTimeFormat[] = "Time: %.3f ms\n";
inline constexpr char kUsage[] = "Usage: ";
inline constexpr char kTakesNoArgument[] = " (it takes no argument)";
inline constexpr char kUnknownCommand[] = "Unknown command ";
inline constexpr char kTryHelp[] = "; try \\help.\n";

inline constexpr char kHelpStatements[] =
    "Statements: one a line, every token between blanks, ending in \" ;\". For example:\n";
// The expressions' block of \help around the operators' own lines.
inline constexpr char kHelpExpressions[] = "Expressions:\n";
inline constexpr char kHelpStoredRelation[] = "t";
inline constexpr char kHelpStoredRelationNote[] = "a stored relation";
inline constexpr char kHelpNesting[] = "t + ( u - ( v * w ) )";
inline constexpr char kHelpNestingNote[] = "one operator a level: nest to the right";
inline constexpr char kHelpCommands[] = "Console commands (at a terminal only, never saved):\n";
inline constexpr char kHelpKeys[] =
    "Keys: Tab completes, Up/Down and Ctrl-R recall lines, Ctrl-C stops a statement or\n"
    "drops the line being typed, Ctrl-D on an empty line ends the session.\n";
// On standard error at start-up when the history file is not one the program may write:
// "dbms: history is kept for this session only: PATH is a symbolic link."
inline constexpr char kHistoryInMemory[] = "dbms: history is kept for this session only: ";
inline constexpr char kHistoryIsLink[] = " is a symbolic link.\n";
inline constexpr char kHistoryNotRegular[] = " is not a regular file.\n";
inline constexpr char kHistoryNotOwned[] = " belongs to another user.\n";
