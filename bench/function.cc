// SPDX-License-Identifier: MIT
// The loop a user writes instead of a library: a std::vector of
// std::function<void(int)>, called in order. A connection is an index; the
// receivers are not tracked, except by the lambda that locks a std::weak_ptr
// as a user would write it. The practical limit of a safe emission.
#include <functional>

#include "cases.h"

struct Lib {
  typedef std::vector<std::function<void(int)>> Signal;
  typedef std::unique_ptr<Work> Receiver;
  typedef std::size_t Connection;
  static constexpr bool owns_functors = true;
  static constexpr std::size_t handle = 0;

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    s.emplace_back(F);
    return s.size() - 1;
  }
  static void connect(Signal& s, Receiver& r) { connect_member(s, *r); }
  static void connect_member(Signal& s, Work& w) {
    Work* p = &w;
    s.emplace_back([p](int v) { p->on(v); });
  }
  static void connect_weak(Signal& s, const std::shared_ptr<Work>& r) {
    s.emplace_back([w = std::weak_ptr<Work>(r)](int v) {
      if (std::shared_ptr<Work> p = w.lock())
        p->on(v);
    });
  }
  template <class F>
  static void connect_functor(Signal& s, F& f) {
    s.emplace_back(f);
  }
  static void emit(Signal& s, int v) {
    for (auto& f : s)
      f(v);
  }
  static void disconnect(Signal& s, Connection& c) { s.erase(s.begin() + c); }
  static void clear(Signal& s) { s.clear(); }
  static Receiver receiver() { return Receiver(new Work); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
