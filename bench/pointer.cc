// SPDX-License-Identifier: MIT
// The physical limit of calling N targets: a loop over an array of plain
// function pointers, and for member slots an array of (trampoline, object)
// pairs. Nothing is tracked and nothing is safe against changes while it runs.
#include "cases.h"

struct Bound {
  void (*call)(void*, int);
  void* object;
};

struct Targets {
  std::vector<void (*)(int)> functions;
  std::vector<Bound> members;
};

struct Lib {
  typedef Targets Signal;
  typedef std::unique_ptr<Work> Receiver;
  typedef std::size_t Connection;
  static constexpr bool owns_functors = false;
  static constexpr std::size_t handle = 0;

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    s.functions.push_back(F);
    return s.functions.size() - 1;
  }
  static void connect(Signal& s, Receiver& r) { connect_member(s, *r); }
  static void connect_member(Signal& s, Work& w) {
    s.members.push_back(Bound{[](void* o, int v) { static_cast<Work*>(o)->on(v); }, &w});
  }
  static void emit(Signal& s, int v) {
    for (auto f : s.functions)
      f(v);
    for (const Bound& b : s.members)
      b.call(b.object, v);
  }
  static void disconnect(Signal& s, Connection& c) { s.functions.erase(s.functions.begin() + c); }
  static void clear(Signal& s) {
    s.functions.clear();
    s.members.clear();
  }
  static Receiver receiver() { return Receiver(new Work); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
