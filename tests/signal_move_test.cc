// SPDX-License-Identifier: MIT
// Tests of moving and swapping signals: the connections go with the signal in
// their order, the chains into it and its slot() follow it, every handle stays
// valid, the moved-from signal is empty and usable, and a signal assigned over
// ends what it had; moving, swapping or assigning a signal from inside its own
// slot lets the running emission finish over the connections it started with.
// Also emitting a const signal, and what a signal never connected costs.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

typedef Vorn::Signal<void(int)> Sig;

void one(int) {
  calls.push_back(1);
}

// A source signal a with connections of several kinds and handles on them:
// a chain into a, a's slot(), a prepared slot connected to it, a Connection
// and a Blocker. The operation moves a's connections into b (made or not),
// which may have its own.
struct World {
  Sig a;
  std::optional<Sig> b;
  Sig front, via_slot;
  Receiver receiver{10};
  Vorn::Connection grouped, blocked, b_own;
  std::optional<Vorn::Blocker> blocker;
  Vorn::Slot<void(int)> prepared = Vorn::slot<void(int)>(Tagged(6));

  World() {
    a.connect(Vorn::Group{1}, Tagged(2)); // runs last
    grouped = a.connect(Vorn::Group{-1}, Tagged(1));
    a.connect(receiver, &Receiver::take);
    blocked = a.connect(&one);
    blocker.emplace(blocked);
    a.connect(prepared);
    front.connect(a);
    via_slot.connect(a.slot());
  }
  // Gives b a connection of its own first.
  void make_b() {
    b.emplace();
    b_own = b->connect(Tagged(9));
  }
};

TEST(SignalMove, ConnectionsAndHandlesGoWithTheSignal) {
  struct Case {
    const char* name;
    void (*move)(World&);
    std::vector<int> a_after; // what a emits afterwards
    bool b_own_kept;          // b's own connection survives (in a)
  };
  const Case cases[] = {
      {"move constructor", [](World& w) { w.b.emplace(std::move(w.a)); }, {}, false},
      {"move assignment onto a signal never connected",
       [](World& w) {
         w.b.emplace();
         *w.b = std::move(w.a);
       },
       {}, false},
      {"move assignment onto a connected signal",
       [](World& w) {
         w.make_b();
         *w.b = std::move(w.a);
       },
       {}, false},
      {"swap member",
       [](World& w) {
         w.make_b();
         w.b->swap(w.a);
       },
       {9}, true},
      {"swap found by argument-dependent lookup",
       [](World& w) {
         w.make_b();
         using std::swap;
         swap(w.a, *w.b);
       },
       {9}, true},
      {"std::swap",
       [](World& w) {
         w.make_b();
         std::swap(w.a, *w.b);
       },
       {9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    c.move(w);
    Sig& b = *w.b;
    EXPECT_EQ(b.size(), 5u);
    b(0);
    EXPECT_EQ(calls, (std::vector<int>{1, 10, 6, 2}));
    calls.clear();
    w.front(0); // the chain into a follows a's connections
    w.via_slot(0);
    EXPECT_EQ(calls, (std::vector<int>{1, 10, 6, 2, 1, 10, 6, 2}));
    calls.clear();
    w.a(0);
    EXPECT_EQ(calls, c.a_after);
    EXPECT_EQ(w.b_own.connected(), c.b_own_kept);

    // The handles still reach the connections, now b's.
    EXPECT_EQ(w.front.disconnect(b), 1u);
    w.blocker.reset();
    w.grouped.disconnect();
    EXPECT_EQ(b.disconnect(&w.receiver), 1u);
    w.prepared.disconnect();
    EXPECT_EQ(b.size(), 2u);
    calls.clear();
    b(0);
    w.via_slot(0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));

    // The moved-from signal is usable.
    calls.clear();
    w.a.connect(Tagged(3));
    w.a.connect(w.front);
    w.front.connect(Tagged(4));
    w.a(0);
    EXPECT_EQ(calls, c.b_own_kept ? (std::vector<int>{9, 3, 4}) : (std::vector<int>{3, 4}));
  }
}

// A signal assigned over ends its own connections and the chains into it,
// before it takes the other's; the other's handles then follow.
TEST(SignalMove, AssignedOverEndsWhatItHad) {
  reset_calls();
  NothingLeft check;
  Sig a, b, front;
  a.connect(Tagged(1));
  Vorn::Connection own = b.connect(Tagged(2));
  Vorn::Connection chain = front.connect(b);
  Vorn::Slot<void(int)> of_b = b.slot();
  EXPECT_EQ(check.tagged(), 2);
  b = std::move(a);
  EXPECT_EQ(check.tagged(), 1); // b's own function object went
  EXPECT_FALSE(own.connected());
  EXPECT_FALSE(chain.connected());
  EXPECT_FALSE(of_b.connected());
  EXPECT_EQ(front.size(), 0u);
  b(0);
  front(0);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_TRUE(a.empty());
}

TEST(SignalMove, ChainIntoAMovedSignalEmitsItsNewOwner) {
  reset_calls();
  Sig a, b;
  b.connect(Tagged(1));
  a.connect(b);
  Sig c(std::move(b));
  a(0);
  b.connect(Tagged(2)); // the moved-from signal's new slot is its own
  a(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 1}));
  b(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 2}));
}

// The running slot (5) of s moves, swaps or assigns s: the emission finishes
// over the connections it started with, wherever they went, or stops where
// they ended. Then each signal emits what it holds.
TEST(SignalMove, FromInsideItsOwnSlot) {
  struct World {
    std::optional<Sig> s{std::in_place};
    Sig other;
    std::optional<Sig> moved;
  };
  struct Case {
    const char* name;
    void (*act)(World&);
    std::vector<int> first;
    std::vector<int> s_after, other_after, moved_after;
  };
  const Case cases[] = {
      {"moves it into a new signal", [](World& w) { w.moved.emplace(std::move(*w.s)); }, {1, 5, 2, 3}, {},
       {9}, {1, 5, 2, 3}},
      {"moves it into a new signal, which emits",
       [](World& w) {
         w.moved.emplace(std::move(*w.s));
         (*w.moved)(0);
       },
       {1, 1, 5, 2, 3, 5, 2, 3}, {}, {9}, {1, 5, 2, 3}},
      {"moves it into a new signal, then connects to it again",
       [](World& w) {
         w.moved.emplace(std::move(*w.s));
         w.s->connect(Tagged(7));
       },
       {1, 5, 2, 3}, {7}, {9}, {1, 5, 2, 3}},
      {"moves it into a new signal, then destroys that",
       [](World& w) {
         w.moved.emplace(std::move(*w.s));
         w.moved.reset();
       },
       {1, 5}, {}, {9}, {}},
      {"swaps it", [](World& w) { w.s->swap(w.other); }, {1, 5, 2, 3}, {9}, {1, 5, 2, 3}, {}},
      {"swaps it, and the other emits",
       [](World& w) {
         swap(*w.s, w.other);
         w.other(0);
       },
       {1, 1, 5, 2, 3, 5, 2, 3}, {9}, {1, 5, 2, 3}, {}},
      {"swaps it twice",
       [](World& w) {
         w.s->swap(w.other);
         w.other.swap(*w.s);
       },
       {1, 5, 2, 3}, {1, 5, 2, 3}, {9}, {}},
      {"assigns another signal to it", [](World& w) { *w.s = std::move(w.other); }, {1, 5}, {9}, {}, {}},
      {"assigns another signal to it, then emits",
       [](World& w) {
         *w.s = std::move(w.other);
         (*w.s)(0);
       },
       {1, 9, 5}, {9}, {}, {}},
      {"assigns it to another signal", [](World& w) { w.other = std::move(*w.s); }, {1, 5, 2, 3}, {},
       {1, 5, 2, 3}, {}},
      {"assigns it to itself",
       [](World& w) {
         Sig& alias = *w.s;
         *w.s = std::move(alias);
       },
       {1, 5, 2, 3}, {1, 5, 2, 3}, {9}, {}},
      {"destroys it after moving it",
       [](World& w) {
         w.moved.emplace(std::move(*w.s));
         w.s.reset();
       },
       {1, 5, 2, 3}, {}, {9}, {1, 5, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    Sig& s = *w.s;
    w.other.connect(Tagged(9));
    s.connect(Tagged(1));
    s.connect([&w, &c, probe = Tagged(5)](int v) {
      if (v == 1)
        c.act(w);
      probe(v); // its function object is still alive
    });
    s.connect(Tagged(2));
    s.connect(Tagged(3));
    s(1);
    EXPECT_EQ(calls, c.first);
    calls.clear();
    if (w.s)
      (*w.s)(0);
    EXPECT_EQ(calls, c.s_after);
    calls.clear();
    w.other(0);
    EXPECT_EQ(calls, c.other_after);
    calls.clear();
    if (w.moved)
      (*w.moved)(0);
    EXPECT_EQ(calls, c.moved_after);
  }
}

TEST(SignalMove, ConstSignalEmits) {
  reset_calls();
  Vorn::Signal<int(int)> s;
  const Vorn::Signal<int(int)>& view = s;
  EXPECT_EQ(view(1), 0);
  s.connect([](int v) { return v + 1; });
  EXPECT_EQ(view(1), 2);
  EXPECT_EQ(view.emit(2), 3);
  const Sig never;
  never(0);
  never.emit(0);
  EXPECT_TRUE(never.empty());
}

TEST(SignalMoveCost, MovingAndSwappingAllocateNothing) {
  Sig a, b;
  a.connect(Tagged(1));
  b.connect(Tagged(2));
  alloc::Counter counter;
  {
    Sig c(std::move(a));
    c.swap(b);
    swap(a, b);
    b = std::move(c);
    Sig empty(std::move(c));
    empty = std::move(c);
  }
  EXPECT_EQ(counter.allocations(), 0);
}

TEST(SignalMoveCost, SignalNeverConnectedIsOnePointerAndAllocatesNothing) {
  static_assert(sizeof(Sig) == sizeof(void*), "one pointer");
  static_assert(sizeof(Vorn::Signal<int(int), Vorn::Collect<int>>) == sizeof(void*), "one pointer");
  reset_calls();
  alloc::Counter counter;
  {
    Sig a, other;
    Receiver r(1);
    Sig b(std::move(a));
    a = std::move(b);
    a.swap(b);
    const Sig& view = a;
    view(0);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_TRUE(a.empty());
    EXPECT_FALSE(a.blocked());
    a.unblock();
    EXPECT_EQ(a.disconnect(&one), 0u);
    EXPECT_EQ(a.disconnect(&r), 0u);
    EXPECT_EQ(a.disconnect(other), 0u);
  }
  EXPECT_EQ(counter.allocations(), 0);
}

} // namespace
