// SPDX-License-Identifier: MIT
// nano-signal-slot: Nano::Signal with Nano::ST_Policy, its default, which
// runs an emission over the signal's own slot list (ST_Policy_Safe copies the
// list for every emission). Targets are fixed at compile time
// (connect<&f>(), connect<&T::f>(instance)); a lambda is the caller's,
// connected by address. A receiver derived from Nano::Observer is tracked:
// its destruction removes its slots. There is no connection handle: a
// disconnect names the target, and ends every slot of it. The slots run in
// the order of their keys, not of their connection.
#include "nano_signal_slot.hpp"

#include "cases.h"

struct Tracked : Nano::Observer<Nano::ST_Policy>, Work {};

struct Lib {
  typedef Nano::Signal<void(int), Nano::ST_Policy> Signal;
  typedef std::unique_ptr<Tracked> Receiver;
  typedef void (*Connection)(Signal&); // ends the slots of one target
  static constexpr bool owns_functors = false;
  static constexpr std::size_t handle = 0;

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    s.connect<F>();
    return [](Signal& signal) { signal.disconnect<F>(); };
  }
  template <void (*F)(int)>
  static void connect_static(Signal& s) {
    s.connect<F>();
  }
  static void connect(Signal& s, Receiver& r) { s.connect<&Work::on>(*r); }
  static void connect_member(Signal& s, Work& w) { connect_static<&Work::on>(s, w); }
  template <void (Work::*M)(int)>
  static void connect_static(Signal& s, Work& w) {
    s.connect<M>(w);
  }
  template <class F>
  static void connect_functor(Signal& s, F& f) {
    s.connect(f);
  }
  static void emit(Signal& s, int v) { s.fire(v); }
  static void disconnect(Signal& s, Connection& c) { c(s); }
  static void disconnect_target(Signal& s) { s.disconnect<&add_other>(); }
  static void clear(Signal& s) { s.disconnect_all(); }
  static Receiver receiver() { return Receiver(new Tracked); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
