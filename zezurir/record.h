// SPDX-License-Identifier: MIT
// The slot records the typed layer makes, and what keeps a record alive
// while one of its calls runs. Every record here is dynamic: once connected
// it lives until it is invalidated and nothing holds it any more. An
// invalidated record also leaves the signal that calls it at once, so that no
// emission, running or nested, reaches it again, even while a running call
// still holds it.
#ifndef ZEZURIR_RECORD_H
#define ZEZURIR_RECORD_H

#include <zezurir/fwd.h>
#include <zezurir/marshal.h>
#include <zezurir/object.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>
#include <zezurir/walk.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Vorn {

/// Keeps a record alive for as long as the hold lives, also while an
/// exception passes; its end may delete the record. A call through a slot
/// handle or a forwarding record holds its target so; an emission holds the
/// record it runs only once that record leaves the ring (see walk.h).
class Hold_ {
public:
  explicit Hold_(SlotData* record) : record_(record) { record_->reference(); }
  Hold_(const Hold_&) = delete;
  Hold_& operator=(const Hold_&) = delete;
  ~Hold_() { record_->unreference(); } // may delete the record

private:
  SlotData* record_;
};

/// What a record calls, as far as disconnecting by target needs to know.
enum class Kind_ : unsigned char {
  plain,    // nothing to match (a bound or hiding slot, an extended slot)
  function, // a1.f1
  member,   // a member function on receiver_, the member in a2.v
  functor,  // a function object of the type receiver_ names (see type_tag_)
  unbound,  // a member pointer, of the type receiver_ names, called on the first argument; in a2.v
  tied,     // a function object whose life is tied to receiver_
  chain,    // emits the signal whose body is receiver_
  forward,  // calls a prepared slot's record
};

/// The base of the typed layer's records: dynamic from the start, and out of
/// its signal's outgoing list as soon as it is invalidated. The invalidation
/// drops the record's self-reference through the virtual unreference(), with
/// the record still held by the invalidation; a record that has lost it is
/// never run again, so that is where it leaves the ring. Destruction unlinks
/// it in any case.
///
/// An emission runs a record only while its gate is below the emission's
/// limit (see Walk_): the gate holds the count of emissions its signal had
/// begun when it was connected, so that the emissions running then pass it
/// by, and its top bit while a Blocker blocks it.
class Record_ : public SlotData {
public:
  static constexpr unsigned long long blocked_bit = 1ull << 63;

  Record_()
      : body_(nullptr), gate_(0), receiver_(nullptr), group_(0), blocks_(0), end_(0), kind_(Kind_::plain) {
    // set_dynamic() as a constructor calls it, the core's own, which only
    // sets the flag: set here without the call.
    obj_dynamic_ = 1;
    // Every word of the callback record is set, the ones its target leaves
    // unused too: disconnecting by target compares words of any record's
    // entry in the table (see Signal::candidate) before it knows the kind.
    data_ = Callback_();
  }

  // A record out of its ring (disconnected, or a prepared slot's) answers
  // the first test.
  void unreference() override {
    if (body_ && !obj_weak_)
      leave_then_unreference();
    else
      SlotData::unreference(); // may delete this record
  }

  // Connects the record at the front of body's ring, holding its
  // self-reference: what Signal_::out_connect does for a record that no
  // handle holds yet, which has no invalidation to run first.
  // The table makes room first, and may throw: nothing is changed then.
  void connect_to(Body_& body) {
    body.changed();
    body.reserve();
    body_ = &body;
    gate_ = body.emissions_; // emissions running now pass it by
    set_weak();
    // In at the front, as the ring's insert_direct(begin(), ...) links it.
    ScopeNode* end = &body.outgoing_.node_;
    ScopeNode* link = sender();
    ScopeNode* first = end->next_;
    link->prev_ = end;
    link->next_ = first;
    first->prev_ = link;
    end->next_ = link;
    ++body.records_;
  }

  // Blockers nest: the record is blocked while any of them blocks it. The
  // body counts its blocked records, and the walks running over it start
  // asking the gates.
  void block() {
    if (blocks_++ != 0)
      return;
    if (body_) {
      body_->changed();
      ++body_->blocked_records_;
    }
    gate_ |= blocked_bit;
  }
  void unblock() {
    if (!blocks_ || --blocks_ != 0)
      return;
    if (body_) {
      body_->changed();
      --body_->blocked_records_;
    }
    gate_ &= ~blocked_bit;
  }
  bool blocked() const { return blocks_ != 0; }

  /// True when the record is on receiver (a receiver_ of its kind): what
  /// disconnecting by receiver asks. A record whose receiver may be gone
  /// while it stays (an owner that has expired) is on none then.
  virtual bool on_(const void* receiver) const { return receiver_ == receiver; }
  /// True when the record calls through an owner that has expired: it will
  /// never be called again, and size() and empty() do not count it.
  virtual bool expired_() const { return false; }

  Body_* body_; // the body whose ring holds the record, or null
  unsigned long long gate_;
  const void* receiver_; // what the kind says; null for a plain record
  // Where an emission runs it: before every record of a higher rank.
  // Grouped records rank by their Group; at_front and at_back lie beyond
  // every int.
  long long rank() const {
    return end_ == 0 ? group_ : end_ == static_cast<unsigned>(GroupEnd::front) ? -(1ll << 40) : 1ll << 40;
  }

  // The first unreference() after the invalidation has dropped the
  // self-reference: the record leaves the ring, then the reference goes.
  // Out of line, so that unreference() stays two tests and a jump; with no
  // walk over the ring it saves no register and calls nothing before the
  // drop.
  [[gnu::noinline]] void leave_then_unreference() {
    if (body_->walks_) {
      leave_walked_then_unreference(); // the walks are told, out of line
      return;
    }
    leave_body(); // nothing runs over the ring: a few stores, no call
    SlotData::unreference(); // may delete this record
  }
  [[gnu::noinline]] void leave_walked_then_unreference() {
    leave_body();
    SlotData::unreference(); // may delete this record
  }
  void leave_body() {
    leave_ring_(*body_, this); // settles the walks first
    if (blocks_)
      --body_->blocked_records_;
    --body_->records_;
    body_ = nullptr;
  }

  int group_;             // the Group it was connected in
  unsigned blocks_ : 22;  // Blockers blocking it
  unsigned end_ : 2;      // 0 in group_, or a GroupEnd
  Kind_ kind_ : 8;
};

/// The typed record behind a sender link of a typed signal's ring.
inline Record_* record_of_(ScopeNode* link) {
  return static_cast<Record_*>(static_cast<SlotDependent*>(link)->parent());
}

/// Moves r's sender link in ring, its body's, to where its group runs: the
/// ring holds the newest first and an emission runs it from the back, so a
/// group's links go behind those of every higher group, in front of its own
/// older ones. The same for every signature, so made once.
[[gnu::noinline]] inline void place_(ScopeList& ring, Record_* r, int group, unsigned end_of) {
  if (r->body_)
    r->body_->changed();
  r->group_ = group;
  r->end_ = end_of;
  long long rank = r->rank();
  ScopeNode* link = r->sender();
  link->remove_self();
  ScopeNode* end = &ring.node_;
  ScopeNode* n = end->next_;
  while (n != end && record_of_(n)->rank() > rank)
    n = n->next_;
  ring.insert_direct(ScopeIterator_(n), link);
}

/// The typed record behind a slot record that the typed layer made (null
/// for null). Every record that a Connection or a Slot of the typed layer
/// holds is one, and its kind_ tells the rest: the headers never ask for type
/// information, so that they build without RTTI. A Vorn::SlotData made
/// outside the typed layer (a record of a signal built on the core alone) is
/// not one and must not be given.
inline Record_* typed_record_(SlotData* s) { return static_cast<Record_*>(s); }
/// The same, for a const record.
inline const Record_* typed_record_(const SlotData* s) { return static_cast<const Record_*>(s); }

// A walk over the table finds the record of its entry in the ring, which
// still holds what the table was filled from: the change is yet to come.
// A walk that fills the table stops.
inline void Walk_::settle(Body_& body) {
  fill_ = nullptr;
  if (at_) {
    ScopeNode* link = body.outgoing_.node_.prev_;
    for (std::size_t i = static_cast<std::size_t>(at_ - body.table_); i != 0; --i)
      link = link->prev_;
    running_ = record_of_(link);
    next_ = link->prev_;
    stop_ = at_ + 1; // the table walk ends after the call it is in
    at_ = nullptr;
  } else if (checking_) {
    return;
  } else {
    running_ = record_of_(next_->next_); // the link before next_ is the record's, which runs
  }
  ask(body);
}

inline void Body_::let_go(bool dying) {
  changed();
  for (Walk_* w = walks_; w; w = w->outer())
    w->end(dying);
  ScopeNode* end = &outgoing_.node_;
  for (ScopeNode* n = end->next_; n != end; n = n->next_)
    record_of_(n)->body_ = nullptr;
  blocked_records_ = 0;
  records_ = 0;
}

#ifdef ZEZURIR_TEST_WARM_TABLE
inline void Body_::warm_() {
  if (table_ok_ || blocked_ || blocked_records_ != 0)
    return;
  Callback_* out = table_;
  for (ScopeNode* n = outgoing_.node_.prev_; n != &outgoing_.node_; n = n->prev_)
    new (out++) Callback_(record_of_(n)->callback());
  table_end_ = out;
  table_ok_ = out != table_;
}
#endif

Body_::~Body_() {
  let_go(true);
  switch_ = blocked_ = true; // and stays so while its blockers go
  outgoing_.clear();
  incoming_.clear();
  ::operator delete(table_);
}

/// Visits the records of body's ring, oldest first, with visit(record),
/// until it returns true, holding each record for its visit; the first
/// skip records are passed by unvisited. visit may run any code (a function
/// object's ==, a record's end), which may end the record, change the ring
/// or clear or destroy its signal: the walk holds its place, passes by the
/// records connected meanwhile, and stops when the signal is cleared or
/// destroyed. Returns true when visit did, false when the body was
/// destroyed meanwhile (the signal may be gone).
///
/// A walk over the whole ring fills a stale table as an emission does: it
/// holds the ring afterwards if the walk met no change (see Walk_::fill()).
template <class Visit>
bool visit_ring_(Body_& body, Visit visit, std::size_t skip = 0) {
  unsigned long long number = ++body.emissions_;
  Walk_ walk(body, number);
  const ScopeNode* stop = walk.end();
  if (skip == 0) {
    walk.fill(body);
  } else {
    ScopeNode* link = body.outgoing_.node_.prev_;
    for (; skip != 0; --skip)
      link = link->prev_;
    walk.step_to(link);
  }
  while (ScopeNode* link = walk.next(stop)) {
    Record_* record = record_of_(link);
    if ((record->gate_ & ~Record_::blocked_bit) >= number)
      continue;
    walk.copy(record);
    walk.visit(record);
    bool done = visit(record);
    walk.release(); // may delete the record
    if (done)
      return true;
  }
  walk.filled(body); // only while no change was met, and so the body is alive
  return walk.alive();
}

/// Where a walk by target starts: the number of records at the back of
/// body's ring (the oldest) that cannot match, when the table holds the
/// ring, by their entries: those before the first entry for which
/// candidate(entry) is true, a necessary condition of the match on the
/// entry's record. A forwarding record matches through another record's
/// callback record, so its entry, which bears the forwarder's mark, is
/// always a candidate. Reads the table only: no code runs. Returns false
/// when no record is a candidate: the walk has nothing to do.
template <class Candidate>
bool first_candidate_(Body_& body, Candidate candidate, std::size_t& skip) {
#ifdef ZEZURIR_TEST_WARM_TABLE
  if (test_warm_table_)
    body.warm_();
#endif
  skip = 0;
  if (!body.table_ok_)
    return true;
  auto hit = [&candidate](const Callback_& e) { return candidate(e) || ForwardMark_::on(e); };
  const Callback_* e = body.table_;
  const Callback_* end = body.table_end_;
  // Two entries a step: the loop's one branch back serves both.
  while (end - e >= 2 && !hit(e[0]) && !hit(e[1]))
    e += 2;
  while (e != end && !hit(*e))
    ++e;
  skip = static_cast<std::size_t>(e - body.table_);
  return e != end;
}

/// Runs end(record) on every record of body's ring for which match(record)
/// is true, and returns how many it ended (see visit_ring_). Only the
/// records from the first candidate on are visited (see first_candidate_):
/// when the table holds the ring and no record is a candidate, nothing is
/// touched.
template <class Candidate, class Match, class End>
std::size_t end_matching_(Body_& body, Candidate candidate, Match match, End end) {
  std::size_t skip;
  if (!first_candidate_(body, candidate, skip))
    return 0;
  std::size_t ended = 0;
  visit_ring_(
      body,
      [&](Record_* record) {
        if (match(record) && record->body_) { // match may have ended it already
          ++ended;
          end(record); // may change the ring, or clear or destroy the signal
        }
        return false;
      },
      skip);
  return ended;
}

/// Every record is a candidate: what a match that no table entry can rule
/// out takes.
inline bool any_entry_(const Callback_&) {
  return true;
}

/// Keeps in found a Connection to the oldest record of body's ring for
/// which match(record) is true and that is still connected afterwards, from
/// the first candidate on (see visit_ring_ and first_candidate_). Returns
/// false when the body was destroyed meanwhile (the signal may be gone),
/// true otherwise.
template <class Candidate, class Match>
bool find_matching_(Body_& body, Candidate candidate, Match match, Connection& found) {
  std::size_t skip;
  if (!first_candidate_(body, candidate, skip))
    return true;
  return visit_ring_(
      body,
      [&](Record_* record) {
        bool hit = match(record) && record->body_; // match may have ended it
        if (hit)
          found = Connection(record);
        return hit;
      },
      skip);
}

/// The identity of a receiver, for disconnecting by receiver: its address,
/// taken through its Vorn::Object base when it has one, so that a pointer to
/// any of its classes finds it.
template <class T>
const void* identity_(const T* receiver) {
  if constexpr (std::is_base_of<ObjectScoped, T>::value)
    return static_cast<const ObjectScoped*>(receiver);
  else
    return receiver;
}

/// One distinct address per function object type: a functor record names
/// its type by it, so that disconnecting by an equal function object
/// compares only records of its type.
template <class F>
struct TypeTag_ {
  static constexpr char tag = 0;
};
template <class F>
const void* type_tag_() {
  return &TypeTag_<F>::tag;
}

/// A record that owns a function object, constructed once from what connect
/// was given (copied or moved) and destroyed once with the record.
template <class Base, class F>
class FunctorRecord_ : public Base {
public:
  template <class G>
  explicit FunctorRecord_(G&& f) : functor(std::forward<G>(f)) {}
  // Over a base made from what it watches (an owner).
  template <class O, class G>
  FunctorRecord_(const O& watched, G&& f) : Base(watched), functor(std::forward<G>(f)) {}

  F functor;
};

/// A record that calls a member function on object, with the record's own
/// connection (an extended slot on a receiver): the callback record holds
/// the record and the member, so the object is kept here.
template <class Base, class T>
class ObjectRecord_ : public Base {
public:
  explicit ObjectRecord_(T* o) : object(o) {}

  T* object;
};

/// Watches a prepared slot's record for a record that calls it: holds one
/// reference on the target and, when the target is invalidated, lets go and
/// invalidates its owner, so the connection ends with the slot's target.
class Follow_ : public Scopes::Extend {
public:
  explicit Follow_(SlotData* owner) : owner_(owner) {}

  void attach(SlotData* target) { set(target, target, false); }
  SlotData* target() const { return static_cast<SlotData*>(cache()); }

  void disconnect(bool level) override {
    SlotData* owner = owner_;
    Scopes::Extend::disconnect(level);
    owner->invalid(false); // may delete the owner, and this scope with it
  }

private:
  SlotData* owner_;
};

/// A record that calls a prepared slot's record.
class ForwardRecord_ : public Record_ {
public:
  ForwardRecord_() : follow_(this) {}

  // Expired with the prepared slot's record, when that is an owner's.
  bool expired_() const override;

  Follow_ follow_;
};

/// The typed record a forwarding record calls (a prepared slot's record is
/// always the typed layer's), or null once it has gone: what matching by
/// target and counting look through.
inline const Record_* forwarded_(const ForwardRecord_* r) {
  return typed_record_(r->follow_.target());
}

inline bool ForwardRecord_::expired_() const {
  const Record_* target = forwarded_(this);
  return target && target->expired_();
}
/// Holds a prepared slot's record for a call through it by a record that
/// follows it. While it is followed, the follower's reference keeps it, so
/// the release deletes nothing. A call that ended it leaves the release
/// the last reference, and the release may then delete it and run code
/// that emits (a function object's destructor), which resets the
/// return-code flag: the flag the call left is kept across that release,
/// for the emission to read.
class FollowHold_ {
public:
  FollowHold_(SlotData* target, const Follow_& follow) : target_(target), follow_(follow) {
    target_->reference();
  }
  FollowHold_(const FollowHold_&) = delete;
  FollowHold_& operator=(const FollowHold_&) = delete;
  ~FollowHold_() {
    if (follow_.target()) {
      target_->unreference();
      return;
    }
    int flag = RetCode::check_ignore();
    target_->unreference(); // may delete the target
    if (flag)
      ignore_(flag);
  }

private:
  SlotData* target_;
  const Follow_& follow_;
};

template <class S>
class Followed_;

/// The call of a prepared slot's record, target, by record, which follows
/// it: through via (target's callback record, or an adaptor node's copy of
/// it), holding target. A non-void call is made through a copy of via, so
/// that a result target withholds (an expired owner's, a queued slot's) is
/// withheld from the call through c, record's, too.
template <class R, class... B>
class Followed_<R(B...)> {
  typedef Call_<R(B...)> Call;

public:
  static R call(Callback_& c, ForwardRecord_* record, SlotData* target, Callback_& via, B&... b) {
    if constexpr (std::is_void<R>::value) {
      Hold_ hold(target);
      Call::run(via, b...);
    } else {
      FollowHold_ hold(target, record->follow_);
      Callback_ copy = via;
      R value = Call::run(copy, b...);
      if (Call::withheld(copy))
        withhold_(c, record);
      return value;
    }
  }
};

/// Frees a new object unless released: a record (or node) that never got
/// into a signal, a list or a handle must not outlive a failed step of its
/// connection.
template <class T>
class Owned_ {
public:
  explicit Owned_(T* p) : p_(p) {}
  Owned_(const Owned_&) = delete;
  Owned_& operator=(const Owned_&) = delete;
  ~Owned_() { delete p_; }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

private:
  T* p_;
};

} // namespace Vorn

#endif
