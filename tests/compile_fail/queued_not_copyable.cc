// SPDX-License-Identifier: MIT
// expect: a queued slot copies its arguments, and an argument type cannot be copied
// A signal whose argument cannot be copied into a closure.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include <memory>

int main() {
  Vorn::Queue q;
  auto owner = std::make_shared<int>(0);
  Vorn::Signal<void(const std::unique_ptr<int>&)> s;
  s.connect(Vorn::queued(q), owner, [](const std::unique_ptr<int>&) {});
}
