// SPDX-License-Identifier: MIT
// expect: Vorn::slot: the member function cannot be called on the receiver (the receiver is const
#include <zezurir/zezurir.h>
struct R { void take(int) {} };
int main() {
  const R r{};
  auto s = Vorn::slot(r, &R::take);
  (void)s;
}
