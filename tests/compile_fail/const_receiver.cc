// SPDX-License-Identifier: MIT
// expect: a const receiver needs a const member function
#include <zezurir/zezurir.h>
struct R { void take(int) {} };
int main() {
  const R r{};
  Vorn::Signal<void(int)> s;
  s.connect(r, &R::take);
}
