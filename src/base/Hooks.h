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

#include <cstdint>
#include <string>

struct Hooks {
  std::string statementTimesPath;  // empty: times are not recorded
  uint64_t replayLimit;
};

inline constexpr uint64_t kDefaultReplayLimit = 100000000;

// The settings of this process.
const Hooks& hooks();
