// SPDX-License-Identifier: MIT
// Replaces the global allocation functions with counting ones.
#include "alloc.h"

#include <cstdlib>
#include <new>

namespace {

long allocations_ = 0;
long frees_ = 0;
long fail_countdown_ = 0;

void* allocate(std::size_t size) {
  // With fail_at(2), the next allocation lowers the countdown to 1 and succeeds, the one after
  // reaches 0 and throws; at 0 the test is skipped, so later ones succeed.
  if (fail_countdown_ > 0 && --fail_countdown_ == 0)
    throw std::bad_alloc();
  // malloc(0) may return null, which would read as a failure here.
  void* p = std::malloc(size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  // Counted only on success, so a failed allocation leaves live() unchanged.
  ++allocations_;
  return p;
}

void release(void* p) {
  // Deleting null is legal and matches no allocation, so it is not counted.
  if (!p)
    return;
  ++frees_;
  std::free(p);
}

} // namespace

namespace alloc {

long allocations() {
  return allocations_;
}

long live() {
  return allocations_ - frees_;
}

void fail_at(long k) {
  fail_countdown_ = k;
}

} // namespace alloc

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// An injected failure comes out as null here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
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
// Runs when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
