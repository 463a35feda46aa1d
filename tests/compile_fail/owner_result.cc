// SPDX-License-Identifier: MIT
// expect: a slot tracked through an owner needs a result that R() can make
#include <zezurir/zezurir.h>
#include <memory>
int value = 0;
int main() {
  auto owner = std::make_shared<int>(0);
  Vorn::Signal<int&()> s;
  s.connect(owner, []() -> int& { return value; }); // an expired owner's slot has no referent to give
}
