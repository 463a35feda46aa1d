// SPDX-License-Identifier: MIT
// Tests of delivery to other threads, on one thread with a deterministic
// run() after each emission: Vorn::Queue itself (order, run() taking only
// what was pending, close, destruction, throwing closures), every queued
// connect form, and the queued connection's behaviour: the owner checked and
// never locked by the emission, locked by the closure, closures that outlive
// the signal, the connection and the queue, results withheld, throwing
// posts, and what it costs.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include "support/alloc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if __has_include(<asio.hpp>)
#include <asio.hpp>
#define ZEZURIR_TEST_ASIO 1
#endif

namespace {

// What the targets of a test did, in order.
std::vector<int> calls;

void note(int v) {
  calls.push_back(v);
}

// A class that knows nothing of zezurir.
class View {
public:
  explicit View(int id) : id_(id) {}
  ~View() { ++destroyed; }
  void refresh(int v) { calls.push_back(id_ * 1000 + v); }
  void peek(int v) const { calls.push_back(-(id_ * 1000 + v)); }
  int answer(int v) {
    calls.push_back(id_ * 1000 + v);
    return v;
  }

  static int destroyed;

private:
  int id_;
};
int View::destroyed = 0;

// An argument that counts its live copies.
struct Counted {
  explicit Counted(int v) : value(v) { ++live; }
  Counted(const Counted& o) : value(o.value) { ++live; }
  ~Counted() { --live; }
  Counted& operator=(const Counted&) = default;
  int value;
  static int live;
};
int Counted::live = 0;

class Queued : public ::testing::Test {
protected:
  void SetUp() override {
    calls.clear();
    View::destroyed = 0;
    Counted::live = 0;
  }
};

// Every connect form, each connected to a signal and emitted twice before
// the queue runs: nothing is called by the emission, and run() calls the
// target with each emission's argument, in order.
TEST_F(Queued, EveryFormRunsItsTargetInTheQueuesRunInEmissionOrder) {
  typedef Vorn::Signal<void(int)> Sig;
  struct Case {
    const char* name;
    std::function<Vorn::Connection(Sig&, Vorn::Queue&, const std::shared_ptr<View>&)> connect;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"member on a shared_ptr",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::queued(q), v, &View::refresh);
       },
       {7001, 7002}},
      {"member on a weak_ptr",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::queued(q), std::weak_ptr<View>(v), &View::refresh);
       },
       {7001, 7002}},
      {"const member on a shared_ptr to const",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::queued(q), std::shared_ptr<const View>(v), &View::peek);
       },
       {-7001, -7002}},
      {"function object tied to a shared_ptr",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::queued(q), v, [](int x) { calls.push_back(x + 10); });
       },
       {11, 12}},
      {"function object tied to a weak_ptr",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::queued(q), std::weak_ptr<View>(v), [](int x) { calls.push_back(x + 20); });
       },
       {21, 22}},
      {"function pointer",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>&) { return s.connect(Vorn::queued(q), &note); },
       {1, 2}},
      {"function object",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>&) {
         return s.connect(Vorn::queued(q), [](int x) { calls.push_back(x + 30); });
       },
       {31, 32}},
      {"grouped member",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::Group{2}, Vorn::queued(q), v, &View::refresh);
       },
       {7001, 7002}},
      {"grouped function pointer",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>&) {
         return s.connect(Vorn::Group{-1}, Vorn::queued(q), &note);
       },
       {1, 2}},
      {"prepared slot on a shared_ptr",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::slot(Vorn::queued(q), v, &View::refresh));
       },
       {7001, 7002}},
      {"prepared slot on a weak_ptr",
       [](Sig& s, Vorn::Queue& q, const std::shared_ptr<View>& v) {
         return s.connect(Vorn::slot(Vorn::queued(q), std::weak_ptr<View>(v), &View::refresh));
       },
       {7001, 7002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    Vorn::Queue q;
    auto view = std::make_shared<View>(7);
    Sig s;
    Vorn::Connection conn = c.connect(s, q, view);
    EXPECT_TRUE(conn.connected());
    s(1);
    s(2);
    EXPECT_TRUE(calls.empty()) << "the emission only posts";
    EXPECT_EQ(view.use_count(), 1) << "neither the connection nor the closures keep the owner";
    EXPECT_EQ(q.run(), 2u);
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(q.run(), 0u);
    EXPECT_TRUE(conn.connected());
  }
}

// Groups order the posting as they order direct slots.
TEST_F(Queued, GroupsOrderThePostingAmongDirectSlots) {
  Vorn::Queue q;
  auto view = std::make_shared<View>(1);
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::Group{3}, Vorn::queued(q), [](int) { calls.push_back(3); });
  s.connect(Vorn::Group{1}, Vorn::queued(q), [](int) { calls.push_back(1); });
  s.connect(Vorn::Group{2}, [&q](int) { q.post([] { calls.push_back(2); }); });
  s(0);
  EXPECT_EQ(q.run(), 3u);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

// The emission checks the owner and never holds it: an owner released while
// the emission posts (here, by the executor's post itself) is released for
// good, and its destructor runs there, in the thread that released it.
TEST_F(Queued, TheEmissionNeverHoldsTheOwner) {
  auto view = std::make_shared<View>(1);
  std::weak_ptr<View> watched = view;
  std::vector<std::function<void()>> posted;
  long held_during_post = -1;
  int destroyed_in_post = -1;
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::queued([&](std::function<void()> f) {
              held_during_post = watched.use_count();
              view.reset(); // the last reference: the owner dies here, not in the emission
              destroyed_in_post = View::destroyed;
              posted.push_back(std::move(f));
            }),
            view, &View::refresh);
  s(1);
  EXPECT_EQ(held_during_post, 1) << "the emitting side holds no reference";
  EXPECT_EQ(destroyed_in_post, 1);
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_TRUE(calls.empty()) << "the closure found the owner expired";
}

// The closure holds the owner while the target runs: an owner released by
// its own target outlives the call.
TEST_F(Queued, TheClosureHoldsTheOwnerForTheCall) {
  Vorn::Queue q;
  auto view = std::make_shared<View>(1);
  std::weak_ptr<View> watched = view;
  int destroyed_during = -1;
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::queued(q), view, [&](int) {
    view.reset();
    destroyed_during = View::destroyed;
    calls.push_back(watched.expired() ? 0 : 1);
  });
  s(1);
  EXPECT_EQ(q.run(), 1u);
  EXPECT_EQ(destroyed_during, 0);
  EXPECT_EQ(View::destroyed, 1) << "released as the closure let go of it";
  EXPECT_EQ(calls, (std::vector<int>{1}));
}

// An owner is alive while it is shared, whatever it points at: a function
// object queued on a std::shared_ptr that holds a null pointer runs, and
// stops once the owner is released.
TEST_F(Queued, ANullHoldingOwnerKeepsItsFunctionObjectCalled) {
  Vorn::Queue q;
  std::shared_ptr<int> owner(static_cast<int*>(nullptr), [](int*) {});
  Vorn::Signal<void(int)> s;
  Vorn::Connection c = s.connect(Vorn::queued(q), owner, [](int v) { calls.push_back(v); });
  s(1);
  EXPECT_EQ(q.run(), 1u);
  owner.reset();
  s(2);
  EXPECT_EQ(q.run(), 0u);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_FALSE(c.connected());
}

// What ends a queued connection, and when: an expired owner, a closed queue
// or a destroyed one end it at the emission that reaches it, which posts
// nothing; an owner that expires with closures pending makes them call
// nothing, and each counts as run.
TEST_F(Queued, ExpiredOwnersAndClosedQueuesEndTheConnection) {
  struct Case {
    const char* name;
    bool expire_before;   // the owner is released before the emission
    bool close_before;    // the queue is closed before the emission
    bool destroy_before;  // the queue is destroyed before the emission
    bool expire_after;    // the owner is released between emission and run()
    bool close_after;     // the queue is closed between emission and run()
    std::size_t ran;
    std::vector<int> expected;
    bool connected_after;
  };
  const Case cases[] = {
      {"alive", false, false, false, false, false, 1, {1001}, true},
      {"expired before", true, false, false, false, false, 0, {}, false},
      {"closed before", false, true, false, false, false, 0, {}, false},
      {"destroyed before", false, false, true, false, false, 0, {}, false},
      {"expired after", false, false, false, true, false, 1, {}, true},
      {"closed after: what is pending still runs", false, false, false, false, true, 1, {1001}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    auto q = std::make_unique<Vorn::Queue>();
    auto view = std::make_shared<View>(1);
    Vorn::Signal<void(int)> s;
    Vorn::Connection conn = s.connect(Vorn::queued(*q), view, &View::refresh);
    if (c.expire_before)
      view.reset();
    if (c.close_before)
      q->close();
    if (c.destroy_before)
      q.reset();
    s(1);
    EXPECT_EQ(conn.connected(), c.connected_after);
    if (c.expire_after)
      view.reset();
    if (c.close_after)
      q->close();
    if (q) {
      EXPECT_EQ(q->run(), c.ran);
      EXPECT_EQ(q->closed(), c.close_before || c.close_after);
    }
    EXPECT_EQ(calls, c.expected);
    // size() does not count a connection whose owner has expired.
    EXPECT_EQ(s.size(), c.connected_after && !c.expire_after ? 1u : 0u);
  }
}

// Closures outlive what made them: the signal destroyed, cleared or moved,
// the connection ended, with closures pending; each runs on its own copies.
// A destroyed queue destroys its pending closures unrun, and every copied
// argument is destroyed by the end.
TEST_F(Queued, ClosuresOutliveTheSignalTheConnectionAndTheQueue) {
  struct Case {
    const char* name;
    void (*after)(std::unique_ptr<Vorn::Signal<void(const Counted&)>>&, Vorn::Connection&,
                  std::unique_ptr<Vorn::Queue>&);
    std::vector<int> expected;
    long freed; // allocations freed at once: the record (no closure holds it), the body and its emission
                // table, the queue, its closures
  };
  const Case cases[] = {
      {"signal destroyed", [](auto& s, auto&, auto&) { s.reset(); }, {1005, 1006}, 4},
      {"signal cleared", [](auto& s, auto&, auto&) { s->clear(); }, {1005, 1006}, 1},
      {"signal moved", [](auto& s, auto&, auto&) {
         Vorn::Signal<void(const Counted&)> other(std::move(*s));
       }, {1005, 1006}, 3},
      {"connection ended", [](auto&, auto& c, auto&) { c.disconnect(); }, {1005, 1006}, 1},
      {"queue destroyed", [](auto&, auto&, auto& q) { q.reset(); }, {}, 3}, // the state stays: the record holds it weakly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    {
      auto q = std::make_unique<Vorn::Queue>();
      auto view = std::make_shared<View>(1);
      auto s = std::make_unique<Vorn::Signal<void(const Counted&)>>();
      Vorn::Connection conn =
          s->connect(Vorn::queued(*q), view, [v = view.get()](const Counted& x) { v->refresh(x.value); });
      (*s)(Counted(5));
      (*s)(Counted(6));
      EXPECT_EQ(Counted::live, 2) << "one copy per pending closure";
      alloc::Counter counter;
      c.after(s, conn, q);
      EXPECT_EQ(counter.live(), -c.freed);
      if (q) {
        EXPECT_EQ(q->run(), 2u);
      }
      EXPECT_EQ(calls, c.expected);
    }
    EXPECT_EQ(Counted::live, 0);
  }
}

// run() runs only what was pending when it began, and posting from the
// queue's own thread defers the call too: a closure that emits again posts
// for the next run().
TEST_F(Queued, RunRunsOnlyWhatWasPendingWhenItBegan) {
  Vorn::Queue q;
  auto view = std::make_shared<View>(1);
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::queued(q), view, [&s](int v) {
    calls.push_back(v);
    if (v < 3)
      s(v + 1); // from the queue's own thread: deferred, not called now
  });
  s(1);
  EXPECT_EQ(q.run(), 1u);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_EQ(q.run(), 1u);
  EXPECT_EQ(q.run(), 1u);
  EXPECT_EQ(q.run(), 0u);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

// Closures posted by one thread to one queue run in posting order, whatever
// signal or form posted them.
TEST_F(Queued, ClosuresRunInPostingOrderAcrossSignals) {
  Vorn::Queue q;
  auto view = std::make_shared<View>(1);
  Vorn::Signal<void(int)> a;
  Vorn::Signal<void(int)> b;
  a.connect(Vorn::queued(q), view, &View::refresh);
  b.connect(Vorn::queued(q), &note);
  a(1);
  b(2);
  q.post([] { calls.push_back(3); });
  a(4);
  b(5);
  EXPECT_EQ(q.run(), 5u);
  EXPECT_EQ(calls, (std::vector<int>{1001, 2, 3, 1004, 5}));
}

// A queued connection gives its marshaller nothing, among direct slots of
// every kind, and leaves the return-code flag alone.
TEST_F(Queued, ResultsAreWithheldFromTheMarshaller) {
  Vorn::Queue q;
  auto view = std::make_shared<View>(1);
  Vorn::Signal<int(int), Vorn::Collect<int>> s;
  s.connect([](int v) { return v; });
  s.connect(Vorn::queued(q), view, &View::answer);
  s.connect(Vorn::slot(Vorn::queued(q), view, &View::answer));
  s.connect(Vorn::queued(q), [](int v) { return v * 100; });
  s.connect([](int v) { return v + 1; });
  EXPECT_EQ(s(3), (std::vector<int>{3, 4}));
  EXPECT_EQ(Vorn::RetCode::check_ignore(), 0);
  EXPECT_EQ(q.run(), 3u);
  EXPECT_EQ(calls, (std::vector<int>{1003, 1003}));
  Vorn::Signal<int(int)> last;
  last.connect([](int v) { return v; });
  last.connect(Vorn::queued(q), view, &View::answer);
  EXPECT_EQ(last(9), 9) << "the default marshaller keeps the last direct result";
  Vorn::Slot<int(int)> direct = Vorn::slot(Vorn::queued(q), view, &View::answer);
  EXPECT_EQ(direct(4), 0) << "a direct call posts and gives R()";
  EXPECT_EQ(Vorn::RetCode::check_ignore(), 0);
  EXPECT_EQ(q.run(), 2u);
}

// A closure that throws propagates from run(); the closures after it stay
// pending, in order, ahead of those posted since.
TEST_F(Queued, AThrowingClosureLeavesTheRestPendingInOrder) {
  Vorn::Queue q;
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::queued(q), [&q](int v) {
    if (v == 2) {
      q.post([] { calls.push_back(100); });
      throw std::runtime_error("closure");
    }
    calls.push_back(v);
  });
  s(1);
  s(2);
  s(3);
  EXPECT_THROW(q.run(), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  s(4);
  EXPECT_EQ(q.run(), 3u);
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 100, 4}));
}

// A throwing post propagates from the emission like a slot's throw; the
// signal stays ready and the slots before it have run.
TEST_F(Queued, AThrowingPostPropagatesFromTheEmission) {
  bool fail = true;
  std::vector<std::function<void()>> posted;
  Vorn::Signal<void(int)> s;
  s.connect(&note);
  s.connect(Vorn::queued([&](std::function<void()> f) {
              if (fail)
                throw std::bad_alloc();
              posted.push_back(std::move(f));
            }),
            [](int v) { calls.push_back(v * 10); });
  s.connect([](int v) { calls.push_back(v * 100); });
  EXPECT_THROW(s(1), std::bad_alloc);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  fail = false;
  s(2);
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 200, 20}));
}

// A failing allocation of the closure in a Vorn::Queue propagates too, and
// leaves nothing pending and nothing leaked.
TEST_F(Queued, AFailingClosureAllocationPropagates) {
  Vorn::Queue q;
  Vorn::Signal<void(const Counted&)> s;
  s.connect(Vorn::queued(q), [](const Counted& c) { calls.push_back(c.value); });
  alloc::fail_at(1);
  EXPECT_THROW(s(Counted(1)), std::bad_alloc);
  EXPECT_EQ(Counted::live, 0);
  s(Counted(2));
  EXPECT_EQ(q.run(), 1u);
  EXPECT_EQ(calls, (std::vector<int>{2}));
}

// Connecting costs the one allocation any connect costs (the ownerless
// function object one more: it is shared with the closures); an emission
// into a Vorn::Queue costs one, the closure and its place together.
TEST_F(Queued, ConnectingAndEmittingCostOneAllocation) {
  Vorn::Queue q;
  auto view = std::make_shared<View>(1);
  Vorn::Signal<void(int)> s;
  s.connect([](int) {}); // the first connection also makes the body
  struct Case {
    const char* name;
    std::function<Vorn::Connection()> connect;
    long allocations;
  };
  const Case cases[] = {
      {"member on a shared_ptr", [&] { return s.connect(Vorn::queued(q), view, &View::refresh); }, 1},
      {"member on a weak_ptr", [&] { return s.connect(Vorn::queued(q), std::weak_ptr<View>(view), &View::refresh); },
       1},
      {"function object tied to an owner", [&] { return s.connect(Vorn::queued(q), view, [](int) {}); }, 1},
      {"function pointer", [&] { return s.connect(Vorn::queued(q), &note); }, 1},
      {"function object, shared", [&] { return s.connect(Vorn::queued(q), [](int) {}); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alloc::Counter connecting;
    Vorn::Connection conn = c.connect();
    EXPECT_EQ(connecting.allocations(), c.allocations);
    alloc::Counter emitting;
    s(1);
    EXPECT_EQ(emitting.allocations(), 1);
    EXPECT_EQ(q.run(), 1u);
    conn.disconnect();
  }
}

// A closure that destroys its own queue: the run() that called it runs
// nothing more, and the rest of what it took is destroyed unrun.
TEST_F(Queued, AClosureMayDestroyItsQueue) {
  auto q = std::make_unique<Vorn::Queue>();
  Vorn::Signal<void(const Counted&)> s;
  s.connect(Vorn::queued(*q), [&q](const Counted& c) {
    calls.push_back(c.value);
    if (c.value == 1)
      q.reset();
  });
  s(Counted(1));
  s(Counted(2));
  EXPECT_EQ(q->run(), 1u);
  EXPECT_FALSE(q);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_EQ(Counted::live, 0);
  s(Counted(3));
  EXPECT_TRUE(s.empty()) << "the emission found the queue destroyed and ended the connection";
  EXPECT_EQ(Counted::live, 0);
}

// Queue's own members: post() of std::function, dropped once closed;
// run_for() and wait_and_run() with work pending or the queue closed.
TEST_F(Queued, QueueMembers) {
  Vorn::Queue q;
  EXPECT_FALSE(q.closed());
  q.post([] { calls.push_back(1); });
  q.post(std::function<void()>()); // empty: dropped
  EXPECT_EQ(q.run_for(std::chrono::nanoseconds(0)), 1u);
  q.post([] { calls.push_back(2); });
  EXPECT_EQ(q.wait_and_run(), 1u);
  EXPECT_EQ(q.run_for(std::chrono::microseconds(1)), 0u);
  q.post([] { calls.push_back(3); });
  q.close();
  EXPECT_TRUE(q.closed());
  q.post([] { calls.push_back(4); }); // dropped
  EXPECT_EQ(q.wait_and_run(), 1u) << "what was pending still runs";
  EXPECT_EQ(q.wait_and_run(), 0u) << "closed and empty: returns at once";
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

// The signal's argument types as a queued slot copies them: a const
// reference parameter gets a copy of its own, decayed.
TEST_F(Queued, ArgumentsAreCopiedDecayed) {
  Vorn::Queue q;
  Vorn::Signal<void(const std::string&, int)> s;
  std::vector<std::string> got;
  s.connect(Vorn::queued(q), [&got](const std::string& text, int n) { got.push_back(text + std::to_string(n)); });
  {
    std::string text = "a";
    s(text, 1);
    text = "changed";
  }
  EXPECT_EQ(q.run(), 1u);
  EXPECT_EQ(got, (std::vector<std::string>{"a1"}));
}

// Disconnecting by owner or by member finds queued connections on owners.
TEST_F(Queued, DisconnectingByTargetFindsQueuedConnections) {
  Vorn::Queue q;
  auto view = std::make_shared<View>(1);
  Vorn::Signal<void(int)> s;
  s.connect(Vorn::queued(q), view, &View::refresh);
  s.connect(Vorn::queued(q), view, [](int) {});
  EXPECT_EQ(s.disconnect(*view, &View::refresh), 1u);
  s.connect(Vorn::queued(q), view, &View::refresh);
  EXPECT_EQ(s.disconnect(view), 2u);
  EXPECT_TRUE(s.empty());
}

// The emission-safety cases with a queued slot among direct ones: the
// first slot does the case's deed once, in the second of three emissions,
// and the queue runs after each. What the direct slots see is as without
// the queued one; the queued one posts exactly when a direct slot in its
// place would have been called.
TEST_F(Queued, EmissionSafetyWithAQueuedSlotAmongDirectOnes) {
  typedef Vorn::Signal<void(int)> Sig;
  struct World {
    std::unique_ptr<Sig> signal = std::make_unique<Sig>();
    Vorn::Queue queue;
    std::shared_ptr<View> owner = std::make_shared<View>(1);
    Vorn::Connection first, queued;
    int direct[3] = {};   // calls of the first, the third and the fourth slot
    int posted_runs = 0;  // queued closures that called their target
    bool armed = false;
    void (*deed)(World&) = nullptr;
  };
  struct Case {
    const char* name;
    void (*deed)(World&);
    int during[4]; // first, queued, third, fourth in the deed's emission
    int after[4];  // the same in the emission after
  };
  struct Thrown {};
  const Case cases[] = {
      {"disconnects itself", [](World& w) { w.first.disconnect(); }, {1, 1, 1, 1}, {0, 1, 1, 1}},
      {"disconnects the queued slot", [](World& w) { w.queued.disconnect(); }, {1, 0, 1, 1}, {1, 0, 1, 1}},
      {"connects new queued slots",
       [](World& w) {
         for (int i = 0; i < 4; ++i)
           w.signal->connect(Vorn::queued(w.queue), w.owner, [&w](int) { ++w.posted_runs; });
       },
       {1, 1, 1, 1}, {1, 5, 1, 1}},
      {"clears the signal", [](World& w) { w.signal->clear(); }, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {"destroys the signal", [](World& w) { w.signal.reset(); }, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {"emits again", [](World& w) { (*w.signal)(0); }, {2, 2, 2, 2}, {1, 1, 1, 1}},
      {"throws", [](World&) { throw Thrown(); }, {1, 0, 0, 0}, {1, 1, 1, 1}},
      {"releases the queued slot's owner", [](World& w) { w.owner.reset(); }, {1, 0, 1, 1}, {1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.deed = c.deed;
    w.first = w.signal->connect([&w](int) {
      ++w.direct[0];
      if (w.armed) {
        w.armed = false;
        w.deed(w);
      }
    });
    w.queued = w.signal->connect(Vorn::queued(w.queue), w.owner, [&w](int) { ++w.posted_runs; });
    w.signal->connect([&w](int) { ++w.direct[1]; });
    w.signal->connect([&w](int) { ++w.direct[2]; });
    auto emission = [&](int (&seen)[4]) {
      w.direct[0] = w.direct[1] = w.direct[2] = 0;
      w.posted_runs = 0;
      if (w.signal) {
        try {
          (*w.signal)(0);
        } catch (const Thrown&) {
        }
      }
      w.queue.run();
      seen[0] = w.direct[0];
      seen[1] = w.posted_runs;
      seen[2] = w.direct[1];
      seen[3] = w.direct[2];
    };
    int seen[4];
    emission(seen);
    EXPECT_EQ(std::vector<int>(seen, seen + 4), (std::vector<int>{1, 1, 1, 1})) << "learning";
    w.armed = true;
    emission(seen);
    EXPECT_EQ(std::vector<int>(seen, seen + 4), std::vector<int>(c.during, c.during + 4)) << "the deed's emission";
    emission(seen);
    EXPECT_EQ(std::vector<int>(seen, seen + 4), std::vector<int>(c.after, c.after + 4)) << "the emission after";
  }
}

#ifdef ZEZURIR_TEST_ASIO
// The README's executor seam, with asio.
TEST_F(Queued, PostsThroughAsio) {
  asio::io_context io;
  auto view = std::make_shared<View>(1);
  Vorn::Signal<void(int)> changed;
  changed.connect(Vorn::queued([&io](auto f) { asio::post(io, std::move(f)); }), view, &View::refresh);
  changed(1);
  changed(2);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(io.run(), 2u);
  EXPECT_EQ(calls, (std::vector<int>{1001, 1002}));
}
#endif

} // namespace
