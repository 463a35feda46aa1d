// SPDX-License-Identifier: MIT
// expect: an owner of a const object needs a const member function
#include <zezurir/zezurir.h>
#include <memory>
struct R { void take(int) {} };
int main() {
  std::shared_ptr<const R> r = std::make_shared<R>();
  Vorn::Signal<void(int)> s;
  s.connect(r, &R::take);
}
