// SPDX-License-Identifier: MIT
// ScopedConnection: a connection that ends when its holder goes out of
// scope, for a slot that must not outlive the object that made it.
//
//     Vorn::ScopedConnection c = signal.connect(&on_change);
//     // ... until c is destroyed, on_change is called
#ifndef ZEZURIR_SCOPED_H
#define ZEZURIR_SCOPED_H

#include <zezurir/handle.h>
#include <zezurir/nodiscard.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>

namespace Vorn {

/// Holds one connection and ends it when destroyed, reassigned or told to.
/// Ending it empties every Connection to it, as disconnect() on any of
/// them would. Move-only; a moved-from
/// ScopedConnection is empty. release() hands the connection back unscoped.
/// Destroying one inside a slot of the signal is safe: the emission treats
/// it as any disconnection. Allocates nothing.
class ScopedConnection {
public:
  /// An empty scope: it holds no connection, and connected() is false.
  ScopedConnection() {}
  /// Holds c, and ends it when destroyed, as in
  /// `ScopedConnection s = signal.connect(...)`. A temporary
  /// ScopedConnection ends its connection at once, so the compiler warns
  /// about one made and dropped in a statement of its own.
  VORN_NODISCARD_("a Vorn::ScopedConnection made as a temporary ends its connection at once: give it a name")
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
  /// `if (s)`: connected().
  explicit operator bool() const { return hold_.connected(); }
  /// The connection it scopes, unscoped: a Connection to compare, block
  /// or test; the scope keeps ending it. Empty when it holds none.
  Connection connection() const { return Connection(hold_.obj()); }
  /// Ends the connection now; the scope is empty afterwards.
  void disconnect() { hold_.disconnect(); }
  /// Stops scoping: returns the connection, which stays connected, and
  /// leaves this empty.
  Connection release() {
    Connection c(hold_.obj()); // holds the record before the scope lets go
    hold_ = static_cast<SlotData*>(nullptr); // detaches without ending it
    return c;
  }

  /// True when both hold the same connection now (an ended one equals an
  /// empty one); no order and no hash, as for Connection.
  friend bool operator==(const ScopedConnection& a, const ScopedConnection& b) { return a.hold_.obj() == b.hold_.obj(); }
  /// Not the same connection (see ==).
  friend bool operator!=(const ScopedConnection& a, const ScopedConnection& b) { return !(a == b); }
  /// True when s scopes the connection c holds.
  friend bool operator==(const ScopedConnection& s, const Connection& c) { return s.hold_.obj() == c.data(); }
  /// True when s scopes the connection c holds.
  friend bool operator==(const Connection& c, const ScopedConnection& s) { return s == c; }
  /// Not the same connection (see ==).
  friend bool operator!=(const ScopedConnection& s, const Connection& c) { return !(s == c); }
  /// Not the same connection (see ==).
  friend bool operator!=(const Connection& c, const ScopedConnection& s) { return !(s == c); }

private:
  Handle<SlotData, Scopes::Limit> hold_;
};

} // namespace Vorn

#endif
