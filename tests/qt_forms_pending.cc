// The row of the README's "Coming from Qt" table whose zezurir form is still
// to come: Vorn::queued(queue). Not built yet.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class Button {
public:
  Vorn::Signal<void(int)> clicked;
  Vorn::Signal<void(int)> pressed;
};

class Panel : public Vorn::Object {
public:
  void on_click(int n) { seen.push_back(n); }
  std::vector<int> seen;
};

// Qt::QueuedConnection: the call is posted to the receiver's thread's queue
// and runs when that thread runs the queue. The owner is a std::shared_ptr
// (a Vorn::Object receiver is refused: it cannot be reached safely from
// another thread). There is no Qt::AutoConnection: a connection is direct
// unless it is queued, also in the queue's own thread.
TEST(ComingFromQtPending, QueuedConnection) {
  struct Model {
    void on_click(int n) { seen.push_back(n); }
    std::vector<int> seen;
  };
  Vorn::Queue ui_queue;
  Button button;
  auto model = std::make_shared<Model>();
  button.clicked.connect(Vorn::queued(ui_queue), model, &Model::on_click);
  button.clicked(1);
  EXPECT_TRUE(model->seen.empty());  // posted, not called
  EXPECT_EQ(ui_queue.run(), 1u);
  EXPECT_EQ(model->seen, std::vector<int>{1});
}

} // namespace
