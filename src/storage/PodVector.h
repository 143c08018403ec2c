#pragma once
// A growable array of plain values (trivially copyable: bytes, offsets, integers) for the
// buffers of a column. It grows with realloc rather than allocate-copy-free: a large block is
// then remapped in place of being copied, so that growing a column of millions of cells neither
// copies them nor holds the old and the new block at once, which would double its footprint at
// that moment. The interface is the part of std::vector the columns use; new elements that
// resize adds are zero.
//
// Invariants: size_ <= capacity_; data_ is null exactly when capacity_ is 0, and otherwise a
// block from malloc or realloc of capacity_ elements whose first size_ are set.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T>, "PodVector holds plain values only");

 public:
  PodVector() = default;
  PodVector(const PodVector& other) { append(other.begin(), other.end()); }
  PodVector(PodVector&& other) noexcept { swap(other); }
  PodVector& operator=(const PodVector& other) {
    if (this != &other) {
      PodVector copy(other);
      swap(copy);
    }
    return *this;
  }
  PodVector& operator=(PodVector&& other) noexcept {
    PodVector taken(std::move(other));
    swap(taken);
    return *this;
  }
  ~PodVector() { std::free(data_); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Makes the capacity at least n elements; throws std::bad_alloc, changing nothing, when the
  // memory is not there.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* grown = std::realloc(data_, n * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = n;
  }
  void push_back(T value) {
    if (size_ == capacity_) reserve(capacity_ == 0 ? 16 : 2 * capacity_);
    data_[size_++] = value;
  }
  void pop_back() { --size_; }
  void resize(size_t n) {
    if (n > size_) {
      reserve(n);
      std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    }
    size_ = n;
  }
  void clear() { size_ = 0; }
  // Appends count copies of value, or the elements [first, last) of another array.
  void append(size_t count, T value) {
    reserve(size_ + count);
    for (size_t i = 0; i < count; ++i) data_[size_ + i] = value;
    size_ += count;
  }
  void append(const T* first, const T* last) {
    const size_t count = static_cast<size_t>(last - first);
    if (count == 0) return;
    reserve(size_ + count);
    std::memcpy(static_cast<void*>(data_ + size_), first, count * sizeof(T));
    size_ += count;
  }
  void swap(PodVector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
