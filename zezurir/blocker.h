// SPDX-License-Identifier: MIT
// Blocking for a while, one connection or a whole signal: the slots keep
// their places and stay connected, but emissions pass them by.
//
//     {
//       Vorn::Blocker quiet(c);        // c's slot is not called in this scope
//       Vorn::Blocker hush(signal);    // nor is any slot of signal
//       signal(1);
//     }
#ifndef ZEZURIR_BLOCKER_H
#define ZEZURIR_BLOCKER_H

#include <zezurir/fwd.h>
#include <zezurir/nodiscard.h>
#include <zezurir/record.h>
#include <zezurir/scoped.h>
#include <zezurir/slot.h>
#include <zezurir/walk.h>

namespace Vorn {

/// The link by which a Blocker of a whole signal sits on the signal's body:
/// the body erases it when it dies, and the blocker then blocks nothing.
class BlockLink_ : public ScopeNode {
public:
  BlockLink_() : body_(nullptr) {}

  void join(Body_* body) {
    body_ = body;
    if (body)
      body->blocker_links_.insert_direct(body->blocker_links_.end(), this);
  }
  void leave() {
    remove_self();
    body_ = nullptr;
  }
  void erase() override { body_ = nullptr; }

  Body_* body_; // the body of the signal blocked, or null
};

/// Blocks one connection of a typed signal, or one whole typed signal,
/// while it lives. Blocking a connection is what Boost's
/// shared_connection_block does. Qt's QSignalBlocker is different: it
/// blocks every signal of one object (blockSignals), and there is no such
/// object here, so a Blocker of a signal blocks that signal only; one
/// Blocker per signal of an object blocks them all.
///
/// Blockers nest: a connection or a signal is blocked while any of its
/// blockers blocks it (and, for a signal, while its Signal::block() switch
/// is on).
/// A blocked connection is not called and gives a marshaller nothing; a
/// blocked signal calls nothing. The blocker holds the connection without
/// keeping it connected; once the connection has ended, or the signal has
/// been destroyed, there is nothing to block. A blocker of a signal follows
/// the signal's connections when the signal is moved or swapped. Allocates
/// nothing (blocking a signal never connected makes its body). The
/// connection to block is empty or one a Signal made (by any connect form,
/// from a prepared slot too).
///
/// Each form is safe from inside a slot of the signal it blocks: a block
/// made there holds for the slots after it in the running emission.
class Blocker {
public:
  /// Blocks nothing: block() has nothing to block.
  Blocker() : blocking_(false) {}
  /// Blocks c, a connection a Signal made (an empty one: nothing).
  VORN_NODISCARD_("a Vorn::Blocker made as a temporary unblocks at once: give it a name")
  explicit Blocker(const Connection& c) : c_(c), blocking_(false) { block(); }
  /// Blocks the connection s scopes; s goes on scoping it.
  VORN_NODISCARD_("a Vorn::Blocker made as a temporary unblocks at once: give it a name")
  explicit Blocker(const ScopedConnection& s) : Blocker(s.connection()) {}
  /// Blocks the whole signal: an emission calls nothing while the blocker
  /// blocks it, whatever the signal's Signal::block() switch says.
  template <class S, class M>
  VORN_NODISCARD_("a Vorn::Blocker made as a temporary unblocks at once: give it a name")
  explicit Blocker(Signal<S, M>& signal) : blocking_(false) {
    link_.join(&signal.body());
    block();
  }
  /// One more block on what other blocks: the copy blocks when other
  /// does, and each unblocks on its own.
  Blocker(const Blocker& other) : c_(other.c_), blocking_(false) {
    link_.join(other.link_.body_);
    if (other.blocking_)
      block();
  }
  /// Takes over other's block; other blocks nothing afterwards, until its
  /// block() blocks the same connection or signal again.
  Blocker(Blocker&& other) noexcept : c_(other.c_), blocking_(other.blocking_) {
    link_.join(other.link_.body_);
    other.blocking_ = false;
  }
  /// Releases this blocker's block, then blocks what other blocks, when
  /// other does.
  Blocker& operator=(const Blocker& other) {
    if (this != &other) {
      Blocker copy(other); // holds other's connection while ours is released
      swap(copy);
    }
    return *this;
  }
  /// Releases this blocker's block, then takes over other's, as the move
  /// constructor does.
  Blocker& operator=(Blocker&& other) noexcept {
    if (this != &other) {
      Blocker taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  /// Unblocks, unless unblock() did already.
  ~Blocker() { unblock(); }

  /// Stops this blocker's block; the connection or signal is called again
  /// once nothing else blocks it.
  void unblock() {
    if (!blocking_)
      return;
    blocking_ = false;
    if (Body_* b = link_.body_) {
      --b->blockers_;
      b->update_block();
    } else if (Record_* r = record()) {
      r->unblock();
    }
  }
  /// Blocks again after unblock().
  void block() {
    if (blocking_)
      return;
    if (Body_* b = link_.body_) {
      ++b->blockers_;
      blocking_ = true;
      b->update_block();
    } else if (Record_* r = record()) {
      r->block();
      blocking_ = true;
    }
  }
  /// True while this blocker blocks a connection that is still connected,
  /// or a signal that still exists.
  bool blocking() const { return blocking_ && (link_.body_ || c_.connected()); }
  /// The connection it blocks: empty for a blocker of a signal or a
  /// default one, and once the connection has ended.
  Connection connection() const { return c_; }

private:
  Record_* record() const { return typed_record_(c_.data()); }

  // Exchanges what the two block, with their states; no block changes.
  void swap(Blocker& other) {
    Connection c = c_;
    c_ = other.c_;
    other.c_ = c;
    Body_* b = link_.body_;
    link_.leave();
    link_.join(other.link_.body_);
    other.link_.leave();
    other.link_.join(b);
    bool blocking = blocking_;
    blocking_ = other.blocking_;
    other.blocking_ = blocking;
  }

  Connection c_;
  BlockLink_ link_;
  bool blocking_;
};

/// True while any Blocker blocks c.
inline bool blocked(const Connection& c) {
  const Record_* r = typed_record_(c.data());
  return r && r->blocked();
}

} // namespace Vorn

#endif
