// SPDX-License-Identifier: MIT
// expect: Vorn::Signal::connect: a std::unique_ptr is not an owner: hold the object in a std::shared_ptr, or give the object itself
#include <zezurir/zezurir.h>
#include <memory>
struct R { void take(int) {} };
int main() {
  auto r = std::make_unique<R>();
  Vorn::Signal<void(int)> s;
  s.connect(r, &R::take); // std::shared_ptr<R>, or *r
}
