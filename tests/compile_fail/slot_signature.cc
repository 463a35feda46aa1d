// SPDX-License-Identifier: MIT
// expect: a prepared slot connects only to a signal of its own signature
#include <zezurir/zezurir.h>
void f(long) {}
int main() {
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::slot(&f));
}
