// SPDX-License-Identifier: MIT
// expect: a queued slot needs a std::shared_ptr or std::weak_ptr owner, or none
// A queued slot on a plain pointer: the closure would reach the object from
// another thread with nothing to keep it alive.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

struct Widget {
  void show(int) {}
};

int main() {
  Vorn::Queue q;
  Widget w;
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::queued(q), &w, &Widget::show);
}
