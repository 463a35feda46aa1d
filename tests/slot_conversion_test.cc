// SPDX-License-Identifier: MIT
// Tests of slots converted from callables: an API that takes a
// `const Vorn::Slot<...>&` called with a function, a function pointer or a
// function object (move-only too, of a signature that converts), what the
// conversion makes and costs, and what it must never take for a callable.
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

std::vector<int> calls;

void reset_calls() {
  calls.clear();
  calls.reserve(64);
}

void note(int v) {
  calls.push_back(v);
}
void note_long(long v) {
  calls.push_back(int(v) + 100);
}

typedef Vorn::Slot<void(int)> IntSlot;

static_assert(std::is_same<Vorn::Signal<void(int)>::slot_type, IntSlot>::value, "");
static_assert(std::is_same<Vorn::Signal<long(int, char), Vorn::Collect<long>>::slot_type,
                           Vorn::Slot<long(int, char)>>::value,
              "");
static_assert(std::is_convertible<void (*)(int), IntSlot>::value, "");
static_assert(std::is_convertible<void (&)(long), IntSlot>::value, "");
static_assert(std::is_convertible<std::function<void(int)>, IntSlot>::value, "");
// A slot of another signature, a signal, a connection or a record pointer are
// no function objects.
static_assert(!std::is_convertible<Vorn::Slot<void(long)>, IntSlot>::value, "");
static_assert(!std::is_convertible<Vorn::Slot0<void>, Vorn::Slot<void()>>::value, "");
static_assert(!std::is_convertible<Vorn::Signal<void(int)>&, IntSlot>::value, "");
static_assert(!std::is_convertible<Vorn::Connection, IntSlot>::value, "");
static_assert(!std::is_convertible<int, IntSlot>::value, "");
static_assert(std::is_convertible<Vorn::SlotData*, IntSlot>::value, "a record still makes a slot");

// An API that takes a slot: it calls it once and connects it.
Vorn::Signal<void(int)> bus;
Vorn::Connection subscribe(const IntSlot& slot) {
  IntSlot copy = slot;
  copy(1);
  return bus.connect(slot);
}

TEST(SlotConversion, AnAPITakingASlotTakesEveryCallable) {
  struct MoveOnly {
    std::unique_ptr<int> base = std::make_unique<int>(30);
    void operator()(int v) const { calls.push_back(*base + v); }
  };
  int base = 10;
  struct Case {
    const char* name;
    Vorn::Connection (*subscribe_it)(int& base);
    std::vector<int> calls; // subscribe's own call, then an emission
  };
  const Case cases[] = {
      {"a function", [](int&) { return subscribe(note); }, {1, 2}},
      {"a function pointer", [](int&) { return subscribe(&note); }, {1, 2}},
      {"a function of a signature that converts", [](int&) { return subscribe(&note_long); }, {101, 102}},
      {"a capturing lambda", [](int& b) { return subscribe([&b](int v) { calls.push_back(b + v); }); }, {11, 12}},
      {"a generic lambda of another result",
       [](int&) { return subscribe([](auto v) {
         calls.push_back(v * 2);
         return v;
       }); }, {2, 4}},
      {"a move-only function object", [](int&) { return subscribe(MoveOnly()); }, {31, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_calls();
    Vorn::Connection conn = c.subscribe_it(base);
    bus(2);
    conn.disconnect();
    bus(3);
    EXPECT_EQ(calls, c.calls);
    EXPECT_TRUE(bus.empty());
  }
}

TEST(SlotConversion, MakesOneRecordOwningItsTarget) {
  reset_calls();
  int alive = 0;
  struct Counted {
    explicit Counted(int* n) : n_(n) { ++*n_; }
    Counted(const Counted& c) : n_(c.n_) { ++*n_; }
    ~Counted() { --*n_; }
    long operator()(int v) const { return v + 1; }
    int* n_;
  };
  alloc::Counter counter;
  {
    Counted f(&alive);
    Vorn::Slot<int(int)> s = f; // copied once into the record; long converts to int
    EXPECT_EQ(counter.allocations(), 1);
    EXPECT_EQ(alive, 2);
    Vorn::Slot<int(int)> copy = s;
    EXPECT_EQ(copy.data(), s.data());
    EXPECT_EQ(copy(4), 5);
    Vorn::Slot<int(int)> assigned;
    assigned = [](int v) { return -v; };
    EXPECT_EQ(assigned(4), -4);
    assigned = s;
    EXPECT_EQ(assigned(6), 7);
  }
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(counter.live(), 0);
}

TEST(SlotConversion, ConnectStillTakesEachFormDirectly) {
  // A function object given to connect is one record, not a slot and the
  // record that forwards to it.
  reset_calls();
  Vorn::Signal<void(int)> s;
  s.connect(&note);
  alloc::Counter counter;
  s.connect([](int v) { calls.push_back(-v); });
  s.connect(&note_long);
  EXPECT_EQ(counter.allocations(), 2);
  IntSlot prepared = [](int v) { calls.push_back(v * 10); };
  s.connect(prepared); // the prepared slot stays as it was
  EXPECT_TRUE(prepared.connected());
  s(1);
  EXPECT_EQ(calls, (std::vector<int>{1, -1, 101, 10}));
}

} // namespace
