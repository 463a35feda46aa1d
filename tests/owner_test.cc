// SPDX-License-Identifier: MIT
// Tests of slots tracked through owners held by std::shared_ptr or
// std::weak_ptr: every owner form, const owners, a connection that never
// keeps its owner alive, owners that expire before or during an emission
// (released by an earlier slot, by the slot itself, by a later slot), prepared
// slots on owners, and what connecting costs.
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

// What the slots of a test did, in order; its room is made before a test
// counts allocations.
std::vector<int> calls;

void reset_calls() {
  calls.clear();
  calls.reserve(64);
}

void note(int v) {
  calls.push_back(v);
}

// Run by Model's answer() before it reads its own members, and by its
// destructor: a test releases owners or destroys signals from there.
std::function<void()> during_call;
std::function<void()> as_it_dies;

// A class that knows nothing of zezurir.
class Model {
public:
  explicit Model(int id) : id_(id) {}
  ~Model() {
    ++destroyed;
    if (as_it_dies)
      as_it_dies();
  }

  void take(int v) { calls.push_back(id_ * 1000 + v); }
  int peek(int v) const noexcept { return id_ * 1000 + v; }
  // Runs during_call, then reads the model: an owner released meanwhile must
  // still be alive.
  int answer(int) {
    if (during_call)
      during_call();
    calls.push_back(id_);
    return 2;
  }
  int answer_pair(int v, int) { return answer(v); }
  void take_extended(Vorn::Connection&, int v) { take(v); }
  void take_pair(int v, int) { take(v); }

  static int destroyed;

private:
  int id_;
};
int Model::destroyed = 0;

// Members of bases that do not start the object: a second base and a
// virtual one.
struct First {
  virtual ~First() {}
  long pad = 7;
};
struct Second {
  virtual ~Second() {}
  void take(int v) { calls.push_back(2000 + v); }
};
struct Shared {
  virtual ~Shared() {}
  void take(int v) { calls.push_back(3000 + v); }
};
struct Derived : First, Second, virtual Shared {};

class OwnerTest : public ::testing::Test {
protected:
  void SetUp() override {
    reset_calls();
    Model::destroyed = 0;
  }
  void TearDown() override {
    during_call = nullptr;
    as_it_dies = nullptr;
  }
};

using Owner = OwnerTest;

TEST_F(Owner, ConnectsEveryForm) {
  auto model = std::make_shared<Model>(1);
  const std::shared_ptr<Model> same = model;
  std::weak_ptr<Model> weak = model;
  const std::weak_ptr<Model> const_weak = model;
  std::shared_ptr<const Model> viewed = std::make_shared<const Model>(2);
  auto derived = std::make_shared<Derived>();
  auto number = std::make_shared<int>(40); // any class owns: here an int
  Vorn::Signal<void(int)> s;
  s.connect(model, &Model::take);
  s.connect(same, &Model::take);       // a const shared_ptr
  s.connect(weak, &Model::take);
  s.connect(const_weak, &Model::take);
  s.connect(viewed, &Model::peek);     // a const object, a const noexcept member; the result is discarded
  s.connect(derived, &Second::take);   // a member of a second base
  s.connect(derived, &Shared::take);   // a member of a virtual base
  s.connect(number, [p = number.get()](int v) { calls.push_back(*p + v); });
  s.connect(std::weak_ptr<const Model>(viewed), [](long v) { calls.push_back(-int(v)); });
  s.connect(std::make_shared<Model>(9), &Model::take); // a temporary owner has expired already
  s(5);
  EXPECT_EQ(calls, (std::vector<int>{1005, 1005, 1005, 1005, 2005, 3005, 45, -5}));

  Vorn::Signal<long(int)> r;
  r.connect(viewed, &Model::peek); // the result converts
  EXPECT_EQ(r(3), 2003L);
}

TEST_F(Owner, ConnectionNeverKeepsTheOwnerAlive) {
  auto model = std::make_shared<Model>(1);
  Vorn::Signal<void(int)> s;
  Vorn::Connection member = s.connect(model, &Model::take);
  Vorn::Connection functor = s.connect(model, [](int) {});
  Vorn::Connection weak = s.connect(std::weak_ptr<Model>(model), &Model::take);
  Vorn::Slot<void(int)> prepared = Vorn::slot(model, &Model::take);
  Vorn::Connection from_slot = s.connect(prepared);
  EXPECT_EQ(model.use_count(), 1);
  s(1);
  EXPECT_EQ(model.use_count(), 1) << "a call holds the owner only while it runs";

  model.reset();
  EXPECT_EQ(Model::destroyed, 1);
  // Nothing has reached the slots since: they may still stand.
  s(2);
  for (Vorn::Connection* c : {&member, &functor, &weak, &from_slot})
    EXPECT_FALSE(c->connected());
  EXPECT_FALSE(prepared.connected());
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(calls, (std::vector<int>{1001, 1001, 1001}));
}

// Where the owner is released, relative to the emission and its slots.
enum class Release { Never, Before, ByAnEarlierSlot, ByTheSlotItself, ByALaterSlot };

// How the slot on the owner is made.
enum class Form { MemberOnShared, FunctorOnWeak, PreparedSlot, BoundPreparedSlot };

TEST_F(Owner, OwnerThatExpiresIsNotCalledAgainAndItsSlotGivesNothing) {
  struct Case {
    const char* name;
    Release release;
    std::vector<int> first, second; // what each emission collects
    bool connected_between;         // the owner's connection, after the first emission
    std::vector<int> called;        // the owner's calls, over both emissions
  };
  // The slots: an earlier one gives 1, the owner's 2, a later one 3.
  const Case cases[] = {
      {"owner lives", Release::Never, {1, 2, 3}, {1, 2, 3}, true, {7, 7}},
      {"expired before the emission", Release::Before, {1, 3}, {1, 3}, false, {}},
      {"released by an earlier slot", Release::ByAnEarlierSlot, {1, 3}, {1, 3}, false, {}},
      {"released by the slot itself", Release::ByTheSlotItself, {1, 2, 3}, {1, 3}, true, {7}},
      {"released by a later slot", Release::ByALaterSlot, {1, 2, 3}, {1, 3}, true, {7}},
  };
  struct FormCase {
    const char* name;
    Form form;
  };
  const FormCase forms[] = {
      {"member on a shared_ptr", Form::MemberOnShared},
      {"function object on a weak_ptr", Form::FunctorOnWeak},
      {"prepared slot", Form::PreparedSlot},
      {"bound prepared slot", Form::BoundPreparedSlot},
  };
  for (const FormCase& f : forms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(f.name);
      SCOPED_TRACE(c.name);
      reset_calls();
      Model::destroyed = 0;
      alloc::Counter counter;
      {
        auto model = std::make_shared<Model>(7);
        std::weak_ptr<Model> weak = model;
        Vorn::Signal<int(int), Vorn::Collect<int>> s;
        auto release_at = [&](Release when) {
          if (c.release == when)
            model.reset();
        };
        s.connect([&](int) {
          release_at(Release::ByAnEarlierSlot);
          return 1;
        });
        during_call = [&] {
          release_at(Release::ByTheSlotItself);
          EXPECT_EQ(Model::destroyed, 0) << "the call holds its owner";
        };
        Vorn::Slot<int(int)> prepared;
        Vorn::Connection owned;
        switch (f.form) {
        case Form::MemberOnShared:
          owned = s.connect(model, &Model::answer);
          break;
        case Form::FunctorOnWeak:
          owned = s.connect(weak, [raw = model.get()](int v) { return raw->answer(v); });
          break;
        case Form::PreparedSlot:
          prepared = Vorn::slot(model, &Model::answer);
          owned = s.connect(prepared);
          break;
        case Form::BoundPreparedSlot:
          prepared = Vorn::bind(Vorn::slot(model, &Model::answer_pair), 0);
          owned = s.connect(prepared);
          break;
        }
        s.connect([&](int) {
          release_at(Release::ByALaterSlot);
          return 3;
        });
        release_at(Release::Before);
        EXPECT_TRUE(owned.connected());

        EXPECT_EQ(s(0), c.first);
        EXPECT_EQ(owned.connected(), c.connected_between);
        EXPECT_EQ(Model::destroyed, c.release == Release::Never ? 0 : 1);
        EXPECT_EQ(s(0), c.second);
        EXPECT_EQ(owned.connected(), c.release == Release::Never);
        if (f.form == Form::PreparedSlot || f.form == Form::BoundPreparedSlot) {
          EXPECT_EQ(prepared.connected(), c.release == Release::Never);
        }
        EXPECT_EQ(Vorn::RetCode::check_ignore(), 0);
        EXPECT_EQ(calls, c.called);
      }
      during_call = nullptr;
      EXPECT_EQ(counter.live(), 0);
    }
  }
}

TEST_F(Owner, OwnerDyingAsTheCallReturnsMayDestroyTheSignal) {
  alloc::Counter counter;
  auto* s = new Vorn::Signal<void(int)>;
  auto model = std::make_shared<Model>(3);
  s->connect(model, &Model::answer);
  s->connect([](int v) { calls.push_back(-v); });
  during_call = [&] { model.reset(); };
  as_it_dies = [&] { delete s; };
  s->emit(1);
  EXPECT_EQ(Model::destroyed, 1);
  EXPECT_EQ(calls, (std::vector<int>{3})) << "the emission ends with its signal";
  EXPECT_EQ(counter.live(), 0);
}

TEST_F(Owner, FunctionObjectIsDestroyedOnceWhenTheExpiredSlotEnds) {
  int alive = 0;
  struct Counted {
    explicit Counted(int* n) : n_(n) { ++*n_; }
    Counted(const Counted& c) : n_(c.n_) { ++*n_; }
    ~Counted() { --*n_; }
    void operator()(int) const { calls.push_back(1); }
    int* n_;
  };
  Vorn::Signal<void(int)> s;
  auto model = std::make_shared<Model>(1);
  s.connect(model, Counted(&alive));
  EXPECT_EQ(alive, 1);
  model.reset();
  EXPECT_EQ(alive, 1) << "the record, not the owner, owns the function object";
  s(1);
  EXPECT_EQ(alive, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Owner, SlotOnAnOwnerIsCalledDirectlyAndEndsWhenTheOwnerHasExpired) {
  auto model = std::make_shared<Model>(4);
  std::shared_ptr<const Model> viewed = model;
  Vorn::Slot<void(int)> take = Vorn::slot(std::weak_ptr<Model>(model), &Model::take);
  Vorn::Slot<int(int)> peek = Vorn::slot(viewed, &Model::peek);
  take(1);
  EXPECT_EQ(peek(2), 4002);
  EXPECT_EQ(model.use_count(), 2); // model and viewed, no slot
  model.reset();
  viewed.reset();
  take(3);
  EXPECT_EQ(peek(4), 0) << "an expired owner's slot gives R()";
  EXPECT_EQ(Vorn::RetCode::check_ignore(), 0)
      << "and leaves the process-wide flag alone: only an emission withholds, through its own walk";
  EXPECT_FALSE(take.connected());
  EXPECT_FALSE(peek.connected());
  EXPECT_EQ(calls, (std::vector<int>{4001}));
}

TEST_F(Owner, NestedEmissionDuringTheCallStillReachesTheHeldOwner) {
  Vorn::Signal<int(int), Vorn::Collect<int>> s;
  auto model = std::make_shared<Model>(5);
  int depth = 0;
  std::vector<int> inner;
  during_call = [&] {
    if (depth++ == 0) {
      model.reset();
      inner = s(0); // the owner is held by the outer call
    }
  };
  Vorn::Connection c = s.connect(model, &Model::answer);
  EXPECT_EQ(s(0), (std::vector<int>{2}));
  EXPECT_EQ(inner, (std::vector<int>{2}));
  EXPECT_EQ(Model::destroyed, 1);
  EXPECT_TRUE(s(0).empty());
  EXPECT_FALSE(c.connected());
}

TEST_F(Owner, TakesPartInGroupsCountsAndDisconnectingByTarget) {
  auto model = std::make_shared<Model>(1);
  auto other = std::make_shared<Model>(2);
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::Group{2}, model, [](int v) { calls.push_back(-v); });
  s.connect(Vorn::Group{1}, other, &Model::take);
  Vorn::Slot<void(int)> prepared = Vorn::slot(model, &Model::take);
  s.connect(prepared);
  s.connect(std::weak_ptr<Model>(model), &Model::take);
  EXPECT_EQ(s.size(), 4u);
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{1001, 1001, 2001, -1})) << "group 0, then 1, then 2";

  other.reset();
  EXPECT_EQ(s.size(), 3u) << "an expired owner's connection is not counted";
  EXPECT_EQ(s.disconnect(model.get(), &Model::take), 2u); // the prepared slot's connection and the weak one
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(s.disconnect(model.get()), 1u); // the function object tied to the model
  EXPECT_TRUE(prepared.connected()) << "disconnecting a connection leaves the slot as it was";
  EXPECT_EQ(s.size(), 0u);
  EXPECT_TRUE(s.empty()) << "the expired owner's connection stands, but is not counted";
  s(2);
  EXPECT_EQ(s.size(), 0u) << "the expired owner's connection ended as the emission reached it";
  EXPECT_EQ(calls.size(), 4u);
}

// An owner's connection that has expired is on no receiver any more: a new
// object at the expired one's address is not the receiver it was made on.
TEST_F(Owner, ExpiredConnectionIsNotDisconnectedByAnObjectAtTheSameAddress) {
  alignas(Model) unsigned char storage[sizeof(Model)];
  auto in_place = [&storage](int id) {
    return std::shared_ptr<Model>(new (storage) Model(id), [](Model* m) { m->~Model(); });
  };
  Vorn::Signal<void(int)> s;
  std::shared_ptr<Model> old = in_place(1);
  s.connect(old, &Model::take);
  s.connect(old, [](int v) { calls.push_back(-v); });
  old.reset();
  std::shared_ptr<Model> next = in_place(2);
  EXPECT_EQ(s.disconnect(*next, &Model::take), 0u);
  EXPECT_EQ(s.disconnect(next.get()), 0u);
  EXPECT_EQ(s.size(), 0u) << "never called again: not counted, though they end only as an emission reaches them";
  s(1);
  EXPECT_EQ(s.size(), 0u);
  EXPECT_TRUE(calls.empty());
}

TEST(OwnerCost, ConnectingIsOneAllocation) {
  reset_calls();
  Vorn::Signal<void(int)> s;
  s.connect([](int) {}); // the first connection also makes the body
  {
    // The emission table grows at connect, geometrically, and keeps its
    // room when connections end: it has room for the cases below.
    std::vector<Vorn::Connection> room;
    for (int i = 0; i < 8; ++i)
      room.push_back(s.connect([](int) {}));
    for (Vorn::Connection& c : room)
      c.disconnect();
  }
  auto model = std::make_shared<Model>(1);
  std::weak_ptr<Model> weak = model;
  int a = 1;
  struct Case {
    const char* name;
    std::function<Vorn::Connection()> connect;
  };
  const Case cases[] = {
      {"member on a shared_ptr", [&] { return s.connect(model, &Model::take); }},
      {"member on a weak_ptr", [&] { return s.connect(weak, &Model::take); }},
      {"small lambda on a shared_ptr", [&] { return s.connect(model, [&a](int v) { calls.push_back(a + v); }); }},
      {"function on a weak_ptr", [&] { return s.connect(weak, &note); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    Vorn::Connection conn = c.connect();
    EXPECT_EQ(counter.allocations(), 1);
    EXPECT_TRUE(conn.connected());
  }
  alloc::Counter counter;
  Vorn::Slot<void(int)> prepared = Vorn::slot(model, &Model::take);
  EXPECT_EQ(counter.allocations(), 1);
  s(1);
  EXPECT_EQ(counter.allocations(), 1) << "an emission allocates nothing";
}

} // namespace

namespace {

// The owner handles themselves find the connections made with them.
TEST(OwnerHandle, DisconnectEndsTheConnectionsMadeWithIt) {
  struct Thing {
    void hit(int) { ++hits; }
    int hits = 0;
  };
  Vorn::Signal<void(int)> s;
  auto owner = std::make_shared<Thing>();
  std::weak_ptr<Thing> weak = owner;
  s.connect(owner, &Thing::hit);
  s.connect(weak, &Thing::hit);
  s.connect(owner, [](int) {});
  s.connect(&*owner, &Thing::hit);
  EXPECT_EQ(s.disconnect(owner, &Thing::hit), 3u);
  EXPECT_EQ(s.disconnect(weak), 1u);
  EXPECT_EQ(s.size(), 0u);
  s.connect(owner, &Thing::hit);
  owner.reset();
  EXPECT_EQ(s.disconnect(weak), 0u) << "an expired owner's connection ends when an emission reaches it";
  EXPECT_EQ(s.size(), 0u) << "and is not counted meanwhile";
  s(1);
  EXPECT_EQ(s.size(), 0u);
}

} // namespace

namespace {

// An owner is alive while it is shared, whatever it points at: a
// std::shared_ptr that holds a null pointer (its own, or through the aliasing
// constructor) keeps the function objects tied to it called. Until this was
// mended, the call took the null pointer for an expired owner and ended the
// connection at the first emission.
TEST(NullHoldingOwner, KeepsItsFunctionObjectsCalled) {
  for (bool aliasing : {false, true}) {
    SCOPED_TRACE(aliasing ? "aliasing a live owner to null" : "a null pointer of its own");
    reset_calls();
    auto model = std::make_shared<Model>(1);
    std::shared_ptr<int> owner = aliasing ? std::shared_ptr<int>(model, static_cast<int*>(nullptr))
                                          : std::shared_ptr<int>(static_cast<int*>(nullptr));
    ASSERT_EQ(owner.get(), nullptr);
    Vorn::Signal<int(int)> s;
    Vorn::Connection tied = s.connect(owner, [](int v) { return v + 1; });
    Vorn::Connection extended = s.connect_extended(std::weak_ptr<int>(owner), [](Vorn::Connection&, int v) {
      calls.push_back(v);
      return v + 2;
    });
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(s(1), 3);
    EXPECT_EQ(s(2), 4);
    EXPECT_TRUE(tied.connected());
    EXPECT_TRUE(extended.connected());
    EXPECT_EQ(s.disconnect(owner), 0u) << "a null pointer names no receiver";
    EXPECT_EQ(s.disconnect(static_cast<const int*>(nullptr)), 0u);
    owner.reset();
    if (aliasing) {
      EXPECT_EQ(s(3), 5) << "the model still shares the owner";
      model.reset();
    }
    EXPECT_EQ(s.size(), 0u) << "expired now";
    EXPECT_EQ(s(4), 0) << "and never called again";
    EXPECT_FALSE(tied.connected());
    EXPECT_FALSE(extended.connected());
    EXPECT_EQ(calls, aliasing ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{1, 2}));
  }
}

// A member function needs an object: an owner that gives none connects
// nothing, allocates nothing and gives an empty Connection (or Slot).
TEST(NullHoldingOwner, MemberFormsRefuseAnOwnerWithoutAnObject) {
  Vorn::Signal<void(int)> s;
  s.connect([](int) {}); // the body
  auto gone = std::make_shared<Model>(1);
  std::weak_ptr<Model> expired = gone;
  gone.reset();
  struct Case {
    const char* name;
    std::function<Vorn::Connection()> connect;
  };
  std::shared_ptr<Model> null_holding(static_cast<Model*>(nullptr));
  std::shared_ptr<Model> empty;
  const Case cases[] = {
      {"holding a null pointer", [&] { return s.connect(null_holding, &Model::take); }},
      {"empty", [&] { return s.connect(empty, &Model::take); }},
      {"expired", [&] { return s.connect(expired, &Model::take); }},
      {"extended, holding a null pointer",
       [&] { return s.connect_extended(null_holding, &Model::take_extended); }},
      {"grouped, expired", [&] { return s.connect(Vorn::Group{2}, expired, &Model::take); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    Vorn::Connection made = c.connect();
    EXPECT_FALSE(made.connected());
    EXPECT_EQ(made.data(), nullptr);
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(s.size(), 1u);
  }
  EXPECT_FALSE(Vorn::slot(null_holding, &Model::take).connected());
  EXPECT_FALSE(Vorn::slot(expired, &Model::take).connected());
}

// size() and empty() do not count a connection whose owner has expired: it
// will never be called again, though it ends only as an emission reaches it.
TEST(ExpiredOwner, IsNotCountedBySizeOrEmpty) {
  reset_calls();
  alloc::Counter counter;
  {
    Vorn::Signal<void(int)> s;
    auto model = std::make_shared<Model>(1);
    auto other = std::make_shared<Model>(2);
    Vorn::Connection member = s.connect(model, &Model::take);
    s.connect(std::weak_ptr<Model>(model), [](int) {});
    Vorn::Slot<void(int)> prepared = Vorn::slot(model, &Model::take);
    s.connect(prepared);
    s.connect(Vorn::bind(Vorn::slot(model, &Model::take_pair), 0));
    s.connect(other, &Model::take);
    EXPECT_EQ(s.size(), 5u);
    model.reset();
    EXPECT_EQ(s.size(), 1u) << "only the live owner's connection counts, prepared slots' too";
    EXPECT_FALSE(s.empty());
    EXPECT_TRUE(member.connected()) << "until an emission reaches it";
    other.reset();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_TRUE(s.empty());
    s.connect([](int) {});
    EXPECT_FALSE(s.empty());
    // From inside a slot too.
    std::size_t seen = 99;
    bool was_empty = false;
    s.connect([&](int) {
      seen = s.size();
      was_empty = s.empty();
    });
    s(1);
    EXPECT_EQ(seen, 2u);
    EXPECT_FALSE(was_empty);
    EXPECT_FALSE(member.connected());
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(counter.live(), 0);
}

} // namespace
