// Tests of the signal core: the lazily made body and its two lists, the two
// ways of tying a record to a signal, what clearing and destroying a signal do
// to the records it holds, allocation failure, and the zero-argument typed
// records Callback0 and Slot0.
#include <zezurir/basic_signal.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>

namespace {

using namespace Vorn;

// A typed signal of the simplest kind. It opens the core's protected parts to
// the tests and emits by running each record's Callback0<R> trampoline.
template <class R>
class TestSignal : public Signal_ {
public:
  using Signal_::impl;
  using Signal_::in_connect;
  using Signal_::out_connect;

  // Runs every record this signal calls, newest connection first, and
  // returns how many ran.
  int emit() {
    ++emissions;
    int ran = 0;
    if (empty())
      return ran;
    ScopeIterator_ i = impl->outgoing_.begin();
    while (i != impl->outgoing_.end()) {
      SlotData* s = static_cast<SlotDependent&>(*i).parent();
      ++i;
      Callback0<R>::run(s->callback());
      ++ran;
    }
    return ran;
  }

  int emissions = 0;
};

typedef TestSignal<void> Signal;

static_assert(sizeof(Signal_) == sizeof(void*), "a signal is its body pointer");
static_assert(!std::is_copy_constructible<Signal>::value, "copying would share the body");
static_assert(!std::is_copy_assignable<Signal>::value, "assigning would share the body");
static_assert(std::is_convertible<Slot0<void>*, Handle<SlotData, SlotExtend>*>::value,
              "a typed slot offers the whole handle");

// Trampolines. The target is an int or a Signal, kept in a2.o.
void emit_target(Callback_& c) {
  reinterpret_cast<Signal*>(c.a2.o)->emit();
}
void count_call(Callback_& c) {
  ++*reinterpret_cast<int*>(c.a2.o);
}
int read_target(Callback_& c) {
  return *reinterpret_cast<int*>(c.a2.o);
}

template <class T>
void aim(Callback_& c, T* target) {
  c.a2.o = reinterpret_cast<Callback_::O*>(target);
}

// Fills r so that running it emits target.
void relay_to(SlotData* r, Signal& target) {
  Callback0<void>::set(r->callback(), &emit_target);
  aim(r->callback(), &target);
}

// A heap record that deletes itself once it is sunk and nothing holds it.
class DynamicRecord : public SlotData {
public:
  DynamicRecord() { set_dynamic(); }
};

// A counted object's flag word as the object itself sees it. The count and the
// weak flag are protected, and a record made by in_connect is a plain SlotData
// that no subclass can open, so the word is read where it lies: after the
// virtual table pointer. Least significant bit first, it packs the 24-bit
// count and then the dynamic, owned, floating, transfer, invalid, destroyed
// and weak flags.
struct Word {
  unsigned count;
  bool floating;
  bool weak;
};

static_assert(sizeof(ObjectReferenced) == 2 * sizeof(void*), "a table pointer and one word");

Word word_of(ObjectReferenced* o) {
  std::uint32_t w = 0;
  std::memcpy(&w, reinterpret_cast<const unsigned char*>(o) + sizeof(void*), sizeof w);
  Word word = {w & 0xffffffu, (w >> 26 & 1u) != 0, (w >> 30 & 1u) != 0};
  // The public accessors vouch for the positions at every read.
  EXPECT_EQ((w >> 24 & 1u) != 0, o->is_dynamic());
  EXPECT_EQ(word.floating, o->is_floating());
  return word;
}

// A record that reports its own count and weak flag, to vouch for word_of().
class SelfReportingRecord : public SlotData {
public:
  unsigned count() const { return obj_count_; }
  bool weak() const { return obj_weak_; }
};

// A node in a record's scope list that notes what the record looked like when
// it was invalidated, and whether it was destroyed. It holds no reference.
class Watcher : public ScopeNode {
public:
  void watch(SlotData* r) {
    record_ = r;
    r->register_data(this);
  }

  void disconnect(bool level) override {
    if (level) {
      destroyed = true; // only a destruction walks with level true
      return;
    }
    ++invalidations;
    at_invalidation = word_of(record_);
  }

  int invalidations = 0;
  Word at_invalidation = {};
  bool destroyed = false;

private:
  SlotData* record_ = nullptr;
};

// Calls f with the k-th allocation from now failing; true when f threw
// std::bad_alloc.
template <class F>
bool fails_at(long k, F f) {
  bool threw = false;
  alloc::fail_at(k);
  try {
    f();
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  alloc::fail_at(0);
  return threw;
}

TEST(FlagWordTest, ReadsWhatTheRecordItselfSees) {
  SelfReportingRecord r;
  Connection first(&r), second(first);
  r.connect(); // not dynamic: the handles stay and the self-reference is added

  Word w = word_of(&r);
  EXPECT_EQ(w.count, r.count());
  EXPECT_EQ(w.count, 3u);
  EXPECT_EQ(w.weak, r.weak());
  EXPECT_TRUE(w.weak);
  EXPECT_FALSE(w.floating);
}

TEST(SignalTest, NeverConnectedSignalHasNoBodyAndAllocatesNothing) {
  alloc::Counter counter;
  {
    Signal s;
    EXPECT_TRUE(s.empty());
    s.clear();
    EXPECT_EQ(s.impl, nullptr);
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(counter.live(), 0);
}

TEST(SignalTest, OutgoingIsNewestFirstAndIncomingOldestFirst) {
  SlotData r1, r2;
  Signal s;
  s.out_connect(&r1);
  s.out_connect(&r2);
  Slot0<void> i1(s.in_connect());
  Slot0<void> i2(s.in_connect());

  ScopeIterator_ out = s.impl->outgoing_.begin();
  EXPECT_EQ(out.node(), r2.sender());
  EXPECT_EQ((++out).node(), r1.sender());
  EXPECT_EQ(++out, s.impl->outgoing_.end());

  ScopeIterator_ in = s.impl->incoming_.begin();
  EXPECT_EQ(in.node(), i1.data()->receiver());
  EXPECT_EQ((++in).node(), i2.data()->receiver());
  EXPECT_EQ(++in, s.impl->incoming_.end());
}

TEST(SignalTest, RecordsOnlyOnTheIncomingListLeaveTheSignalEmptyAndSurviveClear) {
  Watcher watcher;
  Signal s;
  SlotData* r = s.in_connect();
  Slot0<void> hold(r);
  watcher.watch(r);

  EXPECT_TRUE(s.empty());
  s.clear();

  EXPECT_EQ(s.impl->incoming_.begin().node(), r->receiver());
  EXPECT_EQ(watcher.invalidations, 0);
  EXPECT_TRUE(hold.connected());
}

TEST(SignalTest, ClearKeepsTheBodySoTheNextConnectionAllocatesNothing) {
  SlotData r1, r2;
  Signal s;
  s.out_connect(&r1);
  Signal_::Impl* body = s.impl;

  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.impl, body);

  alloc::Counter counter;
  EXPECT_EQ(s.out_connect(&r2), &r2);
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(s.impl, body);
  EXPECT_FALSE(s.empty());
}

TEST(SignalTest, RecordsThatSurviveClearAreUnlinkedAndCanBeConnectedAgain) {
  SlotData plain; // not dynamic: clearing only unlinks it
  DynamicRecord* kept = new DynamicRecord;
  Reference keep(*kept); // a counted reference outlives the invalidation
  keep.set_sink();
  Signal s;
  s.out_connect(&plain);
  s.out_connect(kept);

  s.clear();

  EXPECT_FALSE(plain.dep_.connected());
  EXPECT_FALSE(kept->dep_.connected());
  EXPECT_EQ(word_of(kept).count, 1u); // the self-reference is given up, the reference stays

  EXPECT_EQ(s.out_connect(kept), kept);
  EXPECT_EQ(s.out_connect(&plain), &plain);
  ScopeIterator_ i = s.impl->outgoing_.begin();
  EXPECT_EQ(i.node(), plain.sender());
  EXPECT_EQ((++i).node(), kept->sender());
  Word w = word_of(kept);
  EXPECT_EQ(w.count, 2u);
  EXPECT_TRUE(w.weak);
}

// What clearing or destroying a signal does to a record that is not dynamic:
// its sender link leaves the list and nothing else changes.
enum class Removal { Clear, Destroy };

class SignalPlainRecordTest : public ::testing::TestWithParam<Removal> {};

TEST_P(SignalPlainRecordTest, IsOnlyUnlinked) {
  SlotData r;
  Connection c(&r);
  auto s = std::make_unique<Signal>();
  s->out_connect(&r);
  Word before = word_of(&r);

  if (GetParam() == Removal::Clear)
    s->clear();
  else
    s.reset();

  EXPECT_FALSE(r.dep_.connected());
  EXPECT_TRUE(c.connected());
  Word after = word_of(&r);
  EXPECT_EQ(after.count, before.count);
  EXPECT_EQ(after.weak, before.weak);
  EXPECT_EQ(after.floating, before.floating);
}

INSTANTIATE_TEST_SUITE_P(ClearOrDestroy, SignalPlainRecordTest,
                         ::testing::Values(Removal::Clear, Removal::Destroy),
                         [](const ::testing::TestParamInfo<Removal>& info) {
                           return info.param == Removal::Clear ? "Clear" : "Destroy";
                         });

// The whole road of one tie: signal A calls signal B through a record made by
// B's in_connect, kept by a connection, run by A's emission and broken by
// disconnect().
TEST(SignalTieTest, FromInConnectThroughEmissionToDisconnect) {
  alloc::Counter counter;
  {
    Watcher early, late;
    Signal a, b;

    // B makes the record: dynamic, count 0, floating, linked in B's incoming_ only.
    SlotData* r = b.in_connect();
    Word w = word_of(r);
    EXPECT_TRUE(r->is_dynamic());
    EXPECT_EQ(w.count, 0u);
    EXPECT_TRUE(w.floating);
    EXPECT_FALSE(w.weak);
    EXPECT_EQ(b.impl->incoming_.begin().node(), r->receiver());
    EXPECT_FALSE(r->dep_.connected());

    relay_to(r, b);

    // A calls the record: its self-reference is the one count; still floating.
    EXPECT_EQ(a.out_connect(r), r);
    w = word_of(r);
    EXPECT_EQ(w.count, 1u);
    EXPECT_TRUE(w.weak);
    EXPECT_TRUE(w.floating);
    EXPECT_EQ(a.impl->outgoing_.begin().node(), r->sender());
    EXPECT_EQ(b.impl->incoming_.begin().node(), r->receiver());

    // The caller keeps a connection: count 2, sunk. The watchers sit on either
    // side of the connection's scope in the record's list.
    early.watch(r);
    Connection c(r);
    late.watch(r);
    w = word_of(r);
    EXPECT_EQ(w.count, 2u);
    EXPECT_FALSE(w.floating);
    EXPECT_TRUE(c.connected());

    // A's emission reaches B through the record.
    EXPECT_EQ(a.emit(), 1);
    EXPECT_EQ(b.emissions, 1);

    // During disconnect() the self-reference goes first (the walk's guard and
    // the connection are left), then the connection's, then the guard's, and
    // the record deletes itself.
    alloc::Counter during;
    c.disconnect();
    EXPECT_EQ(early.invalidations, 1);
    EXPECT_EQ(early.at_invalidation.count, 2u);
    EXPECT_FALSE(early.at_invalidation.weak);
    EXPECT_EQ(late.at_invalidation.count, 1u);
    EXPECT_TRUE(late.destroyed);
    EXPECT_EQ(during.live(), -1);

    // Afterwards A no longer reaches B, and both keep their bodies.
    EXPECT_FALSE(c.connected());
    ASSERT_NE(a.impl, nullptr);
    ASSERT_NE(b.impl, nullptr);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.impl->incoming_.empty());
    EXPECT_EQ(a.emit(), 0);
    EXPECT_EQ(b.emissions, 1);
  }
  EXPECT_EQ(counter.live(), 0);
}

// The same tie, broken instead by destroying A, destroying B or clearing A:
// each invalidates the record once, the connection empties, the record is
// deleted and the signal left behind no longer holds it.
enum class Break { DestroyA, DestroyB, ClearA };

struct BreakCase {
  const char* name;
  Break how;
};

void PrintTo(const BreakCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalTieBreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(SignalTieBreakTest, DeletesTheRecordAndUnlinksIt) {
  alloc::Counter counter;
  {
    auto a = std::make_unique<Signal>();
    auto b = std::make_unique<Signal>();
    SlotData* r = b->in_connect();
    relay_to(r, *b);
    Connection c(a->out_connect(r));
    Watcher watcher;
    watcher.watch(r);

    switch (GetParam().how) {
    case Break::DestroyA:
      a.reset();
      break;
    case Break::DestroyB:
      b.reset();
      break;
    case Break::ClearA:
      a->clear();
      break;
    }

    EXPECT_EQ(watcher.invalidations, 1);
    EXPECT_TRUE(watcher.destroyed);
    EXPECT_FALSE(c.connected());
    if (a) {
      ASSERT_NE(a->impl, nullptr);
      EXPECT_TRUE(a->empty());
      EXPECT_EQ(a->emit(), 0);
    }
    if (b) {
      ASSERT_NE(b->impl, nullptr);
      EXPECT_TRUE(b->impl->incoming_.empty());
      EXPECT_EQ(b->emissions, 0);
    }
  }
  EXPECT_EQ(counter.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Breaks, SignalTieBreakTest,
                         ::testing::Values(BreakCase{"DestroyA", Break::DestroyA},
                                           BreakCase{"DestroyB", Break::DestroyB},
                                           BreakCase{"ClearA", Break::ClearA}),
                         [](const ::testing::TestParamInfo<BreakCase>& info) {
                           return std::string(info.param.name);
                         });

// A record made by a signal's own in_connect and given to its own out_connect.
// Destroying the signal erases the sender link first; whether the record is
// deleted then or lives on, the destruction completes and nothing leaks.
enum class Holder { Connection, Itself, CountedReference };

struct SelfTieCase {
  const char* name;
  Holder holder;
  bool deleted_with_the_signal;
};

void PrintTo(const SelfTieCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalSelfTieTest : public ::testing::TestWithParam<SelfTieCase> {};

TEST_P(SignalSelfTieTest, DestroyingTheSignalCompletes) {
  alloc::Counter counter;
  {
    Watcher watcher;
    Connection c;
    Reference keep;
    SlotData* r = nullptr;
    {
      Signal s;
      r = s.out_connect(s.in_connect());
      watcher.watch(r);
      switch (GetParam().holder) {
      case Holder::Connection:
        c = Connection(r);
        break;
      case Holder::Itself: {
        Connection sink(r); // sinks the record and lets go again
        break;
      }
      case Holder::CountedReference:
        keep = *r;
        keep.set_sink();
        break;
      }
    }

    EXPECT_EQ(watcher.destroyed, GetParam().deleted_with_the_signal);
    EXPECT_FALSE(c.connected());
    if (!watcher.destroyed) {
      EXPECT_FALSE(r->dep_.connected());
      keep = nullptr;
      EXPECT_TRUE(watcher.destroyed);
    }
  }
  EXPECT_EQ(counter.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Holders, SignalSelfTieTest,
                         ::testing::Values(SelfTieCase{"Connection", Holder::Connection, true},
                                           SelfTieCase{"Itself", Holder::Itself, true},
                                           SelfTieCase{"CountedReference",
                                                       Holder::CountedReference, false}),
                         [](const ::testing::TestParamInfo<SelfTieCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SignalAllocationTest, OnlyTheBodyAndTheNewRecordAreAllocated) {
  SlotData plain, other;
  Signal s;

  alloc::Counter first;
  Slot0<void> r1(s.in_connect());
  EXPECT_EQ(first.allocations(), 2);

  alloc::Counter second;
  Slot0<void> r2(s.in_connect());
  s.out_connect(&plain);
  EXPECT_EQ(second.allocations(), 1);

  Signal t;
  alloc::Counter third;
  t.out_connect(&other);
  EXPECT_EQ(third.allocations(), 1);
}

// Each allocation of in_connect failing in turn: the failure reaches the
// caller and leaves the signal as it was, with nothing linked and nothing
// left allocated.
struct InConnectFailure {
  const char* name;
  bool body_already_made;
  long failing; // which allocation of in_connect fails
};

void PrintTo(const InConnectFailure& c, std::ostream* os) {
  *os << c.name;
}

class SignalInConnectFailureTest : public ::testing::TestWithParam<InConnectFailure> {};

TEST_P(SignalInConnectFailureTest, LeavesTheSignalAsItWas) {
  Signal s;
  Slot0<void> earlier;
  if (GetParam().body_already_made)
    earlier = s.in_connect();
  Signal_::Impl* body = s.impl;

  alloc::Counter counter;
  bool threw = fails_at(GetParam().failing, [&] { s.in_connect(); });

  EXPECT_TRUE(threw);
  EXPECT_EQ(counter.live(), 0);
  EXPECT_EQ(s.impl, body);
  if (body) {
    ScopeIterator_ in = s.impl->incoming_.begin();
    EXPECT_EQ(in.node(), earlier.data()->receiver());
    EXPECT_EQ(++in, s.impl->incoming_.end());
    EXPECT_TRUE(s.impl->outgoing_.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachAllocation, SignalInConnectFailureTest,
    ::testing::Values(InConnectFailure{"Record", false, 1}, InConnectFailure{"Body", false, 2},
                      InConnectFailure{"RecordWithBodyMade", true, 1}),
    [](const ::testing::TestParamInfo<InConnectFailure>& info) {
      return std::string(info.param.name);
    });

// out_connect's only allocation is the body. When it fails the record must be
// exactly as given: had connect() run, it would have emptied the record's
// handles and taken a self-reference that nothing would ever release.
TEST(SignalAllocationTest, FailedOutConnectLeavesTheRecordAsGiven) {
  DynamicRecord* r = new DynamicRecord;
  Connection hold(r);
  Signal s;
  Word before = word_of(r);

  alloc::Counter counter;
  bool threw = fails_at(1, [&] { s.out_connect(r); });

  EXPECT_TRUE(threw);
  EXPECT_EQ(counter.live(), 0);
  EXPECT_EQ(s.impl, nullptr);
  EXPECT_FALSE(r->dep_.connected());
  EXPECT_TRUE(hold.connected());
  Word after = word_of(r);
  EXPECT_EQ(after.count, before.count);
  EXPECT_FALSE(after.weak);
  EXPECT_EQ(after.floating, before.floating);
}

TEST(Callback0Test, CallsThroughItsTrampolineAndCopiesWhole) {
  int calls = 0;
  Callback0<void> v;
  Callback0<void>::set(v, &count_call);
  aim(v, &calls);
  v.call();
  v();
  Callback0<void> copy(v);
  copy();
  EXPECT_EQ(calls, 3);

  int value = 42;
  Callback0<int> i;
  Callback0<int>::set(i, &read_target);
  aim(i, &value);
  EXPECT_EQ(i.call(), 42);
  EXPECT_EQ(i(), 42);
  Callback0<int> assigned;
  assigned = i;
  value = 7;
  EXPECT_EQ(assigned(), 7);
}

TEST(Slot0Test, CallsItsRecordAndSharesItWithCopies) {
  int value = 5;
  SlotData record;
  Callback0<int>::set(record.callback(), &read_target);
  aim(record.callback(), &value);
  TestSignal<int> s;
  s.out_connect(&record);

  Slot0<int> slot(&record);
  EXPECT_EQ(slot.data(), &record);
  EXPECT_EQ(slot.call(), 5);
  EXPECT_EQ(slot(), 5);
  EXPECT_EQ(s.emit(), 1);

  Slot0<int> copy(slot);
  Slot0<int> assigned;
  assigned = slot;
  EXPECT_EQ(copy.data(), &record);
  EXPECT_EQ(assigned.data(), &record);
  EXPECT_EQ(word_of(&record).count, 4u); // three slots and the self-reference
}

TEST(Slot0Test, OnARecordFromInConnectEmitsTheSignal) {
  Signal b;
  Slot0<void> relay(b.in_connect());
  relay_to(relay.data(), b);

  relay();
  relay.call();

  EXPECT_EQ(b.emissions, 2);
  EXPECT_FALSE(relay.data()->is_floating());
}

} // namespace
