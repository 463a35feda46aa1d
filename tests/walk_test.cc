// SPDX-License-Identifier: MIT
// Tests of the emission walk's hold on the record it runs: a record that ends
// while one of its calls runs lives until that call returns, however it ends,
// also when several emissions run it at once or it belongs to the core
// (chaining) or forwards to a prepared slot. Run under ASan, a freed record
// touched by its own call is a failure.
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counts a function object's copies alive, and what it saw after its end.
struct Probe {
  explicit Probe(int* alive) : alive_(alive), text_("still here") { ++*alive_; }
  Probe(const Probe& p) : alive_(p.alive_), text_(p.text_) { ++*alive_; }
  ~Probe() { --*alive_; }
  // Reads the function object's own storage.
  std::size_t read() const { return text_.size(); }

  int* alive_;
  std::string text_;
};

struct Target : Vorn::Object {
  void take(int) {}
};

typedef Vorn::Signal<void(int)> Sig;

// Everything a case may end the running record through.
struct World {
  std::unique_ptr<Sig> signal{new Sig};
  Target* receiver = new Target;
  Vorn::Connection self;
  ~World() { delete receiver; }
};

struct Case {
  const char* name;
  bool tracked; // the slot is tied to the receiver
  void (*end)(World&);
  bool throws;
  int later; // calls of the other slot after a second emission
};

TEST(SignalWalk, RecordEndedDuringItsCallLivesToItsEnd) {
  const Case cases[] = {
      {"disconnects itself", false, [](World& w) { w.self.disconnect(); }, false, 2},
      {"clears the signal", false, [](World& w) { w.signal->clear(); }, false, 1},
      {"destroys the signal", false, [](World& w) { w.signal.reset(); }, false, 1},
      {"destroys its receiver", true,
       [](World& w) {
         delete w.receiver;
         w.receiver = nullptr;
       },
       false, 2},
      {"disconnects itself, then throws", false, [](World& w) { w.self.disconnect(); }, true, 2},
      {"destroys the signal, then throws", false, [](World& w) { w.signal.reset(); }, true, 1},
      // Out of the ring and then let go by it: one hold covers both.
      {"disconnects itself, then clears the signal", false,
       [](World& w) {
         w.self.disconnect();
         w.signal->clear();
       },
       false, 1},
      {"disconnects itself, then destroys the signal", false,
       [](World& w) {
         w.self.disconnect();
         w.signal.reset();
       },
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    int alive = 0;
    std::size_t seen = 0;
    {
      World w;
      Sig* s = w.signal.get();
      int calls = 0;
      s->connect([&calls](int) { ++calls; });
      auto slot = [&w, &seen, &c, probe = Probe(&alive)](int) {
        c.end(w);
        seen = probe.read(); // the record and its function object are alive
        if (c.throws)
          throw std::runtime_error("slot");
      };
      if (c.tracked)
        w.self = s->connect(*w.receiver, slot);
      else
        w.self = s->connect(slot);
      EXPECT_EQ(alive, 2); // the record's copy and ours
      if (c.throws)
        EXPECT_THROW(s->emit(1), std::runtime_error);
      else
        s->emit(1);
      EXPECT_EQ(alive, 1); // the record's copy went as the call returned
      EXPECT_EQ(seen, 10u);
      EXPECT_FALSE(w.self.connected());
      EXPECT_EQ(calls, 1);
      if (w.signal)
        w.signal->emit(2);
      EXPECT_EQ(calls, c.later);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(counter.live(), 0);
  }
}

// Two emissions run the same record, one inside the other; it ends in the
// inner call, and the outer call still reads it afterwards.
TEST(SignalWalk, RecordRunByTwoEmissionsEndsInTheInnerOne) {
  int alive = 0;
  std::vector<std::size_t> seen;
  seen.reserve(4); // room made before counting
  alloc::Counter counter;
  {
    Sig s;
    Vorn::Connection self;
    int depth = 0;
    s.connect([](int) {});
    self = s.connect([&, probe = Probe(&alive)](int) {
      ++depth;
      if (depth == 1)
        s.emit(0); // runs this record again
      else
        self.disconnect();
      seen.push_back(probe.read());
    });
    s.connect([](int) {});
    s.emit(1);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(seen, (std::vector<std::size_t>{10, 10}));
    EXPECT_EQ(depth, 2);
    s.emit(2);
    EXPECT_EQ(depth, 2);
  }
  EXPECT_EQ(counter.live(), 0);
}

// The outer emission's record ended earlier in its call; a nested emission
// then ends the record after it, which the outer emission has not reached.
TEST(SignalWalk, NestedEmissionEndsARecordPastTheOuterPosition) {
  alloc::Counter counter;
  int alive = 0;
  {
    Sig s;
    Vorn::Connection first, second;
    int ran = 0;
    first = s.connect([&, probe = Probe(&alive)](int v) {
      if (v != 1)
        return;
      first.disconnect();
      s.emit(2); // runs second, which ends itself
      EXPECT_EQ(probe.read(), 10u);
    });
    second = s.connect([&, probe = Probe(&alive)](int) {
      ++ran;
      second.disconnect();
      EXPECT_EQ(probe.read(), 10u);
    });
    s.emit(1);
    EXPECT_EQ(ran, 1); // not again in the outer emission
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(counter.live(), 0);
}

// A slot connects another in a group that runs between it and the slots
// after it, so the new link goes in next to the running one, and then ends
// itself: it lives until its call returns, and the new slot runs from the
// next emission on, in its group's place.
TEST(SignalWalk, RecordEndsAfterAGroupConnectLandsNextToIt) {
  alloc::Counter counter;
  int alive = 0;
  {
    Sig s;
    Vorn::Connection self;
    int during = -1;
    std::size_t seen = 0;
    std::vector<int> calls;
    calls.reserve(8); // room made before counting
    s.connect(Vorn::Group{2}, [&](int) { calls.push_back(2); });
    self = s.connect([&, probe = Probe(&alive)](int) {
      calls.push_back(0);
      s.connect(Vorn::Group{1}, [&](int) { calls.push_back(1); });
      self.disconnect();
      during = alive;
      seen = probe.read();
    });
    s.emit(1);
    EXPECT_EQ(during, 1); // the record's copy lives through the call
    EXPECT_EQ(seen, 10u);
    EXPECT_EQ(alive, 0);
    s.emit(2);
    EXPECT_EQ(calls, (std::vector<int>{0, 2, 1, 2}));
  }
  EXPECT_EQ(counter.live(), 0);
}

// A chained signal's record is the core's own; it ends when the chained
// signal is destroyed by one of that signal's slots, while it runs.
TEST(SignalWalk, ChainedSignalDestroyedWhileItsRecordRuns) {
  alloc::Counter counter;
  {
    Sig s;
    auto* other = new Sig;
    int after = 0;
    Vorn::Connection chain = s.connect(*other);
    other->connect([&](int) { delete other; });
    s.connect([&](int) { ++after; });
    s.emit(1);
    EXPECT_FALSE(chain.connected());
    EXPECT_EQ(after, 1);
    s.emit(2);
    EXPECT_EQ(after, 2);
  }
  EXPECT_EQ(counter.live(), 0);
}

// A prepared slot's target ends during its call, reached through a
// connection made from the slot (whose record then ends too) or through the
// slot itself: either way the target lives until the call returns.
TEST(SignalWalk, PreparedSlotEndedDuringItsCall) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "called through the slot" : "called through a connection");
    alloc::Counter counter;
    int alive = 0;
    {
      Sig s;
      Vorn::Slot<void(int)> prepared;
      std::size_t seen = 0;
      prepared = Vorn::slot<void(int)>([&, probe = Probe(&alive)](int) {
        prepared.disconnect();
        seen = probe.read();
      });
      Vorn::Connection c = s.connect(prepared);
      if (direct)
        prepared(1);
      else
        s.emit(1);
      EXPECT_EQ(seen, 10u);
      EXPECT_FALSE(c.connected());
      EXPECT_EQ(alive, 0);
    }
    EXPECT_EQ(counter.live(), 0);
  }
}

} // namespace
