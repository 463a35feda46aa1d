// SPDX-License-Identifier: MIT
// Tests of extended slots: the slot is called with its own connection before
// the signal's arguments, so it can end or block itself (a one-shot slot)
// while the emission runs, also from a nested emission; nothing holds the
// record between calls; connecting one costs one allocation and calling it
// none.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

typedef Vorn::Signal<void(int)> Sig;

Vorn::SlotData* seen_record = nullptr;

int add_own(Vorn::Connection& self, int v) {
  seen_record = self.data();
  return v + 100;
}

TEST(ExtendedSlot, IsCalledWithItsOwnConnection) {
  Vorn::Signal<int(int)> s;
  std::vector<Vorn::SlotData*> records;
  Vorn::Connection c = s.connect_extended([&](Vorn::Connection& self, long v) {
    EXPECT_TRUE(self.connected());
    records.push_back(self.data());
    return int(v) * 2;
  });
  EXPECT_EQ(s(3), 6);
  EXPECT_EQ(s(4), 8);
  EXPECT_EQ(records, (std::vector<Vorn::SlotData*>{c.data(), c.data()}));

  Vorn::Connection f = s.connect_extended(&add_own); // a function too
  EXPECT_EQ(s(5), 105);
  EXPECT_EQ(seen_record, f.data());
}

TEST(ExtendedSlot, EndsItselfAfterOneCall) {
  reset_calls();
  NothingLeft check;
  Sig s;
  s.connect(Tagged(1));
  int gone_in_call = -1;
  Vorn::Connection c = s.connect_extended([&, probe = Tagged(5)](Vorn::Connection& self, int v) {
    self.disconnect();
    EXPECT_FALSE(self.connected());
    gone_in_call = 3 - check.tagged();
    probe(v); // its function object is still alive
  });
  s.connect(Tagged(2));
  s(0);
  EXPECT_EQ(gone_in_call, 0);
  EXPECT_EQ(check.tagged(), 2); // destroyed as the call returned
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(s.size(), 2u);
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{1, 5, 2, 1, 2}));
}

// The extended slot (5) acts on its own connection while the emission runs.
TEST(ExtendedSlot, ActsOnItselfFromInsideTheEmission) {
  struct World {
    Sig signal;
    std::optional<Vorn::Blocker> blocker;
    Vorn::Connection kept;
  };
  struct Case {
    const char* name;
    void (*act)(World&, Vorn::Connection& self, int v);
    std::vector<int> first, second;
  };
  const Case cases[] = {
      {"ends itself, then emits",
       [](World& w, Vorn::Connection& self, int v) {
         if (v == 1) {
           self.disconnect();
           w.signal(0);
         }
       },
       {1, 1, 2, 5, 2}, {1, 2}},
      {"emits, and the nested call ends it",
       [](World& w, Vorn::Connection& self, int v) {
         if (v == 1)
           w.signal(0);
         else
           self.disconnect();
       },
       {1, 1, 5, 2, 5, 2}, {1, 2}},
      {"blocks itself", [](World& w, Vorn::Connection& self, int) { w.blocker.emplace(self); }, {1, 5, 2}, {1, 2}},
      {"keeps its connection, which ends it later",
       [](World& w, Vorn::Connection& self, int v) {
         if (v == 2)
           w.kept.disconnect();
         else
           w.kept = self;
       },
       {1, 5, 2}, {1, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    World w;
    w.signal.connect(Tagged(1));
    w.signal.connect_extended([&w, &c, probe = Tagged(5)](Vorn::Connection& self, int v) {
      c.act(w, self, v);
      probe(v); // its function object is still alive
    });
    w.signal.connect(Tagged(2));
    w.signal(1);
    EXPECT_EQ(calls, c.first);
    calls.clear();
    w.signal(2);
    EXPECT_EQ(calls, c.second);
    calls.clear();
    w.signal(3);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  }
}

// Between calls nothing but the signal holds the record: once the signal
// lets it go, the record and its function object are gone.
TEST(ExtendedSlot, NothingHoldsTheRecordBetweenCalls) {
  NothingLeft check;
  Sig s;
  s.connect_extended([probe = Tagged(5)](Vorn::Connection&, int) {});
  s(0);
  EXPECT_EQ(check.tagged(), 1);
  s.clear();
  EXPECT_EQ(check.tagged(), 0);
  EXPECT_EQ(check.live(), 2); // the signal's body and its emission table
}

TEST(ExtendedSlotCost, OneAllocationToConnectNoneToCall) {
  Sig s;
  s.connect(Tagged(1));
  alloc::Counter counter;
  Vorn::Connection c = s.connect_extended([](Vorn::Connection& self, int v) {
    if (v == 2)
      self.disconnect();
  });
  EXPECT_EQ(counter.allocations(), 1);
  reset_calls();
  alloc::Counter calling;
  s(1);
  s(2);
  EXPECT_EQ(calling.allocations(), 0);
  EXPECT_FALSE(c.connected());
}

} // namespace

namespace {

// A tracked receiver whose extended member ends its own connection.
class Once : public Vorn::Object {
public:
  explicit Once(int id) : id_(id) {}
  void fire(Vorn::Connection& self, int v) {
    calls.push_back(id_ + v);
    self.disconnect();
  }
  int count(Vorn::Connection& self, int v) const {
    calls.push_back(-(id_ + v));
    return self.connected() ? 1 : 0;
  }

private:
  int id_;
};

// Where the extended slot is made: on a receiver (a member or a function
// object tied to it), on an owner, in a group. Each is called with its own
// connection, ends itself, and is found by the disconnects of its receiver.
TEST(ExtendedSlotOn, ReceiversAndOwnersEndThemselves) {
  struct Case {
    const char* name;
    Vorn::Connection (*connect)(Sig&, Once&, const std::shared_ptr<Once>&);
    int first; // what its call records
  };
  const Case cases[] = {
      {"a member on a receiver", [](Sig& s, Once& r, const std::shared_ptr<Once>&) {
         return s.connect_extended(r, &Once::fire);
       }, 11},
      {"a member on a receiver by pointer", [](Sig& s, Once& r, const std::shared_ptr<Once>&) {
         return s.connect_extended(&r, &Once::fire);
       }, 11},
      {"a function object tied to a receiver", [](Sig& s, Once& r, const std::shared_ptr<Once>&) {
         return s.connect_extended(r, [](Vorn::Connection& self, int v) {
           calls.push_back(500 + v);
           self.disconnect();
         });
       }, 501},
      {"a member on an owner", [](Sig& s, Once&, const std::shared_ptr<Once>& o) {
         return s.connect_extended(o, &Once::fire);
       }, 21},
      {"a member on a weak owner", [](Sig& s, Once&, const std::shared_ptr<Once>& o) {
         return s.connect_extended(std::weak_ptr<Once>(o), &Once::fire);
       }, 21},
      {"a function object tied to an owner", [](Sig& s, Once&, const std::shared_ptr<Once>& o) {
         return s.connect_extended(o, [](Vorn::Connection& self, int v) {
           calls.push_back(600 + v);
           self.disconnect();
         });
       }, 601},
      {"grouped, a member on a receiver", [](Sig& s, Once& r, const std::shared_ptr<Once>&) {
         return s.connect_extended(Vorn::Group{-1}, r, &Once::fire);
       }, 11},
      {"grouped, a member on an owner", [](Sig& s, Once&, const std::shared_ptr<Once>& o) {
         return s.connect_extended(Vorn::Group{-1}, o, &Once::fire);
       }, 21},
      {"grouped, a function object", [](Sig& s, Once&, const std::shared_ptr<Once>&) {
         return s.connect_extended(Vorn::Group{-1}, [](Vorn::Connection& self, int v) {
           calls.push_back(700 + v);
           self.disconnect();
         });
       }, 701},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    {
      Once receiver(10);
      auto owner = std::make_shared<Once>(20);
      Sig s;
      s.connect(Tagged(1));
      Vorn::Connection made = c.connect(s, receiver, owner);
      EXPECT_TRUE(made.connected());
      EXPECT_EQ(owner.use_count(), 1);
      s(1);
      s(2);
      EXPECT_FALSE(made.connected());
      bool grouped = std::string(c.name).find("grouped") == 0;
      EXPECT_EQ(calls, grouped ? (std::vector<int>{c.first, 1, 1}) : (std::vector<int>{1, c.first, 1}));
    }
  }
}

TEST(ExtendedSlotOn, EndsWithItsReceiverAndByItsDisconnects) {
  reset_calls();
  NothingLeft check;
  Sig s;
  auto dying = std::make_unique<Once>(10);
  Vorn::Connection tracked = s.connect_extended(*dying, &Once::fire);
  Vorn::Connection tied = s.connect_extended(*dying, [](Vorn::Connection&, int) { calls.push_back(0); });
  dying.reset();
  EXPECT_FALSE(tracked.connected()) << "a Vorn::Object receiver ends its extended slots";
  EXPECT_FALSE(tied.connected());

  Once r(30);
  auto owner = std::make_shared<Once>(40);
  s.connect_extended(r, &Once::fire);
  s.connect_extended(r, [](Vorn::Connection&, int) {});
  s.connect_extended(owner, &Once::fire);
  s.connect_extended(owner, [](Vorn::Connection&, int) {});
  EXPECT_EQ(s.disconnect(r, &Once::fire), 1u);
  EXPECT_EQ(s.disconnect(&r), 1u);
  EXPECT_EQ(s.disconnect(owner, &Once::fire), 1u);
  EXPECT_EQ(s.disconnect(owner), 1u);
  EXPECT_TRUE(s.empty());

  s.connect_extended(owner, &Once::fire);
  owner.reset();
  EXPECT_TRUE(s.empty()) << "an expired owner's connection is not counted";
  s(1);
  EXPECT_TRUE(calls.empty());
}

TEST(ExtendedSlotOn, ResultsOfAConstMemberOnAConstReceiver) {
  reset_calls();
  const Once r(1);
  auto owner = std::make_shared<const Once>(2);
  Vorn::Signal<int(int), Vorn::Collect<int>> s;
  s.connect_extended(r, &Once::count);
  s.connect_extended(owner, &Once::count);
  EXPECT_EQ(s(3), (std::vector<int>{1, 1}));
  EXPECT_EQ(calls, (std::vector<int>{-4, -5}));
}

TEST(ExtendedSlotOnCost, OneAllocationToConnect) {
  Sig s;
  s.connect(Tagged(1));
  {
    // The emission table grows at connect, geometrically, and keeps its
    // room when connections end: it has room for the four below.
    std::vector<Vorn::Connection> room;
    for (int i = 0; i < 8; ++i)
      room.push_back(s.connect([](int) {}));
    for (Vorn::Connection& c : room)
      c.disconnect();
  }
  Once r(1);
  auto owner = std::make_shared<Once>(2);
  alloc::Counter counter;
  s.connect_extended(r, &Once::fire);
  s.connect_extended(r, [](Vorn::Connection&, int) {});
  s.connect_extended(owner, &Once::fire);
  s.connect_extended(owner, [](Vorn::Connection&, int) {});
  EXPECT_EQ(counter.allocations(), 4);
}

} // namespace
