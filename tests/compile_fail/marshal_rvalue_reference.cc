// SPDX-License-Identifier: MIT
// expect: M::marshal() cannot take the slots' result: a reference result reaches it as an lvalue R&
#include <zezurir/zezurir.h>
struct Keep {
  typedef int result_type;
  bool marshal(int&& v) { return (last = v) < 0; }
  int value() { return last; }
  int last = 0;
};
int cell = 1;
int& give() { return cell; }
int main() {
  Vorn::Signal<int&(), Keep> s;
  s.connect(&give);
  s();
}
