// zezurir: receivers derived from Vorn::Object, so that a receiver's
// destruction ends its slot; a slot is ended through its Vorn::Connection.
// An emission after another, with no change between, runs over the signal's
// emission table, as the actor's emission does here; built with
// SAFETY_COLD_TABLE, every emission follows a change and walks the ring.
#include <zezurir/zezurir.h>

#include "safety.h"

struct Receiver : Vorn::Object {
  explicit Receiver(int i) : id(i) {}
  void on(int) { slot_called(id); }
  int id;
};

Receiver* receivers[safety::most];
Vorn::Connection connections[safety::most];

struct Lib {
  typedef Vorn::Signal<void(int)> Signal;
  static Signal* make() { return new Signal; }
  static void destroy(Signal* s) { delete s; }
  static void emit(Signal& s) {
#ifdef SAFETY_COLD_TABLE
    s.connect([](int) {}).disconnect(); // a change: the table is stale
#endif
    s(0);
  }
  static void connect(Signal& s, int id) {
    receivers[id] = new Receiver(id);
    connections[id] = s.connect(*receivers[id], &Receiver::on);
  }
  static void disconnect(Signal&, int id) { connections[id].disconnect(); }
  static void clear(Signal& s) { s.clear(); }
  static void kill(int id) {
    delete receivers[id];
    connections[id] = Vorn::Connection();
  }
};

int main(int argc, char** argv) {
  return safety_main<Lib>(argc, argv);
}
