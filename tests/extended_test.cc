// Tests of extended slots: the slot is called with its own connection before
// the signal's arguments, so it can end or block itself (a one-shot slot)
// while the emission runs, also from a nested emission; nothing holds the
// record between calls; connecting one costs one allocation and calling it
// none.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <optional>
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
  EXPECT_EQ(check.live(), 1); // the signal's body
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
