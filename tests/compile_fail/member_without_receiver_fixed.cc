// SPDX-License-Identifier: MIT
// expect: Vorn::Signal::connect<&T::f>: a member function needs its receiver
#include <zezurir/zezurir.h>
struct Widget { void show(int) {} };
int main() {
  Vorn::Signal<void(int)> s;
  s.connect<&Widget::show>(); // connect<&Widget::show>(widget), or a signal of (Widget&, int)
}
