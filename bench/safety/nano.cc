// SPDX-License-Identifier: MIT
// nano-signal-slot: Nano::Signal with Nano::ST_Policy, or with
// Nano::ST_Policy_Safe (which runs an emission over a copy of the slot list)
// when built with SAFETY_NANO_SAFE. Receivers derive from Nano::Observer, so
// that a receiver's destruction removes its slot; there is no connection
// handle: a slot is ended by naming its target, disconnect<&T::f>(receiver).
#include "nano_signal_slot.hpp"

#include "safety.h"

#ifdef SAFETY_NANO_SAFE
typedef Nano::ST_Policy_Safe Policy;
#else
typedef Nano::ST_Policy Policy;
#endif

struct Receiver : Nano::Observer<Policy> {
  explicit Receiver(int i) : id(i) {}
  void on(int) { slot_called(id); }
  int id;
};

Receiver* receivers[safety::most];

struct Lib {
  typedef Nano::Signal<void(int), Policy> Signal;
  static Signal* make() { return new Signal; }
  static void destroy(Signal* s) { delete s; }
  static void emit(Signal& s) { s.fire(0); }
  static void connect(Signal& s, int id) {
    receivers[id] = new Receiver(id);
    s.connect<&Receiver::on>(*receivers[id]);
  }
  static void disconnect(Signal& s, int id) { s.disconnect<&Receiver::on>(*receivers[id]); }
  static void clear(Signal& s) { s.disconnect_all(); }
  static void kill(int id) { delete receivers[id]; }
};

int main(int argc, char** argv) {
  return safety_main<Lib>(argc, argv);
}
