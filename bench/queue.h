// SPDX-License-Identifier: MIT
// The delivery cases, written once for every queue: post and run on one
// thread, one thread to another, four threads into one. A Lib has
//
//   typedef ... Queue;
//   static void post(Queue&, Counter&);   // posts a closure that increments the counter
//   static void run(Queue&);              // runs what is pending (the owner thread)
//   static void start(Queue&);            // before serve(), on the benchmark's thread
//   static void serve(Queue&, const std::atomic<bool>& stop);  // runs until stop, blocking
//   static void wake(Queue&);             // lets serve() see stop
//
// Each case reports the time per closure; "allocs" is the allocations per
// closure on one thread.
#ifndef ZEZURIR_BENCH_QUEUE_H
#define ZEZURIR_BENCH_QUEUE_H

#include "alloc.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// What a closure increments: written by the queue's thread, read by others.
struct Counter {
  std::atomic<long> n{0};
  void bump() { n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
};

template <class Lib>
struct QueueCases {
  static void one_thread(benchmark::State& state) {
    typename Lib::Queue q;
    Counter c;
    AllocCount before = alloc_now();
    long posted = 0;
    for (auto _ : state) {
      Lib::post(q, c);
      Lib::run(q);
      ++posted;
    }
    AllocCount after = alloc_now();
    state.counters["allocs"] = double(after.allocations - before.allocations) / double(posted);
    if (c.n.load() != posted)
      state.SkipWithError("a closure did not run");
  }

  // Closures posted by producers threads, run by one queue thread.
  static void threads(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    const long per_producer = 20000;
    typename Lib::Queue q;
    Counter c;
    std::atomic<bool> stop{false};
    Lib::start(q);
    std::thread server([&] { Lib::serve(q, stop); });
    long target = 0;
    for (auto _ : state) {
      target += per_producer * producers;
      std::vector<std::thread> ps;
      for (int p = 0; p < producers; ++p)
        ps.emplace_back([&] {
          for (long i = 0; i < per_producer; ++i)
            Lib::post(q, c);
        });
      for (auto& t : ps)
        t.join();
      while (c.n.load(std::memory_order_acquire) < target)
        std::this_thread::yield();
    }
    stop = true;
    Lib::wake(q);
    server.join();
    state.SetItemsProcessed(target);
    state.counters["ns_per_item"] =
        benchmark::Counter(double(target), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  static void add(const std::string& name) {
    benchmark::RegisterBenchmark(("one_thread/" + name).c_str(), one_thread);
    benchmark::RegisterBenchmark(("threads/" + name).c_str(), threads)->Arg(1)->Arg(4)->UseRealTime();
  }
};

#endif
