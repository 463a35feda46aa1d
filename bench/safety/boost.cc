// SPDX-License-Identifier: MIT
// Boost.Signals2: receivers held by std::shared_ptr and tracked by the slot
// (slot::track_foreign), so that the last owner's reset ends the slot; a
// slot is ended through its boost::signals2::connection.
#include <boost/signals2.hpp>

#include "safety.h"

struct Receiver {
  explicit Receiver(int i) : id(i) {}
  void on(int) { slot_called(id); }
  int id;
};

std::shared_ptr<Receiver> receivers[safety::most];
boost::signals2::connection connections[safety::most];

struct Lib {
  typedef boost::signals2::signal<void(int)> Signal;
  static Signal* make() { return new Signal; }
  static void destroy(Signal* s) { delete s; }
  static void emit(Signal& s) { s(0); }
  static void connect(Signal& s, int id) {
    receivers[id] = std::make_shared<Receiver>(id);
    Receiver* r = receivers[id].get();
    connections[id] =
        s.connect(Signal::slot_type(&Receiver::on, r, boost::placeholders::_1).track_foreign(receivers[id]));
  }
  static void disconnect(Signal&, int id) { connections[id].disconnect(); }
  static void clear(Signal& s) { s.disconnect_all_slots(); }
  static void kill(int id) {
    receivers[id].reset();
    connections[id] = boost::signals2::connection();
  }
};

int main(int argc, char** argv) {
  return safety_main<Lib>(argc, argv);
}
