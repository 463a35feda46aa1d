// The body of a typed signal and the walk of an emission over it. Body_ is
// the core's signal body with what the typed layer keeps per signal: the
// count of emissions begun and the signal's blocked switch. Walk_ is one
// pass over the outgoing ring; Mark_ is the node by which a pass, or any
// other walk of the typed layer, holds its place in the ring.
#ifndef ZEZURIR_WALK_H
#define ZEZURIR_WALK_H

#include <zezurir/basic_signal.h>
#include <zezurir/record.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>

#include <cstddef>

namespace Vorn {

/// A typed signal's body. Only the typed signal makes it and deletes it (as
/// a Body_), so every body a typed signal points at is one. It moves with
/// the signal's connections: chains into the signal and the signal's own
/// slot() records point at the body, not at the signal object.
class Body_ : public Signal_::Impl {
public:
  Body_() : emissions_(0), blocked_(false) {}
  // Blocked while it goes: a record's end may emit the body through a chain
  // into it, and a dying signal calls nothing. The lists go in the order
  // the core's body lets them go, while this body is still whole.
  ~Body_() {
    blocked_ = true;
    outgoing_.clear();
    incoming_.clear();
  }

  unsigned long long emissions_; // emissions begun; a record's gate starts here
  bool blocked_;                 // Signal::block()
};

class Walk_;

/// A place holder in an outgoing ring: a sender link with no record, which
/// every walk steps over. When the record in front of it leaves the ring
/// (leave_ring_ tells the node in front), the mark passes the word on to the
/// node in front of it, so that it reaches the cursor of a pass running that
/// record; a mark that is a pass's cursor tells its pass first.
class Mark_ : public SlotDependent {
public:
  explicit Mark_(Walk_* walk = nullptr) : walk_(walk) { set_parent(nullptr); }

  void erase() override;
  void disconnect(bool level) override;

  // The marks live on the stack and the ring outlives them; GCC 12 cannot
  // see that their destructors unlink them, and warns about storing them.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  // Links the mark in immediately before at. The mark is in no ring.
  void link_before(ScopeNode* at) {
    ScopeNode* before = at->prev_;
    before->next_ = this;
    prev_ = before;
    next_ = at;
    at->prev_ = this;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

  Walk_* walk_; // the pass whose cursor this is, or null
};

/// True for a node of an outgoing ring that is a Mark_, not a record's link.
inline bool is_mark_(ScopeNode* n) {
  return !static_cast<SlotDependent*>(n)->parent();
}

/// The typed record behind a sender link that is not a mark.
inline Record_* record_of_(ScopeNode* n) {
  return static_cast<Record_*>(static_cast<SlotDependent*>(n)->parent());
}

/// One pass of an emission over a signal's outgoing ring, oldest connection
/// first. Two cursor nodes sit in the ring while it runs: `stop_` in front of
/// the newest record, so that records connected meanwhile at the front are
/// not reached, and `pos_` just past the record being run, so that any
/// record can leave the ring at any time without losing the place. The ring
/// erases the cursors when the signal is cleared or destroyed, and the pass
/// then ends at once without touching the signal again. Cursors have no
/// record; passes running at once (nested emissions) step over each other's.
///
/// A record is run only while its gate is below the pass's limit: the limit
/// is the pass's own number among the signal's emissions, so a record
/// connected while the pass runs (whatever its group, wherever it goes in
/// the ring) is passed by, and so is a blocked one. Signal::block() sets the
/// limit of every running pass to 0 and unblock() gives it back.
///
/// The record being run is not held on the way in: it stays alive as long as
/// it stays in the ring, because only its invalidation can end it, and an
/// invalidated record leaves the ring through leave_ring_ (record.h), which
/// tells `pos_`. Then, or when the ring erases `pos_` ahead of the record,
/// the pass takes one reference on the record and drops it when the call
/// returns, or when an exception leaves it.
class Walk_ {
public:
  // Starts the pass numbered number over ring; the signal is not blocked.
  Walk_(ScopeList& ring, unsigned long long number)
      : stop_(this), pos_(this), running_(nullptr), number_(number), limit_(number), held_(false) {
    ScopeNode* end = &ring.node_;
    stop_.link_before(end->next_);
    pos_.link_before(end);
  }
  Walk_(const Walk_&) = delete;
  Walk_& operator=(const Walk_&) = delete;
  ~Walk_() {
    release(); // may delete the record, and with it the signal
    stop_.remove_self();
    pos_.remove_self();
  }

  // Runs visit(record) on each record the pass may run, until the pass ends
  // or visit returns true. A record that leaves the ring during its visit
  // lives to its end. running_ is left as it is after a visit that took no
  // hold: no code of the caller runs before the next visit sets it again or
  // the cursors leave the ring, so no hook can see it meanwhile.
  template <class Visit>
  void run(Visit&& visit) {
    while (Record_* record = next()) {
      if (record->gate_ >= limit_)
        continue;
      running_ = record;
      bool stop = visit(record);
      if (held_)
        release(); // may delete the record
      if (stop)
        return;
    }
  }

  // Sets the limit of every pass running over ring: 0 while the signal is
  // blocked, each pass's own number otherwise.
  static void block_passes(ScopeList& ring, bool blocked) {
    ScopeNode* end = &ring.node_;
    for (ScopeNode* n = end->next_; n != end; n = n->next_)
      if (is_mark_(n))
        if (Walk_* walk = static_cast<Mark_*>(n)->walk_)
          walk->limit_ = blocked ? 0 : walk->number_;
  }

private:
  friend class Mark_;

  // The ring has let go of a cursor: the signal is cleared or destroyed,
  // and every node of the ring goes. The ring erases front to back, so pos_
  // goes before the record it is running, which must then be held. pos_,
  // now out of the ring, is pointed at stop_: the next step finds the end
  // there and touches nothing of the signal.
  void erased(Mark_* cursor) {
    if (cursor == &pos_) {
      hold();
      pos_.prev_ = &stop_;
    }
  }
  // The record behind a cursor is leaving the ring: see leave_ring_.
  void told(Mark_* cursor) {
    if (cursor == &pos_)
      hold();
  }

  // Holds the record being run, once. While the pass is in a call and holds
  // nothing, that record is still in the ring, so it is alive here.
  void hold() {
    if (running_ && !held_) {
      held_ = true;
      running_->reference();
    }
  }
  // Ends the visit of the record being run, dropping the hold if one was
  // taken; the record may be gone afterwards, and running_ is cleared first
  // for the code its end runs.
  void release() {
    SlotData* record = running_;
    running_ = nullptr;
    if (held_) {
      held_ = false;
      record->unreference();
    }
  }

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  // Swaps pos_ with the node n in front of it: before, n, pos_, after
  // becomes before, pos_, n, after. pos_'s two links are written apart, with
  // the stores into other nodes between them: stored together they can be
  // merged into one 16-byte store, and the load of pos_.prev_ that starts the
  // next step (right after the slot's call) then waits for that store.
  void step(ScopeNode* n) {
    ScopeNode* before = n->prev_;
    ScopeNode* after = pos_.next_;
    pos_.next_ = n;
    n->prev_ = &pos_;
    n->next_ = after;
    after->prev_ = n;
    before->next_ = &pos_;
    pos_.prev_ = before;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

  // Moves pos_ past the next node; returns that node's record, skipping the
  // marks of other walks, or null at the end.
  Record_* next() {
    for (;;) {
      ScopeNode* n = pos_.prev_;
      if (n == &stop_)
        return nullptr;
      step(n);
      if (!is_mark_(n))
        return record_of_(n);
    }
  }

  Mark_ stop_;
  Mark_ pos_;
  Record_* running_;          // the record in its visit, or null
  unsigned long long number_; // this pass's number among the signal's emissions
  unsigned long long limit_;  // records with a gate at or above it are passed by
  bool held_;                 // running_ is held by this pass
};

inline void Mark_::erase() {
  if (walk_)
    walk_->erased(this);
}

inline void Mark_::disconnect(bool level) {
  if (walk_)
    walk_->told(this);
  prev_->disconnect(level);
}

/// Runs end(record) on every record of ring for which match(record) is
/// true, and returns how many it ended. end may run any code, which may
/// change the ring or clear or destroy its signal: a mark holds the place,
/// and the walk stops when the ring lets go of it.
template <class Match, class End>
std::size_t end_matching_(ScopeList& ring, Match match, End end) {
  std::size_t ended = 0;
  Mark_ mark;
  mark.link_before(ring.node_.next_);
  ScopeNode* stop = &ring.node_;
  while (mark.next_ != &mark) {
    ScopeNode* n = mark.next_;
    if (n == stop)
      break;
    // The mark steps past n before n can leave the ring.
    mark.remove_self();
    mark.link_before(n->next_);
    if (!is_mark_(n)) {
      Record_* record = record_of_(n);
      if (match(record)) {
        ++ended;
        end(record); // may change the ring, or clear or destroy the signal
      }
    }
  }
  return ended;
}

} // namespace Vorn

#endif
