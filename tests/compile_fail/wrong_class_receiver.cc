// SPDX-License-Identifier: MIT
// expect: Vorn::slot: the receiver is not an object of the member function's class
#include <zezurir/zezurir.h>
struct R { void take(int) {} };
struct Other { void take(int) {} };
int main() {
  Other o;
  Vorn::slot(o, &R::take);
}
