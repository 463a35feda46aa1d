// SPDX-License-Identifier: MIT
// expect: a queued slot copies its arguments
// A signal whose parameter is a non-const lvalue reference: the closure runs
// later, on a copy, so it could change nothing the emitter sees.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

int main() {
  Vorn::Queue q;
  Vorn::Signal<void(int&)> s;
  s.connect(Vorn::queued(q), [](int&) {});
}
