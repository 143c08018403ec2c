#pragma once
// The hash of a row's cells and the comparison of two cell texts that the row sets share: a row
// hashes the same from whichever relation it is read, whether its columns are coded or not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "storage/Attribute.h"

namespace rowhash {

constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
// How many rows are hashed together, a column at a time, and how far ahead of a look-up its
// slot is prefetched.
constexpr size_t kHashBlock = 1024;
constexpr size_t kPrefetchDistance = 32;

inline uint64_t mix(uint64_t a, uint64_t b) {
  __uint128_t product = static_cast<__uint128_t>(a ^ 0xA0761D6478BD642Full) * (b ^ 0xE7037ED1A0B428DBull);
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A fast hash of a cell's bytes: eight bytes at a time, folded by multiplication.
inline uint64_t hashText(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x2D358DCCAA6C78A5ull ^ n;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = mix(h, word);
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  if (n > 0) std::memcpy(&tail, p, n);
  return mix(h, tail ^ (static_cast<uint64_t>(n) << 56));
}

// The hash of a canonical integer cell: its value stands for its text.
inline uint64_t hashValue(int32_t value) { return mix(0x8EBC6AF09C88C6E3ull, static_cast<uint32_t>(value)); }

// The slot of a 64-bit hash in a table of count slots: the upper half scaled to the count, so
// that a table need not have a power of two slots and is sized once for the rows it will hold.
inline size_t homeSlot(uint64_t hash, size_t count) {
  return static_cast<size_t>(((hash >> 32) * static_cast<uint64_t>(count)) >> 32);
}

// The zeroed 64-bit slots of a hash table, allocated zeroed: a large table comes from pages the
// system gives zeroed, so that no pass clears it, and its pages are given back whole.
class SlotArray {
 public:
  SlotArray() = default;
  explicit SlotArray(size_t count)
      : slots_(static_cast<uint64_t*>(std::calloc(count == 0 ? 1 : count, sizeof(uint64_t)))), count_(count) {
    if (slots_ == nullptr) throw std::bad_alloc();
  }
  SlotArray(SlotArray&& other) noexcept
      : slots_(std::exchange(other.slots_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  SlotArray& operator=(SlotArray&& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(count_, other.count_);
    return *this;
  }
  SlotArray(const SlotArray&) = delete;
  SlotArray& operator=(const SlotArray&) = delete;
  ~SlotArray() { std::free(slots_); }

  size_t size() const { return count_; }
  uint64_t& operator[](size_t i) { return slots_[i]; }
  const uint64_t& operator[](size_t i) const { return slots_[i]; }

 private:
  uint64_t* slots_ = nullptr;
  size_t count_ = 0;
};

inline bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size() && i < 8; ++i) {
    if (a[i] != b[i]) return false;
  }
  return a.size() <= 8 || std::memcmp(a.data() + 8, b.data() + 8, a.size() - 8) == 0;
}

// Whether cell a of column ca holds the same text as cell b of column cb, for columns read cell
// by cell; with integers (both INTEGER) canonical cells compare by value.
inline bool sameCell(const Attribute& ca, int a, const Attribute& cb, int b, bool integers) {
  if (integers) {
    const bool canonical = ca.canonical(a);
    if (canonical != cb.canonical(b)) return false;
    if (canonical) return ca.value(a) == cb.value(b);
  }
  return sameText(ca.cell(a).view(), cb.cell(b).view());
}

}  // namespace rowhash
