#pragma once
// The command log: every line the engine was given, kept compactly, and the block codec that
// keeps it so.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Every line the engine was given, in arrival order, kept compactly: the newest lines as they
// are, older ones in blocks of about 128 KiB compressed (zstd) as each block fills. Before it is
// compressed a block is laid out in three streams that a compressor finds far more regular
// than the lines in turn (see sealCurrent). A block that would not shrink, and every block of
// a build without zstd (the browser edition), is kept as its records.
class CommandLog {
 public:
  // Stores a copy of the line. The view returned stays valid until the next append or dropLast.
  std::string_view append(std::string_view line);
  // Forgets the newest line (a statement that was stopped before it changed anything).
  void dropLast();
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The bytes of every line with its line break: what a script of the whole log would hold.
  uint64_t bytes() const { return bytes_; }
  // Calls visit(std::string_view line) for every line, oldest first. The view is valid during
  // the call only. Running out of memory while a block is expanded throws std::bad_alloc.
  template <typename Visit>
  void forEach(Visit visit) const {
    std::string expanded;
    for (const Block& block : blocks_) {
      expand(block, expanded);
      forEachRecord(expanded, visit);
    }
    forEachRecord(current_, visit);
  }
  // A line of the log: O(size of a block) for a line of a compressed block, so visiting all
  // lines goes through forEach. The view is valid until the next call or change of the log.
  std::string_view operator[](size_t i) const;

 private:
  struct Block {
    size_t firstLine;        // index of the block's first line in the log
    uint32_t rawSize;        // bytes of its records
    // Of a frame: the bytes of its three streams laid end to end, and of the first two.
    uint32_t streamsSize = 0;
    uint32_t headerBytes = 0;
    uint32_t wordBytes = 0;
    std::string compressed;  // zstd frame of the streams, or the records themselves
    bool isFrame = false;    // compressed holds a zstd frame
  };
  // A record is the line's length as a base-128 varint, then its bytes.
  template <typename Visit>
  static void forEachRecord(std::string_view records, Visit& visit) {
    size_t at = 0;
    while (at < records.size()) {
      size_t length = readLength(records, at);
      visit(records.substr(at, length));
      at += length;
    }
  }
  static size_t readLength(std::string_view records, size_t& at);
  void expand(const Block& block, std::string& out) const;
  void sealCurrent();
  // Lays the current records out as streams in codec_.streams; sets the block's sizes.
  void layOutCurrent(Block& block);

  // The log's compression state: a context each way, made on first use, and the buffer a
  // frame is written into, kept from block to block so that sealing a block allocates nothing
  // but the block. A copy of the log starts without them.
  // A buffer that grows and never shrinks, and is never cleared, so that only the bytes
  // written into it are ever touched. Growing forgets what it held.
  struct Scratch {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    char* room(size_t wanted) {
      if (size < wanted) {
        bytes.reset(new char[wanted]);  // default-initialised: left as it is
        size = wanted;
      }
      return bytes.get();
    }
  };
  struct Codec {
    std::shared_ptr<void> compression;
    std::shared_ptr<void> decompression;
    Scratch frame;
    Scratch streams;  // a block's streams, on their way into or out of a frame
    Scratch words;    // the second and third stream while the first is written
    Scratch rests;
    // The distinct rests of a block so far, where they stand in rests (or, expanding, in the
    // records), and an open-addressing table of their numbers plus one by the rest's hash.
    std::vector<std::pair<uint32_t, uint32_t>> distinct;
    std::vector<uint32_t> table;
    Codec() = default;
    Codec(const Codec&) {}
    Codec& operator=(const Codec&) { return *this; }
  };
  mutable Codec codec_;

  std::vector<Block> blocks_;
  std::string current_;                 // records of the newest lines, not compressed yet
  std::vector<uint32_t> currentStarts_;  // offset of each record in current_
  size_t count_ = 0;
  uint64_t bytes_ = 0;
  mutable std::string lookup_;       // the block expanded for operator[]
  mutable size_t lookupBlock_ = SIZE_MAX;
};
