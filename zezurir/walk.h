// SPDX-License-Identifier: MIT
// The body of a typed signal and the walks over its outgoing ring. Body_ is
// the core's signal body with what the typed layer keeps per signal: the
// walks running over it, the count of emissions begun and the blocked
// switch. A Walk_ is one place in the ring that survives any change to the
// ring: an emission is a walk that calls each record it reaches, and
// disconnecting by target is a walk that ends the records it matches.
#ifndef ZEZURIR_WALK_H
#define ZEZURIR_WALK_H

#include <zezurir/basic_signal.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>

namespace Vorn {

class Walk_;

/// A typed signal's body. Only the typed signal makes it and deletes it (as
/// a Body_), so every body a typed signal points at is one. It moves with
/// the signal's connections: chains into the signal, the signal's own
/// slot() records and every record in its ring point at the body, not at
/// the signal object.
class Body_ : public Signal_::Impl {
public:
  Body_()
      : walks_(nullptr), emissions_(0), blocked_records_(0), blockers_(0), blocked_(false), switch_(false) {}
  // The walks end first, holding the records they run, and the records
  // forget the body; then the lists go, in the order the core's body lets
  // them go, while this body is whole and blocked: a record's end may emit
  // it through a chain into it, and a dying signal calls nothing.
  ~Body_();

  // Ends every walk at once and makes every record of the ring forget the
  // body, before the ring is emptied (Signal::clear, the body's end): the
  // records leave it then, and the body may be gone before the last of
  // them is done with its end. When the body is dying, the walks forget it
  // too.
  void let_go(bool dying);
  // Tells every walk that some record's gate may now stop it: a record was
  // connected or blocked while they run.
  void notice();
  // Sets blocked_ from the switch and the signal's Blockers, and tells the
  // running walks when it changes.
  void update_block();

  Walk_* walks_;                  // the innermost walk over the ring, or null
  unsigned long long emissions_;  // emissions begun; a record's gate starts here
  unsigned long blocked_records_; // records in the ring that a Blocker blocks
  unsigned long blockers_;        // Blockers of the whole signal that block now
  ScopeList blocker_links_;       // every Blocker of the whole signal, blocking or not
  bool blocked_;                  // switch_ or a Blocker: an emission calls nothing
  bool switch_;                   // Signal::block()
};

/// One walk over a body's outgoing ring, oldest link first (from the back
/// of the ring, through prev_). It is not a node of the ring: it sits in the
/// body's list of walks, innermost first, and holds the next link to visit.
/// A record that leaves the ring tells every walk of its body (see
/// leave_ring_): a walk whose next link it is steps past it, a walk running
/// it holds it until the visit ends. Clearing or destroying the signal ends
/// every walk at once; a walk whose body is destroyed touches nothing of it
/// again. Walks nest as the calls that make them do.
///
/// An emission's walk has a number, the count of the signal's emissions
/// begun with it, and runs a record only while the record's gate is below
/// its limit, which is that number: a record connected while the walk runs
/// (whatever its group, wherever it goes in the ring) is passed by, and so
/// is a blocked one. Signal::block() sets the limit of every running walk to
/// 0 and unblock() gives it back.
///
/// Most emissions meet no gate and no record that leaves the ring: a walk
/// is checking only from the moment one of those can happen (a blocked
/// record is in the ring, a record is connected or blocked while it runs,
/// the signal is blocked, the record it runs leaves the ring), and an
/// emission asks its gates and holds only then.
class Walk_ {
public:
  // A walk lives on the stack and the body outlives it; GCC 12 cannot see
  // that the destructor takes it off the body's list, and warns about
  // storing it.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  explicit Walk_(Body_& body, unsigned long long number = 0)
      : next_(body.outgoing_.node_.prev_), body_(&body), outer_(body.walks_),
        number_(number), limit_(number), running_(nullptr), held_(false),
        checking_(body.blocked_records_ != 0) {
    body.walks_ = this;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
  Walk_(const Walk_&) = delete;
  Walk_& operator=(const Walk_&) = delete;
  ~Walk_() {
    release(); // may delete the record, and with it the signal
    if (body_)
      body_->walks_ = outer_;
  }

  // The link of the next record, which the walk steps past; null at the end.
  // end is end(), taken while the body is alive and kept at hand: once the
  // walk has ended, next_ is end and the body may be gone.
  ScopeNode* next(const ScopeNode* end) {
    ScopeNode* n = next_;
    if (n == end)
      return nullptr;
    next_ = n->prev_;
    return n;
  }
  const ScopeNode* end() const { return &body_->outgoing_.node_; }
  // The visit of record begins: if it leaves the ring now, it is held.
  void visit(SlotData* record) { running_ = record; }
  // The visit ends; a hold taken meanwhile is dropped, which may delete the
  // record.
  void release() {
    if (held_) {
      held_ = false;
      SlotData* record = running_;
      running_ = nullptr; // cleared first, for the code the record's end runs
      record->unreference();
    }
  }
  unsigned long long limit() const { return limit_; }
  // False once the body has been destroyed.
  bool alive() const { return body_ != nullptr; }
  bool checking() const { return checking_; }

  // What the body and the records tell their walks.
  void passing(ScopeNode* link, SlotData* record) {
    if (next_ == link)
      next_ = link->prev_;
    if (running_ == record)
      hold();
  }
  void end(bool body_gone) {
    hold();
    next_ = &body_->outgoing_.node_;
    if (body_gone)
      body_ = nullptr;
  }
  void block(bool blocked) {
    limit_ = blocked ? 0 : number_;
    checking_ = true;
  }
  void notice() { checking_ = true; }

  Walk_* outer() const { return outer_; }

private:
  // Holds the record in its visit, once. It is alive here: it is still in
  // the ring, or leaving it under its own invalidation's hold.
  void hold() {
    if (running_ && !held_) {
      held_ = true;
      checking_ = true;
      running_->reference();
    }
  }

  // next_ and running_ are stored on every step and next_ is loaded right
  // after the slot's call: kept apart, so that the two stores are not
  // merged into one wide store that the load would wait for.
  ScopeNode* next_;    // the next link to visit, or the ring's sentinel
  Body_* body_;        // null once the body is destroyed
  Walk_* outer_;       // the walk this one runs inside, or null
  unsigned long long number_;
  unsigned long long limit_;
  SlotData* running_;  // the record in its visit, or null
  bool held_;          // running_ is held by this walk
  bool checking_;      // gates and holds must be asked from now on
};

inline void Body_::notice() {
  for (Walk_* w = walks_; w; w = w->outer())
    w->notice();
}

inline void Body_::update_block() {
  bool blocked = switch_ || blockers_ != 0;
  if (blocked == blocked_)
    return;
  blocked_ = blocked;
  for (Walk_* w = walks_; w; w = w->outer())
    w->block(blocked);
}

/// Takes a record's sender link out of body's ring, telling the body's
/// walks first. Emissions thus take no reference per slot: only a record
/// that leaves the ring while it runs is held. The record must still be
/// alive, held by its invalidation.
inline void leave_ring_(Body_& body, SlotData* record) {
  ScopeNode* link = record->sender();
  for (Walk_* w = body.walks_; w; w = w->outer())
    w->passing(link, record);
  link->remove_self();
}

} // namespace Vorn

#endif
