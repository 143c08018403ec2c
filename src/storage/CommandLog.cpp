#include "storage/CommandLog.h"

#if defined(DBMS_HAVE_ZSTD)
#include <zstd.h>
#endif

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

namespace {

const size_t kLogBlock = 128 << 10;  // bytes of log records compressed together
#if defined(DBMS_HAVE_ZSTD)
const int kLogLevel = 1;             // zstd's fastest regular level
#endif

}  // namespace

#if defined(DBMS_HAVE_ZSTD)
namespace {

template <typename Context>
Context* contextOf(std::shared_ptr<void>& kept, Context* (*create)(), size_t (*release)(Context*)) {
  if (kept == nullptr) {
    Context* made = create();
    if (made == nullptr) throw std::bad_alloc();
    kept = std::shared_ptr<void>(made, [release](void* c) { release(static_cast<Context*>(c)); });
  }
  return static_cast<Context*>(kept.get());
}

}  // namespace
#endif

namespace {

// Writes length as a base-128 varint at out; returns the bytes written (at most 10).
inline size_t putLength(char* out, size_t length) {
  size_t used = 0;
  for (size_t n = length;; n >>= 7) {
    out[used++] = static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
    if (n < 0x80) return used;
  }
}

// The bytes a and b have in common from their start, up to limit; eight at a time.
inline size_t sharedPrefix(const char* a, const char* b, size_t limit) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= limit; n += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// A hash of a short text, eight bytes at a time; a text of eight bytes or more ends with the
// eight bytes that end it, read again in part.
inline uint64_t textHash(const char* text, size_t length) {
  uint64_t hash = 0x9E3779B97F4A7C15u ^ length;
  uint64_t last = 0;
  if (length >= 8) {
    const char* end = text + length;
    for (; end - text > 8; text += 8) {
      uint64_t word;
      std::memcpy(&word, text, 8);
      hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
      hash ^= hash >> 29;
    }
    std::memcpy(&last, end - 8, 8);
  } else {
    for (size_t k = 0; k < length; ++k) last = last << 8 | static_cast<unsigned char>(text[k]);
  }
  hash = (hash ^ last) * 0xC4CEB9FE1A85EC53u;
  return hash ^ (hash >> 32);
}

}  // namespace

// The streams of a block, from its records in turn: for each line a header of lengths (the
// bytes it shares with the start of the line before it in the block, then its next word up to
// the first blank, then the rest of it as the number of an earlier line's equal rest, from 1,
// or 0 and its length for a rest not seen before in the block), then every line's word, then
// every new rest. Lines of a script mostly repeat the one before up to a varying value, and
// their rests repeat each other: so laid out, zstd compresses a block of them several times as
// fast as the lines in turn, and smaller.
void CommandLog::layOutCurrent(Block& block) {
  const std::string_view records = current_;
  // A header holds three lengths no longer than its line's, each in at most its record's
  // length prefix, and a number below the count of lines, in at most five bytes.
  char* const streams = codec_.streams.room(3 * records.size() + 5 * currentStarts_.size());
  char* const words = codec_.words.room(records.size());
  char* const rests = codec_.rests.room(records.size());
  std::vector<std::pair<uint32_t, uint32_t>>& distinct = codec_.distinct;
  std::vector<uint32_t>& table = codec_.table;
  distinct.clear();
  distinct.reserve(currentStarts_.size());
  const size_t slots = std::bit_ceil(2 * currentStarts_.size());
  table.assign(slots, 0);
  size_t headerUsed = 0, wordsUsed = 0, restsUsed = 0;
  const char* previous = nullptr;
  size_t previousLength = 0;
  for (size_t at = 0; at < records.size();) {
    const size_t length = readLength(records, at);
    const char* line = records.data() + at;
    at += length;
    const size_t shared = sharedPrefix(previous, line, std::min(previousLength, length));
    const char* tail = line + shared;
    const size_t tailLength = length - shared;
    const void* blank = tailLength > 0 ? std::memchr(tail, ' ', tailLength) : nullptr;
    const size_t word = blank != nullptr ? static_cast<const char*>(blank) - tail : tailLength;
    headerUsed += putLength(streams + headerUsed, shared);
    headerUsed += putLength(streams + headerUsed, word);
    std::memcpy(words + wordsUsed, tail, word);
    wordsUsed += word;
    const char* rest = tail + word;
    const size_t restLength = tailLength - word;
    size_t slot = textHash(rest, restLength) & (slots - 1);
    for (;; slot = (slot + 1) & (slots - 1)) {
      const uint32_t number = table[slot];
      if (number == 0) break;
      const auto [offset, size] = distinct[number - 1];
      if (size == restLength && std::memcmp(rests + offset, rest, restLength) == 0) break;
    }
    if (table[slot] != 0) {
      headerUsed += putLength(streams + headerUsed, table[slot]);
    } else {
      headerUsed += putLength(streams + headerUsed, 0);
      headerUsed += putLength(streams + headerUsed, restLength);
      distinct.emplace_back(static_cast<uint32_t>(restsUsed), static_cast<uint32_t>(restLength));
      table[slot] = static_cast<uint32_t>(distinct.size());
      std::memcpy(rests + restsUsed, rest, restLength);
      restsUsed += restLength;
    }
    previous = line;
    previousLength = length;
  }
  std::memcpy(streams + headerUsed, words, wordsUsed);
  std::memcpy(streams + headerUsed + wordsUsed, rests, restsUsed);
  block.headerBytes = static_cast<uint32_t>(headerUsed);
  block.wordBytes = static_cast<uint32_t>(wordsUsed);
  block.streamsSize = static_cast<uint32_t>(headerUsed + wordsUsed + restsUsed);
}

void CommandLog::sealCurrent() {
  Block block;
  block.firstLine = count_ - currentStarts_.size();
  block.rawSize = static_cast<uint32_t>(current_.size());
#if defined(DBMS_HAVE_ZSTD)
  layOutCurrent(block);
  const char* const streams = codec_.streams.bytes.get();
  // The frame is written into a buffer kept from block to block and copied out at its size.
  const size_t bound = ZSTD_compressBound(block.streamsSize);
  char* const frame = codec_.frame.room(std::max(bound, ZSTD_compressBound(2 * kLogBlock)));
  ZSTD_CCtx* context = contextOf(codec_.compression, ZSTD_createCCtx, ZSTD_freeCCtx);
  size_t packed = ZSTD_compressCCtx(context, frame, bound, streams, block.streamsSize, kLogLevel);
  if (ZSTD_isError(packed)) throw std::bad_alloc();
  // Records that do not shrink are kept as they are.
  if (packed < current_.size()) {
    block.compressed.assign(frame, packed);
    block.isFrame = true;
  } else {
    block.compressed = current_;
  }
#else
  block.compressed = current_;
#endif
  blocks_.push_back(std::move(block));
  current_.clear();
  currentStarts_.clear();
}

std::string_view CommandLog::append(std::string_view line) {
  char prefix[10];
  const size_t prefixLength = putLength(prefix, line.size());
  const size_t record = prefixLength + line.size();
  // A record that would overflow the block seals it first; one longer than a block gets a
  // block of its own. Every allocation happens before the log changes.
  if (!current_.empty() && current_.size() + record > kLogBlock) {
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 16);
    sealCurrent();
  }
  if (current_.capacity() < current_.size() + record) {
    current_.reserve(std::max(kLogBlock, current_.size() + record));
  }
  currentStarts_.reserve(currentStarts_.size() + 1);
  lookupBlock_ = SIZE_MAX;
  currentStarts_.push_back(static_cast<uint32_t>(current_.size()));
  current_.append(prefix, prefixLength);
  current_.append(line.data(), line.size());
  ++count_;
  bytes_ += line.size() + 1;
  return std::string_view(current_.data() + current_.size() - line.size(), line.size());
}

void CommandLog::dropLast() {
  if (count_ == 0) return;
  if (currentStarts_.empty()) {
    // The newest line was sealed into a block: the block becomes the current records again.
    Block& last = blocks_.back();
    std::string records;
    expand(last, records);
    std::vector<uint32_t> starts;
    for (size_t at = 0; at < records.size();) {
      starts.push_back(static_cast<uint32_t>(at));
      size_t length = readLength(records, at);
      at += length;
    }
    current_.swap(records);
    currentStarts_.swap(starts);
    blocks_.pop_back();
  }
  size_t at = currentStarts_.back();
  bytes_ -= readLength(current_, at) + 1;
  current_.resize(currentStarts_.back());
  currentStarts_.pop_back();
  --count_;
  lookupBlock_ = SIZE_MAX;
}

size_t CommandLog::readLength(std::string_view records, size_t& at) {
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char byte = static_cast<unsigned char>(records[at++]);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return length;
  }
}

void CommandLog::expand(const Block& block, std::string& out) const {
#if defined(DBMS_HAVE_ZSTD)
  if (!block.isFrame) {
    out = block.compressed;
    return;
  }
  char* const streams = codec_.streams.room(block.streamsSize);
  ZSTD_DCtx* context = contextOf(codec_.decompression, ZSTD_createDCtx, ZSTD_freeDCtx);
  size_t got = ZSTD_decompressDCtx(context, streams, block.streamsSize, block.compressed.data(),
                                   block.compressed.size());
  assert(got == block.streamsSize);
  (void)got;
  // The records again, line by line from the three streams (see layOutCurrent).
  out.resize(block.rawSize);
  char* const records = out.data();
  const std::string_view header(streams, block.headerBytes);
  const char* word = streams + block.headerBytes;
  const char* rest = word + block.wordBytes;
  std::vector<std::pair<uint32_t, uint32_t>>& distinct = codec_.distinct;  // rests in records
  distinct.clear();
  size_t used = 0;
  const char* previous = nullptr;  // the line before, in out
  for (size_t at = 0; at < header.size();) {
    const size_t shared = readLength(header, at);
    const size_t wordLength = readLength(header, at);
    const size_t number = readLength(header, at);
    const size_t restLength = number != 0 ? distinct[number - 1].second : readLength(header, at);
    used += putLength(records + used, shared + wordLength + restLength);
    char* line = records + used;
    if (shared > 0) std::memcpy(line, previous, shared);
    std::memcpy(line + shared, word, wordLength);
    char* lineRest = line + shared + wordLength;
    if (number != 0) {
      std::memcpy(lineRest, records + distinct[number - 1].first, restLength);
    } else {
      std::memcpy(lineRest, rest, restLength);
      rest += restLength;
      distinct.emplace_back(static_cast<uint32_t>(lineRest - records),
                            static_cast<uint32_t>(restLength));
    }
    used += shared + wordLength + restLength;
    word += wordLength;
    previous = line;
  }
  assert(used == block.rawSize);
#else
  out = block.compressed;
#endif
}

std::string_view CommandLog::operator[](size_t i) const {
  std::string_view records;
  size_t first;
  if (i >= count_ - currentStarts_.size()) {
    records = current_;
    first = count_ - currentStarts_.size();
  } else {
    // The last block whose first line is at or before i.
    size_t lo = 0, hi = blocks_.size();
    while (hi - lo > 1) {
      size_t mid = (lo + hi) / 2;
      (blocks_[mid].firstLine <= i ? lo : hi) = mid;
    }
    if (lookupBlock_ != lo) {
      expand(blocks_[lo], lookup_);
      lookupBlock_ = lo;
    }
    records = lookup_;
    first = blocks_[lo].firstLine;
  }
  size_t at = 0;
  for (size_t k = first;; ++k) {
    size_t length = readLength(records, at);
    if (k == i) return records.substr(at, length);
    at += length;
  }
}
