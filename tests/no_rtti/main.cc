// SPDX-License-Identifier: MIT
// A consumer built with -fno-rtti -fno-exceptions, as game engines and
// embedded code build: every header compiles without type information or
// exceptions, and the forms that look at what a record calls (blocking a
// connection, disconnecting by target, also through a prepared slot) work
// there as they do elsewhere. A plain program: each check that fails
// prints its line and the program returns 1.
#include <zezurir/zezurir.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, int line) {
  if (!ok) {
    std::printf("no_rtti: check failed at line %d\n", line);
    ++failures;
  }
}
#define CHECK(x) check((x), __LINE__)

int total = 0;
void add(int v) { total += v; }
void add_twice(int v) { total += 2 * v; }

class Receiver : public Vorn::Object {
public:
  void take(int v) { got += v; }
  int got = 0;
};

int twice(int v) { return 2 * v; }

} // namespace

int main() {
  typedef Vorn::Signal<void(int)> Sig;

  // Blocking one connection and asking whether it is blocked.
  {
    total = 0;
    Sig s;
    Vorn::Connection c = s.connect(&add);
    {
      Vorn::Blocker quiet(c);
      CHECK(Vorn::blocked(c));
      s(1);
      CHECK(total == 0);
    }
    CHECK(!Vorn::blocked(c));
    s(1);
    CHECK(total == 1);
    CHECK(!Vorn::blocked(Vorn::Connection()));
  }

  // Disconnecting by target reaches the connections made from prepared
  // slots of that target, and only those.
  {
    total = 0;
    Sig s;
    Vorn::Slot<void(int)> prepared = Vorn::slot(&add);
    s.connect(prepared);
    s.connect(&add_twice);
    s.connect([](int v) { total += 100 * v; });
    s(1);
    CHECK(total == 103);
    CHECK(s.disconnect(&add) == 1);
    total = 0;
    s(1);
    CHECK(total == 102);
  }

  // A tracked receiver, a member disconnected by receiver, a scoped
  // connection, a chain and a bound slot.
  {
    Sig s, relay;
    Receiver r;
    s.connect(r, &Receiver::take);
    relay.connect(r, &Receiver::take);
    s.connect(relay);
    {
      Vorn::Slot<void()> bound = Vorn::bind(Vorn::slot(r, &Receiver::take), 5);
      Vorn::ScopedConnection scoped = s.connect(Vorn::hide<int>(bound));
      s(1);
      CHECK(r.got == 1 + 1 + 5);
    }
    r.got = 0;
    s(1);
    CHECK(r.got == 2);
    CHECK(s.disconnect(&r) == 1);
    r.got = 0;
    s(1);
    CHECK(r.got == 1); // through the chain only
  }

  // Owners held by std::shared_ptr, and results collected.
  {
    Vorn::Signal<int(int), Vorn::Collect<int>> s;
    s.connect(&twice);
    auto owner = std::make_shared<Receiver>();
    Sig t;
    t.connect(owner, &Receiver::take);
    t(3);
    CHECK(owner->got == 3);
    owner.reset();
    t(3);
    std::vector<int> results = s(4);
    CHECK(results.size() == 1 && results[0] == 8);
  }

  if (failures)
    return 1;
  std::puts("no_rtti ok");
  return 0;
}
