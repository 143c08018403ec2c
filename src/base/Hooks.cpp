/*
 * Builds the settings once, on the first call of hooks(), and hands out that same object
 * afterwards, so a later change to the environment goes unnoticed. A variable that number()
 * rejects leaves its default in place.
 */
#include "base/Hooks.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// The decimal number a setting holds; none when it is unset, empty or not a number.
std::optional<uint64_t> number(const char* setting) {
  const char* text = std::getenv(setting);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  // Text left after the digits rejects the whole setting: "12x" stops at the x and gives none.
  if (*end != '\0') return std::nullopt;
  return static_cast<uint64_t>(value);
}

}  // namespace

const Hooks& hooks() {
  static const Hooks settings = [] {
    Hooks h{std::string(), kDefaultReplayLimit, kDefaultRowLimit, kDefaultPartitionFrom};
    if (const char* path = std::getenv("DBMS_STATEMENT_TIMES")) h.statementTimesPath = path;
    if (std::optional<uint64_t> limit = number("DBMS_REPLAY_LIMIT")) h.replayLimit = *limit;
    if (std::optional<uint64_t> limit = number("DBMS_ROW_LIMIT")) {
      h.rowLimit = static_cast<size_t>(std::min<uint64_t>(*limit, kDefaultRowLimit));
    }
    if (std::optional<uint64_t> from = number("DBMS_PARTITION_FROM")) {
      h.partitionFrom = static_cast<size_t>(std::min<uint64_t>(*from, SIZE_MAX));
    }
    return h;
  }();
  return settings;
}
