// SPDX-License-Identifier: MIT
// expect: the group comes first, as in connect(Vorn::Group{1}, target)
#include <zezurir/zezurir.h>
void f(int) {}
int main() {
  Vorn::Signal<void(int)> sig;
  sig.connect(&f, Vorn::Group{1});
}
