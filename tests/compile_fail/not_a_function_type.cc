// SPDX-License-Identifier: MIT
// expect: Vorn::Signal<S>: S must be a function type, such as void(int)
#include <zezurir/zezurir.h>
int main() {
  Vorn::Signal<int> s;
  (void)s;
}
