// SPDX-License-Identifier: MIT
// expect: a Vorn::ScopedConnection made as a temporary ends its connection at once: give it a name
// flags: -Wall -Werror
#include <zezurir/zezurir.h>
void f(int) {}
int main() {
  Vorn::Signal<void(int)> sig;
  Vorn::ScopedConnection{sig.connect(&f)};
  sig(1);
}
