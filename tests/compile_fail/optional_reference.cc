// SPDX-License-Identifier: MIT
// expect: Vorn::Optional<R>: R must not be a reference
#include <zezurir/zezurir.h>
int main() {
  Vorn::Signal<int&(), Vorn::Optional<int&>> s;
  s();
}
