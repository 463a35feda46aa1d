// SPDX-License-Identifier: MIT
// Replaced global allocation operators that count (see alloc.h).
#include "alloc.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

// The benchmarks run on one thread.
std::size_t allocations = 0;
std::size_t live = 0;

void* allocate(std::size_t n) {
  // A request for zero bytes asks for one, since malloc(0) may return null, which the check below
  // would take for exhaustion.
  void* p = std::malloc(n ? n : 1);
  if (!p)
    throw std::bad_alloc();
  ++allocations;
  // The usable size can exceed n, but release() can read the same figure back from the pointer
  // alone, so both sides balance.
  live += malloc_usable_size(p);
  return p;
}

void release(void* p) {
  if (!p)
    return;
  // The size has to be read before the free, while p still names a live block.
  live -= malloc_usable_size(p);
  std::free(p);
}

} // namespace

AllocCount alloc_now() {
  return AllocCount{allocations, live};
}

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  // allocate() reports failure by throwing, and an exception leaving a noexcept function would
  // terminate the program, so it becomes the null result here.
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
