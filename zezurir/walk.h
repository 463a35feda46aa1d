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

#include <cstddef>
#include <new>

namespace Vorn {

class Walk_;

#ifdef ZEZURIR_TEST_WARM_TABLE
// Test builds only: while set, every emission first fills a stale table
// from the ring (Body_::warm_()), so that it runs over the table and every
// change it meets settles a walk over the table. The suite runs its
// emission tests both ways.
extern bool test_warm_table_;
#endif

/// A typed signal's body. Only the typed signal makes it and deletes it (as
/// a Body_), so every body a typed signal points at is one. It moves with
/// the signal's connections: chains into the signal, the signal's own
/// slot() records and every record in its ring point at the body, not at
/// the signal object.
///
/// The body keeps an emission table: a copy of the callback record of each
/// record in the ring, oldest first, in one array, so that an emission reads
/// what each call needs from consecutive memory and never touches the
/// records. The table is filled by the first emission that walks the ring
/// after a change, and holds while nothing changes: every change to the ring
/// or to a record's state calls changed() before it is made, which settles
/// the walks over the table into walks over the ring and marks the table
/// stale. The array grows at connect, before the record goes in, so that an
/// emission never allocates. A disconnect by target that walks the ring
/// fills the table the same way, and one that finds it holding the ring
/// scans the entries first (see end_matching_ in record.h).
class Body_ : public Signal_::Impl {
public:
  Body_()
      : walks_(nullptr), emissions_(0), blocked_records_(0), blockers_(0), table_(nullptr), table_end_(nullptr),
        capacity_(0), records_(0), blocked_(false), switch_(false), table_ok_(false) {}
  // The walks end first, holding the records they run, and the records
  // forget the body; then the lists go, in the order the core's body lets
  // them go, while this body is whole and blocked: a record's end may emit
  // it through a chain into it, and a dying signal calls nothing.
  [[gnu::noinline]] inline ~Body_();

  // Ends every walk at once and makes every record of the ring forget the
  // body, before the ring is emptied (Signal::clear, the body's end): the
  // records leave it then, and the body may be gone before the last of
  // them is done with its end. When the body is dying, the walks forget it
  // too.
  void let_go(bool dying);
  // Called before any change to the ring or to the state of a record in it
  // (a record connected, leaving, moved to its group, blocked or unblocked;
  // the signal blocked, cleared or destroyed): every running walk settles
  // into a walk over the ring that asks the gates from now on, and the table
  // is stale until an emission fills it again.
  void changed() {
    if (walks_)
      settle_walks();
    table_ok_ = false;
  }
  [[gnu::noinline]] inline void settle_walks();
  // Settles the walks and tells them that record's link leaves the ring
  // (see leave_ring_).
  [[gnu::noinline]] inline void passing(ScopeNode* link, SlotData* record);
  // Makes room in the table for one more record, before it is connected;
  // the old table is stale by then, and is let go.
  void reserve() {
    if (records_ >= capacity_)
      grow();
  }
  [[gnu::noinline]] inline void grow();
  // Sets blocked_ from the switch and the signal's Blockers, and tells the
  // running walks when it changes.
  void update_block();
#ifdef ZEZURIR_TEST_WARM_TABLE
  // Fills a stale table from the ring, unless a record or the signal is
  // blocked (see test_warm_table_).
  void warm_();
#endif

  Walk_* walks_;                  // the innermost walk over the ring, or null
  unsigned long long emissions_;  // emissions begun; a record's gate starts here
  unsigned long blocked_records_; // records in the ring that a Blocker blocks
  unsigned long blockers_;        // Blockers of the whole signal that block now
  ScopeList blocker_links_;       // every Blocker of the whole signal, blocking or not
  Callback_* table_;              // the emission table, capacity_ entries, or null
  Callback_* table_end_;          // one past the entries that hold the ring, while table_ok_
  std::size_t capacity_;
  std::size_t records_;           // records in the ring
  bool blocked_;                  // switch_ or a Blocker: an emission calls nothing
  bool switch_;                   // Signal::block()
  bool table_ok_;                 // the table holds the ring, no record is blocked, nor the signal
};

/// One walk over a body's outgoing ring, oldest link first (from the back
/// of the ring, through prev_), or over its emission table in the same
/// order. It is not a node of the ring: it sits in the body's list of walks,
/// innermost first, and holds its place. A record that leaves the ring tells
/// every walk of its body (see leave_ring_): a walk whose next link it is
/// steps past it, a walk running it holds it until the visit ends. Clearing
/// or destroying the signal ends every walk at once; a walk whose body is
/// destroyed touches nothing of it again. Walks nest as the calls that make
/// them do.
///
/// A walk that asks the gates has a number, drawn from the count of the
/// signal's emissions, and runs a record only while the record's gate is
/// below its limit, which is that number: a record connected while the walk
/// runs (whatever its group, wherever it goes in the ring) is passed by, and
/// so is a blocked one. Signal::block() sets the limit of every running walk
/// to 0 and unblock() gives it back.
///
/// Most emissions meet no change at all: an emission's walk starts lean,
/// over the table when it holds the ring (at_ is its place there) or over
/// the ring, and keeps only its place. The first change made while it runs
/// settles it (Body_::changed(), before the change is made): it finds the
/// record it runs and the link after it, draws its number and asks the
/// gates and holds from then on. A walk that asks from the start (a blocked
/// record is in the ring, or it disconnects by target) draws its number
/// when it starts.
class Walk_ {
public:
  // A walk lives on the stack and the body outlives it; GCC 12 cannot see
  // that the destructor takes it off the body's list, and warns about
  // storing it.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  // A walk that asks the gates from the start, with its number.
  Walk_(Body_& body, unsigned long long number)
      : next_(body.outgoing_.node_.prev_), body_(&body), outer_(body.walks_), at_(nullptr), stop_(nullptr),
        fill_(nullptr), number_(number), limit_(number), running_(nullptr), state_(0), checking_(true) {
    body.walks_ = this;
  }
  // An emission's walk, lean: start_table() or start_ring() gives it its
  // place. It fills no table through fill_, which only settle() writes.
  explicit Walk_(Body_& body) : body_(&body), outer_(body.walks_), state_(0) {
    body.walks_ = this;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
  Walk_(const Walk_&) = delete;
  Walk_& operator=(const Walk_&) = delete;
  // Most walks end holding nothing, their body whole: one test.
  ~Walk_() {
    if (state_ == 0)
      body_->walks_ = outer_;
    else if (state_ != left_bit)
      finish();
  }
  // The walk over the table ends having met no change: it leaves the
  // body's list of walks, which had outer at its head when it began (the
  // caller's copy, so that the next emission does not wait on a reload of
  // outer_), and its destructor has nothing left to do.
  void leave(Body_& body, Walk_* outer) {
    body.walks_ = outer;
    state_ = left_bit;
  }

  // Over the table, which holds the ring: the caller runs each entry e
  // from the first with at(e), while e != stop().
  Callback_* start_table(const Body_& body) {
    stop_ = body.table_end_;
    return body.table_;
  }
  void at(Callback_* e) { at_ = e; }
  Callback_* stop() const { return stop_; }
  // True once a change has settled the walk: it goes on over the ring.
  bool settled() const { return !at_; }
  // Over the ring: lean unless a blocked record is in it.
  void start_ring(Body_& body) {
    at_ = nullptr;
    next_ = body.outgoing_.node_.prev_;
    checking_ = false;
    if (body.blocked_records_ != 0)
      ask(body);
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
  // The same for a lean walk, which keeps its next link at hand.
  ScopeNode* next_link() const { return next_; }
  void step_to(ScopeNode* n) { next_ = n; }
  // The visit of record begins: if it leaves the ring now, it is held.
  void visit(SlotData* record) { running_ = record; }
  // The visit ends; a hold taken meanwhile is dropped, which may delete the
  // record.
  void release() {
    if (state_ & held_bit) {
      state_ &= ~held_bit;
      SlotData* record = running_;
      running_ = nullptr; // cleared first, for the code the record's end runs
      record->unreference();
    }
  }
  unsigned long long limit() const { return limit_; }

  // A walk that asks from the start may fill a stale table as it goes,
  // from its first entry: each record it visits is copied to the next
  // entry, until a change settles it (which stops the copies for good: the
  // table may be reallocated or hold another ring by then). Only a walk
  // that visits every record from the oldest fills it, and only while no
  // record nor the signal is blocked.
  void fill(Body_& body) {
    if (!body.table_ok_ && !body.blocked_ && body.blocked_records_ == 0)
      fill_ = body.table_;
  }
  void copy(SlotData* record) {
    if (fill_)
      new (fill_++) Callback_(record->callback());
  }
  // The walk reached the end of the ring: the table holds the ring if no
  // change was met. A nested walk may have filled it meanwhile with the
  // same entries.
  void filled(Body_& body) {
    if (fill_) {
      body.table_end_ = fill_;
      body.table_ok_ = fill_ != body.table_;
    }
  }
  // False once the body has been destroyed.
  bool alive() const { return body_ != nullptr; }
  Body_* body() const { return body_; }
  bool checking() const { return checking_; }

  // What the body and the records tell their walks; each comes after
  // settle().
  void passing(ScopeNode* link, SlotData* record) {
    if (next_ == link)
      next_ = link->prev_;
    if (running_ == record)
      hold();
  }
  void end(bool body_gone) {
    hold();
    next_ = &body_->outgoing_.node_;
    if (body_gone) {
      body_ = nullptr;
      state_ |= gone_bit;
    }
  }
  void block(bool blocked) {
    limit_ = blocked ? 0 : number_;
    checking_ = true;
  }
  // A change is about to be made (see Body_::changed()).
  void settle(Body_& body);

  Walk_* outer() const { return outer_; }

private:
  // Holds the record in its visit, once. It is alive here: it is still in
  // the ring, or leaving it under its own invalidation's hold.
  void hold() {
    if (running_ && !(state_ & held_bit)) {
      state_ |= held_bit;
      checking_ = true;
      running_->reference();
    }
  }
  [[gnu::noinline]] void finish() {
    release(); // may delete the record, and with it the signal
    if (!(state_ & gone_bit))
      body_->walks_ = outer_;
  }
  // Asks the gates from now on, with a number that every record connected
  // from now on reaches.
  void ask(Body_& body) {
    number_ = limit_ = ++body.emissions_;
    checking_ = true;
  }

  // next_ and running_ are stored on every step and next_ is loaded right
  // after the slot's call: kept apart, so that the two stores are not
  // merged into one wide store that the load would wait for.
  ScopeNode* next_;      // the next link to visit, or the ring's sentinel
  Body_* body_;          // null once the body is destroyed
  Walk_* outer_;         // the walk this one runs inside, or null
  Callback_* at_;        // over the table: the entry it runs; null over the ring
  Callback_* stop_;      // over the table: one past the last entry to run
  Callback_* fill_;      // the table entry a walk that fills it copies to next, or null (see fill())
  unsigned long long number_;
  unsigned long long limit_;
  enum : unsigned char { held_bit = 1, gone_bit = 2, left_bit = 4 };

  SlotData* running_;    // the record in its visit, or null
  unsigned char state_;  // held_bit: running_ is held by this walk; gone_bit: the body is destroyed;
                         // left_bit: the walk has left the body's list
  bool checking_;        // gates and holds must be asked from now on
};

void Body_::settle_walks() {
  for (Walk_* w = walks_; w; w = w->outer())
    w->settle(*this);
}

void Body_::passing(ScopeNode* link, SlotData* record) {
  settle_walks(); // what changed() does, before the walks are told
  for (Walk_* w = walks_; w; w = w->outer())
    w->passing(link, record);
}

void Body_::grow() {
  std::size_t capacity = capacity_ ? 2 * capacity_ : 4;
  // Nothing runs over the table now: the change that makes room settled
  // every walk, and the old table holds nothing worth keeping.
  void* table = ::operator new(capacity * sizeof(Callback_));
  ::operator delete(table_);
  table_ = static_cast<Callback_*>(table);
  capacity_ = capacity;
}

inline void Body_::update_block() {
  bool blocked = switch_ || blockers_ != 0;
  if (blocked == blocked_)
    return;
  changed();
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
  if (body.walks_)
    body.passing(link, record);
  body.table_ok_ = false;
  link->remove_self();
}

} // namespace Vorn

#endif
