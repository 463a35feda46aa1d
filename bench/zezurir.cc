// zezurir: Vorn::Signal with function slots and tracked Vorn::Object receivers.
#include <zezurir/zezurir.h>

#include "cases.h"

struct Tracked : Vorn::Object, Work {};

struct Lib {
  typedef Vorn::Signal<void(int)> Signal;
  typedef std::unique_ptr<Tracked> Receiver;
  typedef Vorn::Connection Connection;
  static constexpr bool functors = true;
  static constexpr std::size_t handle = sizeof(Vorn::Connection);

  static Connection connect(Signal& s, void (*f)(int)) { return s.connect(f); }
  static void connect(Signal& s, Receiver& r) { s.connect(*r, &Tracked::on); }
  template <class F>
  static void connect_functor(Signal& s, F f) {
    s.connect(std::move(f));
  }
  static void emit(Signal& s, int v) { s(v); }
  static void disconnect(Signal&, Connection& c) { c.disconnect(); }
  static void clear(Signal& s) { s.clear(); }
  static Receiver receiver() { return Receiver(new Tracked); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
