// SPDX-License-Identifier: MIT
// Qt 5's queued connections: a signal of a QObject connected with
// Qt::QueuedConnection to a slot of a receiver, run by the receiver thread's
// event loop (QCoreApplication::sendPostedEvents on one thread; a QThread's
// loop across threads). Each posting thread emits a sender of its own.
// Built with QT_NO_KEYWORDS.
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "queue.h"

#include <memory>

class Sender : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void fire(int);
};

class Receiver : public QObject {
  Q_OBJECT
public:
  Counter* counter = nullptr;
public Q_SLOTS:
  void on(int) { counter->bump(); }
};

struct Qt5 {
  struct Queue {
    Receiver receiver;
    std::unique_ptr<QThread> thread;
    long id = ++made;
    static inline std::atomic<long> made{0};
  };
  static void post(Queue& q, Counter& c) {
    thread_local std::unique_ptr<Sender> sender;
    thread_local long connected = 0;
    if (connected != q.id) {
      q.receiver.counter = &c;
      sender = std::make_unique<Sender>();
      QObject::connect(sender.get(), &Sender::fire, &q.receiver, &Receiver::on, Qt::QueuedConnection);
      connected = q.id;
    }
    Q_EMIT sender->fire(1);
  }
  static void run(Queue&) { QCoreApplication::sendPostedEvents(); }
  // The receiver moves to a thread of its own, whose event loop runs it.
  static void start(Queue& q) {
    q.thread = std::make_unique<QThread>();
    q.receiver.moveToThread(q.thread.get());
    q.thread->start();
  }
  static void serve(Queue& q, const std::atomic<bool>& stop) {
    while (!stop.load())
      QThread::msleep(1);
    q.thread->quit();
    q.thread->wait();
  }
  static void wake(Queue&) {}
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QueueCases<Qt5>::add("qt");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}

#include "qt_queue.moc"
