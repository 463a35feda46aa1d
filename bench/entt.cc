// SPDX-License-Identifier: MIT
// EnTT: an entt::sigh, connected through an entt::sink. EnTT knows its
// targets at compile time only (connect<&f>(), connect<&T::f>(instance)),
// keeps no function object of its own (a lambda is the caller's, connected
// as its operator()) and tracks no receiver: the tracked cases get plain
// member slots. It connects a (target, payload) pair once, looking for an
// equal one first, so N slots of one function take N distinct payloads, and
// a connect costs a scan of the signal. Its emission runs newest first.
#include <entt/signal/sigh.hpp>

#include "cases.h"

// The payloads that keep the function slots apart: only their addresses are
// used. A signal's connections take consecutive ones, so that none repeats
// in a signal of fewer than most connections.
struct Tag {};
Tag tags[1 << 17];
unsigned next_tag = 0;

template <void (*F)(int)>
void tagged(const Tag&, int v) {
  F(v);
}

struct Lib {
  typedef entt::sigh<void(int)> Signal;
  typedef std::unique_ptr<Work> Receiver;
  typedef entt::connection Connection;
  static constexpr bool owns_functors = false;
  static constexpr std::size_t handle = sizeof(Connection);
  static constexpr long most = sizeof(tags) / sizeof(tags[0]);

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    return entt::sink{s}.connect<&tagged<F>>(tags[next_tag++ % most]);
  }
  template <void (*F)(int)>
  static void connect_static(Signal& s) {
    connect<F>(s);
  }
  static void connect(Signal& s, Receiver& r) { connect_member(s, *r); }
  static void connect_member(Signal& s, Work& w) { connect_static<&Work::on>(s, w); }
  template <void (Work::*M)(int)>
  static void connect_static(Signal& s, Work& w) {
    entt::sink{s}.connect<M>(w);
  }
  template <class F>
  static void connect_functor(Signal& s, F& f) {
    entt::sink{s}.connect<&F::operator()>(f);
  }
  static void emit(Signal& s, int v) { s.publish(v); }
  static void disconnect(Signal&, Connection& c) { c.release(); }
  static void disconnect_target(Signal& s) { entt::sink{s}.disconnect<&tagged<add_other>>(tags[0]); }
  static void clear(Signal& s) { entt::sink{s}.disconnect(); }
  static Receiver receiver() { return Receiver(new Work); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
