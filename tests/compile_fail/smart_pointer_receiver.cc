// SPDX-License-Identifier: MIT
// expect: the receiver is not an object of the member function's class
#include <zezurir/zezurir.h>
struct R { void take(int) {} };
// A smart pointer of one's own that is no owner (it has no Vorn::OwnerTraits).
struct Handle {
  R* p;
  R* operator->() const { return p; }
};
int main() {
  R r;
  Handle h{&r};
  Vorn::Signal<void(int)> s;
  s.connect(h, &R::take); // a smart pointer is not a receiver: pass *h
}
