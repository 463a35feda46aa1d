// SPDX-License-Identifier: MIT
// Tests of the emission table: an emission that follows another with no
// change between runs over the table, and every change a slot makes while
// it runs (connecting, in a group or at an end, disconnecting, blocking,
// clearing, moving, destroying) settles it into a walk over the ring before
// the change is made. Each case changes the signal from inside the first of
// three slots during such an emission, and checks that emission and the one
// after against the emission contract; under ASan, a walk that missed a
// change and read a freed entry or record is a failure too.
//
// Disconnecting by target reads the table too: over a table that holds the
// ring it passes by the records whose entries cannot match, and a walk by
// target over a stale table fills it unless it meets a change. The scan
// must miss no record that the walk over the ring ends, whatever the
// record (made from a prepared slot, blocked, an owner's, queued), and the
// table it fills must hold the ring.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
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
      {"disconnects by a target no slot calls", [](World& w) { w.signal->disconnect(&fourth); }, {1, 2, 3},
       {1, 2, 3}},
      {"disconnects the next slot by target twice",
       [](World& w) {
         w.signal->disconnect(&second);
         w.signal->disconnect(&second);
       },
       {1, 3},
       {1, 3}},
      {"disconnects the last slot by its member",
       [](World& w) { w.signal->disconnect(*w.receiver, &Receiver::third); }, {1, 2}, {1, 2}},
      {"connects from a prepared slot and disconnects it by target",
       [](World& w) {
         w.signal->connect(Vorn::slot(&fourth));
         w.signal->disconnect(&fourth);
       },
       {1, 2, 3},
       {1, 2, 3}},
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

// What disconnecting by target finds, over a warm table and over a stale
// one. The slots take the Arg they are emitted with, so that every form
// of target has a slot of its own: functions, members on a receiver, member
// pointers called on the argument, chains; each connected plainly, from a
// prepared slot, through an owner, queued or extended.

// What the signal gives: the object a member pointer is called on.
struct Arg {
  void poke() const { calls.push_back(-1); }
  void prod() const { calls.push_back(-2); }
};

struct Widget : Vorn::Object {
  int id = 0;
  void on(const Arg&) { calls.push_back(id); }
  void off(const Arg&) { calls.push_back(id + 1); }
  void extended(Vorn::Connection&, const Arg&) { calls.push_back(id + 2); }
};

typedef Vorn::Signal<void(const Arg&)> WSig;
// A signal whose body the checks can read.
struct PSig : WSig {
  Vorn::Body_* body() const { return static_cast<Vorn::Body_*>(impl); }
};

void target(const Arg&) {
  calls.push_back(99);
}
void other(const Arg&) {
  calls.push_back(5);
}
void unused(const Arg&) {}

// True when the table holds the ring; then each entry must be the callback
// record of the record at its place, oldest first.
bool warm(const PSig& s) {
  Vorn::Body_* b = s.body();
  if (!b || !b->table_ok_)
    return false;
  std::size_t i = 0;
  for (Vorn::ScopeNode* n = b->outgoing_.node_.prev_; n != &b->outgoing_.node_; n = n->prev_, ++i)
    EXPECT_EQ(std::memcmp(static_cast<const void*>(&b->table_[i]),
                          static_cast<const void*>(&Vorn::record_of_(n)->callback()), sizeof(Vorn::Callback_)),
              0)
        << "entry " << i;
  EXPECT_EQ(b->table_ + i, b->table_end_);
  return true;
}

struct Scene {
  PSig signal;
  WSig chained;
  Widget w, v;
  Arg arg;
  std::shared_ptr<Widget> owned = std::make_shared<Widget>();
  Vorn::Queue queue;
  Scene() {
    w.id = 10;
    v.id = 20;
    owned->id = 30;
    chained.connect(&unused);
  }
};

struct TargetForm {
  const char* name;
  Vorn::Connection (*connect)(Scene&);
  std::size_t (*disconnect)(Scene&);
};

TEST(DisconnectByTarget, TheTableMissesNoRecordTheRingWalkEnds) {
  const TargetForm forms[] = {
      {"function", [](Scene& s) { return s.signal.connect(&target); },
       [](Scene& s) { return s.signal.disconnect(&target); }},
      {"function fixed at compile time", [](Scene& s) { return s.signal.connect<&target>(); },
       [](Scene& s) { return s.signal.disconnect<&target>(); }},
      {"function from a prepared slot", [](Scene& s) { return s.signal.connect(Vorn::slot(&target)); },
       [](Scene& s) { return s.signal.disconnect(&target); }},
      {"member on a receiver", [](Scene& s) { return s.signal.connect(s.w, &Widget::on); },
       [](Scene& s) { return s.signal.disconnect(s.w, &Widget::on); }},
      {"member fixed at compile time", [](Scene& s) { return s.signal.connect<&Widget::on>(s.w); },
       [](Scene& s) { return s.signal.disconnect<&Widget::on>(s.w); }},
      {"member from a prepared slot", [](Scene& s) { return s.signal.connect(Vorn::slot(s.w, &Widget::on)); },
       [](Scene& s) { return s.signal.disconnect(s.w, &Widget::on); }},
      {"member through an owner", [](Scene& s) { return s.signal.connect(s.owned, &Widget::on); },
       [](Scene& s) { return s.signal.disconnect(*s.owned, &Widget::on); }},
      {"member queued through an owner",
       [](Scene& s) { return s.signal.connect(Vorn::queued(s.queue), s.owned, &Widget::on); },
       [](Scene& s) { return s.signal.disconnect(s.owned, &Widget::on); }},
      {"extended member", [](Scene& s) { return s.signal.connect_extended(s.w, &Widget::extended); },
       [](Scene& s) { return s.signal.disconnect(s.w, &Widget::extended); }},
      {"member pointer", [](Scene& s) { return s.signal.connect(&Arg::poke); },
       [](Scene& s) { return s.signal.disconnect(&Arg::poke); }},
      {"chain", [](Scene& s) { return s.signal.connect(s.chained); },
       [](Scene& s) { return s.signal.disconnect(s.chained); }},
      {"chain from the signal's prepared slot", [](Scene& s) { return s.signal.connect(s.chained.slot()); },
       [](Scene& s) { return s.signal.disconnect(s.chained); }},
  };
  // Where the matching connections go among slots that do not match, some
  // of which pass the table's test (the same member on another receiver; a
  // connection made from a prepared slot, whose entry is always looked at):
  // 'T' a match, '.' a slot that does not match, 'f' one made from a
  // prepared slot that does not match.
  const char* const layouts[] = {"T....", "..T..", "....T", "T....T", "....", ".f..T", "..T.f"};
  calls.reserve(64);
  for (const TargetForm& form : forms)
    for (const char* layout : layouts)
      for (bool blocked : {false, true})
        for (bool warm_first : {false, true}) {
          SCOPED_TRACE(::testing::Message() << form.name << ", " << layout << (blocked ? ", blocked" : "")
                                            << (warm_first ? ", over a warm table" : ", over a stale table"));
          alloc::Counter counter;
          {
            Scene s;
            std::vector<Vorn::Connection> matches;
            std::vector<Vorn::Blocker> blockers;
            int others = 0;
            std::vector<int> rest; // what the slots that do not match call
            for (const char* p = layout; *p; ++p) {
              if (*p == 'T') {
                matches.push_back(form.connect(s));
                if (blocked)
                  blockers.emplace_back(matches.back());
                continue;
              }
              if (*p == 'f') {
                s.signal.connect(Vorn::slot(s.v, &Widget::off));
                rest.push_back(21);
                continue;
              }
              switch (others++) {
              case 0: s.signal.connect(&other), rest.push_back(5); break;
              case 1: s.signal.connect(s.v, &Widget::on), rest.push_back(20); break; // passes the member test
              case 2: s.signal.connect(&Arg::prod), rest.push_back(-2); break;
              default: s.signal.connect(s.w, &Widget::off), rest.push_back(11); break;
              }
            }
            if (warm_first) {
              s.signal.emit(s.arg);
              s.queue.run(); // what the queued slot posted
              EXPECT_EQ(warm(s.signal), !blocked || matches.empty());
            }
            if (blocked && !matches.empty()) {
              EXPECT_EQ(s.signal.disconnect(&unused), 0u);
              EXPECT_FALSE(warm(s.signal)); // a blocked record is in the ring
            }
            calls.clear();
            EXPECT_EQ(form.disconnect(s), matches.size());
            for (const Vorn::Connection& c : matches)
              EXPECT_FALSE(c.connected());
            EXPECT_EQ(s.signal.size(), rest.size());
            EXPECT_EQ(warm(s.signal), matches.empty()); // ending a record leaves it stale
            EXPECT_EQ(form.disconnect(s), 0u);
            EXPECT_TRUE(warm(s.signal)); // a walk that ends nothing fills it
            blockers.clear();
            calls.clear();
            s.signal.emit(s.arg);
            EXPECT_EQ(calls, rest);
            EXPECT_EQ(s.queue.run(), 0u);
          }
          EXPECT_EQ(counter.live(), 0);
        }
}

// connect_unique searches as disconnect does, through the table when it
// holds the ring.
TEST(DisconnectByTarget, ConnectUniqueFindsWhatTheTablePassesBy) {
  for (bool warm_first : {false, true}) {
    SCOPED_TRACE(warm_first ? "over a warm table" : "over a stale table");
    Scene s;
    s.signal.connect(&other);
    s.signal.connect(s.v, &Widget::on);
    Vorn::Connection f = s.signal.connect(&target);
    Vorn::Connection m = s.signal.connect(s.w, &Widget::on);
    Vorn::Connection c = s.signal.connect(s.chained);
    if (warm_first)
      s.signal.emit(s.arg);
    EXPECT_EQ(warm(s.signal), warm_first);
    EXPECT_EQ(s.signal.connect_unique(&target), f);
    EXPECT_EQ(s.signal.connect_unique<&target>(), f);
    EXPECT_EQ(s.signal.connect_unique(s.w, &Widget::on), m);
    EXPECT_EQ(s.signal.connect_unique<&Widget::on>(s.w), m);
    EXPECT_EQ(s.signal.connect_unique(s.chained), c);
    EXPECT_EQ(warm(s.signal), warm_first); // a search that finds one changes nothing, and fills nothing
    EXPECT_EQ(s.signal.size(), 5u);
    Vorn::Connection made = s.signal.connect_unique(&unused);
    EXPECT_TRUE(made.connected());
    EXPECT_EQ(s.signal.size(), 6u);
    EXPECT_FALSE(warm(s.signal));
    s.signal.emit(s.arg);
    EXPECT_EQ(s.signal.connect_unique(&unused), made); // the last entry
    EXPECT_EQ(s.signal.connect_unique(s.v, &Widget::on).connected(), true);
    EXPECT_EQ(s.signal.size(), 6u);
  }
}

// A walk that ends nothing fills the table only when an emission over it
// would run what the ring runs: not over an empty ring, nor while the
// signal or a record is blocked.
TEST(DisconnectByTarget, NoTableIsFilledForAnEmptyOrBlockedSignal) {
  Scene s;
  Vorn::Connection c = s.signal.connect(&target);
  c.disconnect();
  EXPECT_EQ(s.signal.disconnect(&other), 0u);
  EXPECT_FALSE(warm(s.signal));
  calls.clear();
  s.signal.emit(s.arg);
  EXPECT_TRUE(calls.empty());

  c = s.signal.connect(&target);
  s.signal.block();
  EXPECT_EQ(s.signal.disconnect(&other), 0u);
  EXPECT_FALSE(warm(s.signal));
  s.signal.emit(s.arg);
  EXPECT_TRUE(calls.empty());
  s.signal.unblock();
  {
    Vorn::Blocker blocker(s.signal);
    EXPECT_EQ(s.signal.disconnect(&other), 0u);
    EXPECT_FALSE(warm(s.signal));
    s.signal.emit(s.arg);
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(s.signal.disconnect(&other), 0u);
  EXPECT_TRUE(warm(s.signal));
  s.signal.emit(s.arg);
  EXPECT_EQ(calls, (std::vector<int>{99}));
}

// A function object compared by ==, which runs what the case asks while
// it is compared, or while it is destroyed once its record has ended.
struct Probe {
  int id;
  std::function<void()>* on_compare;
  std::shared_ptr<std::function<void()>> on_destroy;
  void operator()(const Arg&) const { calls.push_back(id); }
  bool operator==(const Probe& o) const {
    if (*on_compare)
      (*on_compare)();
    return id == o.id;
  }
  ~Probe() {
    if (on_destroy && *on_destroy)
      (*on_destroy)();
  }
};

// A walk by target over a stale table fills it as it goes, and any change
// it meets, made by code it runs (a function object's ==, a record's end),
// leaves the table stale; an emission made meanwhile never runs over the
// half-filled one.
TEST(DisconnectByTarget, AWalkThatFillsTheTableAndMeetsAChangeLeavesItStale) {
  struct Case {
    const char* name;
    int ended;               // the id disconnect compares with; 3 matches one slot
    void (*act)(Scene&, std::vector<Vorn::Connection>&);
    bool on_destroy;         // run by the ended record's end, not by the comparison
    std::size_t result;      // what disconnect returns
    std::vector<int> nested; // what an emission made by act calls
    bool warm_after;
    std::vector<int> after;  // what the next emission calls
  };
  const Case cases[] = {
      {"the comparison changes nothing", 9, nullptr, false, 0, {}, true, {1, 2, 3, 5}},
      {"the comparison emits", 9, [](Scene& s, std::vector<Vorn::Connection>&) { s.signal.emit(s.arg); }, false, 0,
       {1, 2, 3, 5}, true, {1, 2, 3, 5}},
      {"the comparison connects", 9,
       [](Scene& s, std::vector<Vorn::Connection>&) { s.signal.connect(&unused); }, false, 0, {}, false,
       {1, 2, 3, 5}},
      {"the comparison disconnects the last slot", 9,
       [](Scene&, std::vector<Vorn::Connection>& c) { c.back().disconnect(); }, false, 0, {}, false, {1, 2, 3}},
      {"the comparison blocks the last slot", 9,
       [](Scene&, std::vector<Vorn::Connection>& c) { Vorn::Blocker(c.back()).unblock(); }, false, 0, {}, false,
       {1, 2, 3, 5}},
      {"the comparison clears the signal", 9, [](Scene& s, std::vector<Vorn::Connection>&) { s.signal.clear(); },
       false, 0, {}, false, {}},
      {"the comparison emits and the slot of the emission disconnects", 9,
       [](Scene& s, std::vector<Vorn::Connection>&) {
         s.signal.emit(s.arg);
         s.signal.disconnect(&other);
       },
       false, 0, {1, 2, 3, 5}, false, {1, 2, 3}},
      // The emission, made after the change, fills the table itself.
      {"the ended record's end emits", 3, [](Scene& s, std::vector<Vorn::Connection>&) { s.signal.emit(s.arg); },
       true, 1, {1, 2, 5}, true, {1, 2, 5}},
      {"the ended record's end connects", 3,
       [](Scene& s, std::vector<Vorn::Connection>&) { s.signal.connect(&target); }, true, 1, {}, false,
       {1, 2, 5, 99}},
  };
  calls.reserve(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::function<void()> compare;
    auto destroy = std::make_shared<std::function<void()>>();
    alloc::Counter counter;
    {
      Scene s;
      std::vector<Vorn::Connection> made;
      for (int id : {1, 2, 3})
        made.push_back(s.signal.connect(Probe{id, &compare, id == 3 ? destroy : nullptr}));
      made.push_back(s.signal.connect(&other));
      EXPECT_FALSE(warm(s.signal));
      std::vector<int> nested;
      bool armed = c.act != nullptr;
      std::function<void()> act = [&] {
        if (!armed)
          return;
        armed = false;
        calls.clear();
        c.act(s, made);
        nested = calls;
      };
      (c.on_destroy ? *destroy : compare) = act;
      Probe probe{c.ended, &compare, nullptr};
      EXPECT_EQ(s.signal.disconnect(probe), c.result);
      compare = nullptr;
      *destroy = nullptr;
      EXPECT_EQ(nested, c.nested);
      EXPECT_EQ(warm(s.signal), c.warm_after);
      calls.clear();
      s.signal.emit(s.arg);
      EXPECT_EQ(calls, c.after);
      calls.clear();
      s.signal.emit(s.arg); // over the table the first filled
      EXPECT_EQ(calls, c.after);
      EXPECT_EQ(warm(s.signal), !c.after.empty());
    }
    EXPECT_EQ(counter.live(), 0);
  }
}

} // namespace
