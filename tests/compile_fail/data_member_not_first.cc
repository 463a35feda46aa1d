// SPDX-License-Identifier: MIT
// expect: Vorn::Signal::connect: a data member is read from the object the signal's first argument names
#include <zezurir/zezurir.h>
struct Widget { int width = 0; };
int main() {
  Vorn::Signal<int(int)> s;
  s.connect(&Widget::width); // a signal of (const Widget&)
}
