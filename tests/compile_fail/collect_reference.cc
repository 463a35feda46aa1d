// SPDX-License-Identifier: MIT
// expect: Vorn::Collect<R>: R must not be a reference
#include <zezurir/zezurir.h>
int cell = 1;
int& give() { return cell; }
int main() {
  Vorn::Signal<int&(), Vorn::Collect<int&>> s;
  s.connect(&give);
  s();
}
