// SPDX-License-Identifier: MIT
// expect: the function object can be neither copied nor moved into the connection
#include <zezurir/zezurir.h>
struct Pinned {
  Pinned() {}
  Pinned(const Pinned&) = delete;
  void operator()(int) const {}
};
int main() {
  Vorn::Signal<void(int)> s;
  Pinned p;
  s.connect(p);
}
