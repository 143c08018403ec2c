#include "base/Hooks.h"

#include <cstdlib>

const Hooks& hooks() {
  static const Hooks settings = [] {
    Hooks h{std::string(), kDefaultReplayLimit};
    if (const char* path = std::getenv("DBMS_STATEMENT_TIMES")) h.statementTimesPath = path;
    const char* limit = std::getenv("DBMS_REPLAY_LIMIT");
    if (limit != nullptr && *limit != '\0') {
      char* end = nullptr;
      unsigned long long value = std::strtoull(limit, &end, 10);
      if (*end == '\0') h.replayLimit = static_cast<uint64_t>(value);
    }
    return h;
  }();
  return settings;
}
