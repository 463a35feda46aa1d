// SPDX-License-Identifier: MIT
// The cross-thread stress of queued connections, seeded and bounded by a
// number of steps (ZEZURIR_STRESS_SEED=n replays one seed). Emitter threads,
// each with signals of its own, are connected through Vorn::queued() to
// owners that queue threads serve; owners are released at random by the
// emitter or by the queue's thread, and queues are closed while they run.
// Afterwards it checks that every closure whose owner was alive ran exactly
// once and in its emitter's order, that none ran after its owner's
// destructor began, that an owner released by a queue's thread died there,
// and that every copied argument is gone. Run under ThreadSanitizer (the
// tsan preset) it also checks that nothing races, the return-code flag
// included: every thread emits signals with results of its own.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int emitters = 4;
constexpr int queues = 3;
constexpr int steps = 20000; // per emitter
constexpr int owners_per_emitter = 6;

// An argument that counts its live copies.
std::atomic<long> live_arguments{0};
struct Argument {
  Argument(int e, int s) : emitter(e), seq(s) { ++live_arguments; }
  Argument(const Argument& o) : emitter(o.emitter), seq(o.seq) { ++live_arguments; }
  ~Argument() { --live_arguments; }
  Argument& operator=(const Argument&) = delete;
  int emitter;
  int seq;
};

// A random stream per thread (splitmix64).
class Random {
public:
  explicit Random(unsigned long long seed) : state_(seed) {}
  unsigned pick(unsigned n) {
    unsigned long long z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<unsigned>((z ^ (z >> 31)) % n);
  }

private:
  unsigned long long state_;
};

// What one owner saw, written by its queue's thread while it lives and by
// whichever thread destroys it; read after every thread has joined.
struct Record {
  std::vector<int> seqs;         // the emissions that reached it, in call order
  std::atomic<bool> dying{false};
  std::atomic<bool> late{false}; // called after its destructor began
  std::thread::id died_in;
  bool released_by_queue = false; // its last holder was a closure that ran on its queue
  int queue = 0;
  int emitter = -1;               // -1: never used
  int first_seq = 0;              // the first emission after it was connected
  int last_seq = -1;              // the last emission while it was connected
  bool kept = false;              // held until the end, on a queue never closed early
};

class Owner {
public:
  Owner(Record& r, int id) : record_(r), id_(id) {
    echo_.connect([](int v) { return v + 1; });
  }
  ~Owner() {
    record_.dying = true;
    record_.died_in = std::this_thread::get_id();
  }
  void on(const Argument& a) {
    if (record_.dying)
      record_.late = true;
    record_.seqs.push_back(a.seq);
    // The queue's thread emits a signal of its own with a result, while the
    // emitters emit theirs: they share the return-code flag.
    if (echo_(a.seq) != a.seq + 1)
      record_.late = true;
  }
  int id() const { return id_; }

private:
  Record& record_;
  int id_;
  Vorn::Signal<int(int)> echo_;
};

struct QueueThread {
  Vorn::Queue queue;
  std::thread thread;
  std::vector<std::pair<int, int>> order; // (emitter, seq) in run order, this thread's
  std::thread::id id;
  bool closed_early = false;
};

// The owners held until every queue has drained.
std::vector<std::shared_ptr<Owner>> kept_owners_;

unsigned long long seed_from_environment() {
  const char* s = std::getenv("ZEZURIR_STRESS_SEED");
  return s ? std::strtoull(s, nullptr, 10) : 1;
}

TEST(QueueStress, EmittersOwnersAndQueuesAcrossThreads) {
  const unsigned long long seed = seed_from_environment();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: ZEZURIR_STRESS_SEED=" + std::to_string(seed) + ")");
  Random plan(seed);

  std::vector<std::unique_ptr<QueueThread>> qs;
  for (int i = 0; i < queues; ++i)
    qs.push_back(std::make_unique<QueueThread>());
  // Queue 0 is never closed early: its kept owners must see everything.
  int close_at[queues];
  for (int i = 0; i < queues; ++i) {
    close_at[i] = i == 0 ? -1 : static_cast<int>(plan.pick(steps));
    qs[i]->closed_early = close_at[i] >= 0;
  }

  // Every owner there will be: owners_per_emitter slots per emitter, each
  // refilled when released, so a few records per slot.
  constexpr int records_per_emitter = owners_per_emitter * 1024;
  std::vector<std::unique_ptr<Record>> records(emitters * records_per_emitter);
  for (auto& r : records)
    r = std::make_unique<Record>();

  for (auto& q : qs) {
    QueueThread* t = q.get();
    t->thread = std::thread([t] {
      t->id = std::this_thread::get_id();
      while (t->queue.wait_and_run() != 0 || !t->queue.closed()) {
      }
    });
  }

  std::atomic<int> progress{0}; // emitter steps done, all emitters together
  std::vector<std::thread> threads;
  for (int e = 0; e < emitters; ++e) {
    threads.emplace_back([&, e] {
      Random random(seed * 7919 + e);
      Vorn::Signal<int(const Argument&), Vorn::Collect<int>> signal;
      signal.connect([](const Argument& a) { return a.seq; });
      struct Held {
        std::shared_ptr<Owner> owner;
        Record* record = nullptr;
      };
      std::vector<Held> held(owners_per_emitter);
      int next_record = 0;
      int seq = 0;
      auto connect = [&](Held& h) {
        if (next_record == records_per_emitter)
          return;
        Record* r = records[e * records_per_emitter + next_record].get();
        int id = next_record++;
        r->kept = &h == &held[0]; // one owner per emitter stays to the end, on queue 0
        r->queue = r->kept ? 0 : static_cast<int>(random.pick(queues));
        r->emitter = e;
        r->first_seq = seq;
        h.record = r;
        h.owner = std::make_shared<Owner>(*r, id);
        QueueThread* q = qs[r->queue].get();
        if (random.pick(2))
          signal.connect(Vorn::queued(q->queue), h.owner, [q, o = h.owner.get()](const Argument& a) {
            q->order.emplace_back(a.emitter, a.seq);
            o->on(a);
          });
        else
          signal.connect(Vorn::queued(q->queue), std::weak_ptr<Owner>(h.owner), &Owner::on);
      };
      for (Held& h : held)
        connect(h);
      for (int step = 0; step < steps; ++step) {
        int at = ++progress;
        for (int i = 0; i < queues; ++i)
          if (close_at[i] >= 0 && at == close_at[i] * emitters / 2)
            qs[i]->queue.close(); // while its thread runs it
        Held& h = held[random.pick(owners_per_emitter)];
        unsigned what = random.pick(16);
        if (what == 0 && h.owner && !h.record->kept) {
          h.record->last_seq = seq - 1;
          h.owner.reset(); // released by the emitter
          connect(h);
        } else if (what == 1 && h.owner && !h.record->kept) {
          // Released by the queue's thread: a closure takes the last hold.
          h.record->last_seq = seq - 1;
          qs[h.record->queue]->queue.post([o = std::move(h.owner), r = h.record]() mutable {
            r->released_by_queue = true;
            o.reset();
          });
          h.owner.reset(); // dropped unrun, here, if the queue is closed
          connect(h);
        } else {
          std::vector<int> got = signal(Argument(e, seq++));
          if (got.empty() || got[0] != seq - 1)
            std::abort(); // the direct slot's result must be the only one
        }
      }
      for (Held& h : held)
        if (h.record)
          h.record->last_seq = seq - 1;
      // The kept owners are released after the queues drain (below).
      static std::mutex m;
      std::lock_guard<std::mutex> lock(m);
      for (Held& h : held)
        if (h.owner)
          kept_owners_.push_back(std::move(h.owner));
    });
  }
  for (auto& t : threads)
    t.join();
  for (auto& q : qs)
    q->queue.close();
  for (auto& q : qs)
    q->thread.join();
  for (auto& q : qs)
    q->queue.run(); // nothing may be left: closed queues still ran what was pending
  kept_owners_.clear();

  // Each emitter's order holds per queue.
  for (int i = 0; i < queues; ++i) {
    int last[emitters];
    for (int& l : last)
      l = -1;
    int disordered = 0;
    for (auto [e, s] : qs[i]->order) {
      if (s < last[e]) // one emission posts to every owner it reaches: equal is in order
        ++disordered;
      last[e] = s;
    }
    EXPECT_EQ(disordered, 0) << "queue " << i << ": closures out of their emitter's order";
  }
  int complete = 0;
  for (auto& r : records) {
    if (r->emitter < 0 || r->last_seq < r->first_seq - 1)
      continue;
    EXPECT_FALSE(r->late) << "called after its owner's destructor began";
    int twice = 0;
    for (std::size_t i = 1; i < r->seqs.size(); ++i)
      twice += r->seqs[i - 1] >= r->seqs[i];
    EXPECT_EQ(twice, 0) << "an owner's closures called twice, or out of order";
    int outside = 0;
    for (int s : r->seqs)
      outside += s < r->first_seq || s > r->last_seq;
    EXPECT_EQ(outside, 0) << "an owner called for an emission made while it was not connected";
    if (r->kept) {
      // Alive throughout, on a queue that ran everything: every emission.
      EXPECT_EQ(r->seqs.size(), static_cast<std::size_t>(r->last_seq - r->first_seq + 1));
      ++complete;
    }
    if (r->released_by_queue) {
      EXPECT_EQ(r->died_in, qs[r->queue]->id) << "released by its queue's thread, it died elsewhere";
    }
  }
  EXPECT_EQ(live_arguments.load(), 0) << "a copied argument outlived its closure";
  std::printf("stress: seed %llu, %d owners kept whole\n", seed, complete);
}

} // namespace
