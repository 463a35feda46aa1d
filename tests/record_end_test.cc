// SPDX-License-Identifier: MIT
// A slot record's end may end other records: its function object is
// destroyed with it, and that destructor may disconnect any connection. The
// lists that were walking past the record (a signal's as it is cleared or
// destroyed, a receiver's as it is invalidated or destroyed) go on safely.
#include <zezurir/zezurir.h>

#include <gtest/gtest.h>

#include <memory>

#include "support/alloc.h"

namespace {

int calls = 0;

// Disconnects *victim when the copy that a record owns is destroyed.
struct Ender {
  explicit Ender(Vorn::Connection* victim) : victim(victim), owned(false) {}
  Ender(const Ender& e) : victim(e.victim), owned(true) {}
  ~Ender() {
    if (owned)
      victim->disconnect();
  }
  void operator()(int) { ++calls; }
  Vorn::Connection* victim;
  bool owned;
};

struct Receiver : Vorn::Object {
  void hit(int) { ++calls; }
};

class Dynamic : public Receiver {
public:
  Dynamic() { set_dynamic(); }
};

// The signal erases its newest link first: the newest record's end ends the
// older one, whose link is the next to erase.
TEST(Signal, DestroyingItSurvivesARecordWhoseEndEndsTheNextOne) {
  alloc::Counter counter;
  {
    Vorn::Connection older;
    auto s = std::make_unique<Vorn::Signal<void(int)>>();
    older = s->connect([](int) { ++calls; });
    s->connect(Ender(&older));
    s.reset();
    EXPECT_FALSE(older.connected());
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(Signal, ClearingItSurvivesARecordWhoseEndEndsTheNextOne) {
  alloc::Counter counter;
  {
    Vorn::Signal<void(int)> s;
    Vorn::Connection older = s.connect([](int) { ++calls; });
    s.connect(Ender(&older));
    s.clear();
    EXPECT_FALSE(older.connected());
    EXPECT_TRUE(s.empty());
    calls = 0;
    s(1);
    EXPECT_EQ(calls, 0);
    s.connect([](int) { ++calls; });
    s(1);
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(counter.live(), 0);
}

// During an emission: a slot disconnects itself and ends as its call returns;
// its end ends the record run just before it, which the emission has passed.
// The emission goes on to the slots after it and leaves the rest as they were.
TEST(Signal, EmittingSurvivesARecordWhoseEndEndsTheOneRunBeforeIt) {
  alloc::Counter counter;
  {
    Vorn::Signal<void(int)> s;
    Vorn::Connection older, self;
    int later = 0;
    calls = 0;
    older = s.connect([](int) { ++calls; });
    self = s.connect([&self, end = Ender(&older)](int) { self.disconnect(); });
    s.connect([&later](int) { ++later; });
    s(1);
    EXPECT_FALSE(self.connected());
    EXPECT_FALSE(older.connected());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(later, 1);
    s(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(later, 2);
    EXPECT_FALSE(s.empty());
  }
  EXPECT_EQ(counter.live(), 0);
}

// The receiver's list holds its slots oldest first: the older slot's end ends
// the newer one, whose node is the next in the walk.
TEST(Object, DestroyingAReceiverSurvivesASlotWhoseEndEndsTheNextOne) {
  alloc::Counter counter;
  {
    Vorn::Signal<void(int)> s;
    Vorn::Connection newer;
    {
      Receiver r;
      s.connect(r, Ender(&newer));
      newer = s.connect(r, &Receiver::hit);
    }
    EXPECT_FALSE(newer.connected());
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(Object, InvalidatingAReceiverSurvivesASlotWhoseEndEndsTheNextOne) {
  alloc::Counter counter;
  {
    Vorn::Signal<void(int)> s;
    Dynamic* r = new Dynamic;
    Vorn::Reference hold;
    hold.set(r, nullptr, true);
    Vorn::Connection newer;
    s.connect(r, Ender(&newer));
    newer = s.connect(r, &Receiver::hit);
    r->invalid(false);
    EXPECT_FALSE(newer.connected());
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(counter.live(), 0);
}

// Emits *signal when the copy that a record owns is destroyed.
struct Emitter {
  explicit Emitter(Vorn::Signal<void(int)>* signal) : signal(signal), owned(false) {}
  Emitter(const Emitter& e) : signal(e.signal), owned(true) {}
  ~Emitter() {
    if (owned)
      (*signal)(2);
  }
  void operator()(int) {}
  Vorn::Signal<void(int)>* signal;
  bool owned;
};

// As the signal goes, the newest record's end emits a signal chained into it:
// the dying signal calls nothing, not even the slots it has not let go yet.
TEST(Signal, DestroyingItCallsNothingWhenARecordsEndEmitsIt) {
  alloc::Counter counter;
  {
    Vorn::Signal<void(int)> source;
    auto dying = std::make_unique<Vorn::Signal<void(int)>>();
    source.connect(*dying);
    dying->connect([](int) { ++calls; });
    dying->connect(Emitter(&source));
    calls = 0;
    dying.reset();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(source.empty());
  }
  EXPECT_EQ(counter.live(), 0);
}

} // namespace
