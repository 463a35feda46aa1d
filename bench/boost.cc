// SPDX-License-Identifier: MIT
// Boost.Signals2: function slots, member slots tracked through
// slot::track_foreign on a std::shared_ptr (track() takes boost::shared_ptr),
// untracked member slots and lambdas.
#include <boost/signals2.hpp>

#include "cases.h"

struct Lib {
  typedef boost::signals2::signal<void(int)> Signal;
  typedef std::shared_ptr<Work> Receiver;
  typedef boost::signals2::connection Connection;
  static constexpr bool owns_functors = true;
  static constexpr std::size_t handle = sizeof(Connection);

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    return s.connect(F);
  }
  // The tracked case takes the same path as the weak one, because Receiver is itself a
  // std::shared_ptr.
  static void connect(Signal& s, Receiver& r) { connect_weak(s, r); }
  static void connect_weak(Signal& s, const std::shared_ptr<Work>& r) {
    // The slot binds the raw pointer, and track_foreign keeps only a weak reference, so the
    // connection does not keep the Work alive. An emission locks that reference before the call
    // and skips the slot once the Work is gone.
    s.connect(Signal::slot_type(&Work::on, r.get(), boost::placeholders::_1).track_foreign(r));
  }
  static void connect_member(Signal& s, Work& w) {
    // Nothing is tracked here, so w must outlive every emission that can still reach this slot.
    s.connect(Signal::slot_type(&Work::on, &w, boost::placeholders::_1));
  }
  template <class F>
  static void connect_functor(Signal& s, F& f) {
    s.connect(f);
  }
  static void emit(Signal& s, int v) { s(v); }
  static void disconnect(Signal&, Connection& c) { c.disconnect(); }
  // Boost finds the slots to end by comparing each one's stored function with this pointer.
  static void disconnect_target(Signal& s) { s.disconnect(&add_other); }
  static void clear(Signal& s) { s.disconnect_all_slots(); }
  static Receiver receiver() { return std::make_shared<Work>(); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
