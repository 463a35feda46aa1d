// SPDX-License-Identifier: MIT
// Delivery to another thread: a worker thread reports its progress through a
// signal of its own; a second thread, the "UI" thread, runs the Vorn::Queue
// that a view's slot is queued on. The view is held by std::shared_ptr; the
// program releases it half way, and from then on nothing runs on it: the
// closures posted before find it expired, and the next emission ends the
// connection. The worker waits for each step to be shown before the next, so
// that the output keeps its order.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A plain class, used by the UI thread only.
class View {
public:
  ~View() { std::printf("  (the view is destroyed)\n"); }
  void refresh(int percent) { std::printf("  view: %d%%\n", percent); }
};

// Counts the closures the UI thread has run, so that the worker can wait
// for its steps to be shown.
class Turns {
public:
  void ran(std::size_t n) {
    std::lock_guard<std::mutex> lock(m_);
    done_ += n;
    cv_.notify_all();
  }
  void wait_for(std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return done_ >= n; });
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t done_ = 0;
};

} // namespace

int main() {
  Vorn::Queue ui; // run by the UI thread
  Turns turns;
  std::shared_ptr<View> view = std::make_shared<View>();
  std::atomic<bool> stop{false};

  std::thread ui_thread([&] {
    while (!stop)
      turns.ran(ui.wait_and_run());
  });

  // The worker holds the view only weakly, through its connection.
  std::thread worker([&ui, &turns, weak = std::weak_ptr<View>(view)] {
    Vorn::Signal<void(int)> progress; // the worker's own signal
    Vorn::Connection shown = progress.connect(Vorn::queued(ui), weak, &View::refresh);
    for (int step = 1; step <= 4; ++step) {
      std::printf("worker: %d%% done\n", step * 25);
      progress(step * 25); // checks the view, copies the value into a closure, posts it
      if (step <= 2)
        turns.wait_for(step); // shown
      if (step == 2)
        turns.wait_for(3); // the view released
    }
    std::printf("worker: the connection is %s\n", shown.connected() ? "connected" : "ended");
  });

  // Half way, the view is released in the UI thread, where it lives.
  turns.wait_for(2);
  ui.post([&view] {
    std::printf("  releasing the view\n");
    view.reset();
  });
  worker.join();
  stop = true;
  ui.post([] {}); // wakes the UI thread
  ui_thread.join();
}
