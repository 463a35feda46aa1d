// SPDX-License-Identifier: MIT
// palacaze/sigslot: sigslot::signal (thread-safe: a mutex, and a
// copy-on-write slot list), or sigslot::signal_st when built with
// BENCH_SIGSLOT_ST. Function slots, member slots tracked through a
// std::shared_ptr owner (connect(&T::f, shared_ptr), which keeps a
// std::weak_ptr), untracked member slots and lambdas.
#include <sigslot/signal.hpp>

#include "cases.h"

struct Lib {
#ifdef BENCH_SIGSLOT_ST
  typedef sigslot::signal_st<int> Signal;
#else
  typedef sigslot::signal<int> Signal;
#endif
  typedef std::shared_ptr<Work> Receiver;
  typedef sigslot::connection Connection;
  static constexpr bool owns_functors = true;
  static constexpr std::size_t handle = sizeof(Connection);

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    return s.connect(F);
  }
  static void connect(Signal& s, Receiver& r) { connect_weak(s, r); }
  static void connect_weak(Signal& s, const std::shared_ptr<Work>& r) { s.connect(&Work::on, r); }
  static void connect_member(Signal& s, Work& w) { s.connect(&Work::on, &w); }
  template <class F>
  static void connect_functor(Signal& s, F& f) {
    s.connect(f);
  }
  static void emit(Signal& s, int v) { s(v); }
  static void disconnect(Signal&, Connection& c) { c.disconnect(); }
  static void disconnect_target(Signal& s) { s.disconnect(&add_other); }
  static void clear(Signal& s) { s.disconnect_all(); }
  static Receiver receiver() { return std::make_shared<Work>(); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
