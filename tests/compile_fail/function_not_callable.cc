// SPDX-License-Identifier: MIT
// expect: the function cannot be called with the signal's arguments
#include <zezurir/zezurir.h>
void f(int, int) {}
int main() {
  Vorn::Signal<void(int)> s;
  s.connect(&f);
}
