// SPDX-License-Identifier: MIT
// expect: a group is written Vorn::Group{n}, as in connect(Vorn::Group{1}, target)
#include <zezurir/zezurir.h>
void f(int) {}
int main() {
  Vorn::Signal<void(int)> sig;
  sig.connect(1, &f);
}
