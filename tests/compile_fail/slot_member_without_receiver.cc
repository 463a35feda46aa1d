// SPDX-License-Identifier: MIT
// expect: Vorn::slot: a member function needs its receiver
#include <zezurir/zezurir.h>
struct Widget { void show(int) {} };
int main() {
  auto s = Vorn::slot<void(int)>(&Widget::show); // Vorn::slot(widget, &Widget::show)
  (void)s;
}
