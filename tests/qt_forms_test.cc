// SPDX-License-Identifier: MIT
// The README's "Coming from Qt" table, row by row: each test runs the
// zezurir form that the row gives for one of Qt's everyday spellings, and
// checks that it does what the row says.
#include <zezurir/queue.h>
#include <zezurir/zezurir.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Qt's sender: a class with a signal member.
class Button {
public:
  Vorn::Signal<void(int)> clicked;
  Vorn::Signal<void(int)> pressed;
  Vorn::Signal<void(const std::string&)> renamed;
};

// Qt's receiver, a QObject there: a Vorn::Object here.
class Panel : public Vorn::Object {
public:
  void on_click(int n) { seen.push_back(n); }
  void on_other(int n) { seen.push_back(100 + n); }
  void set(int n) { seen.push_back(n); }
  void set(const std::string& text) { seen.push_back(static_cast<int>(text.size())); }
  std::vector<int> seen;
};

// connect(button, &Button::clicked, panel, &Panel::on_click): a member
// function on its receiver, tracked because Panel is a Vorn::Object.
TEST(ComingFromQt, ConnectWithAReceiver) {
  Button button;
  {
    Panel panel;
    button.clicked.connect(panel, &Panel::on_click);
    button.clicked.connect(&panel, &Panel::on_other);  // by pointer too
    button.clicked(1);
    EXPECT_EQ(panel.seen, (std::vector<int>{1, 101}));
  }
  EXPECT_TRUE(button.clicked.empty());  // ended with the receiver, as in Qt
  button.clicked(2);
}

// connect(button, &Button::clicked, context, lambda): a lambda that ends
// with its context object.
TEST(ComingFromQt, ConnectWithAContextObject) {
  Button button;
  int calls = 0;
  {
    Panel context;
    button.clicked.connect(context, [&calls](int) { ++calls; });
    button.clicked(1);
  }
  button.clicked(2);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(button.clicked.empty());
}

// What differs: Qt refuses a receiver that is not a QObject; zezurir
// connects it and does not track it (the caller keeps it alive and
// disconnects it).
TEST(ComingFromQt, AReceiverThatIsNoObjectIsNotTracked) {
  struct Plain {
    void on_click(int n) { seen.push_back(n); }
    std::vector<int> seen;
  };
  Button button;
  Plain plain;
  Vorn::Connection c = button.clicked.connect(plain, &Plain::on_click);
  button.clicked(3);
  EXPECT_EQ(plain.seen, std::vector<int>{3});
  EXPECT_EQ(button.clicked.disconnect(&plain), 1u);  // the caller's to end
  EXPECT_FALSE(c.connected());
}

// disconnect(button, &Button::clicked, panel, &Panel::on_click), and
// disconnect(button, &Button::clicked, panel, nullptr).
TEST(ComingFromQt, DisconnectByMemberAndForAReceiver) {
  Button button;
  Panel panel;
  button.clicked.connect(panel, &Panel::on_click);
  button.clicked.connect(panel, &Panel::on_other);
  button.clicked.connect(panel, [](int) {});
  EXPECT_EQ(button.clicked.disconnect(panel, &Panel::on_click), 1u);
  EXPECT_EQ(button.clicked.disconnect(&panel), 2u);
  EXPECT_TRUE(button.clicked.empty());
}

// QMetaObject::Connection c = connect(...); disconnect(c); and
// c.connected() where Qt writes if (c).
TEST(ComingFromQt, AConnectionHandle) {
  Button button;
  Panel panel;
  Vorn::Connection c = button.clicked.connect(panel, &Panel::on_click);
  EXPECT_TRUE(c.connected());
  c.disconnect();
  EXPECT_FALSE(c.connected());
  button.clicked(1);
  EXPECT_TRUE(panel.seen.empty());
}

// QSignalBlocker for one connection's worth (a Blocker on a connection),
// and blockSignals(true/false): a switch over the whole signal.
TEST(ComingFromQt, BlockingAConnectionAndASignal) {
  Button button;
  Panel panel;
  Vorn::Connection c = button.clicked.connect(panel, &Panel::on_click);
  {
    Vorn::Blocker quiet(c);
    button.clicked(1);
  }
  button.clicked.block();
  button.clicked.block();
  EXPECT_TRUE(button.clicked.blocked());
  button.clicked(2);
  button.clicked.unblock();  // a switch, as blockSignals(false): one call undoes both
  button.clicked(3);
  EXPECT_EQ(panel.seen, std::vector<int>{3});
}

// connect(a, &A::clicked, b, &B::clicked): a signal into a signal.
TEST(ComingFromQt, SignalsIntoSignals) {
  Button a;
  Button b;
  Panel panel;
  b.clicked.connect(panel, &Panel::on_click);
  a.clicked.connect(b.clicked);
  a.clicked(4);
  EXPECT_EQ(panel.seen, std::vector<int>{4});
}

// sender(): there is none; the slot is given its sender, bound as a
// trailing argument or captured.
TEST(ComingFromQt, TheSenderIsBoundIntoTheSlot) {
  static const Button* from = nullptr;
  struct Handler {
    static void on_click(int, const Button* sender) { from = sender; }
  };
  Button button;
  button.clicked.connect(Vorn::bind(Vorn::slot(&Handler::on_click), &button));
  button.clicked(1);
  EXPECT_EQ(from, &button);
}

// qOverload<int>(&Panel::set): an overloaded member function is cast to
// the overload meant. (A zezurir signal is a member object, never
// overloaded: only slots are.)
TEST(ComingFromQt, OverloadedSlotsAreCast) {
  Button button;
  Panel panel;
  button.clicked.connect(panel, static_cast<void (Panel::*)(int)>(&Panel::set));
  button.renamed.connect(panel, static_cast<void (Panel::*)(const std::string&)>(&Panel::set));
  button.clicked(5);
  button.renamed("abc");
  EXPECT_EQ(panel.seen, (std::vector<int>{5, 3}));
}

// A slot with fewer arguments than the signal: Qt drops the trailing ones
// itself; zezurir says so with Vorn::hide (or a lambda).
TEST(ComingFromQt, SlotsWithFewerArguments) {
  static int got = 0;
  struct Handler {
    static void on_value(int n) { got = n; }
  };
  Vorn::Signal<void(int, const std::string&)> edited;
  edited.connect(Vorn::hide<const std::string&>(Vorn::slot(&Handler::on_value)));
  edited(7, "seven");
  EXPECT_EQ(got, 7);
}

// receivers(SIGNAL(clicked(int))) and isSignalConnected(): size(), empty().
TEST(ComingFromQt, Receivers) {
  Button button;
  Panel panel;
  EXPECT_TRUE(button.clicked.empty());
  button.clicked.connect(panel, &Panel::on_click);
  button.clicked.connect([](int) {});
  EXPECT_EQ(button.clicked.size(), 2u);
}

// emit button.clicked(1): the call itself, or emit() spelled as a member.
TEST(ComingFromQt, Emitting) {
  Button button;
  Panel panel;
  button.clicked.connect(panel, &Panel::on_click);
  button.clicked(1);
  button.clicked.emit(2);
  EXPECT_EQ(panel.seen, (std::vector<int>{1, 2}));
}

// Qt::DirectConnection: every zezurir connection is direct, and a slot
// runs inside the emission, before emit returns.
TEST(ComingFromQt, ConnectionsAreDirect) {
  Button button;
  bool ran = false;
  button.clicked.connect([&ran](int) { ran = true; });
  button.clicked(1);
  EXPECT_TRUE(ran);
}

// connect(button, &Button::clicked, owner, ...) where Qt's receiver is held
// by a QSharedPointer: a std::shared_ptr owner of any class.
TEST(ComingFromQt, OwnersHeldByASharedPointer) {
  struct Model {
    void on_click(int n) { last = n; }
    int last = 0;
  };
  Button button;
  auto model = std::make_shared<Model>();
  button.clicked.connect(model, &Model::on_click);
  button.clicked(6);
  EXPECT_EQ(model->last, 6);
  EXPECT_EQ(button.clicked.disconnect(model), 1u);
}

// disconnect(nullptr, nullptr, panel, nullptr), panel->disconnect(): every
// connection tracked by the receiver, on every signal; the receiver stays
// whole and can be connected again.
TEST(ComingFromQt, DisconnectAWholeReceiver) {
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
TEST(ComingFromQt, UniqueConnection) {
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
TEST(ComingFromQt, AConnectionTestedWithIf) {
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
TEST(ComingFromQt, SignalBlocker) {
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
TEST(ComingFromQt, QueuedConnection) {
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
