// expect: the receiver is not an object of the member function's class
#include <zezurir/zezurir.h>
#include <memory>
struct R { void take(int) {} };
int main() {
  auto r = std::make_unique<R>();
  Vorn::Signal<void(int)> s;
  s.connect(r, &R::take); // a smart pointer is not a receiver: pass *r
}
