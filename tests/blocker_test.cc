// SPDX-License-Identifier: MIT
// Tests of blocking: a Blocker keeps its connection connected and in place but
// not called, blockers nest and move, and one outlives its connection;
// Signal::block() is a switch over the whole signal; a slot blocks and
// unblocks while the emission runs, which sees the state as it reaches each
// slot. Blocking allocates nothing once the signal has a body.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

typedef Vorn::Signal<void(int)> Sig;

TEST(Blocker, BlocksItsConnectionWhileItLives) {
  reset_calls();
  Sig s;
  s.connect(Tagged(1));
  Vorn::Connection c = s.connect(Tagged(2));
  s.connect(Tagged(3));
  {
    Vorn::Blocker quiet(c);
    EXPECT_TRUE(quiet.blocking());
    EXPECT_TRUE(Vorn::blocked(c));
    s(0);
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(s.size(), 3u);
  }
  EXPECT_FALSE(Vorn::blocked(c));
  s(0); // in its place again
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 1, 2, 3}));
}

TEST(Blocker, BlockersNest) {
  Sig s;
  Vorn::Connection c = s.connect(Tagged(1));
  std::optional<Vorn::Blocker> outer(std::in_place, c);
  {
    Vorn::Blocker inner(c);
    inner.unblock();
    inner.unblock(); // a second unblock takes nothing from the outer blocker
    EXPECT_FALSE(inner.blocking());
    EXPECT_TRUE(Vorn::blocked(c));
    inner.block();
    EXPECT_TRUE(inner.blocking());
    outer.reset();
    EXPECT_TRUE(Vorn::blocked(c));
  }
  EXPECT_FALSE(Vorn::blocked(c));
}

TEST(Blocker, MovingCarriesTheBlock) {
  static_assert(std::is_nothrow_move_constructible<Vorn::Blocker>::value, "moves never fail");
  Sig s;
  Vorn::Connection c = s.connect(Tagged(1));
  std::optional<Vorn::Blocker> first(std::in_place, c);
  Vorn::Blocker moved(std::move(*first));
  EXPECT_FALSE(first->blocking());
  EXPECT_TRUE(moved.blocking());
  first.reset(); // the moved-from blocker unblocks nothing
  EXPECT_TRUE(Vorn::blocked(c));
  moved.unblock();
  EXPECT_FALSE(Vorn::blocked(c));
}

TEST(Blocker, NonVoidSignalGivesItsMarshallerNothingForABlockedSlot) {
  Vorn::Signal<int(int), Vorn::Collect<int>> all;
  Vorn::Signal<int(int)> last;
  Vorn::Connection a = all.connect([](int v) { return v + 1; });
  all.connect([](int v) { return v + 2; });
  last.connect([](int v) { return v + 1; });
  Vorn::Connection b = last.connect([](int v) { return v + 2; });
  Vorn::Blocker quiet_a(a), quiet_b(b);
  EXPECT_EQ(all(10), (std::vector<int>{12}));
  EXPECT_EQ(last(10), 11);
}

// The connection ends while the blocker lives: the blocker then blocks
// nothing and its end touches nothing.
TEST(Blocker, OutlivesItsConnection) {
  struct Case {
    const char* name;
    void (*end)(std::unique_ptr<Sig>&, Vorn::Connection&);
  };
  const Case cases[] = {
      {"disconnected", [](std::unique_ptr<Sig>&, Vorn::Connection& c) { c.disconnect(); }},
      {"the signal cleared", [](std::unique_ptr<Sig>& s, Vorn::Connection&) { s->clear(); }},
      {"the signal destroyed", [](std::unique_ptr<Sig>& s, Vorn::Connection&) { s.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NothingLeft check;
    auto s = std::make_unique<Sig>();
    Vorn::Connection conn = s->connect(Tagged(1));
    Vorn::Blocker quiet(conn);
    c.end(s, conn);
    EXPECT_EQ(check.tagged(), 0);
    EXPECT_FALSE(quiet.blocking());
    EXPECT_FALSE(Vorn::blocked(conn));
    quiet.unblock();
    quiet.block();
    EXPECT_FALSE(quiet.blocking());
  }
  Vorn::Blocker none{Vorn::Connection()};
  EXPECT_FALSE(none.blocking());
}

TEST(SignalBlock, IsASwitchOverTheWholeSignal) {
  Vorn::Signal<int(int)> s;
  Vorn::Signal<int(int), Vorn::Collect<int>> all;
  Vorn::Connection c = s.connect([](int v) { return v + 1; });
  all.connect([](int v) { return v; });
  all.connect(s);
  s.block();
  s.block();
  EXPECT_TRUE(s.blocked());
  EXPECT_EQ(s(1), 0); // the marshaller's value of no slot
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(all(1), (std::vector<int>{1, 0})); // a chain into it gives that value
  s.unblock(); // undoes both
  EXPECT_FALSE(s.blocked());
  EXPECT_EQ(s(1), 2);

  // The signal's switch and the connection's blockers are apart.
  Vorn::Blocker quiet(c);
  s.block();
  s.unblock();
  EXPECT_TRUE(Vorn::blocked(c));
  EXPECT_EQ(s(1), 0);
}

TEST(SignalBlock, OnASignalNeverConnected) {
  static_assert(sizeof(Sig) == sizeof(void*), "one pointer");
  reset_calls();
  alloc::Counter counter;
  {
    Sig s;
    EXPECT_FALSE(s.blocked());
    s.unblock();
    EXPECT_EQ(counter.allocations(), 0);
    s.block();
    EXPECT_LE(counter.allocations(), 1);
    EXPECT_TRUE(s.blocked());
    s.connect(Tagged(1));
    s(0);
    s.unblock();
    s(0);
  }
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_EQ(counter.live(), 0);
}

// The running slot blocks or unblocks connections or the signal; the
// emission sees the state as it reaches each later slot.
TEST(Blocker, FromInsideASlot) {
  struct World {
    Sig signal;
    Vorn::Connection first, running, next, last;
    std::optional<Vorn::Blocker> blocker;
  };
  struct Case {
    const char* name;
    bool next_blocked; // before the emission
    void (*act)(World&);
    std::vector<int> first, second;
  };
  const Case cases[] = {
      {"blocks the next slot", false, [](World& w) { w.blocker.emplace(w.next); }, {1, 5, 3}, {1, 5, 3}},
      {"destroys the next slot's blocker", true, [](World& w) { w.blocker.reset(); }, {1, 5, 2, 3}, {1, 5, 2, 3}},
      {"unblocks the next slot", true, [](World& w) { w.blocker->unblock(); }, {1, 5, 2, 3}, {1, 5, 2, 3}},
      {"blocks and unblocks the next slot", false, [](World& w) { Vorn::Blocker b(w.next); }, {1, 5, 2, 3},
       {1, 5, 2, 3}},
      {"blocks a slot already run", false, [](World& w) { w.blocker.emplace(w.first); }, {1, 5, 2, 3}, {5, 2, 3}},
      {"blocks itself", false, [](World& w) { w.blocker.emplace(w.running); }, {1, 5, 2, 3}, {1, 2, 3}},
      {"blocks the next slot, then emits", false,
       [](World& w) {
         w.blocker.emplace(w.next);
         w.signal(0);
       },
       {1, 1, 5, 3, 5, 3}, {1, 5, 3}},
      {"blocks the signal", false, [](World& w) { w.signal.block(); }, {1, 5}, {}},
      {"blocks the signal, then emits", false,
       [](World& w) {
         w.signal.block();
         w.signal(0);
       },
       {1, 5}, {}},
      {"blocks and unblocks the signal", false,
       [](World& w) {
         w.signal.block();
         w.signal.unblock();
       },
       {1, 5, 2, 3}, {1, 5, 2, 3}},
      {"blocks the signal by a Blocker", false, [](World& w) { w.blocker.emplace(w.signal); }, {1, 5}, {}},
      {"blocks the signal by a Blocker, then emits", false,
       [](World& w) {
         w.blocker.emplace(w.signal);
         w.signal(0);
       },
       {1, 5}, {}},
      {"blocks the signal by a Blocker for a while", false, [](World& w) { Vorn::Blocker b(w.signal); },
       {1, 5, 2, 3}, {1, 5, 2, 3}},
      {"copies the next slot's blocker", true,
       [](World& w) {
         Vorn::Blocker copy(*w.blocker);
         w.blocker.reset();
       },
       {1, 5, 2, 3}, {1, 5, 2, 3}},
      {"assigns the next slot's blocker a blocker of the signal", true,
       [](World& w) { *w.blocker = Vorn::Blocker(w.signal); }, {1, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    w.first = w.signal.connect(Tagged(1));
    w.running = w.signal.connect([&w, &c, probe = Tagged(5)](int v) {
      if (v == 1)
        c.act(w);
      probe(v);
    });
    w.next = w.signal.connect(Tagged(2));
    w.last = w.signal.connect(Tagged(3));
    if (c.next_blocked)
      w.blocker.emplace(w.next);
    alloc::Counter counter;
    w.signal(1);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(calls, c.first);
    calls.clear();
    w.signal(2);
    EXPECT_EQ(calls, c.second);
    EXPECT_EQ(w.signal.size(), 4u);
  }
}

TEST(BlockerCost, AllocatesNothing) {
  Sig s;
  Vorn::Connection c = s.connect(Tagged(1));
  alloc::Counter counter;
  {
    Vorn::Blocker first(c);
    Vorn::Blocker moved(std::move(first));
    moved.unblock();
    moved.block();
    EXPECT_TRUE(Vorn::blocked(c));
    s.block();
    EXPECT_TRUE(s.blocked());
    s.unblock();
    s(0);
  }
  EXPECT_EQ(counter.allocations(), 0);
}

// A Blocker of a whole signal: the signal is blocked while any such blocker
// blocks it or its switch is on; unblock() clears only the switch.
TEST(SignalBlocker, BlocksTheWholeSignalWhileItLives) {
  reset_calls();
  NothingLeft check;
  Sig s;
  s.connect(Tagged(1));
  Vorn::Connection c = s.connect(Tagged(2));
  {
    Vorn::Blocker hush(s);
    EXPECT_TRUE(hush.blocking());
    EXPECT_TRUE(s.blocked());
    EXPECT_EQ(hush.connection(), Vorn::Connection());
    EXPECT_FALSE(Vorn::blocked(c)); // the signal is, not its connections
    s(0);
    s.block();
    s.unblock(); // clears the switch; the blocker still blocks
    EXPECT_TRUE(s.blocked());
    s(0);
    {
      Vorn::Blocker again(s); // blockers nest
      hush.unblock();
      EXPECT_TRUE(s.blocked());
      s(0);
    }
    EXPECT_FALSE(s.blocked());
    s(0);
    hush.block();
    s.block();
  }
  EXPECT_TRUE(s.blocked()); // the switch is still on
  s(0);
  s.unblock();
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(s.size(), 2u);
}

TEST(SignalBlocker, NonVoidSignalReturnsTheValueOfNoSlot) {
  Vorn::Signal<int(int)> s;
  s.connect([](int v) { return v + 1; });
  Vorn::Blocker hush(s);
  EXPECT_EQ(s(10), 0);
  hush.unblock();
  EXPECT_EQ(s(10), 11);
}

// The signal ends, moves or is moved over while its blocker lives.
TEST(SignalBlocker, OutlivesItsSignalAndFollowsItsConnections) {
  struct Case {
    const char* name;
    void (*act)(std::unique_ptr<Sig>& blocked, Sig& other);
    bool blocking;       // the blocker still blocks something
    bool other_blocked;  // other is blocked afterwards
  };
  const Case cases[] = {
      {"destroyed", [](std::unique_ptr<Sig>& s, Sig&) { s.reset(); }, false, false},
      {"cleared", [](std::unique_ptr<Sig>& s, Sig&) { s->clear(); }, true, false},
      {"moved into other", [](std::unique_ptr<Sig>& s, Sig& o) { o = std::move(*s); }, true, true},
      {"moved over by other", [](std::unique_ptr<Sig>& s, Sig& o) { *s = std::move(o); }, false, false},
      {"swapped with other", [](std::unique_ptr<Sig>& s, Sig& o) { s->swap(o); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NothingLeft check;
    Sig other;
    other.connect(Tagged(7));
    auto s = std::make_unique<Sig>();
    s->connect(Tagged(1));
    Vorn::Blocker hush(*s);
    c.act(s, other);
    EXPECT_EQ(hush.blocking(), c.blocking);
    EXPECT_EQ(other.blocked(), c.other_blocked);
    Vorn::Blocker copy(hush);
    EXPECT_EQ(copy.blocking(), c.blocking);
    hush.unblock();
    copy.unblock();
    copy.block();
    EXPECT_EQ(copy.blocking(), c.blocking);
    copy.unblock();
    EXPECT_FALSE(other.blocked());
    if (s) {
      EXPECT_FALSE(s->blocked());
    }
  }
}

// Default, copied, assigned and made from a ScopedConnection: each copy is
// one more block on the same connection or signal, and an assignment
// releases the old block first.
TEST(Blocker, ValueForms) {
  reset_calls();
  NothingLeft check;
  Sig s, t;
  Vorn::Connection c = s.connect(Tagged(1));
  Vorn::ScopedConnection scoped = s.connect(Tagged(2));
  t.connect(Tagged(3));

  Vorn::Blocker none;
  EXPECT_FALSE(none.blocking());
  EXPECT_EQ(none.connection(), Vorn::Connection());
  none.block();
  EXPECT_FALSE(none.blocking());

  Vorn::Blocker of_scoped(scoped);
  EXPECT_TRUE(of_scoped.blocking());
  EXPECT_EQ(of_scoped.connection(), scoped);
  EXPECT_TRUE(scoped.connected()); // still scoped by scoped
  Vorn::Blocker first(c);
  EXPECT_EQ(first.connection(), c);
  {
    Vorn::Blocker copy(first);
    EXPECT_TRUE(copy.blocking());
    first.unblock();
    EXPECT_TRUE(Vorn::blocked(c)); // the copy is a block of its own
    Vorn::Blocker unblocked_copy(first);
    EXPECT_FALSE(unblocked_copy.blocking()); // a copy blocks when the original does
    EXPECT_EQ(unblocked_copy.connection(), c);
  }
  EXPECT_FALSE(Vorn::blocked(c));
  first.block();

  Vorn::Blocker of_t(t);
  first = of_t; // releases c's block, then blocks t once more
  EXPECT_FALSE(Vorn::blocked(c));
  EXPECT_EQ(first.connection(), Vorn::Connection());
  of_t.unblock();
  EXPECT_TRUE(t.blocked());
  first = none; // releases t's block; none blocks nothing
  EXPECT_FALSE(t.blocked());
  EXPECT_FALSE(first.blocking());
  first = Vorn::Blocker(c);
  EXPECT_TRUE(Vorn::blocked(c));
  Vorn::Blocker& same = first;
  first = same; // nothing changes
  EXPECT_TRUE(first.blocking());
  Vorn::Blocker moved(std::move(first));
  EXPECT_TRUE(Vorn::blocked(c));
  Vorn::Blocker& itself = moved;
  moved = std::move(itself);
  EXPECT_TRUE(Vorn::blocked(c));

  s(0);
  t(0);
  EXPECT_EQ(calls, (std::vector<int>{3}));
  scoped.disconnect();
  EXPECT_FALSE(of_scoped.blocking());
  EXPECT_EQ(of_scoped.connection(), Vorn::Connection());
}

TEST(SignalBlockerCost, AllocatesNothingOnceTheSignalHasABody) {
  Sig s;
  s.connect(Tagged(1));
  alloc::Counter counter;
  {
    Vorn::Blocker hush(s);
    Vorn::Blocker copy(hush);
    Vorn::Blocker moved(std::move(copy));
    copy = moved;
    s(0);
  }
  EXPECT_EQ(counter.allocations(), 0);
  Sig never;
  Vorn::Blocker hush(never); // makes the body, as block() does
  EXPECT_EQ(counter.allocations(), 1);
  EXPECT_TRUE(never.blocked());
}

// A dying signal calls nothing, also when a record's end releases the last
// blocker of it and then emits it through a chain: the end of the blocker
// must not unblock the dying signal.
TEST(SignalBlocker, ADyingSignalCallsNothingWhenItsBlockerGoesMeanwhile) {
  reset_calls();
  NothingLeft check;
  auto a = std::make_unique<Sig>();
  Sig b;
  std::optional<Vorn::Blocker> hush;
  struct Ender { // the copy in the connection acts as it dies
    Ender(std::optional<Vorn::Blocker>* h, Sig* s) : hush(h), chain(s), owning(false) {}
    Ender(Ender&& e) : hush(e.hush), chain(e.chain), owning(true) {}
    ~Ender() {
      if (owning) {
        hush->reset();
        (*chain)(0);
      }
    }
    void operator()(int) const {}
    std::optional<Vorn::Blocker>* hush;
    Sig* chain;
    bool owning;
  };
  a->connect(Tagged(1));
  a->connect(Ender(&hush, &b)); // the newest: its end comes first
  b.connect(*a);
  hush.emplace(*a);
  a.reset();
  EXPECT_EQ(calls, std::vector<int>{});
  b(0);
  EXPECT_EQ(b.size(), 0u);
}

} // namespace
