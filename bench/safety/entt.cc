// SPDX-License-Identifier: MIT
// EnTT: entt::sigh and entt::sink, which track nothing. Each receiver keeps
// its connection in an entt::scoped_connection member, as EnTT's users do,
// so that destroying the receiver releases its slot; a slot is ended through
// that connection's release().
#include <entt/signal/sigh.hpp>

#include "safety.h"

struct Receiver {
  explicit Receiver(int i) : id(i) {}
  void on(int) { slot_called(id); }
  int id;
  entt::scoped_connection connection;
};

Receiver* receivers[safety::most];

struct Lib {
  typedef entt::sigh<void(int)> Signal;
  static Signal* make() { return new Signal; }
  static void destroy(Signal* s) { delete s; }
  static void emit(Signal& s) { s.publish(0); }
  static void connect(Signal& s, int id) {
    receivers[id] = new Receiver(id);
    receivers[id]->connection = entt::sink{s}.connect<&Receiver::on>(*receivers[id]);
  }
  static void disconnect(Signal&, int id) { receivers[id]->connection.release(); }
  static void clear(Signal& s) { entt::sink{s}.disconnect(); }
  static void kill(int id) { delete receivers[id]; }
};

int main(int argc, char** argv) {
  return safety_main<Lib>(argc, argv);
}
