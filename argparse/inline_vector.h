// A vector of plain values with room for the first few inside itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace argparse {

// Holds up to `Room` values without allocating; more move it to the heap.
// Values are copied byte-wise, so `T` must be trivially copyable. Matching
// keeps its values in these, so that a parse of a usual command line
// allocates nothing for them.
template <class T, std::size_t Room>
class InlineVector {
  static_assert(std::is_trivially_copyable_v<T> && Room > 0);

 public:
  InlineVector() noexcept = default;
  InlineVector(const InlineVector& other) { append(other.data_, other.size_); }
  InlineVector(InlineVector&& other) noexcept { take(other); }
  InlineVector& operator=(const InlineVector& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data_, other.size_);
    }
    return *this;
  }
  InlineVector& operator=(InlineVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~InlineVector() { release(); }

  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](std::size_t index) noexcept { return data_[index]; }
  const T& operator[](std::size_t index) const noexcept { return data_[index]; }
  // True once the values have outgrown the room inside.
  bool uses_heap() const noexcept { return data_ != room(); }

  void push_back(const T& value) {
    if (size_ == capacity_) [[unlikely]] {
      grow(size_ + 1);
    }
    std::memcpy(static_cast<void*>(data_ + size_), &value, sizeof(T));
    ++size_;
  }
  void append(const T* values, std::size_t count) {
    if (size_ + count > capacity_) {
      grow(size_ + count);
    }
    if (count != 0) {
      std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
    }
    size_ += static_cast<std::uint32_t>(count);
  }
  // Removes the value at `at`, keeping the order of the others.
  void erase(T* at) noexcept {
    std::copy(at + 1, end(), at);
    --size_;
  }
  // Keeps the values for which `keep` is true, in order.
  template <class Keep>
  void keep_if(Keep keep) {
    T* kept = data_;
    for (T* value = data_; value != end(); ++value) {
      if (keep(*value)) {
        *kept++ = *value;
      }
    }
    size_ = static_cast<std::uint32_t>(kept - data_);
  }
  void clear() noexcept { size_ = 0; }

 private:
  T* room() noexcept { return reinterpret_cast<T*>(room_); }
  const T* room() const noexcept { return reinterpret_cast<const T*>(room_); }

  void grow(std::size_t needed) {
    const std::size_t capacity = std::max(needed, std::size_t{2} * capacity_);
    T* heap = static_cast<T*>(::operator new(capacity * sizeof(T)));
    std::memcpy(static_cast<void*>(heap), data_, size_ * sizeof(T));
    release();
    data_ = heap;
    capacity_ = static_cast<std::uint32_t>(capacity);
  }
  // Frees the heap block, if any; keeps the values' count.
  void release() noexcept {
    if (uses_heap()) {
      ::operator delete(data_);
      data_ = room();
      capacity_ = Room;
    }
  }
  // Takes over `other`'s heap block, or copies the values in its room.
  // Expects this vector to hold no heap block.
  void take(InlineVector& other) noexcept {
    if (other.uses_heap()) {
      data_ = std::exchange(other.data_, other.room());
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, static_cast<std::uint32_t>(Room));
      return;
    }
    std::memcpy(static_cast<void*>(data_), other.data_, other.size_ * sizeof(T));
    size_ = std::exchange(other.size_, 0);
  }

  T* data_ = room();
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = Room;
  alignas(T) std::byte room_[Room * sizeof(T)];
};

}  // namespace argparse
