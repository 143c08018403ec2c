// The two sides of the differential test of the SQL writer, for many scripts in one process:
// for each job line "FOLDER<TAB>SCRIPT" on standard input it runs the script (from FOLDER, so
// that its OPENs find their scripts) as dbms --check runs it, and prints one JSON line with the
// first relation of each name the program holds (columns in order, every row's cells) and the
// script's SQL in each dialect, or the messages of its refusals.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "base/LineReader.h"
#include "session/ScriptCheck.h"
#include "sql/SqlWriter.h"

namespace {

std::string relationsJson(const DBEngine& engine) {
  std::string json = "[";
  std::set<std::string> seen;
  for (const Relation& relation : engine.catalogue()) {
    if (!seen.insert(relation.nameRef()).second) continue;
    if (json.size() > 1) json += ',';
    json += "{\"name\":" + jsonString(relation.nameRef()) + ",\"columns\":[";
    for (int c = 0; c < relation.getSize(); ++c) {
      if (c > 0) json += ',';
      json += jsonString(relation.column(c).nameRef());
    }
    json += "],\"rows\":[";
    for (int row = 0; row < relation.rowCount(); ++row) {
      json += row > 0 ? ",[" : "[";
      for (int c = 0; c < relation.getSize(); ++c) {
        if (c > 0) json += ',';
        json += jsonString(relation.column(c).cell(row).view());
      }
      json += ']';
    }
    json += "]}";
  }
  return json + ']';
}

std::string translationJson(const std::vector<ScriptLine>& lines, SqlDialect dialect) {
  const SqlTranslation translation = translateToSql(lines, dialect);
  std::string json = "{\"text\":" + jsonString(translation.text()) + ",\"refusals\":[";
  for (size_t i = 0; i < translation.refusals.size(); ++i) {
    const SqlRefusal& refusal = translation.refusals[i];
    if (i > 0) json += ',';
    json += jsonString(refusal.file + ":" + std::to_string(refusal.number) + ": " +
                       refusal.diagnostic.message);
  }
  return json + "]}";
}

}  // namespace

int main() {
  char* here = getcwd(nullptr, 0);
  const std::string start = here != nullptr ? here : ".";
  std::free(here);
  std::string job;
  while (std::getline(std::cin, job)) {
    const size_t tab = job.find('\t');
    const std::string folder = job.substr(0, tab);
    const std::string script = job.substr(tab + 1);
    if (chdir(folder.c_str()) != 0) return 2;
    std::vector<ScriptLine> lines;
    {
      const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return 2;
      LineReader reader(fd, false);
      std::string_view line;
      size_t number = 0;
      while (reader.readLine(line)) lines.push_back(ScriptLine{script, ++number, std::string(line)});
      ::close(fd);
    }
    ScriptCheck check;
    for (const ScriptLine& line : lines) {
      if (check.ended()) break;
      check.check(line.text);
    }
    std::cout << "{\"script\":" << jsonString(script)
              << ",\"relations\":" << relationsJson(check.engine())
              << ",\"sql\":{\"postgres\":" << translationJson(lines, SqlDialect::kPostgres)
              << ",\"sqlite\":" << translationJson(lines, SqlDialect::kSqlite)
              << ",\"duckdb\":" << translationJson(lines, SqlDialect::kDuckdb) << "}}\n";
    std::cout.flush();
    if (chdir(start.c_str()) != 0) return 2;
  }
  return 0;
}
