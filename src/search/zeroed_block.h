// Zeroed memory whose pages are mapped as they are first touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// A block of zeroed memory from calloc at a given alignment: a large one
// comes as pages mapped on first use, so that a structure the walk touches
// in a few places pays for those pages only.  It keeps a bit a page, set
// once the page is written.  A page read before it is written is mapped to
// the shared zero page, and the write after must then replace that mapping
// on every core running the program, an interrupt to the thread beside the
// walk: so its users write a page first, or do not read a page never
// written (it is all zero).
class ZeroedBlock {
 public:
  ZeroedBlock() = default;
  // None for 0 bytes; throws std::bad_alloc.
  ZeroedBlock(std::size_t bytes, std::size_t alignment);

  void* data() const { return data_; }
  bool written(const void* at) const {
    const std::size_t page = page_of(at);
    return (written_[page / 64] >> (page % 64)) & 1;
  }
  void note_written(const void* at) {
    const std::size_t page = page_of(at);
    written_[page / 64] |= std::uint64_t{1} << (page % 64);
  }
  // Every page of begin..end (end past the last byte written).
  void note_written(const void* begin, const void* end) {
    for (std::size_t page = page_of(begin); page <= page_of(static_cast<const char*>(end) - 1);
         ++page)
      written_[page / 64] |= std::uint64_t{1} << (page % 64);
  }

 private:
  static constexpr std::size_t kPageBytes = 4096;
  // Counted from the page the data starts in.
  std::size_t page_of(const void* at) const {
    return reinterpret_cast<std::uintptr_t>(at) / kPageBytes -
           reinterpret_cast<std::uintptr_t>(data_) / kPageBytes;
  }

  struct Free {
    void operator()(void* memory) const { std::free(memory); }
  };
  std::unique_ptr<void, Free> memory_;
  char* data_ = nullptr;  // memory_ at the alignment
  std::vector<std::uint64_t> written_;
};

inline ZeroedBlock::ZeroedBlock(std::size_t bytes, std::size_t alignment) {
  if (bytes == 0)
    return;
  memory_.reset(std::calloc(bytes + alignment, 1));
  if (!memory_)
    throw std::bad_alloc();
  const auto address = reinterpret_cast<std::uintptr_t>(memory_.get());
  data_ = static_cast<char*>(memory_.get()) + (alignment - address % alignment) % alignment;
  written_.assign(page_of(data_ + bytes - 1) / 64 + 1, 0);
}

// An array of T in a zeroed block, each page first touched by a write.
// T must be right when all zero.
template <typename T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t size)
      : block_(size * sizeof(T), alignof(T)), data_(static_cast<T*>(block_.data())), size_(size) {}

  T& operator[](std::size_t i) {
    T& item = data_[i];
    if (!block_.written(&item)) {
      block_.note_written(&item);
      *reinterpret_cast<volatile char*>(&item) = 0;  // all zero so far
    }
    return item;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t bytes() const { return size_ * sizeof(T); }

 private:
  ZeroedBlock block_;
  T* data_ = nullptr;
  std::size_t size_ = 0;
};
