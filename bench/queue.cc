// SPDX-License-Identifier: MIT
// Delivery to another thread: Vorn::Queue (a posted std::function, and an
// emission that reaches one queued slot: check, copy, post), asio::post on an
// io_context, and a plain mutex-guarded FIFO of std::function for scale. Qt's
// queued connections are in qt_queue.cc.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include "queue.h"

#include <asio.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct ZezurirPost {
  typedef Vorn::Queue Queue;
  static void post(Queue& q, Counter& c) {
    q.post([&c] { c.bump(); });
  }
  static void run(Queue& q) { q.run(); }
  static void start(Queue&) {}
  static void serve(Queue& q, const std::atomic<bool>& stop) {
    while (!stop.load())
      q.wait_and_run();
  }
  static void wake(Queue& q) {
    q.post([] {});
  }
};

// An emission of a signal of the posting thread's own, whose one slot is
// queued on an owner held by std::shared_ptr.
struct ZezurirEmit {
  struct Sink {
    void on(int) { counter->bump(); }
    Counter* counter = nullptr;
  };
  struct Queue {
    Vorn::Queue q;
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    long id = ++made;
    static inline std::atomic<long> made{0};
  };
  static void post(Queue& q, Counter& c) {
    thread_local std::unique_ptr<Vorn::Signal<void(int)>> signal;
    thread_local long connected = 0;
    if (connected != q.id) {
      q.sink->counter = &c;
      signal = std::make_unique<Vorn::Signal<void(int)>>();
      signal->connect(Vorn::queued(q.q), q.sink, &Sink::on);
      connected = q.id;
    }
    (*signal)(1);
  }
  static void run(Queue& q) { q.q.run(); }
  static void start(Queue&) {}
  static void serve(Queue& q, const std::atomic<bool>& stop) { ZezurirPost::serve(q.q, stop); }
  static void wake(Queue& q) { ZezurirPost::wake(q.q); }
};

struct Asio {
  struct Queue {
    asio::io_context io;
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work;
  };
  static void post(Queue& q, Counter& c) {
    asio::post(q.io, [&c] { c.bump(); });
  }
  static void run(Queue& q) {
    q.io.restart();
    q.io.poll();
  }
  static void start(Queue&) {}
  static void serve(Queue& q, const std::atomic<bool>&) {
    q.work = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(q.io.get_executor());
    q.io.restart();
    q.io.run();
  }
  static void wake(Queue& q) { q.io.stop(); }
};

// A std::deque of std::function under a mutex, with a condition to wait on.
struct MutexFifo {
  struct Queue {
    std::mutex m;
    std::condition_variable ready;
    std::deque<std::function<void()>> items;
  };
  static void post(Queue& q, Counter& c) {
    {
      std::lock_guard<std::mutex> lock(q.m);
      q.items.push_back([&c] { c.bump(); });
    }
    q.ready.notify_one();
  }
  static void run(Queue& q) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(q.m);
      batch.swap(q.items);
    }
    for (auto& f : batch)
      f();
  }
  static void start(Queue&) {}
  static void serve(Queue& q, const std::atomic<bool>& stop) {
    while (!stop.load()) {
      {
        std::unique_lock<std::mutex> lock(q.m);
        q.ready.wait(lock, [&] { return !q.items.empty() || stop.load(); });
      }
      run(q);
    }
  }
  static void wake(Queue& q) {
    std::lock_guard<std::mutex> lock(q.m);
    q.ready.notify_all();
  }
};

int main(int argc, char** argv) {
  QueueCases<ZezurirPost>::add("zezurir_post");
  QueueCases<ZezurirEmit>::add("zezurir_emit");
  QueueCases<Asio>::add("asio");
  QueueCases<MutexFifo>::add("mutex_fifo");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
