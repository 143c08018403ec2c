#pragma once
// Settings that exist for the benchmark and the tests, and for nothing else: each is read once
// from the environment, and a user never needs one. Every such setting is here.
//
//   DBMS_STATEMENT_TIMES=FILE  when the process ends, the wall times of the last 256 statements
//                              are appended to FILE, one line "<nesting depth> <seconds>" each
//                              (0 for a statement typed or piped in, 1 for one replayed by
//                              OPEN, ...). Standard output is never touched. For the benchmark.
//   DBMS_REPLAY_LIMIT=N        one typed OPEN replays at most N lines in all (the scripts it
//                              opens in turn included) instead of 100,000,000, so that a test
//                              or the fuzzer reaches the bound quickly.
//   DBMS_ROW_LIMIT=N           a relation holds at most N rows instead of 2,147,483,647 (row
//                              positions are int), so that a test reaches the limit with a few
//                              thousand rows; a larger N is taken as the default.
//   DBMS_PARTITION_FROM=N      a hash table of packed row keys with more than N slots is cut
//                              into partitions instead of from 4,194,304 slots on, so that a
//                              test takes that path with a few rows.

#include <cstddef>
#include <cstdint>
#include <string>

struct Hooks {
  std::string statementTimesPath;  // empty: times are not recorded
  uint64_t replayLimit;
  size_t rowLimit;
  size_t partitionFrom;
};

inline constexpr uint64_t kDefaultReplayLimit = 100000000;
inline constexpr size_t kDefaultRowLimit = INT32_MAX;
inline constexpr size_t kDefaultPartitionFrom = size_t{1} << 22;

// The settings of this process.
const Hooks& hooks();
