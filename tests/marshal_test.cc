// SPDX-License-Identifier: MIT
// Tests of the process-wide return-code flag, of the empty result-handling
// types the typed layer builds on, and of the marshallers in emissions.
#include <zezurir/bind.h>
#include <zezurir/marshal.h>
#include <zezurir/signal.h>
#include <zezurir/type.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "support/alloc.h"

namespace {

using Vorn::Collect;
using Vorn::ignore_;
using Vorn::Marshal;
using Vorn::Optional;
using Vorn::RetCode;
using Vorn::Signal;
using Vorn::Trait;

// The typed layer holds and copies a Marshal<void> in every void emission and
// names Trait<T> for its types; none of them carries anything.
static_assert(std::is_empty<Marshal<void>>::value, "");
static_assert(!std::is_polymorphic<Marshal<void>>::value, "");
static_assert(std::is_default_constructible<Marshal<void>>::value, "");
static_assert(std::is_copy_constructible<Marshal<void>>::value, "");
static_assert(std::is_copy_assignable<Marshal<void>>::value, "");
static_assert(std::is_destructible<Marshal<void>>::value, "");
static_assert(std::is_empty<Trait<int>>::value, "");
static_assert(std::is_empty<Trait<void>>::value, "");
static_assert(std::is_base_of<Trait<int>, Trait<void>>::value, "");
static_assert(std::is_convertible<Trait<void>*, Trait<int>*>::value, "the base is public");
static_assert(std::is_empty<RetCode>::value, "");

// The flag as the library came up, read before any test can touch it.
const int flag_at_load = RetCode::check_ignore();

TEST(RetCode, FlagIsZeroWhenTheLibraryLoads) {
  EXPECT_EQ(flag_at_load, 0);
}

// One operation on the flag and what it must return.
enum class Op { Ignore, Check, Store };

struct Step {
  Op op;
  int value;    // stored by Store
  int expected; // returned by Check and Store
};

TEST(RetCode, EachStepReturnsWhatTheFlagHeld) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"CheckOnAClearFlagGivesZero", {{Op::Check, 0, 0}}},
      {"IgnoreThenCheckGivesOneThenZero",
       {{Op::Ignore, 0, 0}, {Op::Check, 0, 1}, {Op::Check, 0, 0}}},
      {"IgnoreTwiceDoesNotCount", {{Op::Ignore, 0, 0}, {Op::Ignore, 0, 0}, {Op::Check, 0, 1}}},
      {"StoredValueComesBackUnchanged", {{Op::Store, 5, 0}, {Op::Check, 0, 5}}},
      {"StoreReturnsThePreviousValue", {{Op::Store, 7, 0}, {Op::Store, 0, 7}}},
      {"IgnoreReplacesAStoredValue",
       {{Op::Store, 5, 0}, {Op::Ignore, 0, 0}, {Op::Check, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ignore_(0); // the flag is shared by the whole process: start every case clear
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      switch (step.op) {
      case Op::Ignore:
        RetCode::ignore();
        break;
      case Op::Check:
        EXPECT_EQ(RetCode::check_ignore(), step.expected);
        break;
      case Op::Store:
        EXPECT_EQ(ignore_(step.value), step.expected);
        break;
      }
    }
  }
}

// The marshallers at work in emissions of typed signals.

// One slot of a table row: the result it returns, and whether it withholds it
// with RetCode::ignore().
struct Result {
  int value;
  bool ignored;
};

// Connects one slot per result, each noting its call in *calls.
template <class Sig>
void connect_results(Sig& signal, const std::vector<Result>& results, std::vector<int>* calls) {
  for (const Result& r : results)
    signal.connect([r, calls](int) {
      calls->push_back(r.value);
      if (r.ignored)
        RetCode::ignore();
      return r.value;
    });
}

struct MarshalCase {
  const char* name;
  std::vector<Result> results;
  int last;                    // what Marshal<int> returns
  std::vector<int> collected;  // what Collect<int> returns
};

const MarshalCase marshal_cases[] = {
    {"NoSlot", {}, 0, {}},
    {"OneSlot", {{4, false}}, 4, {4}},
    {"SeveralSlots", {{1, false}, {2, false}, {3, false}}, 3, {1, 2, 3}},
    {"NegativeAndZeroResults", {{-5, false}, {0, false}}, 0, {-5, 0}},
    {"IgnoredMiddleSlot", {{1, false}, {2, true}, {3, false}}, 3, {1, 3}},
    {"IgnoredLastSlot", {{1, false}, {2, false}, {3, true}}, 2, {1, 2}},
    {"EverySlotIgnored", {{1, true}, {2, true}}, 0, {}},
};

// Emits once over one slot per result through a signal with marshaller M;
// every slot must run and leave the flag clear.
template <class M>
typename M::result_type emit_once(const std::vector<Result>& results) {
  Signal<int(int), M> signal;
  std::vector<int> calls;
  connect_results(signal, results, &calls);
  typename M::result_type value = signal.emit(0);
  EXPECT_EQ(calls.size(), results.size()) << "every slot runs";
  EXPECT_EQ(RetCode::check_ignore(), 0);
  return value;
}

TEST(Marshal, ReturnsTheLastResultNotWithheld) {
  for (const MarshalCase& c : marshal_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emit_once<Marshal<int>>(c.results), c.last);
  }
}

TEST(Collect, ReturnsEveryResultNotWithheldInCallOrder) {
  for (const MarshalCase& c : marshal_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(emit_once<Collect<int>>(c.results), c.collected);
  }
}

TEST(Optional, ReturnsTheLastResultNotWithheldOrNothing) {
  for (const MarshalCase& c : marshal_cases) {
    SCOPED_TRACE(c.name);
    const std::optional<int> expected =
        c.collected.empty() ? std::nullopt : std::optional<int>(c.collected.back());
    EXPECT_EQ(emit_once<Optional<int>>(c.results), expected);
  }
}

// A result that can be neither default-constructed nor copied.
struct Token {
  explicit Token(int v) : value(v) {}
  Token(Token&&) = default;
  Token& operator=(Token&&) = default;
  int value;
};

TEST(Optional, NeedsNoDefaultConstructor) {
  Signal<Token(int), Optional<Token>> signal;
  EXPECT_FALSE(signal.emit(1).has_value());
  signal.connect([](int v) { return Token(v); });
  signal.connect([](int v) { return Token(v * 2); });
  std::optional<Token> last = signal.emit(3);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->value, 6);
}

// A referent that can be neither copied nor moved: a reference result is
// never copied on its way out.
struct Pinned {
  explicit Pinned(int v) : value(v) {}
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  int value;
};

TEST(Marshal, AReferenceResultGivesThePointerOfTheLastReferentNotWithheld) {
  Pinned pins[3] = {Pinned(0), Pinned(1), Pinned(2)};
  struct Case {
    const char* name;
    std::vector<Result> results; // a result is the index of the pin returned
    int last;                    // the pin pointed at; -1 for null
  };
  const Case cases[] = {
      {"NoSlot", {}, -1},
      {"OneSlot", {{1, false}}, 1},
      {"SeveralSlots", {{0, false}, {2, false}, {1, false}}, 1},
      {"IgnoredLastSlot", {{0, false}, {2, true}}, 0},
      {"EverySlotIgnored", {{0, true}, {1, true}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Signal<Pinned&(int)> signal;
    static_assert(std::is_same<decltype(signal.emit(0)), Pinned*>::value, "");
    for (const Result& r : c.results)
      signal.connect([&pins, r](int) -> Pinned& {
        if (r.ignored)
          RetCode::ignore();
        return pins[r.value];
      });
    alloc::Counter counter;
    Pinned* got = signal.emit(0);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(got, c.last < 0 ? nullptr : &pins[c.last]);
    EXPECT_EQ(RetCode::check_ignore(), 0);
  }
}

TEST(Marshal, AReferenceResultComesFromEveryKindOfSlot) {
  struct Store {
    Pinned pin{7};
    Pinned& get(int) { return pin; }
    const Pinned& look(int) const { return pin; }
  };
  Store store;
  Signal<Pinned&(int)> signal;
  signal.connect(store, &Store::get);
  EXPECT_EQ(signal.emit(0), &store.pin);
  Signal<const Pinned&(int)> viewed;
  viewed.connect(&store, &Store::look);
  viewed.connect(store, &Store::get); // Pinned& converts to const Pinned&
  EXPECT_EQ(viewed.emit(0), &store.pin);
  Vorn::Slot<Pinned&(int)> direct = Vorn::slot(store, &Store::get);
  EXPECT_EQ(&direct(0), &store.pin);
}

TEST(Marshal, AnEmptyResultIsValueInitialised) {
  Signal<std::string(int)> text;
  EXPECT_EQ(text.emit(1), "");
  Signal<double()> number;
  EXPECT_EQ(number.emit(), 0.0);
}

TEST(Marshal, ResultsConvertToTheSignalsResult) {
  Signal<long(int)> signal;
  signal.connect([](int x) -> short { return static_cast<short>(x * 2); });
  EXPECT_EQ(signal.emit(21), 42L);
}

TEST(Marshal, AnEmissionAllocatesNothing) {
  Signal<int(int)> signal;
  signal.connect([](int x) { return x; });
  signal.connect([](int x) {
    RetCode::ignore();
    return x + 1;
  });
  alloc::Counter counter;
  EXPECT_EQ(signal.emit(5), 5);
  EXPECT_EQ(counter.allocations(), 0);
}

// A marshaller of a caller's own: the first negative result stops the
// emission and is its value; 0 when there is none.
class FirstNegative {
public:
  typedef int result_type;
  FirstNegative() : found_(0) {}
  bool marshal(int value) {
    if (value >= 0)
      return false;
    found_ = value;
    return true;
  }
  int value() { return found_; }

private:
  int found_;
};

struct StopCase {
  const char* name;
  std::vector<Result> results;
  int value;
  std::vector<int> calls;  // the slots that ran, by their results
};

TEST(Signal, MarshalReturningTrueStopsTheEmission) {
  const StopCase cases[] = {
      {"NoSlot", {}, 0, {}},
      {"StopsAtTheFirstSlot", {{-1, false}, {2, false}}, -1, {-1}},
      {"StopsInTheMiddle", {{1, false}, {-2, false}, {-3, false}}, -2, {1, -2}},
      {"StopsAtTheLastSlot", {{1, false}, {-2, false}}, -2, {1, -2}},
      {"NeverStops", {{1, false}, {2, false}}, 0, {1, 2}},
      {"AWithheldResultDoesNotStop", {{-1, true}, {-2, false}, {3, false}}, -2, {-1, -2}},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Signal<int(int), FirstNegative> signal;
    std::vector<int> calls;
    connect_results(signal, c.results, &calls);
    EXPECT_EQ(signal.emit(0), c.value);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(RetCode::check_ignore(), 0);
  }
}

// Counts its constructions, so a test sees that each emission makes a fresh
// one; it keeps its results in a fixed array, so it allocates nothing.
class CountingMarshal {
public:
  typedef int result_type;
  static int made;
  CountingMarshal() : count_(0) { ++made; }
  CountingMarshal(const CountingMarshal&) = delete;
  CountingMarshal& operator=(const CountingMarshal&) = delete;
  bool marshal(int) { return ++count_ == 2; }
  int value() { return count_; }

private:
  int count_;
};
int CountingMarshal::made = 0;

TEST(Signal, EachEmissionValueConstructsAFreshOne) {
  Signal<int(), CountingMarshal> signal;
  for (int i = 0; i < 3; ++i)
    signal.connect([] { return 0; });
  CountingMarshal::made = 0;
  EXPECT_EQ(signal.emit(), 2);
  EXPECT_EQ(signal.emit(), 2) << "the second emission starts from nothing";
  EXPECT_EQ(CountingMarshal::made, 2);
}

TEST(Signal, AStoppedEmissionLeavesTheSignalReady) {
  Signal<int(int), FirstNegative> signal;
  std::vector<int> calls;
  connect_results(signal, {{1, false}, {-2, false}, {3, false}}, &calls);
  EXPECT_EQ(signal.emit(0), -2);
  EXPECT_EQ(signal.emit(0), -2);
  EXPECT_EQ(calls, (std::vector<int>{1, -2, 1, -2}));
}

// The return-code flag across emissions: whatever the slots did, it is 0 when
// emit() returns.
TEST(RetCode, FlagIsZeroAfterAThrowingSlotThatSetIt) {
  Signal<int(int)> signal;
  std::vector<int> calls;
  connect_results(signal, {{1, false}}, &calls);
  signal.connect([](int) -> int {
    RetCode::ignore();
    throw std::runtime_error("slot failed");
  });
  connect_results(signal, {{3, false}}, &calls);
  EXPECT_THROW(signal.emit(0), std::runtime_error);
  EXPECT_EQ(RetCode::check_ignore(), 0);
  EXPECT_EQ(calls, std::vector<int>{1}) << "the slots after the throwing one do not run";
}

TEST(RetCode, FlagIsZeroAfterAThrowingSlotOfAVoidSignal) {
  Signal<void()> signal;
  signal.connect([] {
    RetCode::ignore();
    throw std::runtime_error("slot failed");
  });
  EXPECT_THROW(signal.emit(), std::runtime_error);
  EXPECT_EQ(RetCode::check_ignore(), 0);
}

TEST(RetCode, AVoidSlotThatSetsTheFlagWithholdsNothingLater) {
  Signal<void()> noisy;
  noisy.connect([] { RetCode::ignore(); });
  Signal<int()> counted;
  counted.connect([] { return 7; });
  noisy.emit();
  EXPECT_EQ(RetCode::check_ignore(), 0);
  EXPECT_EQ(counted.emit(), 7);
}

TEST(RetCode, ANestedEmissionDoesNotWithholdTheOuterResult) {
  Signal<int()> inner;
  inner.connect([] {
    RetCode::ignore();
    return 1;
  });
  Signal<int(), Collect<int>> outer;
  outer.connect([&inner] { return 10 + inner.emit(); }); // inner gives 0: its only result is withheld
  outer.connect([] { return 20; });
  EXPECT_EQ(outer.emit(), (std::vector<int>{10, 20}));
  EXPECT_EQ(RetCode::check_ignore(), 0);
}

// A flag left set before an emission starts belongs to no slot of it: every
// result reaches the marshaller.
TEST(RetCode, AFlagLeftBeforeAnEmissionWithholdsNothing) {
  typedef Signal<int(int), Collect<int>> Sig;
  struct Case {
    const char* name;
    std::vector<int> (*emit)(Sig&); // leaves the flag set, then emits
  };
  const Case cases[] = {
      {"set outside any slot",
       [](Sig& s) {
         RetCode::ignore();
         return s.emit(0);
       }},
      {"set by a prepared slot called directly",
       [](Sig& s) {
         Vorn::Slot<int(int)> prepared = Vorn::slot<int(int)>([](int) {
           RetCode::ignore();
           return 5;
         });
         EXPECT_EQ(prepared(0), 5);
         return s.emit(0);
       }},
      {"set by a slot before the emission it starts",
       [](Sig& s) {
         std::vector<int> got;
         Signal<void()> outer;
         outer.connect([&] {
           RetCode::ignore();
           got = s.emit(0);
         });
         outer.emit();
         return got;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ignore_(0);
    Sig s;
    std::vector<int> calls;
    connect_results(s, {{1, false}, {2, false}}, &calls);
    EXPECT_EQ(c.emit(s), (std::vector<int>{1, 2}));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(RetCode::check_ignore(), 0);
  }
}

// Adds up the results it gets.
class Sum {
public:
  typedef int result_type;
  Sum() : sum_(0) {}
  bool marshal(int value) {
    sum_ += value;
    return false;
  }
  int value() { return sum_; }

private:
  int sum_;
};

TEST(Signal, AChainedSignalGivesItsMarshallersValue) {
  Signal<int(int), Sum> inner;
  inner.connect([](int x) { return x; });
  inner.connect([](int x) { return 2 * x; });
  Signal<int(int), Collect<int>> outer;
  outer.connect([](int x) { return -x; });
  outer.connect(inner);
  outer.connect(inner.slot());
  EXPECT_EQ(outer.emit(5), (std::vector<int>{-5, 15, 15}));
}

TEST(Signal, AChainedResultConvertsToTheSignalsResult) {
  Signal<int(int), Collect<int>> inner;
  inner.connect([](int x) { return x; });
  inner.connect([](int x) { return x + 1; });
  Signal<std::vector<int>(int)> outer;
  outer.connect(inner);
  EXPECT_EQ(outer.emit(1), (std::vector<int>{1, 2}));
  Signal<int(int), Sum> into_long;
  Signal<long(int)> outer_long;
  outer_long.connect(into_long);
  into_long.connect([](int x) { return x * 3; });
  EXPECT_EQ(outer_long.emit(2), 6L);
}

// Marshallers that wrap each call: call(c) runs each slot's call, and may
// catch what it throws, skip it or stop the emission.

// Catches every exception of a slot, counts it and goes on.
struct CatchCalls {
  static inline int caught = 0;
  template <class Call>
  bool call(Call&& c) {
    try {
      return c();
    } catch (const std::exception&) {
      ++caught;
      return false;
    }
  }
};
// The same, with the results collected as Collect does; a negative one
// stops the emission.
template <class R>
struct CatchEach : CatchCalls {
  typedef std::vector<R> result_type;
  std::vector<R> values;
  bool marshal(R v) {
    values.push_back(v);
    return v < 0;
  }
  result_type value() { return std::move(values); }
};
template <>
struct CatchEach<void> : CatchCalls {};

// Runs only every other slot, and stops after the fourth it is offered.
struct EveryOther {
  int offered = 0;
  template <class Call>
  bool call(Call&& c) {
    ++offered;
    if (offered % 2 == 1)
      c();
    return offered == 4;
  }
};

static_assert(Vorn::wraps_calls_<CatchEach<int>> && Vorn::wraps_calls_<CatchEach<void>> &&
                  Vorn::wraps_calls_<EveryOther>,
              "");
static_assert(!Vorn::wraps_calls_<Marshal<int>> && !Vorn::wraps_calls_<Marshal<void>> &&
                  !Vorn::wraps_calls_<Collect<int>>,
              "the library's marshallers call the slots directly");

TEST(MarshalCall, AVoidSignalGoesOnPastAThrowingSlot) {
  Signal<void(int), CatchEach<void>> signal;
  std::vector<int> calls;
  signal.connect([&calls](int v) { calls.push_back(v); });
  signal.connect([](int) {
    RetCode::ignore();
    throw std::runtime_error("slot failed");
  });
  signal.connect([&calls](int v) { calls.push_back(v + 1); });
  CatchEach<void>::caught = 0;
  signal.emit(1);
  signal(10);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 10, 11}));
  EXPECT_EQ(CatchEach<void>::caught, 2);
  EXPECT_EQ(RetCode::check_ignore(), 0);
}

TEST(MarshalCall, AThrowingSlotGivesNoResultAndLeavesNoFlag) {
  Signal<int(int), CatchEach<int>> signal;
  signal.connect([](int v) { return v; });
  signal.connect([](int) -> int {
    RetCode::ignore(); // then throws: the mark must not withhold the next result
    throw std::runtime_error("slot failed");
  });
  signal.connect([](int v) { return v + 1; });
  signal.connect([](int v) {
    RetCode::ignore();
    return v + 2; // withheld, as from any marshaller
  });
  signal.connect([](int v) { return v + 3; });
  CatchEach<int>::caught = 0;
  EXPECT_EQ(signal(1), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(CatchEach<int>::caught, 1);
  EXPECT_EQ(RetCode::check_ignore(), 0);
}

TEST(MarshalCall, CallAndMarshalStopTheEmission) {
  Signal<int(int), CatchEach<int>> stopped;
  stopped.connect([](int v) { return v; });
  stopped.connect([](int) { return -1; }); // marshal() returns true: the last one called
  stopped.connect([](int v) { return v; });
  EXPECT_EQ(stopped(5), (std::vector<int>{5, -1}));

  Signal<void(int), EveryOther> skipping;
  std::vector<int> calls;
  for (int i = 0; i < 6; ++i)
    skipping.connect([&calls, i](int) { calls.push_back(i); });
  skipping(0);
  EXPECT_EQ(calls, (std::vector<int>{0, 2}));
}

// The slots end themselves and the others while the marshaller wraps their
// calls, with a throw on the way: the emission holds what it runs.
TEST(MarshalCall, SlotsEndConnectionsFromInside) {
  Signal<void(int), CatchEach<void>> signal;
  std::vector<int> calls;
  Vorn::Connection self, next;
  self = signal.connect([&](int v) {
    calls.push_back(v);
    self.disconnect();
    next.disconnect();
    throw std::runtime_error("after ending two");
  });
  next = signal.connect([&calls](int) { calls.push_back(-1); });
  signal.connect([&calls](int v) { calls.push_back(v + 1); });
  calls.reserve(8);
  alloc::Counter counter;
  signal(1);
  signal(3);
  EXPECT_EQ(counter.live(), -2) << "both ended records are freed";
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(signal.size(), 1u);
}

} // namespace

// A prepared slot that ends itself and withholds its result: the forwarding
// record releases the slot's record after the call, and that release frees
// the function object, whose destructor emits another signal (which resets
// the flag). The result stays withheld, through a connection of the
// prepared slot and through a bound slot made from it.
TEST(RetCode, APreparedSlotReleasedAfterItsCallKeepsItsResultWithheld) {
  struct Case {
    const char* name;
    bool bound; // connected through Vorn::bind rather than as it is
  };
  for (const Case& c : {Case{"prepared", false}, Case{"bound", true}}) {
    SCOPED_TRACE(c.name);
    Signal<int()> other;
    other.connect([] { return 1; });
    // Emits other as it dies.
    struct Emitter {
      Signal<int()>* other;
      ~Emitter() {
        if (other)
          other->emit();
      }
    };
    auto slot = std::make_shared<Vorn::Slot<int(int)>>();
    Signal<int(int), Collect<int>> s;
    s.connect([](int) { return 1; });
    *slot = Vorn::slot<int(int)>([slot, e = std::make_shared<Emitter>(Emitter{&other})](int v) {
      slot->disconnect(); // ends the prepared slot: the call still holds its record
      RetCode::ignore();
      return v;
    });
    Vorn::Connection made = c.bound ? s.connect(Vorn::bind(Vorn::hide<int>(*slot), 7)) : s.connect(*slot);
    EXPECT_TRUE(made.connected());
    s.connect([](int) { return 3; });
    EXPECT_EQ(s.emit(5), (std::vector<int>{1, 3}));
    EXPECT_FALSE(made.connected());
    EXPECT_EQ(RetCode::check_ignore(), 0);
  }
}

// The typed layer's own slots that have no result to give (here, an expired
// owner's, of every form) withhold it through the emission that called
// them, whatever runs between their call and the emission's test (a tied
// function object that emits as it dies), and never through the flag: a
// direct call gives R() and leaves the flag alone.
TEST(RetCode, AnExpiredOwnersResultIsWithheldByTheEmissionNotTheFlag) {
  struct Owner {
    int get(int v) { return v; }
  };
  typedef Signal<int(int), Collect<int>> Sig;
  struct Case {
    const char* name;
    Vorn::Connection (*connect)(Sig&, const std::shared_ptr<Owner>&, Signal<int()>& other);
  };
  // Emits other as it dies.
  struct Emitter {
    Signal<int()>* other;
    ~Emitter() {
      if (other)
        other->emit();
    }
  };
  const Case cases[] = {
      {"member", [](Sig& s, const std::shared_ptr<Owner>& o, Signal<int()>&) { return s.connect(o, &Owner::get); }},
      {"tied function object",
       [](Sig& s, const std::shared_ptr<Owner>& o, Signal<int()>& other) {
         return s.connect(o, [e = std::make_shared<Emitter>(Emitter{&other})](int v) { return v; });
       }},
      {"prepared",
       [](Sig& s, const std::shared_ptr<Owner>& o, Signal<int()>&) { return s.connect(Vorn::slot(o, &Owner::get)); }},
      {"bound",
       [](Sig& s, const std::shared_ptr<Owner>& o, Signal<int()>&) {
         return s.connect(Vorn::bind(Vorn::hide<int>(Vorn::slot(o, &Owner::get)), 7));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Signal<int()> other;
    other.connect([] { return 1; });
    Sig s;
    s.connect([](int) { return 1; });
    auto owner = std::make_shared<Owner>();
    Vorn::Connection made = c.connect(s, owner, other);
    s.connect([](int) { return 3; });
    EXPECT_EQ(s.emit(5).size(), 3u);
    owner.reset();
    EXPECT_EQ(s.emit(5), (std::vector<int>{1, 3}));
    EXPECT_FALSE(made.connected());
    EXPECT_EQ(RetCode::check_ignore(), 0);
  }
  auto owner = std::make_shared<Owner>();
  Vorn::Slot<int(int)> direct = Vorn::slot(owner, &Owner::get);
  owner.reset();
  EXPECT_EQ(direct(5), 0);
  EXPECT_EQ(RetCode::check_ignore(), 0) << "a direct call leaves the flag alone";
}

// A marshaller that wraps each call gets no result from a slot that has
// none to give (an expired owner's), as a plain one does.
TEST(MarshalCall, AnExpiredOwnersResultIsWithheldInsideCall) {
  struct Owner {
    int get(int v) { return v; }
  };
  Signal<int(int), CatchEach<int>> s;
  s.connect([](int) { return 1; });
  auto owner = std::make_shared<Owner>();
  Vorn::Connection made = s.connect(owner, &Owner::get);
  s.connect([](int) { return 3; });
  EXPECT_EQ(s.emit(5), (std::vector<int>{1, 5, 3}));
  owner.reset();
  EXPECT_EQ(s.emit(5), (std::vector<int>{1, 3}));
  EXPECT_FALSE(made.connected());
  EXPECT_EQ(RetCode::check_ignore(), 0);
}
