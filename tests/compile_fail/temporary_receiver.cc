// SPDX-License-Identifier: MIT
// expect: the receiver must be given by reference or by pointer, not as a temporary
#include <zezurir/zezurir.h>
struct R { void take(int) {} };
int main() {
  Vorn::Signal<void(int)> s;
  s.connect(R(), &R::take);
}
