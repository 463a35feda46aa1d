// SPDX-License-Identifier: MIT
// Tests of the typed layer: every connect form, argument passing, order,
// chaining, tracking of receivers, prepared slots, what a slot may do while an
// emission runs, and what connecting and emitting cost.
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the slots of a test did, in order. Its room is made before a test
// counts allocations, so that recording allocates nothing.
std::vector<int> calls;

// Call this before an alloc::Counter is built. The 64 entries are room enough for what a test
// records in one go, and clear() keeps the capacity, so later calls make no new allocation.
void reset_calls() {
  calls.clear();
  calls.reserve(64);
}

// The helpers encode who ran in the number they record: for an argument of 2 this one leaves 2,
// record_ten_times leaves 20 and Statics::call leaves 102, so one list of ints shows both the
// order and the slots.
void record_call(int v) {
  calls.push_back(v);
}
void record_ten_times(int v) noexcept {
  calls.push_back(10 * v);
}
long twice(long v) {
  return 2 * v;
}

struct Statics {
  static void call(int v) { calls.push_back(100 + v); }
};

// A receiver whose death ends its slots.
class Receiver : public Vorn::Object {
public:
  // The id is the thousands digit of what the methods yield, so 4003 means receiver 4 called with
  // 3.
  explicit Receiver(int id = 1) : id_(id) {}
  ~Receiver() override { ++destroyed; }

  void take(int v) { calls.push_back(id_ * 1000 + v); }
  int peek(int v) const noexcept { return id_ * 1000 + v; }
  // Opens set_dynamic() to the tests. Call it before the first Vorn::Reference takes the object,
  // as TrackedSlotEndsWithItsReceiver does.
  void make_dynamic() { set_dynamic(); }

  // Shared by all receivers and not reset by them. The fixture zeroes it before a test, and a test
  // that loops over cases must zero it again itself.
  static int destroyed;

private:
  int id_;
};
int Receiver::destroyed = 0;

// A plain receiver, the caller's to keep alive.
struct Plain {
  // Records the negated argument. Plain has no Vorn::Object base, so nothing ends its slots when
  // it dies and a test must not emit after that.
  void take(int v) { calls.push_back(-v); }
};

// Member functions of bases that do not start the receiver: a second base and
// a virtual one.
struct First {
  virtual ~First() {}
  // Gives First a size of its own, so that Second starts further into a Derived. A call of
  // Second::take on a Derived then works only if the this pointer is adjusted.
  long pad = 7;
};
struct Second {
  virtual ~Second() {}
  // Writes a member as well as the log: the number in calls shows that the function ran, and seen
  // shows that it ran on the right subobject. An argument of 6 leaves 2006 in both.
  void take(int v) { calls.push_back(seen = 2000 + v); }
  int seen = 0;
};
struct Shared {
  virtual ~Shared() {}
  void take(int v) { calls.push_back(shared = 3000 + v); }
  int shared = 0;
};
struct Derived : First, Second, virtual Shared {};

// A function object that counts its constructions and destructions.
struct Life {
  int made = 0, copies = 0, moves = 0, destroyed = 0;
  // A moved-from object still counts as alive until its destructor runs. One made and one moved
  // from it give 1 + 0 + 1 - 0 = 2.
  int alive() const { return made + copies + moves - destroyed; }
};

// Copies and moves share the Life of the object they came from, and a move leaves the source's
// pointer in place because its destructor still has to count. The Life must therefore outlive
// every functor made on it.
class CountedFunctor {
public:
  explicit CountedFunctor(Life& life, int tag = 0) : life_(&life), tag_(tag) { ++life.made; }
  CountedFunctor(const CountedFunctor& c) : life_(c.life_), tag_(c.tag_) { ++life_->copies; }
  CountedFunctor(CountedFunctor&& c) noexcept : life_(c.life_), tag_(c.tag_) { ++life_->moves; }
  ~CountedFunctor() { ++life_->destroyed; }

  void operator()(int v) const { calls.push_back(tag_ + v); }

private:
  Life* life_;
  int tag_;
};

// An argument that counts how often it is copied.
struct Arg {
  explicit Arg(int* copies) : copies_(copies) {}
  // Declaring the copy constructor suppresses the implicit move constructor, so passing an Arg on
  // by value is counted even from an rvalue.
  Arg(const Arg& a) : copies_(a.copies_) { ++*copies_; }
  int* copies_;
};

// The log and Receiver::destroyed are globals that survive from one test to the next, so both are
// reset here. The tests written with plain TEST do not pass through this and call reset_calls()
// themselves where they read the log.
class SignalTest : public ::testing::Test {
protected:
  void SetUp() override {
    reset_calls();
    Receiver::destroyed = 0;
  }
};

using Signal = SignalTest;

TEST_F(Signal, ConnectsFunctions) {
  Vorn::Signal<void(int)> s;
  s.connect(&record_call);
  s.connect(record_ten_times); // noexcept, and without &
  s.connect(&Statics::call);
  s.emit(1);
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{1, 10, 101, 2, 20, 102}));
}

TEST_F(Signal, ConnectsMemberFunctions) {
  Receiver r(1);
  const Receiver c(2);
  Plain p;
  Derived d;
  Vorn::Signal<int(int)> s;
  // Both slots run, giving 1005 and then 2005 for an argument of 5, and the last result is the one
  // returned.
  s.connect(&r, &Receiver::peek);
  s.connect(c, &Receiver::peek); // const, noexcept, on a const receiver
  Vorn::Signal<void(int)> v;
  v.connect(r, &Receiver::take);
  // The same receiver and member a second time is a second connection, not a duplicate to be
  // dropped: 1006 appears twice below.
  v.connect(&r, &Receiver::take);
  v.connect(&c, &Receiver::peek); // a void signal discards the result
  v.connect(p, &Plain::take);
  // The receiver is a Derived but the member belongs to a base at another address. The virtual
  // base on the next line needs a lookup at run time rather than a fixed offset.
  v.connect(&d, &Second::take);
  v.connect(d, &Shared::take);

  EXPECT_EQ(s(5), 2005);
  v(6);
  EXPECT_EQ(calls, (std::vector<int>{1006, 1006, -6, 2006, 3006}));
  EXPECT_EQ(d.seen, 2006);
  EXPECT_EQ(d.shared, 3006);
}

TEST_F(Signal, ConnectsFunctionObjects) {
  Vorn::Signal<void(int)> s;
  int base = 5;
  auto capture = [&base](int v) { calls.push_back(base + v); };
  s.connect(capture);                                          // copied
  s.connect([](auto v) { calls.push_back(int(v) * 3); });      // generic
  auto owned = std::make_unique<int>(40);
  s.connect([p = std::move(owned)](int v) { calls.push_back(*p + v); }); // move-only
  // With two call operators there is no single &Overloaded::operator() to deduce a signature from,
  // so the signal's own argument type has to pick. A -1 in the log would mean the string overload
  // was chosen.
  struct Overloaded {
    void operator()(int v) const { calls.push_back(v); }
    void operator()(const std::string&) const { calls.push_back(-1); }
  };
  s.connect(Overloaded());
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{6, 3, 41, 1}));
}

// Function objects and receivers whose unary & is overloaded or deleted: the
// record must hold the object itself, not what its & gives.
struct Decoy {
  int tag;
  void operator()(int v) const { calls.push_back(tag + v); }
  // A record built from this result would hold a null pointer in place of the functor. NoAddress
  // covers the same mistake at compile time, since using its & does not build.
  const Decoy* operator&() const { return nullptr; }
};
struct NoAddress {
  int tag;
  void operator()(int v) const { calls.push_back(tag + v); }
  void operator&() const = delete;
};
class DecoyReceiver : public Vorn::Object {
public:
  void take(int v) { calls.push_back(500 + v); }
  DecoyReceiver* operator&() { return nullptr; }
};

TEST_F(Signal, HoldsTargetsWhoseAddressOperatorLies) {
  Vorn::Signal<void(int)> s;
  s.connect(Decoy{10});
  s.connect(NoAddress{20});
  Vorn::Slot<void(int)> prepared = Vorn::slot<void(int)>(Decoy{30});
  s.connect(prepared);
  {
    // The receiver lives for the first emission only. Its destructor ends both slots tied to it,
    // the member and the function object, so the second emission records 12, 22 and 32 and nothing
    // from r.
    DecoyReceiver r;
    s.connect(r, &DecoyReceiver::take);
    s.connect(r, NoAddress{40});
    s(1);
  }
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{11, 21, 31, 501, 41, 12, 22, 32}));
}

TEST_F(Signal, FunctorsAreMadeOnceAndDestroyedOnceWithTheRecord) {
  struct Case {
    const char* name;
    bool by_copy;
    Life expected_after_connect;
  };
  const Case cases[] = {
      {"copied", true, {1, 1, 0, 0}},
      {"moved", false, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block because the functors count their destruction in it, and the
    // final alive() is read after both the signal and the local functor are gone.
    Life life;
    {
      Vorn::Signal<void(int)> s;
      CountedFunctor f(life);
      if (c.by_copy)
        s.connect(f);
      else
        s.connect(std::move(f));
      s(1);
      s(2);
      EXPECT_EQ(life.made, c.expected_after_connect.made);
      EXPECT_EQ(life.copies, c.expected_after_connect.copies);
      EXPECT_EQ(life.moves, c.expected_after_connect.moves);
      EXPECT_EQ(life.alive(), 2); // the local and the record's own
    }
    EXPECT_EQ(life.alive(), 0);
  }
}

TEST_F(Signal, ArgumentsConvertAndAreNotCopied) {
  Vorn::Signal<void(int)> s;
  std::vector<double> seen;
  s.connect([&](long v) { seen.push_back(double(v)); });
  // The argument is converted to the slot's own parameter type before the body runs, so 3 becomes
  // 3.0 and half of it is 1.5, not the 1 of an integer division.
  s.connect([&](double v) { seen.push_back(v / 2); });
  s.connect([&](const int& v) { seen.push_back(v); });
  s(3);
  EXPECT_EQ(seen, (std::vector<double>{3, 1.5, 3}));

  std::string text;
  Vorn::Signal<void(const std::string&)> t;
  // The first slot takes its string by value and the second must still see the full text. Were the
  // argument moved into the first, the result would be "ab" instead of "abab".
  t.connect([&](std::string v) { text += v; });
  t.connect([&](const std::string& v) { text += v; });
  t("ab");
  EXPECT_EQ(text, "abab");

  int copies = 0;
  Arg arg(&copies);
  Vorn::Signal<void(const Arg&)> by_ref;
  by_ref.connect([](const Arg&) {});
  by_ref.connect([](const Arg&) {});
  by_ref(arg);
  EXPECT_EQ(copies, 0);
  by_ref.connect([](Arg) {}); // a parameter by value asks for its own copy
  by_ref(arg);
  EXPECT_EQ(copies, 1);
}

TEST_F(Signal, ResultIsTheLastSlotsConverted) {
  Vorn::Signal<long(int)> s;
  EXPECT_EQ(s(3), 0L); // no slot ran
  // For 3 this slot returns 6, which is overwritten by the 4 of the slot connected after it.
  s.connect(&twice);
  s.connect([](int v) { return v + 1; });
  EXPECT_EQ(s(3), 4L);
}

TEST_F(Signal, RunsOldestFirst) {
  Vorn::Signal<void(int)> s;
  Vorn::Connection c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = s.connect([i](int) { calls.push_back(i); });
  s(0);
  c[1].disconnect();
  // A new slot goes to the end even though the second place has just been freed: the second
  // emission gives 0, 2, 3, 4 and not 0, 4, 2, 3.
  s.connect([](int) { calls.push_back(4); });
  s(0);
  EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3, 0, 2, 3, 4}));
}

TEST_F(Signal, ConnectionEndsOneSlot) {
  Vorn::Signal<void(int)> s;
  Vorn::Connection a = s.connect(&record_call);
  Vorn::Connection b = s.connect(&record_ten_times);
  EXPECT_TRUE(a.connected());
  a.disconnect();
  EXPECT_FALSE(a.connected());
  EXPECT_TRUE(b.connected());
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{10}));
  s.clear();
  EXPECT_FALSE(b.connected());
  EXPECT_TRUE(s.empty());
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{10}));
}

TEST_F(Signal, ChainsIntoAnotherSignal) {
  Vorn::Signal<void(int)> a;
  // The signatures differ on purpose: the int emitted by a is converted to the long that b and c
  // take.
  Vorn::Signal<void(long)> b;
  Vorn::Signal<int(long)> c;
  b.connect([](long v) { calls.push_back(int(v)); });
  c.connect([](long v) { return int(v) * 7; });
  Vorn::Connection ab = a.connect(b);
  a.connect(c); // a void signal discards the chained result
  a(3);
  EXPECT_EQ(calls, (std::vector<int>{3}));

  Vorn::Signal<long(int)> r;
  r.connect(c); // c's value passes through, converted
  // The value is converted twice on its way: r passes 2 to c as a long, c's slot returns the int
  // 14, and r hands it back as a long.
  EXPECT_EQ(r(2), 14L);

  ab.disconnect();
  // The chain to c is still there and runs, but c's slot records nothing, so the log stays at the
  // single 3 that came through b.
  a(4);
  EXPECT_EQ(calls, (std::vector<int>{3}));
}

TEST_F(Signal, ChainEndsWithEitherSignal) {
  struct Case {
    const char* name;
    bool destroy_source;
  };
  const Case cases[] = {{"the source dies", true}, {"the target dies", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    // Outlives both signals and is still in scope when live() is read, so a handle whose
    // connection has ended must not keep memory either.
    Vorn::Connection tie;
    {
      auto a = std::make_unique<Vorn::Signal<void(int)>>();
      auto b = std::make_unique<Vorn::Signal<void(int)>>();
      b->connect(&record_call);
      tie = a->connect(*b);
      if (c.destroy_source) {
        a.reset();
        EXPECT_FALSE(tie.connected());
      } else {
        b.reset();
        EXPECT_FALSE(tie.connected());
        EXPECT_TRUE(a->empty());
        a->emit(1);
      }
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(counter.live(), 0);
  }
}

// Tracking: a slot on a Vorn::Object ends when the object dies.

TEST_F(Signal, TrackedSlotEndsWithItsReceiver) {
  struct Case {
    const char* name;
    bool dynamic;
    bool functor;
  };
  const Case cases[] = {
      {"member, receiver destroyed by its owner", false, false},
      {"functor, receiver destroyed by its owner", false, true},
      {"member, receiver deletes itself", true, false},
      {"functor, receiver deletes itself", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, not once for each case, so the log has to be emptied
    // here.
    reset_calls();
    alloc::Counter counter;
    Vorn::Signal<void(int)> s;
    s.connect(&record_call);
    auto* r = new Receiver(2);
    Vorn::Connection tied = c.functor ? s.connect(*r, [](int v) { calls.push_back(-v); })
                                      : s.connect(r, &Receiver::take);
    Vorn::Reference holder;
    if (c.dynamic) {
      r->make_dynamic();
      holder = r;
      // Leaves holder with the sole reference, which is what makes the assignment of nullptr below
      // destroy the receiver. In the other cases holder stays empty and delete does it.
      holder.set_sink();
    }
    s(1);
    if (c.dynamic)
      holder = nullptr; // the last reference: the receiver deletes itself
    else
      delete r;
    EXPECT_EQ(Receiver::destroyed, 1);
    Receiver::destroyed = 0;
    EXPECT_FALSE(tied.connected());
    s(2);
    s.clear();
    EXPECT_EQ(counter.live(), 2); // only the signal's body and its emission table are left
    // The middle entry is the tied slot's from the first emission: -1 from the functor, or 2 *
    // 1000 + 1 from the member. The 2 comes from record_call alone, after the receiver has died.
    const std::vector<int> expected = c.functor ? std::vector<int>{1, -1, 2}
                                                : std::vector<int>{1, 2001, 2};
    EXPECT_EQ(calls, expected);
  }
}

TEST_F(Signal, ReceiverOnTheStackEndsItsSlotsInItsDestructor) {
  Vorn::Signal<void(int)> s;
  Vorn::Connection c;
  {
    Receiver r(3);
    c = s.connect(r, &Receiver::take);
    s(1);
  }
  EXPECT_FALSE(c.connected());
  EXPECT_TRUE(s.empty());
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{3001}));
}

// A receiver whose member emits as it dies: its slots would end only in the
// Vorn::Object base, after the members, so it ends them first.
struct EmitsAsItDies {
  Vorn::Signal<void(int)>* signal = nullptr;
  ~EmitsAsItDies() {
    // The pointer is set just before the receiver is deleted; left null, the destructor emits
    // nothing.
    if (signal)
      (*signal)(9);
  }
};
class ComingApart : public Vorn::Object {
public:
  // This body runs before the members are destroyed, which is the last moment at which take()
  // could still use data_. Without the call, the emission from last_destroyed would reach take()
  // with the vector already destroyed.
  ~ComingApart() override { invalid(true); }
  void take(int v) { calls.push_back(data_.at(0) + v); }

  // Must stay declared before data_. Members are destroyed in reverse order of declaration, so
  // data_ goes first and this one emits after it.
  EmitsAsItDies last_destroyed;

private:
  std::vector<int> data_{100};
};

TEST_F(Signal, ReceiverThatEndsItsSlotsFirstIsNotReachedAsItComesApart) {
  Vorn::Signal<void(int)> s;
  auto* r = new ComingApart;
  Vorn::Connection c = s.connect(*r, &ComingApart::take);
  r->last_destroyed.signal = &s;
  s(1);
  delete r; // its member emits s after data_ is gone
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(calls, (std::vector<int>{101}));
}

TEST_F(Signal, UntrackedReceiverKeepsItsSlot) {
  Vorn::Signal<void(int)> s;
  Plain p;
  // Neither form of connecting ties the slot to p, the member form or the functor form, because p
  // is not a Vorn::Object. The receiver here stays alive through the emission.
  Vorn::Connection c = s.connect(p, &Plain::take);
  Vorn::Connection f = s.connect(p, [](int v) { calls.push_back(v); });
  s(4);
  EXPECT_TRUE(c.connected());
  EXPECT_TRUE(f.connected());
  EXPECT_EQ(calls, (std::vector<int>{-4, 4}));
}

// Prepared slots.

TEST(Slot, IsAHandleOnOneRecord) {
  reset_calls();
  Vorn::Slot<void(int)> empty;
  EXPECT_FALSE(empty.connected());
  EXPECT_EQ(empty.data(), nullptr);

  Vorn::Slot<void(int)> a = Vorn::slot(&record_call);
  // The copy shares the record instead of duplicating it, which the equal data() pointers below
  // show.
  Vorn::Slot<void(int)> b = a;
  EXPECT_TRUE(a.connected());
  EXPECT_EQ(a.data(), b.data());
  a(1);
  b.call(2);
  Receiver r(4);
  Vorn::Slot<void(int)> m = Vorn::slot(r, &Receiver::take);
  Vorn::Slot<int(int)> k = Vorn::slot(&r, &Receiver::peek);
  // The signature is spelled out for a lambda, while the function and member pointers above carry
  // their own.
  Vorn::Slot<long(long)> t = Vorn::slot<long(long)>([](long v) { return v * 5; });
  m(3);
  // peek returns its value without logging it, so the 4003 in the log comes from m alone.
  EXPECT_EQ(k(3), 4003);
  EXPECT_EQ(t(3), 15L);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 4003}));
}

TEST(Slot, ConnectingNeverEmptiesIt) {
  reset_calls();
  Vorn::Slot<void(int)> s = Vorn::slot<void(int)>([](int v) { calls.push_back(v); });
  Vorn::Signal<void(int)> a, b;
  Vorn::Connection ca = a.connect(s);
  Vorn::Connection cb = b.connect(s);
  EXPECT_TRUE(s.connected());
  s(1);
  a(2);
  b(3);
  // Ends one connection and not the prepared record, so b's connection and the handle itself go on
  // working while a(4) records nothing.
  ca.disconnect();
  a(4);
  EXPECT_TRUE(s.connected());
  EXPECT_TRUE(cb.connected());
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(Slot, ConnectionsMadeFromItEndWithItsTarget) {
  struct Case {
    const char* name;
    int how; // 0: slot.disconnect(), 1: the receiver dies, 2: the signal of slot() dies
  };
  const Case cases[] = {
      {"the slot is disconnected", 0},
      {"its tracked receiver dies", 1},
      {"the signal whose slot() it is dies", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    alloc::Counter counter;
    {
      Vorn::Signal<void(int)> s;
      auto r = std::make_unique<Receiver>(5);
      auto inner = std::make_unique<Vorn::Signal<void(int)>>();
      inner->connect(&record_call);
      // In the last case the target is a signal, reached through its slot(). In the other two it
      // is a member of r, and the unused one of the pair simply dies at the end of the block.
      Vorn::Slot<void(int)> slot = c.how == 2 ? inner->slot() : Vorn::slot(*r, &Receiver::take);
      Vorn::Connection conn = s.connect(slot);
      s(1);
      if (c.how == 0)
        slot.disconnect();
      else if (c.how == 1)
        r.reset();
      else
        inner.reset();
      EXPECT_FALSE(conn.connected());
      EXPECT_FALSE(slot.connected());
      EXPECT_TRUE(s.empty());
      s(2);
      // The single entry is from s(1), before the target ended: 5001 through the receiver, or 1
      // through inner.
      EXPECT_EQ(calls.size(), 1u);
    }
    EXPECT_EQ(counter.live(), 0);
  }
}

TEST(Slot, OfASignalEmitsIt) {
  reset_calls();
  Vorn::Signal<int(int)> s;
  s.connect([](int v) {
    calls.push_back(v);
    return v + 1;
  });
  Vorn::Slot<int(int)> emit_s = s.slot();
  EXPECT_EQ(emit_s(1), 2);
  Vorn::Signal<int(int)> front;
  front.connect(emit_s);
  EXPECT_EQ(front(5), 6);
  EXPECT_EQ(calls, (std::vector<int>{1, 5}));
}

TEST(Slot, WithNoArgumentsRunsAsASlot0) {
  reset_calls();
  Vorn::Slot<void()> s = Vorn::slot<void()>([] { calls.push_back(9); });
  // The typed record is run through the plain Slot0 interface, which is possible because the
  // signature has no arguments to pass. s remains in scope and keeps its own hold on the record.
  Vorn::Slot0<void> zero(s.data());
  zero();
  EXPECT_EQ(calls, (std::vector<int>{9}));
}

// What a slot may do while the emission runs.

TEST_F(Signal, SlotDisconnectsItself) {
  Vorn::Signal<void(int)> s;
  Vorn::Connection self;
  Life life;
  s.connect(&record_call);
  // self is captured by reference because the connection exists only once connect() has returned.
  // By the time the slot runs, the variable holds it.
  self = s.connect([&self, probe = CountedFunctor(life)](int v) {
    self.disconnect();
    probe(100 + v); // the functor is still alive while its call runs
  });
  s.connect(&record_ten_times);
  EXPECT_EQ(life.alive(), 1);
  s(1);
  EXPECT_EQ(life.alive(), 0); // destroyed as soon as its call returned
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{1, 101, 10, 2, 20}));
}

TEST_F(Signal, DisconnectedSlotIsNotCalledLater) {
  Vorn::Signal<void(int)> s;
  Vorn::Connection later;
  // Captured by reference for the same reason as above: later is still empty here and gets its
  // value on the next line.
  s.connect([&](int) { later.disconnect(); });
  later = s.connect(&record_call);
  s.connect(&record_ten_times);
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{10}));
}

TEST_F(Signal, SlotConnectedMeanwhileWaitsForTheNextEmission) {
  Vorn::Signal<void(int)> s;
  bool once = false;
  s.connect([&](int) {
    // The flag limits this to one new connection over both emissions. The first emission records
    // nothing, which shows that the slot added during it was not run.
    if (!once)
      s.connect(&record_call);
    once = true;
  });
  s(1);
  EXPECT_TRUE(calls.empty());
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{2}));
}

TEST_F(Signal, ClearStopsTheEmission) {
  Vorn::Signal<void(int)> s;
  Vorn::Connection first = s.connect(&record_call);
  s.connect([&](int) {
    // Ends the running slot as well, yet the next lines still read its captured reference, so the
    // closure has to live until the call returns. The third slot is gone before its turn: the log
    // holds 1 from this emission and 20 from the next.
    s.clear();
    s.connect(&record_ten_times); // connected after the clear: not this time
    EXPECT_FALSE(s.empty());
  });
  s.connect(&record_call);
  s(1);
  EXPECT_FALSE(first.connected());
  s(2);
  EXPECT_EQ(calls, (std::vector<int>{1, 20}));
}

TEST_F(Signal, ClearMayDestroyTheSignal) {
  alloc::Counter counter;
  auto owner = std::make_shared<Vorn::Signal<void(int)>>();
  Vorn::Signal<void(int)>* s = owner.get();
  s->connect(&record_call);
  s->connect(&record_ten_times);
  // This makes a cycle: the signal owns the record, whose closure owns the signal. Once owner is
  // reset the closure is the sole owner, so clear() destroys the very signal it is running on.
  s->connect([owner](int) {}); // the newest slot owns the signal it is connected to
  owner.reset();
  s->clear(); // the last owner goes with the records
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(Signal, NestedEmissionRunsToItsEndFirst) {
  Vorn::Signal<void(int)> s;
  s.connect(&record_call);
  s.connect([&](int v) {
    // The test on v ends the recursion. For s(1) the log gets 1, then the whole nested emission of
    // 0, which is 0 and 0, and then the outer emission's 10.
    if (v > 0)
      s(v - 1);
  });
  s.connect(&record_ten_times);
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{1, 0, 0, 10}));
}

TEST_F(Signal, SlotThatDisconnectedItselfIsNotRunByANestedEmission) {
  Vorn::Signal<void(int)> s;
  Vorn::Connection self;
  self = s.connect([&](int v) {
    calls.push_back(v);
    // Must come before the nested emission. With the slot still connected, s(v + 1) would call it
    // again without end. As it is, the nested run skips it and gives 20, and the outer one goes on
    // to give 10.
    self.disconnect();
    s(v + 1);
  });
  Vorn::Connection other = s.connect(&record_ten_times);
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{1, 20, 10}));
  EXPECT_FALSE(s.empty());
}

TEST_F(Signal, SlotDestroysTheSignal) {
  alloc::Counter counter;
  auto* s = new Vorn::Signal<void(int)>;
  Life life;
  s->connect(&record_call);
  s->connect([s, probe = CountedFunctor(life)](int v) {
    // The rest of the emission must not touch the signal: the third slot is not called, so the log
    // ends with the 1 that probe records.
    delete s;
    probe(v); // still alive: the running record is held
  });
  s->connect(&record_ten_times);
  s->emit(1);
  EXPECT_EQ(calls, (std::vector<int>{1, 1}));
  EXPECT_EQ(life.alive(), 0);
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(Signal, NonVoidSignalDestroyedDuringItsEmissionReturnsWhatItHas) {
  auto* s = new Vorn::Signal<int(int)>;
  s->connect([](int v) { return v; });
  s->connect([s](int v) {
    delete s;
    // For 4 this returns 8, which replaces the first slot's 4. The third slot is not reached, so
    // its -1 does not replace the 8.
    return v * 2;
  });
  s->connect([](int) { return -1; });
  EXPECT_EQ(s->emit(4), 8);
}

TEST_F(Signal, SlotDestroysAReceiverNotYetCalled) {
  Vorn::Signal<void(int)> s;
  auto* r = new Receiver(6);
  // r is captured by reference since the slot clears it, and this slot has to be connected before
  // the receiver's own so that the receiver dies before its turn.
  s.connect([&](int) {
    delete r;
    r = nullptr;
  });
  Vorn::Connection c = s.connect(r, &Receiver::take);
  s.connect(&record_call);
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_FALSE(c.connected());
}

TEST_F(Signal, ReceiverDestroyedByItsOwnSlot) {
  Vorn::Signal<void(int)> s;
  struct SelfDeleting : Vorn::Object {
    void take(int v) {
      delete this;
      // After the delete the body may touch only the parameter and the global log, not a member of
      // the object.
      calls.push_back(v);
    }
  };
  auto* r = new SelfDeleting;
  Vorn::Connection c = s.connect(r, &SelfDeleting::take);
  s.connect(&record_ten_times);
  s(1);
  s(2);
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(calls, (std::vector<int>{1, 10, 20}));
}

TEST_F(Signal, ThrowingSlotLeavesTheSignalUsable) {
  alloc::Counter counter;
  {
    Vorn::Signal<int(int)> s;
    s.connect([](int v) {
      calls.push_back(v);
      return v;
    });
    Vorn::Connection thrower = s.connect([](int v) -> int {
      if (v == 1)
        throw std::runtime_error("slot failed");
      return -v;
    });
    s.connect([](int v) {
      calls.push_back(10 * v);
      return v;
    });
    // The throw cuts this emission short after the first slot, so 10 is missing from the log. The
    // emissions of 2 and 3 that follow run in full, with and without the throwing slot.
    EXPECT_THROW(s(1), std::runtime_error);
    EXPECT_EQ(Vorn::RetCode::check_ignore(), 0);
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(s(2), 2);
    thrower.disconnect();
    EXPECT_EQ(s(3), 3);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 20, 3, 30}));
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(Signal, EmptyAnswersForItsSlotsDuringAnEmission) {
  Vorn::Signal<void(int)> s;
  std::vector<bool> seen;
  Vorn::Connection self;
  self = s.connect([&](int) {
    seen.push_back(s.empty());
    self.disconnect();
    // The answer changes at once, although the emission is still running and the record of this
    // slot is still in use.
    seen.push_back(s.empty());
  });
  EXPECT_FALSE(s.empty());
  s(1);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// Nothing leaks, whatever the caller keeps.

TEST(SignalLifetime, DiscardedConnectionsLeakNothing) {
  reset_calls();
  alloc::Counter counter;
  // Outlives both signals and is still alive when live() is read, so a receiver must not keep
  // memory for slots that have ended.
  Receiver r;
  Life life;
  {
    Vorn::Signal<void(int)> s;
    Vorn::Signal<void(int)> other;
    s.connect(&record_call);
    s.connect(r, &Receiver::take);
    s.connect(CountedFunctor(life));
    s.connect(r, CountedFunctor(life));
    s.connect(other);
    s.connect(Vorn::slot(&record_call));
    s.connect(other.slot());
    s(1);
  }
  EXPECT_EQ(life.alive(), 0);
  EXPECT_EQ(counter.live(), 0);
}

TEST(SignalLifetime, ConnectionsOutliveTheirSignal) {
  alloc::Counter counter;
  Life life;
  Vorn::Connection kept[3];
  {
    Receiver r;
    // Destruction runs backwards: other goes first and ends the chain kept in kept[2], then s ends
    // its two remaining slots, and r goes last with no slot left to end.
    Vorn::Signal<void(int)> s, other;
    kept[0] = s.connect(CountedFunctor(life));
    kept[1] = s.connect(r, &Receiver::take);
    kept[2] = s.connect(other);
  }
  for (Vorn::Connection& c : kept)
    EXPECT_FALSE(c.connected());
  EXPECT_EQ(life.alive(), 0);
  EXPECT_EQ(counter.live(), 0);
}

// Costs.

TEST(SignalCost, EmptySignalIsOnePointerAndAllocatesNothing) {
  // The size must not depend on the signature, so a second one with a class result and two
  // arguments is checked too.
  static_assert(sizeof(Vorn::Signal<void(int)>) == sizeof(void*), "one pointer");
  static_assert(sizeof(Vorn::Signal<std::string(const std::string&, double)>) == sizeof(void*),
                "one pointer");
  alloc::Counter counter;
  {
    Vorn::Signal<void(int)> s;
    s(1);
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(counter.allocations(), 0);
}

// The emission table has room for the connections below: it grows at
// connect, geometrically, and keeps its room when connections end.
void make_room(Vorn::Signal<void(int)>& s, int n) {
  std::vector<Vorn::Connection> room;
  for (int i = 0; i < n; ++i)
    room.push_back(s.connect(&record_call));
  for (Vorn::Connection& c : room)
    c.disconnect();
}

TEST(SignalCost, ConnectingIsOneAllocation) {
  Vorn::Signal<void(int)> s;
  s.connect(&record_call); // the first connection also makes the body
  // With the connection above, the table has held 9 at once. A Connection going out of scope does
  // not disconnect, so the cases below add up, but they reach only 1 + 5 = 6.
  make_room(s, 8);
  Receiver r;
  Plain p;
  int a = 1, b = 2;
  struct Case {
    const char* name;
    // The std::function objects are built before a counter exists, so what their construction may
    // allocate is not counted against connect().
    std::function<Vorn::Connection()> connect;
  };
  const Case cases[] = {
      {"function", [&] { return s.connect(&record_call); }},
      {"member on a tracked receiver", [&] { return s.connect(r, &Receiver::take); }},
      {"member on a plain receiver", [&] { return s.connect(&p, &Plain::take); }},
      {"small lambda", [&] { return s.connect([&a, &b](int v) { calls.push_back(a + b + v); }); }},
      {"lambda tied to a receiver", [&] { return s.connect(r, [&a](int v) { calls.push_back(a + v); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    Vorn::Connection conn = c.connect();
    EXPECT_EQ(counter.allocations(), 1);
    EXPECT_TRUE(conn.connected());
  }
}

TEST(SignalCost, EmissionAllocatesNothing) {
  Vorn::Signal<void(int)> s, chained;
  Receiver r;
  Plain p;
  Vorn::Slot<void(int)> prepared = Vorn::slot(&record_call);
  s.connect(&record_call);
  s.connect(r, &Receiver::take);
  s.connect(p, &Plain::take);
  s.connect([](int v) { calls.push_back(v); });
  s.connect(chained);
  s.connect(prepared);
  Vorn::Connection self;
  self = s.connect([&](int v) {
    // Keeps the nested emission from entering this slot again, and makes that emission run over a
    // signal with a slot just ended, which must not allocate either.
    self.disconnect();
    if (v > 0)
      s(v - 1); // a nested emission, after a disconnection
  });
  chained.connect(&record_call);
  // Has to come before the counter, so that the room for the log is not counted.
  reset_calls();
  alloc::Counter counter;
  s(1);
  EXPECT_EQ(counter.allocations(), 0);
  // Six slots record in an emission, the chained signal's and the prepared one included. s(1)
  // gives 6 and its nested s(0) another 6, while the slot that disconnects itself records nothing.
  EXPECT_EQ(calls.size(), 12u);
}

} // namespace
