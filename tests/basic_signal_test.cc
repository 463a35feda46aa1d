// SPDX-License-Identifier: MIT
// Tests of the signal core: the lazily made body and its two lists, the two
// ways of tying a record to a signal, what clearing and destroying a signal do
// to the records it holds, allocation failure, and the zero-argument typed
// records Callback0 and Slot0.
#include <zezurir/basic_signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "support/alloc.h"
#include "support/core_signal.h"
#include "support/flags.h"
#include "support/record.h"

namespace {

using Vorn::Callback0;
using Vorn::Callback_;
using Vorn::Connection;
using Vorn::Handle;
using Vorn::ObjectReferenced;
using Vorn::Reference;
using Vorn::ScopeIterator_;
using Vorn::ScopeNode;
using Vorn::Signal_;
using Vorn::Slot0;
using Vorn::SlotData;
using Vorn::SlotExtend;

static_assert(sizeof(Signal_) == sizeof(void*), "a signal is its body pointer");
static_assert(!std::is_copy_constructible<CoreSignal<>>::value, "copying would share the body");
static_assert(!std::is_copy_assignable<CoreSignal<>>::value, "assigning would share the body");
static_assert(std::is_convertible<Slot0<void>*, Handle<SlotData, SlotExtend>*>::value,
              "a typed slot offers the whole handle");

// Trampolines. The target is an int or a signal, kept in a2.o.
void emit_target(Callback_& c) {
  reinterpret_cast<CoreSignal<>*>(c.a2.o)->emit();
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
void relay_to(SlotData* r, CoreSignal<>& target) {
  Callback0<void>::set(r->callback(), &emit_target);
  aim(r->callback(), &target);
}

// A heap record that deletes itself once it is sunk and nothing holds it.
Record* dynamic_record() {
  Record* r = new Record;
  r->make_dynamic();
  return r;
}

// What the tests read of a record's flag word. A record made by in_connect is
// a plain SlotData that no subclass can open, so the word is read where it lies.
struct Word {
  unsigned count;
  bool floating;
  bool weak;
};

Word word_of(ObjectReferenced* o) {
  const std::uint32_t w = flags::word(*o);
  Word word = {flags::count(w), flags::has(w, flags::kFloating), flags::has(w, flags::kWeak)};
  // The public accessors vouch for the positions at every read.
  EXPECT_EQ(flags::has(w, flags::kDynamic), o->is_dynamic());
  EXPECT_EQ(word.floating, o->is_floating());
  return word;
}

// A node in a record's scope list that notes what the record looked like when
// it was invalidated, and whether it was destroyed. It holds no reference.
class Witness : public ScopeNode {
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

TEST(SlotData, FlagWordReadsWhatTheRecordItselfSees) {
  Record r;
  Connection first(&r), second(first);
  r.connect(); // not dynamic: the handles stay and the self-reference is added

  Word w = word_of(&r);
  EXPECT_EQ(w.count, r.count());
  EXPECT_EQ(w.count, 3u);
  EXPECT_EQ(w.weak, r.weak());
  EXPECT_TRUE(w.weak);
  EXPECT_FALSE(w.floating);
}

TEST(Signal_, NeverConnectedSignalHasNoBodyAndAllocatesNothing) {
  alloc::Counter counter;
  {
    CoreSignal<> s;
    EXPECT_TRUE(s.empty());
    s.clear();
    EXPECT_EQ(s.impl, nullptr);
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(counter.live(), 0);
}

TEST(Signal_, OutgoingIsNewestFirstAndIncomingOldestFirst) {
  SlotData r1, r2;
  CoreSignal<> s;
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

TEST(Signal_, RecordsOnlyOnTheIncomingListLeaveTheSignalEmptyAndSurviveClear) {
  Witness witness;
  CoreSignal<> s;
  SlotData* r = s.in_connect();
  Slot0<void> hold(r);
  witness.watch(r);

  EXPECT_TRUE(s.empty());
  s.clear();

  EXPECT_EQ(s.impl->incoming_.begin().node(), r->receiver());
  EXPECT_EQ(witness.invalidations, 0);
  EXPECT_TRUE(hold.connected());
}

TEST(Signal_, ClearKeepsTheBodySoTheNextConnectionAllocatesNothing) {
  SlotData r1, r2;
  CoreSignal<> s;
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

TEST(Signal_, RecordsThatSurviveClearAreUnlinkedAndCanBeConnectedAgain) {
  SlotData plain; // not dynamic: clearing only unlinks it
  Record* kept = dynamic_record();
  Reference keep(*kept); // a counted reference outlives the invalidation
  keep.set_sink();
  CoreSignal<> s;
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
TEST(Signal_, ClearingOrDestroyingOnlyUnlinksARecordThatIsNotDynamic) {
  enum class Removal { clear, destroy };
  struct Case {
    const char* name;
    Removal how;
  };
  const Case cases[] = {{"clear", Removal::clear}, {"destroy", Removal::destroy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlotData r;
    Connection held(&r);
    auto s = std::make_unique<CoreSignal<>>();
    s->out_connect(&r);
    Word before = word_of(&r);

    if (c.how == Removal::clear)
      s->clear();
    else
      s.reset();

    EXPECT_FALSE(r.dep_.connected());
    EXPECT_TRUE(held.connected());
    Word after = word_of(&r);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.weak, before.weak);
    EXPECT_EQ(after.floating, before.floating);
    // The connection and the self-reference, sunk by the connection.
    EXPECT_EQ(after.count, 2u);
    EXPECT_TRUE(after.weak);
    EXPECT_FALSE(after.floating);
  }
}

// The whole road of one tie: signal A calls signal B through a record made by
// B's in_connect, kept by a connection, run by A's emission and broken by
// disconnect().
TEST(Signal_, TieFromInConnectThroughEmissionToDisconnect) {
  alloc::Counter counter;
  {
    Witness early, late;
    CoreSignal<> a, b;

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
TEST(Signal_, BreakingATieDeletesTheRecordAndUnlinksIt) {
  enum class Break { destroy_a, destroy_b, clear_a };
  struct Case {
    const char* name;
    Break how;
  };
  const Case cases[] = {
      {"destroy A", Break::destroy_a},
      {"destroy B", Break::destroy_b},
      {"clear A", Break::clear_a},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    alloc::Counter counter;
    {
      auto a = std::make_unique<CoreSignal<>>();
      auto b = std::make_unique<CoreSignal<>>();
      SlotData* r = b->in_connect();
      relay_to(r, *b);
      Connection c(a->out_connect(r));
      Witness witness;
      witness.watch(r);

      switch (k.how) {
      case Break::destroy_a:
        a.reset();
        break;
      case Break::destroy_b:
        b.reset();
        break;
      case Break::clear_a:
        a->clear();
        break;
      }

      EXPECT_EQ(witness.invalidations, 1);
      EXPECT_TRUE(witness.destroyed);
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
}

// A record made by a signal's own in_connect and given to its own out_connect.
// Destroying the signal erases the sender link first; whether the record is
// deleted then or lives on, the destruction completes and nothing leaks.
TEST(Signal_, DestroyingASignalTiedToItselfCompletes) {
  enum class Holder { connection, itself, counted_reference };
  struct Case {
    const char* name;
    Holder holder;
    bool deleted_with_the_signal;
  };
  const Case cases[] = {
      {"held by a connection", Holder::connection, true},
      {"held by itself", Holder::itself, true},
      {"held by a counted reference", Holder::counted_reference, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    alloc::Counter counter;
    {
      Witness witness;
      Connection c;
      Reference keep;
      SlotData* r = nullptr;
      {
        CoreSignal<> s;
        r = s.out_connect(s.in_connect());
        witness.watch(r);
        switch (k.holder) {
        case Holder::connection:
          c = Connection(r);
          break;
        case Holder::itself: {
          Connection sink(r); // sinks the record and lets go again
          break;
        }
        case Holder::counted_reference:
          keep = *r;
          keep.set_sink();
          break;
        }
      }

      EXPECT_EQ(witness.destroyed, k.deleted_with_the_signal);
      EXPECT_FALSE(c.connected());
      if (!witness.destroyed) {
        EXPECT_FALSE(r->dep_.connected());
        keep = nullptr;
        EXPECT_TRUE(witness.destroyed);
      }
    }
    EXPECT_EQ(counter.live(), 0);
  }
}

TEST(Signal_, OnlyTheBodyAndTheNewRecordAreAllocated) {
  SlotData plain, other;
  CoreSignal<> s;

  alloc::Counter first;
  Slot0<void> r1(s.in_connect());
  EXPECT_EQ(first.allocations(), 2);

  alloc::Counter second;
  Slot0<void> r2(s.in_connect());
  s.out_connect(&plain);
  EXPECT_EQ(second.allocations(), 1);

  CoreSignal<> t;
  alloc::Counter third;
  t.out_connect(&other);
  EXPECT_EQ(third.allocations(), 1);
}

// Each allocation of in_connect failing in turn: the failure reaches the
// caller and leaves the signal as it was, with nothing linked and nothing
// left allocated.
TEST(Signal_, FailedInConnectLeavesTheSignalAsItWas) {
  struct Case {
    const char* name;
    bool body_already_made;
    long failing; // which allocation of in_connect fails
  };
  const Case cases[] = {
      {"the record", false, 1},
      {"the body", false, 2},
      {"the record, with the body made", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreSignal<> s;
    Slot0<void> earlier;
    if (c.body_already_made)
      earlier = s.in_connect();
    Signal_::Impl* body = s.impl;

    alloc::Counter counter;
    bool threw = fails_at(c.failing, [&] { s.in_connect(); });

    EXPECT_TRUE(threw);
    EXPECT_EQ(counter.live(), 0);
    EXPECT_EQ(s.impl, body);
    EXPECT_EQ(body != nullptr, c.body_already_made);
    if (body) {
      ScopeIterator_ in = s.impl->incoming_.begin();
      EXPECT_EQ(in.node(), earlier.data()->receiver());
      EXPECT_EQ(++in, s.impl->incoming_.end());
      EXPECT_TRUE(s.impl->outgoing_.empty());
    }
  }
}

// out_connect's only allocation is the body. When it fails the record must be
// exactly as given: had connect() run, it would have emptied the record's
// handles and taken a self-reference that nothing would ever release.
TEST(Signal_, FailedOutConnectLeavesTheRecordAsGiven) {
  Record* r = dynamic_record();
  Connection hold(r);
  CoreSignal<> s;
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

TEST(Callback0, CallsThroughItsTrampolineAndCopiesWhole) {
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

TEST(Slot0, CallsItsRecordAndSharesItWithCopies) {
  int value = 5;
  SlotData record;
  Callback0<int>::set(record.callback(), &read_target);
  aim(record.callback(), &value);
  CoreSignal<int> s;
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

TEST(Slot0, OnARecordFromInConnectEmitsTheSignal) {
  CoreSignal<> b;
  Slot0<void> relay(b.in_connect());
  relay_to(relay.data(), b);

  relay();
  relay.call();

  EXPECT_EQ(b.emissions, 2);
  EXPECT_FALSE(relay.data()->is_floating());
}

} // namespace
