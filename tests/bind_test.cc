// SPDX-License-Identifier: MIT
// Binding adaptors: slots that call another slot with bound values or with
// trailing arguments hidden, what they own and when they end.
#include <zezurir/bind.h>
#include <zezurir/object.h>
#include <zezurir/signal.h>

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support/alloc.h"

namespace {

using Vorn::Collect;
using Vorn::Connection;
using Vorn::hide;
using Vorn::Object;
using Vorn::Signal;
using Vorn::Slot;
using Vorn::slot;

// What happened to the traced values that share one Counts.
struct Counts {
  int copies = 0;
  int moves = 0;
  int destroyed = 0;
};

// A value that reports its copies, moves and destructions.
class Traced {
public:
  // Keeps a raw pointer that even the destructor writes through, so the Counts must be declared
  // before anything that may hold a Traced.
  Traced(Counts* counts, int value) : counts_(counts), value_(value) {}
  Traced(const Traced& p) : counts_(p.counts_), value_(p.value_) { ++counts_->copies; }
  // The source keeps its pointer, so a moved-from value still reports its own destruction: one
  // move ends as two in destroyed.
  Traced(Traced&& p) : counts_(p.counts_), value_(p.value_) { ++counts_->moves; }
  Traced& operator=(const Traced&) = delete;
  ~Traced() { ++counts_->destroyed; }

  int value() const { return value_; }

private:
  Counts* counts_;
  int value_;
};

// One call a slot saw.
struct Call {
  int a;
  int b;
  bool operator==(const Call& c) const { return a == c.a && b == c.b; }
};

// A slot that notes each call in *calls, the traced value by its value.
Slot<void(int, const Traced&)> noting(std::vector<Call>* calls) {
  // The lambda holds only the pointer, so the vector must outlive every use of the slot. Noting
  // p.value() rather than p keeps the slot itself from adding to the copy counts.
  return slot<void(int, const Traced&)>([calls](int a, const Traced& p) { calls->push_back({a, p.value()}); });
}

TEST(Bind, CopiesTheValueOnceAndPassesItToEveryCall) {
  Counts counts;
  Traced traced(&counts, 7);
  std::vector<Call> calls;
  {
    Signal<void(int)> signal;
    {
      // The bound value fills the trailing parameter, so bound(1) reaches the noting slot as (1,
      // 7).
      Slot<void(int)> bound = Vorn::bind(noting(&calls), traced);
      EXPECT_EQ(counts.copies, 1);
      bound(1);
      signal.connect(bound);
      // Connecting the same slot twice gives two calls per emission, which is why {2, 7} is
      // expected twice below. Both connections share the one stored value.
      signal.connect(bound);
    }
    signal.emit(2);
    EXPECT_EQ(calls, (std::vector<Call>{{1, 7}, {2, 7}, {2, 7}}));
    EXPECT_EQ(counts.copies, 1) << "calls pass the stored value by reference";
    EXPECT_EQ(counts.moves, 0);
    EXPECT_EQ(counts.destroyed, 0) << "the connections keep the record";
  }
  // The local traced is still alive here, so the one destruction counted is that of the stored
  // copy.
  EXPECT_EQ(counts.destroyed, 1) << "destroyed once, with the record";
}

TEST(Bind, MovesAValueGivenAsAnRvalue) {
  Counts counts;
  std::vector<Call> calls;
  {
    // The temporary is moved into the record and dies at the end of this statement, which accounts
    // for the first destruction. The second comes when bound leaves its scope.
    Slot<void(int)> bound = Vorn::bind(noting(&calls), Traced(&counts, 3));
    EXPECT_EQ(counts.copies, 0);
    EXPECT_EQ(counts.moves, 1);
    EXPECT_EQ(counts.destroyed, 1) << "only the temporary so far";
    bound(4);
  }
  EXPECT_EQ(calls, (std::vector<Call>{{4, 3}}));
  EXPECT_EQ(counts.destroyed, 2);
}

TEST(Bind, DestroysTheValueWhenTheRecordEndsNotBefore) {
  Counts counts;
  Traced traced(&counts, 1);
  std::vector<Call> calls;
  Signal<void(int)> signal;
  Slot<void(int)> bound = Vorn::bind(noting(&calls), traced);
  Connection c = signal.connect(bound);
  // Drops the slot's own hold, leaving the connection as the last thing that keeps the record and
  // its value.
  bound = Slot<void(int)>();
  EXPECT_EQ(counts.destroyed, 0) << "the connection still needs it";
  c.disconnect();
  EXPECT_EQ(counts.destroyed, 1);
  signal.emit(1);
  EXPECT_TRUE(calls.empty());
}

TEST(Bind, StoresTheDecayedParameterType) {
  std::vector<std::string> seen;
  Slot<void(const std::string&, const std::string&)> join = slot<void(const std::string&, const std::string&)>(
      [&seen](const std::string& a, const std::string& b) { seen.push_back(a + b); });
  Slot<void(const std::string&)> bound;
  {
    char text[] = "tail";
    bound = Vorn::bind(join, text); // stored as a std::string, not a pointer into text
    // Changes the array after binding and just before it goes out of scope. A stored pointer would
    // show "Tail" or dangle; the stored string still gives "tail".
    text[0] = 'T';
  }
  bound("head-");
  EXPECT_EQ(seen, std::vector<std::string>{"head-tail"});
}

TEST(Bind, AReferenceParameterChangesTheStoredValue) {
  std::vector<int> seen;
  // The parameter n refers to the value inside the bound record, not to a fresh copy per call, so
  // the count carries over: 10 becomes 11, then 12.
  Slot<void(int&)> count = slot<void(int&)>([&seen](int& n) { seen.push_back(++n); });
  Slot<void()> bound = Vorn::bind(count, 10);
  bound();
  bound();
  EXPECT_EQ(seen, (std::vector<int>{11, 12}));
}

TEST(Bind, PassesTheResultThrough) {
  Slot<int(int, int)> minus = slot<int(int, int)>([](int a, int b) { return a - b; });
  // The 10 becomes b, the last parameter, so less_ten(15) is 15 - 10 = 5.
  Slot<int(int)> less_ten = Vorn::bind(minus, 10);
  EXPECT_EQ(less_ten(15), 5);
  // Several bound values keep their order: a is 8 and b is 3.
  Slot<int()> none_left = Vorn::bind(minus, 8, 3);
  EXPECT_EQ(none_left(), 5);
  Slot<int(int, int)> nothing_bound = Vorn::bind(minus);
  EXPECT_EQ(nothing_bound(9, 4), 5);

  Signal<int(int), Collect<int>> signal;
  signal.connect(less_ten);
  signal.connect(hide<int>(none_left));
  // Results are collected in the order of connection: 20 - 10 = 10 first, then 8 - 3 = 5 from the
  // slot that never sees the 20.
  EXPECT_EQ(signal.emit(20), (std::vector<int>{10, 5}));
}

TEST(Bind, AnEmptySlotGivesAnEmptySlotAndAllocatesNothing) {
  alloc::Counter counter;
  Slot<void(int)> bound = Vorn::bind(Slot<void(int, int)>(), 1);
  Slot<void(int, int)> hidden = hide<int>(Slot<void(int)>());
  EXPECT_FALSE(bound.connected());
  EXPECT_FALSE(hidden.connected());
  EXPECT_EQ(counter.allocations(), 0);
}

// Notes the arguments of each call.
struct Three {
  std::vector<std::vector<int>> calls;
  void operator()(int a, int b, int c) { calls.push_back({a, b, c}); }
};

TEST(Adaptor, BindAndHideCompose) {
  Three three;
  Slot<void(int, int, int)> s = slot<void(int, int, int)>([&three](int a, int b, int c) { three(a, b, c); });

  // The inner bind fixes c = 3 and leaves two parameters; the outer one then fixes b = 2. Calling
  // with 1 therefore gives {1, 2, 3}.
  Slot<void(int)> bind_of_bind = Vorn::bind(Vorn::bind(s, 3), 2); // the inner bind takes the last
  Slot<void(int, double)> hide_of_bind = hide<double>(Vorn::bind(s, 3, 4));
  // Here hide adds a fourth, ignored string parameter and bind fills exactly that one, so the
  // three ints pass through unchanged.
  Slot<void(int, int, int)> bind_of_hide = Vorn::bind(hide<std::string>(s), std::string("dropped"));
  // Each hide appends its type at the end, so the inner one adds the long and the outer one the
  // char. Both are dropped before 5 and 6 are supplied as b and c.
  Slot<void(int, long, char)> hide_of_hide_of_bind = hide<char>(hide<long>(Vorn::bind(s, 5, 6)));

  bind_of_bind(1);
  hide_of_bind(1, 0.5);
  bind_of_hide(1, 2, 3);
  hide_of_hide_of_bind(1, 2L, 'x');
  EXPECT_EQ(three.calls, (std::vector<std::vector<int>>{{1, 2, 3}, {1, 3, 4}, {1, 2, 3}, {1, 5, 6}}));
}

TEST(Adaptor, HideIgnoresTheTrailingArguments) {
  Counts counts;
  std::vector<Call> calls;
  Signal<void(int, const Traced&, std::string)> signal;
  // The hidden types are listed in the order in which they trail in the signal's signature.
  signal.connect(hide<const Traced&, std::string>(slot<void(int)>([&calls](int a) { calls.push_back({a, 0}); })));
  signal.emit(5, Traced(&counts, 1), "ignored");
  EXPECT_EQ(calls, (std::vector<Call>{{5, 0}}));
  EXPECT_EQ(counts.copies + counts.moves, 0) << "hidden arguments are passed on by reference, never copied";
}

// A tracked receiver.
class TracedReceiver : public Object {
public:
  explicit TracedReceiver(std::vector<Call>* calls) : calls_(calls) {}
  void on(int a, const Traced& p) { calls_->push_back({a, p.value()}); }

private:
  std::vector<Call>* calls_;
};

TEST(Adaptor, ABoundSlotEndsWithItsTrackedReceiver) {
  Counts counts;
  std::vector<Call> calls;
  Signal<void(int)> signal;
  Signal<void(int, int)> wider;
  // Made on the heap so that the test can end the receiver while both signals and the bound slot
  // are still there.
  TracedReceiver* receiver = new TracedReceiver(&calls);
  Slot<void(int)> bound = Vorn::bind(slot(*receiver, &TracedReceiver::on), Traced(&counts, 9));
  Connection c = signal.connect(bound);
  // Makes a chain of two adaptors: the hiding slot wraps bound, which wraps the receiver's slot.
  // The end of the receiver has to travel through both to reach this connection.
  Connection w = wider.connect(hide<int>(bound));
  signal.emit(1);
  wider.emit(2, 0);
  EXPECT_EQ(counts.destroyed, 1) << "the temporary";

  delete receiver;
  EXPECT_FALSE(bound.connected());
  EXPECT_FALSE(c.connected());
  EXPECT_FALSE(w.connected());
  EXPECT_TRUE(signal.empty());
  EXPECT_TRUE(wider.empty());
  EXPECT_EQ(counts.destroyed, 2) << "the bound value went with the record";
  signal.emit(3);
  wider.emit(4, 0);
  EXPECT_EQ(calls, (std::vector<Call>{{1, 9}, {2, 9}}));
}

TEST(Adaptor, DisconnectingTheWrappedSlotEndsTheAdaptors) {
  std::vector<Call> calls;
  Counts counts;
  Slot<void(int, const Traced&)> s = noting(&calls);
  Slot<void(int)> bound = Vorn::bind(s, Traced(&counts, 1));
  Slot<void(int, int)> hidden = hide<int>(bound);
  Signal<void(int)> signal;
  Connection c = signal.connect(bound);
  // The end passes from the wrapped slot to bound and on to hidden, although only s is named here.
  s.disconnect();
  EXPECT_FALSE(bound.connected());
  EXPECT_FALSE(hidden.connected());
  EXPECT_FALSE(c.connected());
  EXPECT_TRUE(signal.empty());
  // One is the temporary given to bind, the other the value stored in the bound record.
  EXPECT_EQ(counts.destroyed, 2);
}

TEST(Adaptor, DisconnectingAnAdaptorLeavesTheWrappedSlot) {
  std::vector<Call> calls;
  Counts counts;
  Slot<void(int, const Traced&)> s = noting(&calls);
  Slot<void(int)> bound = Vorn::bind(s, Traced(&counts, 1));
  // The opposite direction: ending an adaptor does not reach back to the slot it wraps.
  bound.disconnect();
  EXPECT_FALSE(bound.connected());
  EXPECT_TRUE(s.connected());
  s(2, Traced(&counts, 3));
  EXPECT_EQ(calls, (std::vector<Call>{{2, 3}}));
}

TEST(Adaptor, TheTargetSurvivesItsOwnDisconnectionDuringACall) {
  std::vector<int> seen;
  // Declared empty first and assigned below, so that the lambda can capture a reference to the
  // very slot that holds it.
  Slot<void(int, int)> s;
  // The slot's function object disconnects its own slot and then reads its
  // own state; ASan reports a read of a freed record.
  std::vector<int> own{42};
  // The vector own is captured by value and so lives inside the function object. Reading it after
  // s.disconnect() works only if the running call keeps the wrapped record alive.
  s = slot<void(int, int)>([&s, &seen, own](int a, int b) {
    s.disconnect();
    seen.push_back(a + b + own[0]);
  });
  Slot<void(int)> bound = Vorn::bind(s, 100);
  Signal<void(int)> signal;
  signal.connect(bound);
  signal.emit(1);
  signal.emit(2);
  // The first emission gives 1 + 100 + 42 = 143. The second adds nothing, as the first call ended
  // the slot and with it the bound one.
  EXPECT_EQ(seen, std::vector<int>{143});
  EXPECT_FALSE(bound.connected());
}

TEST(Adaptor, BindingCostsOneAllocationAndACallNone) {
  Counts counts;
  std::vector<Call> calls;
  calls.reserve(3); // the slot's own note allocates nothing
  Signal<void(int)> signal;
  signal.connect([](int) {}); // the signal's body exists from here
  Slot<void(int, const Traced&)> s = noting(&calls);
  Traced traced(&counts, 1);
  {
    alloc::Counter counter;
    Slot<void(int)> bound = Vorn::bind(s, traced);
    EXPECT_EQ(counter.allocations(), 1) << "bind";
    Slot<void(int, int)> hidden = hide<int>(bound);
    EXPECT_EQ(counter.allocations(), 2) << "hide";
    signal.connect(bound);
    EXPECT_EQ(counter.allocations(), 3) << "connecting a prepared slot";

    alloc::Counter calling;
    bound(1);
    hidden(2, 0);
    signal.emit(3);
    EXPECT_EQ(calling.allocations(), 0);
    EXPECT_EQ(calls.size(), 3u);
  }
  // Both slots are out of scope by now, so the signal's connection is the last holder of the bound
  // record. Clearing ends it and destroys the stored copy, while traced lives on.
  signal.clear();
  EXPECT_EQ(counts.destroyed, 1);
}

TEST(Adaptor, AFailedBindLeavesNothingBehind) {
  Counts counts;
  std::vector<Call> calls;
  Slot<void(int, const Traced&)> s = noting(&calls);
  Traced traced(&counts, 1);
  // Starts after s and traced exist, so live() shows only what the failed bind would leave.
  alloc::Counter counter;
  alloc::fail_at(1);
  EXPECT_THROW(Vorn::bind(s, traced), std::bad_alloc);
  EXPECT_EQ(counter.live(), 0);
  // The failing allocation comes before the value is copied, so there is no copy to undo.
  EXPECT_EQ(counts.copies, 0);
  EXPECT_TRUE(s.connected());
  s(1, traced);
  EXPECT_EQ(calls, (std::vector<Call>{{1, 1}}));
}

// A bound value that, when the bound record it lives in ends, connects the
// slot that record wraps to *signal and hides an argument of it, noting
// whether either gave a live connection or slot.
struct FollowsAtItsEnd {
  typedef Slot<void(int, const FollowsAtItsEnd&)> Wrapped;
  FollowsAtItsEnd(Signal<void(int, const FollowsAtItsEnd&)>* signal, Wrapped* wrapped, bool* followed)
      : signal(signal), wrapped(wrapped), followed(followed), owned(false) {}
  // Copies alone are owned. With a copy constructor and a destructor declared there is no implicit
  // move, so even a temporary given to bind is stored through this constructor and gets owned =
  // true.
  FollowsAtItsEnd(const FollowsAtItsEnd& f)
      : signal(f.signal), wrapped(f.wrapped), followed(f.followed), owned(true) {}
  ~FollowsAtItsEnd() {
    // The temporary handed to bind dies right after the binding; without this test it would
    // already act then, and not at the end of the record.
    if (!owned)
      return;
    Connection c = signal->connect(*wrapped);
    Slot<void(int, const FollowsAtItsEnd&, int)> h = hide<int>(*wrapped);
    *followed = c.connected() || h.connected();
  }
  Signal<void(int, const FollowsAtItsEnd&)>* signal;
  Wrapped* wrapped;
  bool* followed;
  bool owned;
};

// The wrapped slot's end ends the bound slot, whose value then tries to
// follow the wrapped slot while it is still ending: it gets an empty
// connection and an empty slot, and nothing made for them is left behind.
TEST(Adaptor, FollowingASlotAsItEndsGivesNothingAndLeavesNothing) {
  alloc::Counter counter;
  {
    Signal<void(int, const FollowsAtItsEnd&)> signal;
    // Starts as true so that the check below also proves that the stored value's destructor ran
    // and wrote false.
    bool followed = true;
    FollowsAtItsEnd::Wrapped s = slot<void(int, const FollowsAtItsEnd&)>([](int, const FollowsAtItsEnd&) {});
    FollowsAtItsEnd::Wrapped late;
    // The value keeps the addresses of signal, late and followed, so all three are declared before
    // the slot that stores it.
    Slot<void(int)> bound = Vorn::bind(s, FollowsAtItsEnd(&signal, &late, &followed));
    late = s; // still on the wrapped record when the bound one ends
    s.disconnect();
    EXPECT_FALSE(bound.connected());
    EXPECT_FALSE(late.connected());
    EXPECT_FALSE(followed);
    EXPECT_TRUE(signal.empty());
  }
  EXPECT_EQ(counter.live(), 0);
}

TEST(Adaptor, RecordsLeaveNothingBehind) {
  alloc::Counter counter;
  {
    Counts counts;
    std::vector<Call> calls;
    Signal<void(int, int)> signal;
    Slot<void(int, const Traced&)> s = noting(&calls);
    signal.connect(hide<int>(Vorn::bind(s, Traced(&counts, 1))));
    // Read from the inside: hide widens s by an int, bind supplies 7 for it, the next bind
    // supplies the Traced, and the outer hide drops the signal's second argument.
    signal.connect(hide<int>(Vorn::bind(Vorn::bind(hide<int>(s), 7), Traced(&counts, 2))));
    signal.emit(1, 2);
  }
  EXPECT_EQ(counter.live(), 0);
}

} // namespace
