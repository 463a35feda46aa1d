// SPDX-License-Identifier: MIT
// expect: Vorn::slot: the function object cannot be called with the slot's arguments
#include <zezurir/zezurir.h>
#include <string>
void subscribe(const Vorn::Slot<void(int)>&) {}
int main() {
  subscribe([](const std::string&) {}); // converts to a slot of the wrong signature
}
