// ScopedConnection: a connection that ends when its holder goes out of
// scope, for a slot that must not outlive the object that made it.
//
//     Vorn::ScopedConnection c = signal.connect(&on_change);
//     // ... until c is destroyed, on_change is called
#ifndef ZEZURIR_SCOPED_H
#define ZEZURIR_SCOPED_H

#include <zezurir/handle.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>

namespace Vorn {

/// Holds one connection and ends it when destroyed, reassigned or told to.
/// It is a limiting scope on the connection: letting go of it ends the
/// connection, so every Connection to it empties. Move-only; a moved-from
/// ScopedConnection is empty. release() hands the connection back unscoped.
/// Destroying one inside a slot of the signal is safe: the emission treats
/// it as any disconnection. Allocates nothing.
class ScopedConnection {
public:
  ScopedConnection() {}
  /// Scopes c; `ScopedConnection s = signal.connect(...);`.
  ScopedConnection(Connection c) { hold_ = c.data(); }
  /// Takes over other's connection; other is empty afterwards.
  ScopedConnection(ScopedConnection&& other) noexcept { hold_ = other.release().data(); }
  /// Ends the connection held before, then takes other's.
  ScopedConnection& operator=(ScopedConnection&& other) noexcept {
    if (this != &other) {
      Connection next = other.release(); // holds it while ours ends
      disconnect();
      hold_ = next.data();
    }
    return *this;
  }
  /// Ends the connection.
  ~ScopedConnection() {}

  /// True until the connection ends, by this scope or any other way.
  bool connected() const { return hold_.connected(); }
  /// Ends the connection now; the scope is empty afterwards.
  void disconnect() { hold_.disconnect(); }
  /// Stops scoping: returns the connection, which stays connected, and
  /// leaves this empty.
  Connection release() {
    Connection c(hold_.obj()); // holds the record before the scope lets go
    hold_ = static_cast<SlotData*>(nullptr); // detaches without ending it
    return c;
  }

private:
  Handle<SlotData, Scopes::Limit> hold_;
};

} // namespace Vorn

#endif
