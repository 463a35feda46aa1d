// SPDX-License-Identifier: MIT
// expect: the owner does not hold an object of the member function's class
#include <zezurir/zezurir.h>
#include <memory>
struct R { void take(int) {} };
struct Other {};
int main() {
  auto o = std::make_shared<Other>();
  Vorn::Slot<void(int)> s = Vorn::slot(o, &R::take);
}
