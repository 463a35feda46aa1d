// SPDX-License-Identifier: MIT
// expect: the other signal cannot be emitted with this signal's arguments
#include <zezurir/zezurir.h>
#include <string>
int main() {
  Vorn::Signal<void(int)> a;
  Vorn::Signal<void(std::string)> b;
  a.connect(b);
}
