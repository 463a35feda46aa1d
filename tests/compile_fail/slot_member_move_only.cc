// SPDX-License-Identifier: MIT
// expect: Vorn::slot: the member function cannot take its arguments as lvalues
#include <zezurir/zezurir.h>
#include <memory>
struct Sink { void take(std::unique_ptr<int>) {} };
int main() {
  Sink sink;
  auto s = Vorn::slot(sink, &Sink::take);
  (void)s;
}
