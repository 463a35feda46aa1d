// SPDX-License-Identifier: MIT
// expect: a Vorn::Blocker made as a temporary unblocks at once: give it a name
// flags: -Wall -Werror
#include <zezurir/zezurir.h>
void f(int) {}
int main() {
  Vorn::Signal<void(int)> sig;
  Vorn::Connection c = sig.connect(&f);
  Vorn::Blocker{c};
  sig(1);
}
