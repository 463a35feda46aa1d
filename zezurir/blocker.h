// Blocking one connection for a while: the slot keeps its place and stays
// connected, but emissions pass it by.
//
//     {
//       Vorn::Blocker quiet(c);   // c's slot is not called in this scope
//       signal(1);
//     }
#ifndef ZEZURIR_BLOCKER_H
#define ZEZURIR_BLOCKER_H

#include <zezurir/record.h>
#include <zezurir/slot.h>

namespace Vorn {

/// Blocks a connection of a typed signal while it lives, as Qt's
/// QSignalBlocker or Boost's shared_connection_block do. Blockers on one
/// connection nest: it is blocked while any of them blocks it. A blocked
/// connection is not called and gives a marshaller nothing. The blocker
/// holds the connection without keeping it connected; once the connection
/// has ended there is nothing to block. Allocates nothing. A connection of
/// something other than a typed signal is never blocked.
class Blocker {
public:
  /// Blocks c.
  explicit Blocker(const Connection& c) : c_(c), blocking_(false) { block(); }
  /// Takes over other's block; other blocks nothing afterwards.
  Blocker(Blocker&& other) noexcept : c_(other.c_), blocking_(other.blocking_) { other.blocking_ = false; }
  Blocker(const Blocker&) = delete;
  Blocker& operator=(const Blocker&) = delete;
  /// Unblocks, unless unblock() did already.
  ~Blocker() { unblock(); }

  /// Stops this blocker's block; the connection is called again once no
  /// other blocker blocks it.
  void unblock() {
    if (!blocking_)
      return;
    blocking_ = false;
    if (Record_* r = record())
      r->unblock();
  }
  /// Blocks again after unblock().
  void block() {
    if (blocking_)
      return;
    if (Record_* r = record()) {
      r->block();
      blocking_ = true;
    }
  }
  /// True while this blocker blocks a connection that is still connected.
  bool blocking() const { return blocking_ && c_.connected(); }

private:
  Record_* record() const { return typed_record_(c_.data()); }

  Connection c_;
  bool blocking_;
};

/// True while any Blocker blocks c.
inline bool blocked(const Connection& c) {
  const Record_* r = typed_record_(c.data());
  return r && r->blocked();
}

} // namespace Vorn

#endif
