// SPDX-License-Identifier: MIT
// Qt 5: a QObject's signal with direct connections to slots of QObject
// receivers, whose destruction ends their connections; a slot is ended
// through its QMetaObject::Connection. The signal lives in a QObject, so
// destroying the signal is deleting that object. Built with QT_NO_KEYWORDS.
#include <QObject>

#include "safety.h"

class Sender : public QObject {
  Q_OBJECT
Q_SIGNALS:
  void fire(int);
};

class Receiver : public QObject {
  Q_OBJECT
public:
  explicit Receiver(int i) : id(i) {}
  int id;
public Q_SLOTS:
  void on(int) { slot_called(id); }
};

Receiver* receivers[safety::most];
QMetaObject::Connection connections[safety::most];

struct Lib {
  typedef Sender Signal;
  static Signal* make() { return new Signal; }
  static void destroy(Signal* s) { delete s; }
  static void emit(Signal& s) { Q_EMIT s.fire(0); }
  static void connect(Signal& s, int id) {
    receivers[id] = new Receiver(id);
    connections[id] = QObject::connect(&s, &Sender::fire, receivers[id], &Receiver::on, Qt::DirectConnection);
  }
  static void disconnect(Signal&, int id) { QObject::disconnect(connections[id]); }
  static void clear(Signal& s) { QObject::disconnect(&s, &Sender::fire, nullptr, nullptr); }
  static void kill(int id) {
    delete receivers[id];
    connections[id] = QMetaObject::Connection();
  }
};

int main(int argc, char** argv) {
  return safety_main<Lib>(argc, argv);
}

#include "qt.moc"
