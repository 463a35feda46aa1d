// SPDX-License-Identifier: MIT
// expect: Vorn::slot: an owner takes a member function
#include <zezurir/zezurir.h>
#include <memory>
int main() {
  auto owner = std::make_shared<int>(0);
  auto s = Vorn::slot(owner, [](int) {});
  (void)s;
}
