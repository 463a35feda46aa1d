// SPDX-License-Identifier: MIT
// expect: Vorn::Signal::disconnect: refused: this is not a target
#include <zezurir/zezurir.h>
void f(int) {}
int main() {
  Vorn::Signal<void(int)> s;
  s.connect(&f);
  s.disconnect(1); // ends nothing: not a target, not a comparable function object
}
