#pragma once
// dbms --grade: runs a key and the submissions against it, each in a child process of its own
// working in a private copy of the key's folder, under a time and a memory limit, and reports
// the verdicts (see grade/Grade.h).

#include <ostream>
#include <string>
#include <vector>

// The arguments after --grade. Returns the exit status: 0 when every submission passes every
// relation, 1 when one fails, 2 when nothing could be graded (usage, a key that fails, ends the
// program or stores none of the graded relations).
int gradeCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
