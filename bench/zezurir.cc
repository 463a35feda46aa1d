// SPDX-License-Identifier: MIT
// zezurir: Vorn::Signal with function slots, tracked Vorn::Object receivers,
// untracked member slots, lambdas, std::weak_ptr owners and targets known at
// compile time.
#include <zezurir/zezurir.h>
#ifdef BENCH_INCLUDE_QUEUE
#include <zezurir/queue.h>
#endif

#include "cases.h"

// Adapts Vorn::Signal to the shared benchmark driver, which main starts with Lib as its template
// argument. Tracked adds a Vorn::Object base to Work, so the same on() can be connected with or
// without tracking.
struct Tracked : Vorn::Object, Work {};

struct Lib {
  typedef Vorn::Signal<void(int)> Signal;
  typedef std::unique_ptr<Tracked> Receiver;
  typedef Vorn::Connection Connection;
  static constexpr bool owns_functors = true;
  static constexpr std::size_t handle = sizeof(Vorn::Connection);

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    return s.connect(F);
  }
  static void connect(Signal& s, Receiver& r) { s.connect(*r, &Tracked::on); }
  // Nothing here ties the slot to w's lifetime, so w must outlive its connection.
  static void connect_member(Signal& s, Work& w) { s.connect(w, &Work::on); }
  template <class F>
  static void connect_functor(Signal& s, F& f) {
    s.connect(f);
  }
  static void connect_weak(Signal& s, const std::shared_ptr<Work>& owner) { s.connect(owner, &Work::on); }
  // F is a template argument, not a run-time pointer, so each target instantiates its own connect.
  template <void (*F)(int)>
  static void connect_static(Signal& s) {
    s.connect<F>();
  }
  template <void (Work::*M)(int)>
  static void connect_static(Signal& s, Work& w) {
    s.connect<M>(w);
  }
  static void emit(Signal& s, int v) { s(v); }
  // The handle alone identifies the slot; the signal is not consulted.
  static void disconnect(Signal&, Connection& c) { c.disconnect(); }
  static void disconnect_target(Signal& s) { s.disconnect(&add_other); }
  static void clear(Signal& s) { s.clear(); }
  // Heap allocation keeps the receiver's address fixed when the Receiver is moved.
  static Receiver receiver() { return Receiver(new Tracked); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
