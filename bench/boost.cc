// Boost.Signals2: function slots, and member slots tracked through
// slot::track_foreign on a std::shared_ptr (track() takes boost::shared_ptr).
#include <boost/signals2.hpp>

#include "cases.h"

struct Lib {
  typedef boost::signals2::signal<void(int)> Signal;
  typedef std::shared_ptr<Work> Receiver;
  typedef boost::signals2::connection Connection;
  static constexpr bool functors = true;
  static constexpr std::size_t handle = sizeof(Connection);

  static Connection connect(Signal& s, void (*f)(int)) { return s.connect(f); }
  static void connect(Signal& s, Receiver& r) {
    s.connect(Signal::slot_type(&Work::on, r.get(), boost::placeholders::_1).track_foreign(r));
  }
  template <class F>
  static void connect_functor(Signal& s, F f) {
    s.connect(std::move(f));
  }
  static void emit(Signal& s, int v) { s(v); }
  static void disconnect(Signal&, Connection& c) { c.disconnect(); }
  static void clear(Signal& s) { s.disconnect_all_slots(); }
  static Receiver receiver() { return std::make_shared<Work>(); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
