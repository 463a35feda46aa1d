// SPDX-License-Identifier: MIT
// Exception safety of the typed layer: an allocation made to fail at every
// allocation point of each connect form (in a group and extended too), of
// chaining and of the slot makers; a function object whose copy or move throws
// at connect; a slot that throws during an emission; a scope hook that throws
// during an invalidation. In each case the exception reaches the caller, no
// record is left allocated or half linked, and the signal works afterwards.
#include <zezurir/zezurir.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "support/alloc.h"

namespace {

// What the slots called, in order; a fixed array, so that recording
// allocates nothing.
struct Trail {
  int calls[32];
  int n = 0;
  void add(int id) {
    if (n < 32)
      calls[n++] = id;
  }
  void reset() { n = 0; }
};
Trail trail;

// Checks the trail against the expected calls.
void expect_calls(std::initializer_list<int> want) {
  ASSERT_EQ(trail.n, static_cast<int>(want.size()));
  int i = 0;
  for (int id : want)
    EXPECT_EQ(trail.calls[i++], id);
  trail.reset();
}

int one(int) {
  trail.add(1);
  return 1;
}

struct Boom {};

struct Receiver : Vorn::Object {
  int hit(int) {
    trail.add(2);
    return 2;
  }
  int look(int) const {
    trail.add(3);
    return 3;
  }
};

struct Functor {
  int operator()(int) {
    trail.add(4);
    return 4;
  }
};

// A class that knows nothing of the library, held by std::shared_ptr.
struct Held {
  int hit(int) {
    trail.add(7);
    return 7;
  }
};

struct MoveOnly {
  MoveOnly() {}
  MoveOnly(const MoveOnly&) = delete;
  MoveOnly(MoveOnly&&) {}
  int operator()(int) {
    trail.add(5);
    return 5;
  }
};

// A signal whose body the checks can walk.
template <class S>
class Peek : public S {
public:
  Vorn::Signal_::Impl* body() { return this->impl; }
};
typedef Peek<Vorn::Signal<int(int)>> Signal;

// The number of nodes of a ring, sentinel not counted; each back link checked.
std::size_t ring_size(Vorn::ScopeList& ring) {
  std::size_t n = 0;
  for (Vorn::ScopeNode* node = &ring.node_;; node = node->next_) {
    EXPECT_EQ(node->next_->prev_, node);
    if (node->next_ == &ring.node_)
      return n;
    ++n;
  }
}

std::size_t outgoing(Signal& s) {
  return s.body() ? ring_size(s.body()->outgoing_) : 0;
}
std::size_t incoming(Signal& s) {
  return s.body() ? ring_size(s.body()->incoming_) : 0;
}

// Everything a connect form may need.
struct World {
  Signal signal;
  Signal other;
  Receiver receiver;
  Vorn::Slot<int(int)> prepared;
  std::shared_ptr<Held> held = std::make_shared<Held>();
};

struct Case {
  const char* name;
  // The form under test; it connects (or makes a slot) once.
  void (*act)(World&);
  int allocations_fresh; // allocation points on signals never connected (a connection also makes the table)
  int allocations;       // allocation points once both signals have a body
  int calls;             // what an emission then calls (0: nothing new)
};

const Case cases[] = {
    {"function", [](World& w) { w.signal.connect(&one); }, 3, 1, 1},
    {"function object", [](World& w) { w.signal.connect(Functor()); }, 3, 1, 4},
    {"move-only function object", [](World& w) { w.signal.connect(MoveOnly()); }, 3, 1, 5},
    {"member by reference", [](World& w) { w.signal.connect(w.receiver, &Receiver::hit); }, 3, 1, 2},
    {"const member by pointer",
     [](World& w) { w.signal.connect(static_cast<const Receiver*>(&w.receiver), &Receiver::look); }, 3, 1, 3},
    {"function object on a receiver", [](World& w) { w.signal.connect(w.receiver, Functor()); }, 3, 1, 4},
    {"chain", [](World& w) { w.signal.connect(w.other); }, 4, 1, 0},
    {"prepared slot", [](World& w) { w.signal.connect(w.prepared); }, 3, 1, 1},
    {"slot() of a signal", [](World& w) { w.prepared = w.other.slot(); }, 2, 1, 0},
    {"Vorn::slot of a function", [](World& w) { w.prepared = Vorn::slot(&one); }, 1, 1, 0},
    {"Vorn::slot of a member", [](World& w) { w.prepared = Vorn::slot(w.receiver, &Receiver::hit); }, 1, 1, 0},
    {"Vorn::slot of a function object", [](World& w) { w.prepared = Vorn::slot<int(int)>(Functor()); }, 1, 1, 0},
    {"member on a shared_ptr owner", [](World& w) { w.signal.connect(w.held, &Held::hit); }, 3, 1, 7},
    {"function object on a weak_ptr owner",
     [](World& w) { w.signal.connect(std::weak_ptr<Held>(w.held), Functor()); }, 3, 1, 4},
    {"Vorn::slot of a member on an owner", [](World& w) { w.prepared = Vorn::slot(w.held, &Held::hit); }, 1, 1, 0},
    {"a function object converted to a slot", [](World& w) { w.prepared = MoveOnly(); }, 1, 1, 0},
    {"function in a group", [](World& w) { w.signal.connect(Vorn::Group{1}, &one); }, 3, 1, 1},
    {"chain in a group", [](World& w) { w.signal.connect(Vorn::Group{-1}, w.other); }, 4, 1, 0},
    {"extended function object",
     [](World& w) {
       w.signal.connect_extended([](Vorn::Connection&, int) {
         trail.add(7);
         return 7;
       });
     },
     3, 1, 7},
};

// Fails each allocation of the form in turn, on fresh signals and on signals
// that have a body already. After each failure: no record is left, every
// ring is whole, the signals call what they called before; and the form
// then succeeds.
TEST(Signal, AFailedAllocationLeavesNothingBehind) {
  for (const Case& c : cases) {
    for (bool fresh : {true, false}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(fresh ? "fresh signals" : "signals with a body");
      int failures = 0;
      for (long k = 1;; ++k) {
        alloc::Counter counter;
        {
          World w;
          w.prepared = Vorn::slot(&one);
          if (!fresh) {
            w.signal.connect(&one);
            w.other.connect(&one);
          }
          bool signal_body = w.signal.body(), other_body = w.other.body();
          Vorn::SlotData* before = w.prepared.data();
          long live = alloc::live();
          bool threw = false;
          alloc::fail_at(k);
          try {
            c.act(w);
          } catch (const std::bad_alloc&) {
            threw = true;
          }
          alloc::fail_at(0);
          if (!threw) {
            EXPECT_EQ(failures, fresh ? c.allocations_fresh : c.allocations);
            break;
          }
          ++failures;
          // Only the bodies made before the failure stay, with the signals.
          long bodies = (w.signal.body() && !signal_body) + (w.other.body() && !other_body);
          EXPECT_EQ(alloc::live() - live, bodies) << "failing allocation " << k;
          EXPECT_EQ(w.prepared.data(), before);
          EXPECT_EQ(outgoing(w.signal), fresh ? 0u : 1u);
          EXPECT_EQ(outgoing(w.other), fresh ? 0u : 1u);
          EXPECT_EQ(incoming(w.other), 0u);
          EXPECT_EQ(incoming(w.signal), 0u);
          trail.reset();
          EXPECT_EQ(w.signal(7), fresh ? 0 : 1);
          expect_calls(fresh ? std::initializer_list<int>{} : std::initializer_list<int>{1});
          // The form works now.
          c.act(w);
          w.signal(7);
          w.other(7);
          trail.reset();
        }
        EXPECT_EQ(counter.live(), 0) << "failing allocation " << k;
      }
    }
  }
}

// A function object whose copy or move throws on demand, counting its lives.
struct Touchy {
  static bool arm;
  static int alive;
  Touchy() { ++alive; }
  Touchy(const Touchy&) {
    if (arm)
      throw Boom();
    ++alive;
  }
  Touchy(Touchy&&) {
    if (arm)
      throw Boom();
    ++alive;
  }
  ~Touchy() { --alive; }
  int operator()(int) {
    trail.add(6);
    return 6;
  }
};
bool Touchy::arm = false;
int Touchy::alive = 0;

struct TouchyCase {
  const char* name;
  void (*act)(Signal&, Receiver&, Vorn::Slot<int(int)>&);
};

// The owner of the function objects tied to one, made before any test counts.
const std::shared_ptr<int> an_owner = std::make_shared<int>(0);

const TouchyCase touchy_cases[] = {
    {"copied", [](Signal& s, Receiver&, Vorn::Slot<int(int)>&) {
       Touchy t;
       s.connect(t);
     }},
    {"moved", [](Signal& s, Receiver&, Vorn::Slot<int(int)>&) { s.connect(Touchy()); }},
    {"copied on a receiver", [](Signal& s, Receiver& r, Vorn::Slot<int(int)>&) {
       Touchy t;
       s.connect(r, t);
     }},
    {"moved on a receiver", [](Signal& s, Receiver& r, Vorn::Slot<int(int)>&) { s.connect(&r, Touchy()); }},
    {"moved into Vorn::slot", [](Signal&, Receiver&, Vorn::Slot<int(int)>& p) { p = Vorn::slot<int(int)>(Touchy()); }},
    {"copied on an owner", [](Signal& s, Receiver&, Vorn::Slot<int(int)>&) {
       Touchy t;
       s.connect(an_owner, t);
     }},
    {"moved on an owner", [](Signal& s, Receiver&, Vorn::Slot<int(int)>&) { s.connect(std::weak_ptr<int>(an_owner), Touchy()); }},
    {"converted to a slot", [](Signal&, Receiver&, Vorn::Slot<int(int)>& p) { p = Touchy(); }},
};

TEST(Signal, AFunctionObjectThatThrowsAtConnectLeavesNothingBehind) {
  for (const TouchyCase& c : touchy_cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter counter;
    {
      Signal s;
      Receiver r;
      Vorn::Slot<int(int)> prepared;
      s.connect(&one);
      long live = alloc::live();
      Touchy::arm = true;
      bool threw = false;
      try {
        c.act(s, r, prepared);
      } catch (const Boom&) {
        threw = true;
      }
      Touchy::arm = false;
      EXPECT_TRUE(threw);
      EXPECT_EQ(Touchy::alive, 0);
      EXPECT_EQ(alloc::live(), live);
      EXPECT_FALSE(prepared.connected());
      EXPECT_EQ(outgoing(s), 1u);
      trail.reset();
      EXPECT_EQ(s(1), 1);
      expect_calls({1});
      c.act(s, r, prepared);
      EXPECT_EQ(Touchy::alive, 1);
    }
    EXPECT_EQ(Touchy::alive, 0);
    EXPECT_EQ(counter.live(), 0);
  }
}

// A slot that throws when told to, after marking its result ignored.
bool thrower_armed = false;
int thrower(int) {
  trail.add(9);
  if (thrower_armed) {
    Vorn::RetCode::ignore();
    throw Boom();
  }
  return 9;
}

TEST(Signal, ASlotThatThrowsLeavesTheSignalReady) {
  alloc::Counter counter;
  {
    Signal s, chained;
    s.connect(&one);
    s.connect(chained);
    chained.connect(&thrower); // throws from inside a chained emission
    chained.connect(Functor());
    s.connect(MoveOnly());
    trail.reset();
    thrower_armed = true;
    EXPECT_THROW(s(3), Boom);
    thrower_armed = false;
    expect_calls({1, 9});
    EXPECT_EQ(Vorn::ignore_(0), 0) << "the flag is reset as the exception leaves";
    // No cursor is left in either ring.
    EXPECT_EQ(outgoing(s), 3u);
    EXPECT_EQ(outgoing(chained), 2u);
    EXPECT_EQ(incoming(chained), 1u);
    EXPECT_EQ(s(3), 5);
    expect_calls({1, 9, 4, 5});
  }
  EXPECT_EQ(counter.live(), 0);
}

// A scope that throws from its disconnect hook once, then detaches as usual.
class Throwing : public Vorn::Scopes::Uncounted {
public:
  void attach(Vorn::ObjectScoped* o) { set(o, o, false); }
  void disconnect(bool l) override {
    if (armed) {
      armed = false;
      throw Boom();
    }
    Uncounted::disconnect(l);
  }
  bool armed = false;

protected:
  void on_connect() override {}
};

class Dynamic : public Receiver {
public:
  Dynamic() { set_dynamic(); }
  unsigned count() const { return obj_count_; }
};

// The receiver's invalidation stops at the throwing hook: the slots before
// it have ended, those after it are still connected, and the receiver lives
// on, whole. The next invalidation finishes the work.
TEST(Object, AHookThatThrowsDuringAnInvalidationStopsItWhole) {
  alloc::Counter counter;
  {
    Signal s;
    Dynamic* r = new Dynamic;
    Vorn::Reference hold;
    hold.set(r, nullptr, true);
    Vorn::Connection before = s.connect(*r, &Receiver::hit);
    Throwing hook;
    hook.attach(r);
    Vorn::Connection after = s.connect(r, Functor());
    hook.armed = true;
    EXPECT_THROW(r->invalid(false), Boom);
    EXPECT_FALSE(before.connected());
    EXPECT_TRUE(after.connected());
    EXPECT_EQ(r->count(), 1u);
    EXPECT_EQ(hook.object(), r);
    EXPECT_EQ(outgoing(s), 1u);
    trail.reset();
    EXPECT_EQ(s(1), 4);
    expect_calls({4});
    r->invalid(false);
    EXPECT_FALSE(after.connected());
    EXPECT_EQ(hook.object(), nullptr);
    EXPECT_EQ(outgoing(s), 0u);
    EXPECT_EQ(s(1), 0);
    expect_calls({});
  }
  EXPECT_EQ(counter.live(), 0);
}

// A hook on a prepared slot's record: the record's invalidation stops at the
// hook, so the handle before it has let go while the handle and the
// connection after it still hold the record, which stays whole and callable.
// The next disconnect finishes the work.
TEST(Slot, AHookThatThrowsDuringADisconnectStopsItWhole) {
  alloc::Counter counter;
  {
    Signal s;
    Vorn::Slot<int(int)> prepared = Vorn::slot(&one);
    Throwing hook;
    hook.attach(prepared.data());
    Vorn::Slot<int(int)> copy = prepared;
    Vorn::Connection c = s.connect(prepared);
    hook.armed = true;
    EXPECT_THROW(prepared.disconnect(), Boom);
    EXPECT_FALSE(prepared.connected());
    EXPECT_TRUE(copy.connected());
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(outgoing(s), 1u);
    trail.reset();
    EXPECT_EQ(s(1), 1);
    expect_calls({1});
    EXPECT_EQ(copy(1), 1);
    expect_calls({1});
    copy.disconnect();
    EXPECT_FALSE(copy.connected());
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(hook.object(), nullptr);
    EXPECT_EQ(outgoing(s), 0u);
    s.connect(&one);
    EXPECT_EQ(s(1), 1);
    expect_calls({1});
  }
  EXPECT_EQ(counter.live(), 0);
}

} // namespace
