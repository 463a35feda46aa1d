// SPDX-License-Identifier: MIT
// Tests of ScopedConnection: it ends the connection it holds when destroyed or
// assigned over, whatever the connect form; it moves, releases and
// disconnects; a connection ended elsewhere leaves it empty; it may be
// destroyed from inside a slot of the signal while it runs; and it allocates
// nothing.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

typedef Vorn::Signal<void(int)> Sig;

void one(int) {
  calls.push_back(1);
}

// Everything a connect form may need.
struct World {
  Sig signal;
  Sig other;
  Receiver receiver{10};
  World() { other.connect(Tagged(40)); }
};

struct Form {
  const char* name;
  Vorn::Connection (*connect)(World&);
  int call; // what the connection calls
};

const Form forms[] = {
    {"function", [](World& w) { return w.signal.connect(&one); }, 1},
    {"function object", [](World& w) { return w.signal.connect(Tagged(2)); }, 2},
    {"member function", [](World& w) { return w.signal.connect(w.receiver, &Receiver::take); }, 10},
    {"function object on a receiver", [](World& w) { return w.signal.connect(&w.receiver, Tagged(3)); }, 3},
    {"chain", [](World& w) { return w.signal.connect(w.other); }, 40},
    {"prepared slot", [](World& w) { return w.signal.connect(Vorn::slot(&one)); }, 1},
    {"in a group", [](World& w) { return w.signal.connect(Vorn::Group{2}, Tagged(4)); }, 4},
    {"extended",
     [](World& w) { return w.signal.connect_extended([](Vorn::Connection&, int) { calls.push_back(5); }); }, 5},
};

TEST(ScopedConnection, EndsItsConnectionWhenDestroyed) {
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    reset_calls();
    NothingLeft check;
    World w;
    Vorn::Connection c = f.connect(w);
    {
      Vorn::ScopedConnection scoped = c;
      EXPECT_TRUE(scoped.connected());
      w.signal(0);
    }
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(w.signal.size(), 0u);
    EXPECT_EQ(check.tagged(), 1); // the other signal's: the record's went with it
    w.signal(0);
    EXPECT_EQ(calls, (std::vector<int>{f.call}));
  }
}

TEST(ScopedConnection, MovingCarriesTheConnection) {
  static_assert(!std::is_copy_constructible<Vorn::ScopedConnection>::value &&
                    !std::is_copy_assignable<Vorn::ScopedConnection>::value,
                "move-only");
  reset_calls();
  Sig s;
  Vorn::Connection a = s.connect(Tagged(1));
  Vorn::Connection b = s.connect(Tagged(2));
  Vorn::ScopedConnection first = a;
  Vorn::ScopedConnection moved(std::move(first));
  EXPECT_FALSE(first.connected());
  EXPECT_TRUE(moved.connected());
  { Vorn::ScopedConnection gone(std::move(first)); } // empty: it ends nothing
  EXPECT_TRUE(a.connected());

  Vorn::ScopedConnection second = b;
  moved = std::move(second); // ends a, takes b
  EXPECT_FALSE(a.connected());
  EXPECT_TRUE(b.connected());
  EXPECT_FALSE(second.connected());
  EXPECT_TRUE(moved.connected());
  Vorn::ScopedConnection& alias = moved;
  moved = std::move(alias); // onto itself: it keeps b
  EXPECT_TRUE(b.connected());
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{2}));

  moved = s.connect(Tagged(3)); // a Connection converts: b ends
  EXPECT_FALSE(b.connected());
  s(0);
  moved = Vorn::ScopedConnection(); // an empty one ends the connection held
  EXPECT_FALSE(moved.connected());
  EXPECT_EQ(s.size(), 0u);
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{2, 3}));
}

TEST(ScopedConnection, ReleaseHandsTheConnectionBackUnscoped) {
  reset_calls();
  Sig s;
  Vorn::Connection kept;
  {
    Vorn::ScopedConnection scoped = s.connect(Tagged(1));
    kept = scoped.release();
    EXPECT_FALSE(scoped.connected());
    EXPECT_TRUE(kept.connected());
  }
  EXPECT_TRUE(kept.connected());
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST(ScopedConnection, DisconnectEndsTheConnectionNow) {
  reset_calls();
  NothingLeft check;
  Sig s;
  Vorn::ScopedConnection empty;
  EXPECT_FALSE(empty.connected());
  empty.disconnect();
  EXPECT_FALSE(empty.release().connected());

  Vorn::Connection c = s.connect(Tagged(1));
  Vorn::ScopedConnection scoped = c;
  scoped.disconnect();
  EXPECT_FALSE(scoped.connected());
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(check.tagged(), 0);
  scoped.disconnect(); // again: nothing
  s(0);
  EXPECT_TRUE(calls.empty());
}

// The connection ends without the scope: the scope is empty afterwards, and
// its destruction ends nothing else.
TEST(ScopedConnection, ConnectionEndedElsewhereLeavesItEmpty) {
  struct Case {
    const char* name;
    void (*end)(std::unique_ptr<Sig>&, std::unique_ptr<Receiver>&, Vorn::Connection&);
  };
  const Case cases[] = {
      {"by its Connection", [](std::unique_ptr<Sig>&, std::unique_ptr<Receiver>&, Vorn::Connection& c) {
         c.disconnect();
       }},
      {"by its target", [](std::unique_ptr<Sig>& s, std::unique_ptr<Receiver>& r, Vorn::Connection&) {
         EXPECT_EQ(s->disconnect(r.get()), 1u);
       }},
      {"the signal is cleared",
       [](std::unique_ptr<Sig>& s, std::unique_ptr<Receiver>&, Vorn::Connection&) { s->clear(); }},
      {"the signal is destroyed",
       [](std::unique_ptr<Sig>& s, std::unique_ptr<Receiver>&, Vorn::Connection&) { s.reset(); }},
      {"the receiver is destroyed",
       [](std::unique_ptr<Sig>&, std::unique_ptr<Receiver>& r, Vorn::Connection&) { r.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    auto s = std::make_unique<Sig>();
    auto r = std::make_unique<Receiver>(10);
    Vorn::Connection conn = s->connect(*r, Tagged(1));
    Vorn::Connection later;
    {
      Vorn::ScopedConnection scoped = conn;
      c.end(s, r, conn);
      EXPECT_FALSE(scoped.connected());
      EXPECT_EQ(check.tagged(), 0);
      if (s)
        later = s->connect(Tagged(2));
    }
    if (s) {
      EXPECT_TRUE(later.connected());
      (*s)(0);
      EXPECT_EQ(calls, (std::vector<int>{2}));
    }
  }
}

// A slot ends connections by destroying, reassigning or releasing their
// scopes while the emission runs: an ended slot not yet reached is not
// called, a new one waits for the next emission, and the running slot's
// function object lives until its call returns.
TEST(ScopedConnection, EndedFromInsideASlot) {
  struct World {
    Sig signal;
    std::optional<Vorn::ScopedConnection> scoped[3]; // the slot before the running one, it, the one after
  };
  struct Case {
    const char* name;
    void (*act)(World&);
    std::vector<int> first, second;
    int alive_after; // of the function objects connected, after the first emission
  };
  const Case cases[] = {
      {"its own", [](World& w) { w.scoped[1].reset(); }, {1, 5, 2}, {1, 2}, 2},
      {"a slot not yet reached", [](World& w) { w.scoped[2].reset(); }, {1, 5}, {1, 5}, 2},
      {"a slot already run", [](World& w) { w.scoped[0].reset(); }, {1, 5, 2}, {5, 2}, 2},
      {"its own, assigned a new connection", [](World& w) { w.scoped[1] = w.signal.connect(Tagged(6)); },
       {1, 5, 2}, {1, 2, 6}, 3},
      {"its own, released first",
       [](World& w) {
         w.scoped[1]->release();
         w.scoped[1].reset();
       },
       {1, 5, 2}, {1, 5, 2}, 3},
      {"every one",
       [](World& w) {
         for (auto& s : w.scoped)
           s.reset();
       },
       {1, 5}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    w.scoped[0] = w.signal.connect(Tagged(1));
    w.scoped[1] = w.signal.connect([&w, &c, probe = Tagged(5)](int v) {
      if (v == 1)
        c.act(w);
      probe(v); // its function object is still alive
    });
    w.scoped[2] = w.signal.connect(Tagged(2));
    w.signal(1);
    EXPECT_EQ(calls, c.first);
    EXPECT_EQ(check.tagged(), c.alive_after);
    calls.clear();
    w.signal(2);
    EXPECT_EQ(calls, c.second);
  }
}

TEST(ScopedConnectionCost, AllocatesNothing) {
  Sig s;
  Vorn::Connection a = s.connect(Tagged(1));
  Vorn::Connection b = s.connect(Tagged(2));
  alloc::Counter counter;
  {
    Vorn::ScopedConnection first = a;
    Vorn::ScopedConnection second(std::move(first));
    second = Vorn::ScopedConnection(b); // ends a
    Vorn::Connection back = second.release();
    Vorn::ScopedConnection third = back;
    EXPECT_TRUE(third.connected());
  } // ends b
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(s.size(), 0u);
}

// Connections as values: == and != by the connection held now; copies are
// equal, an ended connection equals an empty one; no order; `if (c)`.
template <class T, class = void>
constexpr bool ordered = false;
template <class T>
constexpr bool ordered<T, std::void_t<decltype(std::declval<const T&>() < std::declval<const T&>())>> = true;
template <class T, class = void>
constexpr bool hashed = false;
template <class T>
constexpr bool hashed<T, std::void_t<decltype(std::hash<T>()(std::declval<const T&>()))>> = true;
static_assert(!ordered<Vorn::Connection> && !ordered<Vorn::ScopedConnection>, "no order: a key would change");
static_assert(!hashed<Vorn::Connection> && !hashed<Vorn::ScopedConnection>, "no hash: a key would change");
static_assert(!std::is_convertible<Vorn::Connection, bool>::value, "operator bool is explicit");
static_assert(!std::is_convertible<Vorn::ScopedConnection, bool>::value, "operator bool is explicit");

TEST(ConnectionValue, ComparesByTheConnectionItHoldsNow) {
  NothingLeft check;
  Sig s;
  Vorn::Connection a = s.connect(Tagged(1));
  Vorn::Connection b = s.connect(Tagged(2));
  const Vorn::Connection copy = a;
  EXPECT_TRUE(a == copy);
  EXPECT_FALSE(a != copy);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a != Vorn::Connection());
  EXPECT_TRUE(Vorn::Connection() == Vorn::Connection());
  EXPECT_TRUE(a);
  EXPECT_TRUE(copy);
  EXPECT_FALSE(Vorn::Connection());
  if (copy)
    copy.disconnect(); // through a const Connection
  EXPECT_FALSE(a.connected());
  EXPECT_FALSE(copy.connected());
  EXPECT_FALSE(a);
  EXPECT_TRUE(a == Vorn::Connection()); // ended: it holds nothing
  EXPECT_TRUE(a == copy);
  EXPECT_TRUE(a != b);
  s.clear();
  EXPECT_TRUE(a == b);
}

TEST(ConnectionValue, ScopedConnectionComparesWithItsConnection) {
  NothingLeft check;
  Sig s;
  Vorn::Connection c = s.connect(Tagged(1));
  Vorn::ScopedConnection scoped = c;
  Vorn::ScopedConnection other = s.connect(Tagged(2));
  const Vorn::ScopedConnection none;
  EXPECT_TRUE(scoped == c);
  EXPECT_TRUE(c == scoped);
  EXPECT_FALSE(scoped != c);
  EXPECT_TRUE(other != c);
  EXPECT_TRUE(c != other);
  EXPECT_TRUE(scoped != other);
  EXPECT_TRUE(none == Vorn::ScopedConnection());
  EXPECT_TRUE(scoped.connection() == c);
  EXPECT_TRUE(scoped);
  EXPECT_FALSE(none);
  EXPECT_TRUE(c.connected()); // comparing scoped nothing new, ended nothing
  scoped.disconnect();
  EXPECT_FALSE(scoped);
  EXPECT_TRUE(scoped == none);
  EXPECT_TRUE(c == scoped);
  EXPECT_TRUE(scoped.connection() == Vorn::Connection());
  EXPECT_EQ(s.size(), 1u);
}

TEST(ConnectionValue, FromInsideItsSlot) {
  reset_calls();
  NothingLeft check;
  Sig s;
  Vorn::Connection self;
  const Vorn::Connection& view = self;
  self = s.connect([&view, probe = Tagged(5)](int v) {
    if (view)
      view.disconnect();
    probe(v);
  });
  s.connect(Tagged(6));
  s(0);
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{5, 6, 6}));
  EXPECT_TRUE(self == Vorn::Connection());
}

} // namespace
