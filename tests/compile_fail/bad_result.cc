// SPDX-License-Identifier: MIT
// expect: the slot's result does not convert to the signal's result
#include <zezurir/zezurir.h>
#include <string>
int main() {
  Vorn::Signal<int(int)> s;
  s.connect([](int) { return std::string(); });
}
