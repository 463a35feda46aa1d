// SPDX-License-Identifier: MIT
// zezurir: receivers derived from Vorn::Object, so that a receiver's
// destruction ends its slot; a slot is ended through its Vorn::Connection.
// Built with SAFETY_QUEUED, each receiver's slot has a queued slot on a
// std::shared_ptr owner after it, whose queue runs after every emission: the
// cases then run with queued slots among the direct ones.
// An emission after another, with no change between, runs over the signal's
// emission table, as the actor's emission does here; built with
// SAFETY_COLD_TABLE, every emission follows a change and walks the ring.
#include <zezurir/zezurir.h>
#ifdef SAFETY_QUEUED
#include <zezurir/queue.h>

#include <memory>
#endif

#include "safety.h"

struct Receiver : Vorn::Object {
  explicit Receiver(int i) : id(i) {}
  void on(int) { slot_called(id); }
  int id;
};

Receiver* receivers[safety::most];
Vorn::Connection connections[safety::most];
#ifdef SAFETY_QUEUED
Vorn::Queue queue;
struct Owner {
  void on(int) { ++runs; }
  int runs = 0;
};
std::shared_ptr<Owner> owners[safety::most];
#endif

struct Lib {
  typedef Vorn::Signal<void(int)> Signal;
  static Signal* make() { return new Signal; }
  static void destroy(Signal* s) { delete s; }
  static void emit(Signal& s) {
#ifdef SAFETY_COLD_TABLE
    s.connect([](int) {}).disconnect(); // a change: the table is stale
#endif
    s(0);
#ifdef SAFETY_QUEUED
    queue.run();
#endif
  }
  static void connect(Signal& s, int id) {
    receivers[id] = new Receiver(id);
    connections[id] = s.connect(*receivers[id], &Receiver::on);
#ifdef SAFETY_QUEUED
    owners[id] = std::make_shared<Owner>();
    s.connect(Vorn::queued(queue), owners[id], &Owner::on);
#endif
  }
  static void disconnect(Signal&, int id) { connections[id].disconnect(); }
  static void clear(Signal& s) { s.clear(); }
  static void kill(int id) {
    delete receivers[id];
    connections[id] = Vorn::Connection();
#ifdef SAFETY_QUEUED
    owners[id].reset(); // its queued slot ends at the next emission
#endif
  }
};

int main(int argc, char** argv) {
  return safety_main<Lib>(argc, argv);
}
