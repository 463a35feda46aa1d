// SPDX-License-Identifier: MIT
// The counting allocator of the benchmark binaries: the global operator new
// and delete are replaced, so every allocation in the process (the library's,
// a peer's, the standard library's) passes through these counters. Bytes are
// counted as malloc hands them out (malloc_usable_size), on both sides, so
// that live bytes stay exact whatever form of delete frees a block.
#ifndef ZEZURIR_BENCH_ALLOC_H
#define ZEZURIR_BENCH_ALLOC_H

#include <cstddef>

struct AllocCount {
  std::size_t allocations; // calls of operator new so far
  std::size_t live;        // bytes allocated and not yet freed
};

AllocCount alloc_now();

#endif
