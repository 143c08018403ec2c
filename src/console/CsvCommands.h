#pragma once
// The console's CSV commands, given the words of the line, the command's own first. Each prints
// one line: \import [--blanks=CHAR] FILE NAME [KEYCOLUMN], and \export [--blanks=CHAR] NAME FILE
// or \export [--blanks=CHAR] ( expression ) FILE. The reading and writing of the files is
// data/Csv.h's.

#include <string>
#include <vector>

#include "storage/DBEngine.h"

void importCommand(const std::vector<std::string>& words, DBEngine& engine);
void exportCommand(const std::vector<std::string>& words, DBEngine& engine);
