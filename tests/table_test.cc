// SPDX-License-Identifier: MIT
// Tests of the emission table: an emission that follows another with no
// change between runs over the table, and every change a slot makes while
// it runs (connecting, in a group or at an end, disconnecting, blocking,
// clearing, moving, destroying) settles it into a walk over the ring before
// the change is made. Each case changes the signal from inside the first of
// three slots during such an emission, and checks that emission and the one
// after against the emission contract; under ASan, a walk that missed a
// change and read a freed entry or record is a failure too.
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

typedef Vorn::Signal<void(int)> Sig;

std::vector<int> calls;

void second(int) {
  calls.push_back(2);
}

struct Receiver : Vorn::Object {
  void third(int) { calls.push_back(3); }
};

// What a case may change: the signal, its three connections, a place to
// move it to, a blocker to keep.
struct World {
  std::unique_ptr<Sig> signal{new Sig};
  Sig moved;
  Vorn::Connection first, next, last;
  Vorn::Blocker blocker;
  Receiver* receiver = new Receiver;
  bool armed = false;
  void (*act)(World&) = nullptr;
  ~World() { delete receiver; }
};

struct Case {
  const char* name;
  void (*act)(World&);
  std::vector<int> during; // what the emission in which the first slot acts calls
  std::vector<int> after;  // what the next emission of the signal calls
};

void fourth(int) {
  calls.push_back(4);
}

TEST(EmissionTable, EveryChangeFromInsideASlotSettlesTheWalk) {
  const Case cases[] = {
      {"connects a slot", [](World& w) { w.signal->connect(&fourth); }, {1, 2, 3}, {1, 2, 3, 4}},
      {"connects a slot in a lower group", [](World& w) { w.signal->connect(Vorn::Group{-1}, &fourth); }, {1, 2, 3},
       {4, 1, 2, 3}},
      {"connects a slot at the front", [](World& w) { w.signal->connect(Vorn::at_front, &fourth); }, {1, 2, 3},
       {4, 1, 2, 3}},
      {"connects a slot from a prepared slot", [](World& w) { w.signal->connect(Vorn::slot(&fourth)); }, {1, 2, 3},
       {1, 2, 3, 4}},
      {"disconnects itself", [](World& w) { w.first.disconnect(); }, {1, 2, 3}, {2, 3}},
      {"disconnects the next slot", [](World& w) { w.next.disconnect(); }, {1, 3}, {1, 3}},
      {"disconnects the next slot by target", [](World& w) { w.signal->disconnect(&second); }, {1, 3}, {1, 3}},
      {"disconnects the last slot by receiver", [](World& w) { w.signal->disconnect(w.receiver); }, {1, 2}, {1, 2}},
      {"destroys the last slot's receiver",
       [](World& w) {
         delete w.receiver;
         w.receiver = nullptr;
       },
       {1, 2},
       {1, 2}},
      {"blocks the next slot", [](World& w) { w.blocker = Vorn::Blocker(w.next); }, {1, 3}, {1, 3}},
      {"blocks and unblocks the next slot", [](World& w) { Vorn::Blocker(w.next).unblock(); }, {1, 2, 3}, {1, 2, 3}},
      {"blocks the signal", [](World& w) { w.signal->block(); }, {1}, {}},
      {"blocks the signal with a Blocker", [](World& w) { w.blocker = Vorn::Blocker(*w.signal); }, {1}, {}},
      {"clears the signal", [](World& w) { w.signal->clear(); }, {1}, {}},
      {"moves the signal", [](World& w) { w.moved = std::move(*w.signal); }, {1, 2, 3}, {}},
      {"swaps the signal", [](World& w) { w.moved.swap(*w.signal); }, {1, 2, 3}, {}},
      {"destroys the signal", [](World& w) { w.signal.reset(); }, {1}, {}},
      {"emits the signal again", [](World& w) { w.signal->emit(0); }, {1, 1, 2, 3, 2, 3}, {1, 2, 3}},
      {"emits again, and the inner emission disconnects the next slot",
       [](World& w) {
         w.act = [](World& v) { v.next.disconnect(); };
         w.armed = true;
         w.signal->emit(0);
       },
       {1, 1, 3, 3},
       {1, 3}},
  };
  calls.reserve(16); // room made before counting
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    {
      World w;
      w.act = c.act;
      w.first = w.signal->connect([&w](int) {
        calls.push_back(1);
        if (w.armed) {
          w.armed = false;
          w.act(w);
        }
      });
      w.next = w.signal->connect(&second);
      w.last = w.signal->connect(*w.receiver, &Receiver::third);
      calls.clear();
      w.signal->emit(0); // fills the table: nothing changes before the next one
      EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
      calls.clear();
      w.armed = true;
      w.signal->emit(0); // over the table
      EXPECT_EQ(calls, c.during);
      calls.clear();
      if (w.signal)
        w.signal->emit(0);
      EXPECT_EQ(calls, c.after);
    }
    EXPECT_EQ(counter.live(), 0);
  }
}

// The table grows at connect, geometrically, so that connecting n slots
// costs n allocations and a few more, and an emission allocates nothing,
// whatever the number of slots; a connection made from inside a slot grows
// it too, while the emission runs, and the emission reads nothing of the
// old table afterwards.
TEST(EmissionTable, GrowsAtConnectNeverDuringAnEmission) {
  calls.reserve(4096); // room made before counting
  Sig s;
  s.connect(&second); // makes the body
  alloc::Counter counter;
  const int n = 1000;
  for (int i = 0; i < n; ++i)
    s.connect(&second);
  EXPECT_GE(counter.allocations(), n);
  EXPECT_LE(counter.allocations(), n + 10); // the table doubles: 4, 8, ... 1024 entries
  calls.clear();
  s.emit(0);
  alloc::Counter emission;
  s.emit(0);
  EXPECT_EQ(emission.allocations(), 0);
  EXPECT_EQ(calls.size(), 2u * (n + 1));

  // Grown from inside a slot of an emission over the table.
  Sig t;
  std::vector<Vorn::Connection> made;
  bool armed = false;
  t.connect([&](int) {
    if (armed) {
      armed = false;
      for (int i = 0; i < 100; ++i)
        made.push_back(t.connect(&fourth));
    }
  });
  t.connect(&second);
  t.emit(0);
  calls.clear();
  armed = true;
  t.emit(0);
  EXPECT_EQ(calls, (std::vector<int>{2})); // the new slots wait for the next emission
  calls.clear();
  t.emit(0);
  EXPECT_EQ(calls.size(), 101u);
}

} // namespace
