// SPDX-License-Identifier: MIT
// Tests of disconnecting by target: by function, by member function on a
// receiver, by receiver, by chained signal and by equal function object, each
// counting what it ended, also for connections made from prepared slots; of
// size(); and of both from inside a slot while the emission runs. Ending by
// target allocates nothing and destroys each function object once.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef Vorn::Signal<void(int)> Sig;

void one(int) {
  calls.push_back(1);
}
void two(int) {
  calls.push_back(2);
}
void three(int) {
  calls.push_back(3);
}

// A receiver whose Vorn::Object base is not its first base.
struct Pad {
  virtual ~Pad() {}
  long pad = 0;
};
struct Late : Pad, Receiver {
  Late() : Receiver(20) {}
};

// A signal with one connection of every kind, some targets twice.
struct World {
  Sig signal, other, unrelated;
  Receiver first{10};
  Late second;
  Receiver never{30};
  Vorn::Slot<void(int)> slots[4];

  World() {
    other.connect(Tagged(40));
    slots[0] = Vorn::slot(&one);
    slots[1] = Vorn::slot(first, &Receiver::take);
    slots[2] = Vorn::slot<void(int)>(Tagged(50));
    slots[3] = other.slot();
    signal.connect(&one);
    signal.connect(slots[0]);
    signal.connect(&two);
    signal.connect(first, &Receiver::take);
    signal.connect(slots[1]);
    signal.connect(&first, &Receiver::look);
    signal.connect(first, Tagged(11));
    signal.connect(second, &Receiver::take);
    signal.connect(Tagged(50));
    signal.connect(slots[2]);
    signal.connect(Tagged(51));
    signal.connect(other);
    signal.connect(slots[3]);
    signal.connect_extended([](Vorn::Connection&, int) { calls.push_back(60); });
  }
};
const std::size_t connected = 14;

TEST(Disconnect, EndsEveryConnectionOfItsTarget) {
  struct Case {
    const char* name;
    std::size_t (*disconnect)(World&);
    std::size_t ended;
    int destroyed; // function objects destroyed with the ended records
    std::vector<int> after;
  };
  const Case cases[] = {
      {"a function", [](World& w) { return w.signal.disconnect(&one); }, 2, 0,
       {2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a function named without &", [](World& w) { return w.signal.disconnect(one); }, 2, 0,
       {2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a member function on a receiver", [](World& w) { return w.signal.disconnect(w.first, &Receiver::take); },
       2, 0, {1, 1, 2, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a member function on a receiver by pointer",
       [](World& w) { return w.signal.disconnect(&w.first, &Receiver::take); }, 2, 0,
       {1, 1, 2, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a const member function on a const receiver",
       [](World& w) { return w.signal.disconnect(std::as_const(w.first), &Receiver::look); }, 1, 0,
       {1, 1, 2, 10, 10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a member function through a base of its receiver",
       [](World& w) { return w.signal.disconnect(static_cast<Receiver&>(w.second), &Receiver::take); }, 1, 0,
       {1, 1, 2, 10, 10, -10, 11, 50, 50, 51, 40, 40, 60}},
      {"a receiver", [](World& w) { return w.signal.disconnect(&w.first); }, 4, 1,
       {1, 1, 2, 20, 50, 50, 51, 40, 40, 60}},
      {"a receiver by a pointer to const",
       [](World& w) { return w.signal.disconnect(static_cast<const Receiver*>(&w.first)); }, 4, 1,
       {1, 1, 2, 20, 50, 50, 51, 40, 40, 60}},
      {"a receiver through another of its classes",
       [](World& w) { return w.signal.disconnect(static_cast<Receiver*>(&w.second)); }, 1, 0,
       {1, 1, 2, 10, 10, -10, 11, 50, 50, 51, 40, 40, 60}},
      {"a chained signal", [](World& w) { return w.signal.disconnect(w.other); }, 2, 0,
       {1, 1, 2, 10, 10, -10, 11, 20, 50, 50, 51, 60}},
      {"an equal function object", [](World& w) { return w.signal.disconnect(Tagged(50)); }, 2, 1,
       {1, 1, 2, 10, 10, -10, 11, 20, 51, 40, 40, 60}},
      {"a function never connected", [](World& w) { return w.signal.disconnect(&three); }, 0, 0,
       {1, 1, 2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a member function not connected on that receiver",
       [](World& w) { return w.signal.disconnect(w.second, &Receiver::look); }, 0, 0,
       {1, 1, 2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a receiver never connected", [](World& w) { return w.signal.disconnect(&w.never); }, 0, 0,
       {1, 1, 2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a signal never chained", [](World& w) { return w.signal.disconnect(w.unrelated); }, 0, 0,
       {1, 1, 2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a function object equal to none", [](World& w) { return w.signal.disconnect(Tagged(52)); }, 0, 0,
       {1, 1, 2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
      {"a function object tied to a receiver, by value", [](World& w) { return w.signal.disconnect(Tagged(11)); },
       0, 0, {1, 1, 2, 10, 10, -10, 11, 20, 50, 50, 51, 40, 40, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    int alive = check.tagged();
    alloc::Counter counter;
    std::size_t ended = c.disconnect(w);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(alive - check.tagged(), c.destroyed);
    EXPECT_EQ(w.signal.size(), connected - c.ended);
    w.signal(0);
    EXPECT_EQ(calls, c.after);
    for (const Vorn::Slot<void(int)>& s : w.slots)
      EXPECT_TRUE(s.connected()); // only the connections made from them end
  }
}

TEST(Disconnect, OnASignalNeverConnectedEndsNothingAndAllocatesNothing) {
  alloc::Counter counter;
  {
    Sig s, other;
    Receiver r(1);
    EXPECT_EQ(s.disconnect(&one), 0u);
    EXPECT_EQ(s.disconnect(r, &Receiver::take), 0u);
    EXPECT_EQ(s.disconnect(&r), 0u);
    EXPECT_EQ(s.disconnect(other), 0u);
    EXPECT_EQ(s.disconnect(Tagged(1)), 0u);
    EXPECT_EQ(s.size(), 0u);
  }
  EXPECT_EQ(counter.allocations(), 0);
}

TEST(Disconnect, SizeCountsConnectionsBlockedOrNot) {
  Sig s;
  Vorn::Connection a = s.connect(Tagged(1));
  const Vorn::Connection b = s.connect(&one);
  s.connect(Vorn::Group{-3}, &two);
  EXPECT_EQ(s.size(), 3u);
  {
    Vorn::Blocker quiet(a);
    s.block();
    EXPECT_EQ(s.size(), 3u);
    s.unblock();
  }
  EXPECT_TRUE(b.connected()); // asked through a const Connection
  a.disconnect();
  EXPECT_EQ(s.size(), 2u);
  EXPECT_EQ(s.disconnect(&two), 1u);
  EXPECT_EQ(s.size(), 1u);
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_FALSE(b.connected());
}

// The running slot (tied to a receiver) ends connections by target: what it
// ends and has not reached is not called, in this emission or a nested one,
// and its own function object lives until its call returns.
TEST(Disconnect, ByTargetFromInsideASlot) {
  struct World {
    Sig signal;
    Receiver receiver{10};
    Receiver another{20};
  };
  struct Case {
    const char* name;
    std::size_t (*act)(World&);
    std::size_t ended;
    int gone_in_call; // function objects destroyed when the act returns
    int gone_after;   // and when the emission returns
    std::vector<int> first, second;
  };
  const Case cases[] = {
      {"itself and a slot already run, by their receiver",
       [](World& w) { return w.signal.disconnect(&w.receiver); }, 2, 0, 1, {1, 10, 5, 2, 30, 20}, {1, 2, 30, 20}},
      {"a slot already run, by its function", [](World& w) { return w.signal.disconnect(&one); }, 1, 0, 0,
       {1, 10, 5, 2, 30, 20}, {10, 5, 2, 30, 20}},
      {"a slot already run, by its member function",
       [](World& w) { return w.signal.disconnect(w.receiver, &Receiver::take); }, 1, 0, 0, {1, 10, 5, 2, 30, 20},
       {1, 5, 2, 30, 20}},
      {"a slot not yet reached, by its function", [](World& w) { return w.signal.disconnect(&two); }, 1, 0, 0,
       {1, 10, 5, 30, 20}, {1, 10, 5, 30, 20}},
      {"a slot not yet reached, by an equal function object",
       [](World& w) { return w.signal.disconnect(Tagged(30)); }, 1, 1, 1, {1, 10, 5, 2, 20}, {1, 10, 5, 2, 20}},
      {"a slot not yet reached, by its receiver", [](World& w) { return w.signal.disconnect(&w.another); }, 1, 0,
       0, {1, 10, 5, 2, 30}, {1, 10, 5, 2, 30}},
      {"a slot not yet reached, then emits again",
       [](World& w) {
         std::size_t ended = w.signal.disconnect(&two);
         w.signal(0);
         return ended;
       },
       1, 0, 0, {1, 10, 1, 10, 5, 30, 20, 5, 30, 20}, {1, 10, 5, 30, 20}},
      {"itself and a slot already run, then emits again",
       [](World& w) {
         std::size_t ended = w.signal.disconnect(&w.receiver);
         w.signal(0);
         return ended;
       },
       2, 0, 1, {1, 10, 1, 2, 30, 20, 5, 2, 30, 20}, {1, 2, 30, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    std::size_t ended = 0;
    int gone_in_call = -1;
    w.signal.connect(&one);
    w.signal.connect(w.receiver, &Receiver::take);
    w.signal.connect(w.receiver, [&, probe = Tagged(5)](int v) {
      if (v == 1) {
        ended = c.act(w);
        gone_in_call = 2 - check.tagged();
      }
      probe(v); // its function object is still alive
    });
    w.signal.connect(&two);
    w.signal.connect(Tagged(30));
    w.signal.connect(w.another, &Receiver::take);
    EXPECT_EQ(check.tagged(), 2);
    alloc::Counter counter;
    w.signal(1);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(gone_in_call, c.gone_in_call);
    EXPECT_EQ(2 - check.tagged(), c.gone_after);
    EXPECT_EQ(calls, c.first);
    calls.clear();
    w.signal(2);
    EXPECT_EQ(calls, c.second);
  }
}

// A function object that disconnects every one equal to it from its signal.
struct EndsByValue {
  Sig* signal;
  Tagged tagged;
  std::size_t* ended;
  void operator()(int v) const {
    *ended = signal->disconnect(*this);
    tagged(v); // still alive
  }
  bool operator==(const EndsByValue& e) const { return tagged == e.tagged; }
};

TEST(Disconnect, FunctionObjectEndsItselfByValue) {
  reset_calls();
  NothingLeft check;
  Sig s;
  std::size_t ended = 0;
  s.connect(EndsByValue{&s, Tagged(5), &ended});
  s.connect(Tagged(1));
  s.connect(EndsByValue{&s, Tagged(5), &ended}); // equal: ended before it is reached
  EXPECT_EQ(check.tagged(), 3);
  s(0);
  EXPECT_EQ(ended, 2u);
  EXPECT_EQ(check.tagged(), 1);
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{5, 1, 1}));
}

// A function object that owns the signal it is connected to.
struct OwnsTheSignal {
  std::shared_ptr<Sig> signal;
  Tagged tagged;
  void operator()(int v) const { tagged(v); }
  bool operator==(const OwnsTheSignal& o) const { return tagged == o.tagged; }
};

// Ending a matched record may destroy the signal, whose last owner was the
// record's function object: the disconnect stops touching the signal, and
// nothing is left behind.
TEST(Disconnect, EndingAMatchMayDestroyTheSignal) {
  NothingLeft check;
  auto owner = std::make_shared<Sig>();
  Sig* s = owner.get();
  s->connect(OwnsTheSignal{nullptr, Tagged(5)});
  s->connect(Tagged(1));
  s->connect(OwnsTheSignal{std::move(owner), Tagged(5)});
  EXPECT_GE(s->disconnect(OwnsTheSignal{nullptr, Tagged(5)}), 1u);
}

// size() sees the connections, not the cursors of the emissions running, a
// nested one included; after a clear from inside a slot nothing is left to
// count or to end, and the slots after it are not called.
TEST(Disconnect, SizeAndClearFromInsideASlot) {
  reset_calls();
  Sig s;
  std::vector<std::size_t> seen;
  seen.reserve(8);
  Vorn::Connection self;
  s.connect(&one);
  self = s.connect([&](int v) {
    seen.push_back(s.size());
    if (v == 1) {
      s(0);
      return;
    }
    self.disconnect();
    seen.push_back(s.size());
  });
  s.connect(&two);
  s.connect([&](int v) {
    if (v != 2)
      return;
    s.clear();
    seen.push_back(s.size());
    seen.push_back(s.disconnect(&three));
  });
  s.connect(&three);
  alloc::Counter counter;
  s(1);
  s(2);
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 2, 3, 2, 3, 1, 2}));
  EXPECT_EQ(seen, (std::vector<std::size_t>{5, 5, 4, 0, 0}));
  EXPECT_EQ(s.size(), 0u);
}


// A function object whose == ends the connection being compared before it
// answers: the walk holds the record for its comparison, ends nothing twice
// and counts only what it ended itself.
Vorn::Connection* ended_by_comparing = nullptr;
struct EndsWhenCompared {
  int id;
  void operator()(int) const {}
  bool operator==(const EndsWhenCompared& o) const {
    if (Vorn::Connection* c = ended_by_comparing) {
      ended_by_comparing = nullptr;
      Vorn::Connection(*c).disconnect();
    }
    return id == o.id;
  }
};

TEST(Disconnect, AComparisonThatEndsTheConnection) {
  alloc::Counter counter;
  {
    Sig s;
    Vorn::Connection first = s.connect(EndsWhenCompared{1});
    s.connect(EndsWhenCompared{1});
    ended_by_comparing = &first;
    EXPECT_EQ(s.disconnect(EndsWhenCompared{1}), 1u);
    EXPECT_FALSE(first.connected());
    EXPECT_EQ(s.size(), 0u);
  }
  EXPECT_EQ(counter.live(), 0);
}

// A tied function object whose end connects a new one on the same receiver:
// the disconnect ends what was connected when it began, wherever the new
// connection lands in the ring.
TEST(Disconnect, PassesByConnectionsMadeWhileItRuns) {
  struct Reconnects {
    Sig* s;
    Receiver* r;
    bool armed;
    Reconnects(Sig* s, Receiver* r) : s(s), r(r), armed(true) {}
    Reconnects(Reconnects&& o) : s(o.s), r(o.r), armed(o.armed) { o.armed = false; }
    void operator()(int) {}
    ~Reconnects() {
      if (armed)
        s->connect(*r, [](int) {});
    }
  };
  for (int group : {0, 1}) {
    SCOPED_TRACE(group);
    Sig s;
    Receiver r(7);
    s.connect(r, Reconnects(&s, &r));
    s.connect(Vorn::Group{group}, &one);
    EXPECT_EQ(s.disconnect(&r), 1u);
    EXPECT_EQ(s.size(), 2u) << "the connection made by the end stays";
  }
}

// Vorn::disconnect(receiver) ends every connection tracked by the receiver,
// on every signal, and the prepared slots made on it; it leaves the other
// handles on the receiver alone, and the receiver can be connected again.
// Vorn::connected(receiver) tells whether a connection on it is connected.
TEST(DisconnectReceiver, EndsEveryConnectionTrackedByIt) {
  reset_calls();
  World w;
  Sig third;
  third.connect(w.first, &Receiver::look);
  third.connect(w.second, &Receiver::take);
  Vorn::Handle<Vorn::ObjectScoped, Vorn::Scopes::Extend> handle(static_cast<Vorn::ObjectScoped&>(w.first));
  Vorn::ScopeNode data;
  w.first.register_data(&data);
  EXPECT_TRUE(Vorn::connected(w.first));
  EXPECT_FALSE(Vorn::connected(w.never));

  // On signal: take, look, the function object tied to it; on third: look.
  EXPECT_EQ(Vorn::disconnect(w.first), 4u);
  EXPECT_FALSE(Vorn::connected(w.first));
  EXPECT_FALSE(w.slots[1].connected()); // the prepared slot on it ends, with its connection
  EXPECT_EQ(w.signal.size(), connected - 4);
  EXPECT_TRUE(handle.connected()); // other handles stay
  EXPECT_EQ(data.next_->prev_, &data);
  EXPECT_TRUE(Vorn::connected(w.second));
  EXPECT_EQ(Vorn::disconnect(w.first), 0u);
  EXPECT_EQ(Vorn::disconnect(w.never), 0u);

  w.signal(0);
  third(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 2, 20, 50, 50, 51, 40, 40, 60, 20}));
  calls.clear();
  Vorn::Connection again = w.signal.connect(w.first, &Receiver::take);
  EXPECT_TRUE(Vorn::connected(w.first));
  w.signal.disconnect(&one);
  w.signal.disconnect(&two);
  w.signal(0);
  EXPECT_EQ(calls, (std::vector<int>{20, 50, 50, 51, 40, 40, 60, 10}));
  again.disconnect();
  EXPECT_FALSE(Vorn::connected(w.first));
}

// From inside a slot: a slot on the receiver ends every connection on it,
// itself included, and those after it are not called; a slot's end may
// destroy the receiver while the walk runs.
TEST(DisconnectReceiver, FromInsideASlot) {
  reset_calls();
  NothingLeft check;
  {
    Sig s;
    Receiver r{7};
    s.connect(Tagged(1));
    s.connect(r, [&r, probe = Tagged(2)](int v) {
      probe(v);
      EXPECT_EQ(Vorn::disconnect(r), 3u);
      EXPECT_FALSE(Vorn::connected(r));
      probe(v); // its function object lives until the call returns
    });
    s.connect(r, &Receiver::take);
    s.connect(r, Tagged(3));
    s.connect(Tagged(4));
    s(0);
    s(0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2, 4, 1, 4}));
  }
  calls.clear();
  {
    // The end of the first connection on it destroys the receiver.
    Sig s;
    auto r = std::make_unique<Receiver>(8);
    struct Owner { // the copy in the connection owns the receiver
      explicit Owner(std::unique_ptr<Receiver>* r) : receiver(r), owning(false) {}
      Owner(Owner&& o) : receiver(o.receiver), owning(true) {}
      ~Owner() {
        if (owning)
          receiver->reset();
      }
      void operator()(int) const {}
      std::unique_ptr<Receiver>* receiver;
      bool owning;
    };
    s.connect(*r, Owner{&r});
    s.connect(*r, &Receiver::take);
    EXPECT_EQ(Vorn::disconnect(*r), 1u);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(s.size(), 0u);
  }
}

TEST(DisconnectReceiver, AllocatesNothing) {
  Sig s;
  Receiver r{1};
  s.connect(r, &Receiver::take);
  alloc::Counter counter;
  EXPECT_TRUE(Vorn::connected(r));
  EXPECT_EQ(Vorn::disconnect(r), 1u);
  EXPECT_EQ(counter.allocations(), 0);
}

} // namespace

namespace {

// connect_unique finds what disconnect matches: for a target already
// connected (by any form, from a prepared slot too) it returns that
// connection and connects nothing; otherwise it connects.
TEST(ConnectUnique, FindsWhatDisconnectMatches) {
  struct Case {
    const char* name;
    Vorn::Connection (*connect)(World&);
    bool found;
  };
  const Case cases[] = {
      {"a function", [](World& w) { return w.signal.connect_unique(&one); }, true},
      {"a function fixed at compile time", [](World& w) { return w.signal.connect_unique<&two>(); }, true},
      {"a member function on a receiver", [](World& w) { return w.signal.connect_unique(w.first, &Receiver::take); },
       true},
      {"a member function fixed at compile time",
       [](World& w) { return w.signal.connect_unique<&Receiver::take>(w.second); }, true},
      {"a const member function by pointer",
       [](World& w) { return w.signal.connect_unique(&std::as_const(w.first), &Receiver::look); }, true},
      {"an equal function object", [](World& w) { return w.signal.connect_unique(Tagged(51)); }, true},
      {"a chained signal", [](World& w) { return w.signal.connect_unique(w.other); }, true},
      {"in a group, a function already there", [](World& w) { return w.signal.connect_unique(Vorn::Group{3}, &two); },
       true},
      {"a function never connected", [](World& w) { return w.signal.connect_unique(&three); }, false},
      {"a member function on another receiver",
       [](World& w) { return w.signal.connect_unique(w.never, &Receiver::take); }, false},
      {"a function object equal to none", [](World& w) { return w.signal.connect_unique(Tagged(52)); }, false},
      {"a signal never chained", [](World& w) { return w.signal.connect_unique(w.unrelated); }, false},
      {"in a group, a function never connected",
       [](World& w) { return w.signal.connect_unique(Vorn::Group{3}, &three); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    long made = c.found ? 0 : std::string(c.name) == "a signal never chained" ? 2 : 1; // and its body
    alloc::Counter counter;
    Vorn::Connection got = c.connect(w);
    EXPECT_TRUE(got.connected());
    EXPECT_EQ(w.signal.size(), connected + !c.found);
    EXPECT_EQ(counter.allocations(), made);
    Vorn::Connection again = c.connect(w);
    EXPECT_EQ(again.data(), got.data()) << "the second call finds the first";
    EXPECT_EQ(w.signal.size(), connected + !c.found);
  }
}

// The connection a prepared slot made is found through the slot's target, and
// an ended one is not there to find.
TEST(ConnectUnique, FindsThroughPreparedSlotsAndNotEndedConnections) {
  Sig s;
  Receiver r(1);
  Vorn::Connection from_slot = s.connect(Vorn::slot(r, &Receiver::take));
  EXPECT_EQ(s.connect_unique(r, &Receiver::take).data(), from_slot.data());
  from_slot.disconnect();
  Vorn::Connection made = s.connect_unique(r, &Receiver::take);
  EXPECT_TRUE(made.connected());
  EXPECT_NE(made.data(), from_slot.data());
  EXPECT_EQ(s.size(), 1u);
}

// From inside a running slot: a unique connection made there is not called
// in that emission, and finding one connects nothing.
TEST(ConnectUnique, FromInsideASlot) {
  reset_calls();
  NothingLeft check;
  Sig s;
  std::vector<Vorn::SlotData*> got;
  Vorn::Connection first = s.connect(&one);
  s.connect([&](int) {
    got.push_back(s.connect_unique(&one).data());
    got.push_back(s.connect_unique(&two).data());
    got.push_back(s.connect_unique(&two).data());
  });
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], first.data());
  EXPECT_EQ(got[1], got[2]);
  EXPECT_EQ(s.size(), 3u);
  s.clear();
}

// A comparison that destroys the signal: nothing is connected, and the
// connect_unique returns an empty connection without touching the signal.
struct DestroysWhenCompared {
  std::shared_ptr<Sig>* owner;
  int id;
  void operator()(int) const {}
  bool operator==(const DestroysWhenCompared& o) const {
    if (std::shared_ptr<Sig>* p = o.owner)
      p->reset();
    return false;
  }
};

TEST(ConnectUnique, AComparisonThatDestroysTheSignal) {
  alloc::Counter counter;
  {
    auto owner = std::make_shared<Sig>();
    Sig* s = owner.get();
    s->connect(DestroysWhenCompared{nullptr, 1});
    Vorn::Connection c = s->connect_unique(DestroysWhenCompared{&owner, 1});
    EXPECT_FALSE(owner);
    EXPECT_FALSE(c.connected());
  }
  EXPECT_EQ(counter.live(), 0);
}

} // namespace
