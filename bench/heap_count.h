// Heap in use and its peak, counted by a replaced operator new (in
// heap_count.cpp) through glibc's malloc_usable_size: the benchmarks that
// link it are for Linux.
#pragma once

#include <atomic>
#include <cstddef>

extern std::atomic<std::size_t> heap_now, heap_peak;
