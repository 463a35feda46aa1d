// SPDX-License-Identifier: MIT
// expect: the slot cannot be called with the signal's arguments
#include <zezurir/zezurir.h>
#include <string>
int main() {
  Vorn::Signal<void(int)> s;
  s.connect([](const std::string&) {});
}
