// The rows of the README's "Coming from Qt" table whose zezurir forms are
// still to come: Vorn::disconnect(Vorn::Object&), connect_unique, if (c) on a
// Connection, Blocker(Signal&) and Vorn::queued(queue). Not built yet: once
// those forms are in, these tests join qt_forms_test.cc (append this file's
// tests there, or add this file to the qt_forms_test target).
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

// disconnect(nullptr, nullptr, panel, nullptr), panel->disconnect(): every
// connection tracked by the receiver, on every signal; the receiver stays
// whole and can be connected again.
TEST(ComingFromQtPending, DisconnectAWholeReceiver) {
  Button button;
  Panel panel;
  button.clicked.connect(panel, &Panel::on_click);
  button.pressed.connect(panel, &Panel::on_click);
  button.pressed.connect(panel, [](int) {});
  EXPECT_EQ(Vorn::disconnect(panel), 3u);
  EXPECT_TRUE(button.clicked.empty());
  EXPECT_TRUE(button.pressed.empty());
  button.clicked.connect(panel, &Panel::on_click);
  button.clicked(1);
  EXPECT_EQ(panel.seen, std::vector<int>{1});
}

// Qt::UniqueConnection: connects only when no equal connection is
// connected, and otherwise returns the one that is (Qt returns an invalid
// one instead).
TEST(ComingFromQtPending, UniqueConnection) {
  Button button;
  Panel panel;
  Vorn::Connection first = button.clicked.connect_unique(panel, &Panel::on_click);
  Vorn::Connection again = button.clicked.connect_unique(panel, &Panel::on_click);
  EXPECT_EQ(button.clicked.size(), 1u);
  EXPECT_TRUE(again == first);
  button.clicked(1);
  EXPECT_EQ(panel.seen, std::vector<int>{1});
}

// if (c), as with a QMetaObject::Connection.
TEST(ComingFromQtPending, AConnectionTestedWithIf) {
  Button button;
  Panel panel;
  Vorn::Connection c = button.clicked.connect(panel, &Panel::on_click);
  EXPECT_TRUE(static_cast<bool>(c));
  c.disconnect();
  if (c)
    ADD_FAILURE() << "an ended connection tests false";
}

// QSignalBlocker blocker(button): here a blocker on the signal, which nests
// with the signal's block() switch.
TEST(ComingFromQtPending, SignalBlocker) {
  Button button;
  Panel panel;
  button.clicked.connect(panel, &Panel::on_click);
  {
    Vorn::Blocker quiet(button.clicked);
    button.clicked(1);
    button.clicked.unblock();  // clears only the switch: the blocker still holds
    button.clicked(2);
  }
  button.clicked(3);
  EXPECT_EQ(panel.seen, std::vector<int>{3});
}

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
