// SPDX-License-Identifier: MIT
// Tests of ordering by Group: groups run in ascending order and oldest first
// inside each, ungrouped connections are in group 0, every connect form takes
// a group for one allocation, and a connection made from inside a slot, in
// any group, waits for the next emission (a nested one included), also when
// the slot that made it then ends itself.
#include <zezurir/zezurir.h>

#include "support/alloc.h"
#include "support/tagged.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

typedef Vorn::Signal<void(int)> Sig;

void one(int) {
  calls.push_back(1);
}

TEST(Group, RunsGroupsInAscendingOrderOldestFirst) {
  reset_calls();
  Sig s;
  s.connect(Vorn::Group{2}, Tagged(21));
  s.connect(Tagged(1));
  s.connect(Vorn::Group{-1}, Tagged(-11));
  s.connect(Vorn::Group{INT_MAX}, Tagged(1000));
  s.connect(Vorn::Group{2}, Tagged(22));
  s.connect(Vorn::Group{0}, Tagged(2));
  s.connect(Vorn::Group{INT_MIN}, Tagged(-1000));
  s.connect(Vorn::Group{-1}, Tagged(-12));
  s.connect(Tagged(3));
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{-1000, -11, -12, 1, 2, 3, 21, 22, 1000}));

  calls.clear();
  EXPECT_EQ(s.disconnect(Tagged(2)), 1u);
  s.connect(Vorn::Group{1}, Tagged(11));
  s.connect(Tagged(4));
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{-1000, -11, -12, 1, 3, 4, 11, 21, 22, 1000}));
}

// Everything a connect form may need, with a slot of group 0 and one of
// group 1 connected, and both signals' bodies made.
struct World {
  Sig signal, other;
  Receiver receiver{10};
  Vorn::Slot<void(int)> prepared = Vorn::slot(&one);
  Vorn::Slot<void(int)> of_other = other.slot();
  World() {
    signal.connect(Tagged(0));
    signal.connect(Vorn::Group{1}, Tagged(99));
    other.connect(Tagged(40));
  }
};

TEST(Group, EveryConnectFormTakesAGroupForOneAllocation) {
  struct Case {
    const char* name;
    Vorn::Connection (*connect)(World&, Vorn::Group);
    int call; // what the new connection calls
  };
  const Case cases[] = {
      {"function", [](World& w, Vorn::Group g) { return w.signal.connect(g, &one); }, 1},
      {"member function", [](World& w, Vorn::Group g) { return w.signal.connect(g, w.receiver, &Receiver::take); },
       10},
      {"const member function by pointer",
       [](World& w, Vorn::Group g) {
         return w.signal.connect(g, static_cast<const Receiver*>(&w.receiver), &Receiver::look);
       },
       -10},
      {"function object", [](World& w, Vorn::Group g) { return w.signal.connect(g, Tagged(2)); }, 2},
      {"function object on a receiver",
       [](World& w, Vorn::Group g) { return w.signal.connect(g, w.receiver, Tagged(3)); }, 3},
      {"chain", [](World& w, Vorn::Group g) { return w.signal.connect(g, w.other); }, 40},
      {"prepared slot", [](World& w, Vorn::Group g) { return w.signal.connect(g, w.prepared); }, 1},
      {"slot() of a signal", [](World& w, Vorn::Group g) { return w.signal.connect(g, w.of_other); }, 40},
  };
  struct Place {
    Vorn::Group group;
    std::vector<int> (*expected)(int call);
  };
  const Place places[] = {
      {Vorn::Group{-1}, [](int call) { return std::vector<int>{call, 0, 99}; }},
      {Vorn::Group{0}, [](int call) { return std::vector<int>{0, call, 99}; }},
      {Vorn::Group{1}, [](int call) { return std::vector<int>{0, 99, call}; }},
      {Vorn::Group{7}, [](int call) { return std::vector<int>{0, 99, call}; }},
  };
  for (const Case& c : cases) {
    for (const Place& p : places) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(p.group.value);
      reset_calls();
      World w;
      alloc::Counter counter;
      Vorn::Connection conn = c.connect(w, p.group);
      EXPECT_EQ(counter.allocations(), 1);
      EXPECT_TRUE(conn.connected());
      w.signal(0);
      EXPECT_EQ(calls, p.expected(c.call));
      calls.clear();
      conn.disconnect();
      w.signal(0);
      EXPECT_EQ(calls, (std::vector<int>{0, 99}));
    }
  }
}

// The running slot, in group 0 between a slot of group -1 and one of group
// 2, connects a new slot (7) and may then end itself; then it emits again.
// The new slot is not called by the running emission, wherever it goes; the
// nested emission calls it in its place, and so does the next one.
TEST(Group, ConnectingFromInsideASlotWaitsForTheNextEmission) {
  struct Case {
    const char* name;
    bool grouped;
    int group;
    bool ends_itself;
    std::vector<int> first, second;
  };
  const Case cases[] = {
      {"into a lower group", true, -1, false, {1, 1, 7, 5, 2, 5, 2}, {1, 7, 5, 2}},
      {"into its own group", true, 0, false, {1, 1, 5, 7, 2, 5, 2}, {1, 5, 7, 2}},
      {"into a group between its own and the next", true, 1, false, {1, 1, 5, 7, 2, 5, 2}, {1, 5, 7, 2}},
      {"into the next group", true, 2, false, {1, 1, 5, 2, 7, 5, 2}, {1, 5, 2, 7}},
      {"without a group", false, 0, false, {1, 1, 5, 7, 2, 5, 2}, {1, 5, 7, 2}},
      {"into a lower group, then ending itself", true, -1, true, {1, 1, 7, 2, 5, 2}, {1, 7, 2}},
      {"into its own group, then ending itself", true, 0, true, {1, 1, 7, 2, 5, 2}, {1, 7, 2}},
      {"into a group between its own and the next, then ending itself", true, 1, true, {1, 1, 7, 2, 5, 2},
       {1, 7, 2}},
      {"into the next group, then ending itself", true, 2, true, {1, 1, 2, 7, 5, 2}, {1, 2, 7}},
      {"without a group, then ending itself", false, 0, true, {1, 1, 7, 2, 5, 2}, {1, 7, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    Sig s;
    Vorn::Connection self;
    s.connect(Vorn::Group{-1}, Tagged(1));
    self = s.connect([&, probe = Tagged(5)](int v) {
      if (v == 1) {
        if (c.grouped)
          s.connect(Vorn::Group{c.group}, Tagged(7));
        else
          s.connect(Tagged(7));
        if (c.ends_itself)
          self.disconnect();
        s(0);
      }
      probe(v); // its function object is still alive
    });
    s.connect(Vorn::Group{2}, Tagged(2));
    s(1);
    EXPECT_EQ(calls, c.first);
    EXPECT_EQ(self.connected(), !c.ends_itself);
    calls.clear();
    s(2);
    EXPECT_EQ(calls, c.second);
  }
}

// at_front and at_back lie before and after every Group value, each oldest
// first, and every connect form takes them where it takes a Group.
TEST(GroupEnd, RunsBeforeAndAfterEveryGroupOldestFirst) {
  reset_calls();
  NothingLeft check;
  Sig s;
  s.connect(Vorn::at_back, Tagged(901));
  s.connect(Vorn::Group{INT_MAX}, Tagged(800));
  s.connect(Tagged(1));
  s.connect(Vorn::at_front, Tagged(-901));
  s.connect(Vorn::Group{INT_MIN}, Tagged(-800));
  s.connect(Vorn::at_back, Tagged(902));
  s.connect(Vorn::at_front, Tagged(-902));
  s.connect(Tagged(2));
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{-901, -902, -800, 1, 2, 800, 901, 902}));
}

TEST(GroupEnd, EveryConnectFormTakesAnEnd) {
  struct Case {
    const char* name;
    Vorn::Connection (*connect)(World&, Vorn::GroupEnd);
    int call;
  };
  const Case cases[] = {
      {"function", [](World& w, Vorn::GroupEnd e) { return w.signal.connect(e, &one); }, 1},
      {"compile-time function", [](World& w, Vorn::GroupEnd e) { return w.signal.connect<&one>(e); }, 1},
      {"member function",
       [](World& w, Vorn::GroupEnd e) { return w.signal.connect(e, w.receiver, &Receiver::take); }, 10},
      {"compile-time member function",
       [](World& w, Vorn::GroupEnd e) { return w.signal.connect<&Receiver::take>(e, w.receiver); }, 10},
      {"function object", [](World& w, Vorn::GroupEnd e) { return w.signal.connect(e, Tagged(2)); }, 2},
      {"function object on a receiver",
       [](World& w, Vorn::GroupEnd e) { return w.signal.connect(e, w.receiver, Tagged(3)); }, 3},
      {"chain", [](World& w, Vorn::GroupEnd e) { return w.signal.connect(e, w.other); }, 40},
      {"prepared slot", [](World& w, Vorn::GroupEnd e) { return w.signal.connect(e, w.prepared); }, 1},
  };
  for (const Case& c : cases) {
    for (Vorn::GroupEnd end : {Vorn::at_front, Vorn::at_back}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(end == Vorn::at_front ? "at_front" : "at_back");
      reset_calls();
      World w;
      alloc::Counter counter;
      Vorn::Connection conn = c.connect(w, end);
      EXPECT_EQ(counter.allocations(), 1);
      w.signal(0);
      EXPECT_EQ(calls, end == Vorn::at_front ? (std::vector<int>{c.call, 0, 99})
                                             : (std::vector<int>{0, 99, c.call}));
      EXPECT_EQ(w.signal.disconnect(end), 1u);
      EXPECT_FALSE(conn.connected());
      calls.clear();
      w.signal(0);
      EXPECT_EQ(calls, (std::vector<int>{0, 99}));
    }
  }
}

// disconnect(Group) ends that group's connections and no other: not those
// of other groups, nor those at either end; ungrouped ones are in Group{0}.
TEST(GroupDisconnect, EndsEveryConnectionOfTheGroup) {
  struct Case {
    const char* name;
    std::size_t (*end)(Sig&);
    std::size_t ended;
    std::vector<int> left;
  };
  const Case cases[] = {
      {"group 1", [](Sig& s) { return s.disconnect(Vorn::Group{1}); }, 2, {-1, 5, 0, 1, 2, 9}},
      {"group 0, the ungrouped ones", [](Sig& s) { return s.disconnect(Vorn::Group{0}); }, 2, {-1, 5, 11, 12, 2, 9}},
      {"a group with none", [](Sig& s) { return s.disconnect(Vorn::Group{3}); }, 0, {-1, 5, 0, 1, 11, 12, 2, 9}},
      {"at_front", [](Sig& s) { return s.disconnect(Vorn::at_front); }, 1, {5, 0, 1, 11, 12, 2, 9}},
      {"at_back", [](Sig& s) { return s.disconnect(Vorn::at_back); }, 1, {-1, 5, 0, 1, 11, 12, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    NothingLeft check;
    Sig s;
    s.connect(Vorn::Group{1}, Tagged(11));
    s.connect(Vorn::at_back, Tagged(9));
    s.connect(Tagged(0));
    s.connect(Vorn::Group{2}, Tagged(2));
    s.connect(Vorn::at_front, Tagged(-1));
    s.connect(Vorn::Group{0}, Tagged(1));
    s.connect(Vorn::Group{1}, Tagged(12));
    s.connect(Vorn::Group{-1}, Tagged(5));
    EXPECT_EQ(c.end(s), c.ended);
    s(0);
    EXPECT_EQ(calls, c.left);
  }
}

// From inside a slot: ending its own group ends the slots after it in the
// running emission, and itself once its call returns; nothing on an empty
// signal.
TEST(GroupDisconnect, FromInsideASlotOfTheGroup) {
  reset_calls();
  NothingLeft check;
  Sig s;
  EXPECT_EQ(s.disconnect(Vorn::Group{1}), 0u); // no body: nothing to end, nothing made
  s.connect(Tagged(0));
  s.connect(Vorn::Group{1}, [&s, probe = Tagged(10)](int v) {
    probe(v);
    EXPECT_EQ(s.disconnect(Vorn::Group{1}), 3u);
    probe(v); // its function object lives until the call returns
  });
  s.connect(Vorn::Group{1}, Tagged(11));
  s.connect(Vorn::at_front, [&s](int) { EXPECT_EQ(s.disconnect(Vorn::at_front), 1u); });
  s.connect(Vorn::Group{1}, Tagged(12));
  s.connect(Vorn::at_back, Tagged(99));
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{0, 10, 10, 99}));
  calls.clear();
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{0, 99}));
}

// A slot connects at both ends while it runs, then emits: the running
// emission calls neither, the nested one calls both in their places.
TEST(GroupEnd, ConnectingFromInsideASlotWaitsForTheNextEmission) {
  reset_calls();
  NothingLeft check;
  Sig s;
  s.connect(Vorn::Group{-1}, Tagged(1));
  s.connect([&s, probe = Tagged(5)](int v) {
    if (v == 1) {
      s.connect(Vorn::at_back, Tagged(9));
      s.connect(Vorn::at_front, Tagged(-9));
      s(0);
    }
    probe(v);
  });
  s.connect(Vorn::Group{2}, Tagged(2));
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{1, -9, 1, 5, 2, 9, 5, 2}));
  calls.clear();
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{-9, 1, 5, 2, 9}));
}

} // namespace
