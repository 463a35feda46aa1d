// SPDX-License-Identifier: MIT
// expect: Vorn::slot: the function object cannot be called with the slot's arguments
#include <zezurir/zezurir.h>
int main() {
  auto s = Vorn::slot<void(int)>([](int, int) {});
  (void)s;
}
