// SPDX-License-Identifier: MIT
// Qt 5: a QObject's signal with direct connections, to free functions and to
// slots of QObject receivers (a receiver's destruction ends its connections)
// and to lambdas. A member slot needs a QObject receiver, which is tracked:
// Qt has no untracked member slot.
// A Qt signal lives in a QObject, so the signal here is one such object.
// Built with QT_NO_KEYWORDS: the cases use the name emit.
#include <QObject>

#include "cases.h"

class Sender : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void fire(int);
};

class QReceiver : public QObject, public Work {
  Q_OBJECT
public Q_SLOTS:
  void on(int v) { Work::on(v); }
};

struct Lib {
  typedef Sender Signal;
  typedef std::unique_ptr<QReceiver> Receiver;
  typedef QMetaObject::Connection Connection;
  static constexpr bool owns_functors = true;
  static constexpr std::size_t handle = sizeof(Connection);

  template <void (*F)(int)>
  static Connection connect(Signal& s) {
    return QObject::connect(&s, &Sender::fire, F);
  }
  static void connect(Signal& s, Receiver& r) {
    QObject::connect(&s, &Sender::fire, r.get(), &QReceiver::on, Qt::DirectConnection);
  }
  template <class F>
  static void connect_functor(Signal& s, F& f) {
    QObject::connect(&s, &Sender::fire, f);
  }
  static void emit(Signal& s, int v) { Q_EMIT s.fire(v); }
  static void disconnect(Signal&, Connection& c) { QObject::disconnect(c); }
  static void clear(Signal& s) { s.disconnect(); }
  static Receiver receiver() { return Receiver(new QReceiver); }
};

int main(int argc, char** argv) {
  return bench_main<Lib>(argc, argv);
}

#include "qt.moc"
