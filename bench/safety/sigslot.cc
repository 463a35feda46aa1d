// SPDX-License-Identifier: MIT
// palacaze/sigslot: sigslot::signal, or sigslot::signal_st when built with
// SAFETY_SIGSLOT_ST. Receivers are held by std::shared_ptr and connected with
// connect(&T::f, shared_ptr), which tracks them through a std::weak_ptr, so
// that the last owner's reset ends the slot; a slot is ended through its
// sigslot::connection.
#include <sigslot/signal.hpp>

#include "safety.h"

struct Receiver {
  explicit Receiver(int i) : id(i) {}
  void on(int) { slot_called(id); }
  int id;
};

std::shared_ptr<Receiver> receivers[safety::most];
sigslot::connection connections[safety::most];

struct Lib {
#ifdef SAFETY_SIGSLOT_ST
  typedef sigslot::signal_st<int> Signal;
#else
  typedef sigslot::signal<int> Signal;
#endif
  static Signal* make() { return new Signal; }
  static void destroy(Signal* s) { delete s; }
  static void emit(Signal& s) { s(0); }
  static void connect(Signal& s, int id) {
    receivers[id] = std::make_shared<Receiver>(id);
    connections[id] = s.connect(&Receiver::on, receivers[id]);
  }
  static void disconnect(Signal&, int id) { connections[id].disconnect(); }
  static void clear(Signal& s) { s.disconnect_all(); }
  static void kill(int id) {
    receivers[id].reset();
    connections[id] = sigslot::connection();
  }
};

int main(int argc, char** argv) {
  return safety_main<Lib>(argc, argv);
}
