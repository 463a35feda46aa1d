// SPDX-License-Identifier: MIT
// An allocation counter for the tests: the test binaries replace the global
// operator new and delete, so every allocation of the library and the tests is
// counted, and one chosen allocation can be made to fail with std::bad_alloc.
#ifndef ZEZURIR_TESTS_SUPPORT_ALLOC_H
#define ZEZURIR_TESTS_SUPPORT_ALLOC_H

namespace alloc {

// Allocations made since the program started.
long allocations();
// Allocations not freed yet.
long live();
// Makes the k-th allocation from now (1 for the very next one) throw
// std::bad_alloc; 0 turns failing off. Only one allocation fails.
void fail_at(long k);

// Counts what happens between its construction and the calls.
class Counter {
public:
  Counter() : allocations_(alloc::allocations()), live_(alloc::live()) {}
  long allocations() const { return alloc::allocations() - allocations_; }
  long live() const { return alloc::live() - live_; }

private:
  long allocations_;
  long live_;
};

} // namespace alloc

#endif
