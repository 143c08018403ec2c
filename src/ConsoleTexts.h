#pragma once
// The texts the console prints around the statement language: the prompt, and at a terminal the
// console commands' messages and the parts of \help that are not the statement table's. Each is
// defined once. The statement language's own texts live in Messages.h.

inline constexpr char kPrompt[] = "Enter DBMS Commands: ";

inline constexpr char kInterrupted[] = "Interrupted: nothing was changed.\n";
// OPEN replays one line after another; those run before the stopped one have done their part.
inline constexpr char kInterruptedScript[] =
    "Interrupted: the script stopped; the lines it had already run keep their effect.\n";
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
inline constexpr char kHelpExpressions[] =
    "Expressions:\n"
    "  t                                  a stored relation\n"
    "  select ( id > 1 && name != \"bo\" ) t   rows that pass; == != < > <= >= && ||\n"
    "  project ( id , name ) t            those columns\n"
    "  rename ( key , label ) t           the columns renamed, in order\n"
    "  t + u    t - u    t * u            union, difference, cross product\n"
    "  t + ( u - ( v * w ) )              one operator a level: nest to the right\n";
inline constexpr char kHelpCommands[] = "Console commands (at a terminal only, never saved):\n";
inline constexpr char kHelpKeys[] =
    "Keys: Tab completes, Up/Down and Ctrl-R recall lines, Ctrl-C stops a statement or\n"
    "drops the line being typed, Ctrl-D on an empty line ends the session.\n";
