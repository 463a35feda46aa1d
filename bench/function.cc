// The loop a user writes instead of a library: a std::vector of
// std::function<void(int)>, called in order. A connection is an index; the
// receivers are not tracked. The practical limit of a safe emission.
#include <functional>

#include "cases.h"

struct Lib {
  typedef std::vector<std::function<void(int)>> Signal;
  typedef std::unique_ptr<Work> Receiver;
  typedef std::size_t Connection;
  static constexpr bool functors = true;
  static constexpr std::size_t handle = 0;

  static Connection connect(Signal& s, void (*f)(int)) {
    s.emplace_back(f);
    return s.size() - 1;
  }
  static void connect(Signal& s, Receiver& r) {
    Work* w = r.get();
    s.emplace_back([w](int v) { w->on(v); });
  }
  template <class F>
  static void connect_functor(Signal& s, F f) {
    s.emplace_back(std::move(f));
  }
  static void emit(Signal& s, int v) {
    for (auto& f : s)
      f(v);
  }
  static void disconnect(Signal& s, Connection& c) { s.erase(s.begin() + c); }
  static void clear(Signal& s) { s.clear(); }
  static Receiver receiver() { return Receiver(new Work); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}
