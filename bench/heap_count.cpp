/*
 * Allocation and release both count a block's usable size, not the requested one, so delete
 * subtracts what new added.
 */
#include "heap_count.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

std::atomic<std::size_t> heap_now{0}, heap_peak{0};

void* operator new(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr)
    throw std::bad_alloc();
  const std::size_t now = heap_now += malloc_usable_size(block);
  std::size_t peak = heap_peak;
  // A failed exchange reloads peak, so a higher value from another thread ends the loop.
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void operator delete(void* p) noexcept {
  if (p == nullptr)
    return;
  // The size must be read before the block is freed.
  heap_now -= malloc_usable_size(p);
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
