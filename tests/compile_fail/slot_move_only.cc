// SPDX-License-Identifier: MIT
// expect: Vorn::slot: the function cannot take its arguments as lvalues
#include <zezurir/zezurir.h>
#include <memory>
void take(std::unique_ptr<int>) {} // a slot passes its arguments by reference
int main() {
  auto s = Vorn::slot(&take);
  (void)s;
}
