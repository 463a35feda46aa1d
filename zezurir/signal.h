// Typed signals and slots. Signal<R(A...)> calls the slots connected to it,
// oldest first; Slot<R(A...)> is a caller's handle on one slot record, made by
// Vorn::slot() or by a signal's slot(). Both are templates compiled into the
// caller's code on top of the untyped core (basic_signal.h, slot.h).
//
//     Vorn::Signal<void(int)> changed;
//     Vorn::Connection c = changed.connect(&on_change);
//     changed.connect(widget, &Widget::redraw);  // ends when widget dies
//     changed(42);
#ifndef ZEZURIR_SIGNAL_H
#define ZEZURIR_SIGNAL_H

#include <zezurir/basic_signal.h>
#include <zezurir/fwd.h>
#include <zezurir/make.h>
#include <zezurir/marshal.h>
#include <zezurir/record.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>
#include <zezurir/type.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace Vorn {

template <class T>
constexpr bool always_false_ = false;

/// One pass of an emission over a signal's outgoing ring, oldest connection
/// first. Two cursor nodes sit in the ring while it runs: `stop_` in front of
/// the newest record, so that records connected meanwhile (they go in front)
/// are not reached, and `pos_` just past the record being run, so that any
/// record can leave the ring at any time without losing the place. The ring
/// erases the cursors when the signal is cleared or destroyed, and the pass
/// then ends at once without touching the signal again. Cursors have no
/// record; passes running at once (nested emissions) step over each other's.
///
/// The record being run is not held on the way in: it stays alive as long as
/// it stays in the ring, because only its invalidation can end it, and an
/// invalidated record leaves the ring through leave_ring_ (record.h), which
/// tells `pos_`. Then, or when the ring erases `pos_` ahead of the record,
/// the pass takes one reference on the record and drops it when the call
/// returns, or when an exception leaves it.
class Walk_ {
public:
  explicit Walk_(ScopeList& ring)
      : stop_(this), pos_(this), running_(nullptr), held_(false) {
    ScopeNode* end = &ring.node_;
    link_before(&stop_, end->next_);
    link_before(&pos_, end);
  }
  Walk_(const Walk_&) = delete;
  Walk_& operator=(const Walk_&) = delete;
  ~Walk_() {
    release(); // may delete the record, and with it the signal
    stop_.remove_self();
    pos_.remove_self();
  }

  // Runs visit(record) on each record, until the pass ends or visit returns
  // true. A record that leaves the ring during its visit lives to its end.
  // running_ is left as it is after a visit that took no hold: no code of
  // the caller runs before the next visit sets it again or the cursors
  // leave the ring, so no hook can see it meanwhile.
  template <class Visit>
  void run(Visit&& visit) {
    while (SlotData* record = next()) {
      running_ = record;
      bool stop = visit(record);
      if (held_)
        release(); // may delete the record
      if (stop)
        return;
    }
  }

private:
  class Cursor : public SlotDependent {
  public:
    explicit Cursor(Walk_* walk) : walk_(walk) { set_parent(nullptr); }
    // The ring has let go of the cursor: the signal is cleared or destroyed,
    // and every node of the ring goes. The ring erases front to back, so pos_
    // goes before the record it is running, which must then be held. pos_,
    // now out of the ring, is pointed at stop_: the next step finds the end
    // there and touches nothing of the signal.
    void erase() override {
      if (this == &walk_->pos_) {
        walk_->hold();
        prev_ = &walk_->stop_;
      }
    }
    // The record behind this cursor (and the cursors between) is leaving the
    // ring: see leave_ring_. Passed on to the node in front.
    void disconnect(bool level) override {
      if (this == &walk_->pos_)
        walk_->hold();
      prev_->disconnect(level);
    }

  private:
    Walk_* walk_;
  };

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

  // The cursors live on the stack and the ring outlives them; GCC 12 cannot
  // see that the destructor unlinks them, and warns about storing them (here
  // and in step()).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
  static void link_before(ScopeNode* node, ScopeNode* at) {
    ScopeNode* before = at->prev_;
    before->next_ = node;
    node->prev_ = before;
    node->next_ = at;
    at->prev_ = node;
  }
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
  // cursors of other passes, or null at the end.
  SlotData* next() {
    for (;;) {
      ScopeNode* n = pos_.prev_;
      if (n == &stop_)
        return nullptr;
      step(n);
      if (SlotData* record = static_cast<SlotDependent*>(n)->parent())
        return record;
    }
  }

  Cursor stop_;
  Cursor pos_;
  SlotData* running_; // the record in its visit, or null
  bool held_;         // running_ is held by this pass
};

template <class S>
class Slot {
  static_assert(always_false_<S>, "Vorn::Slot<S>: S must be a function type, such as void(int)");
};

/// A handle on one slot record whose target is called as R(A...). Copies
/// share the record; `connected()` is true while the handle holds a live
/// record, connected to a signal or not. The record and its target live as
/// long as a handle or a connection needs them. A slot on a tracked receiver
/// (a `Vorn::Object`) empties when the receiver dies.
///
/// Connecting a slot to a signal never empties it: the connection calls the
/// very target the slot's record owns and keeps that record alive, and it
/// ends when that record ends. So `disconnect()` on a slot ends the slot and
/// every connection made from it.
template <class R, class... A>
class Slot<R(A...)> : public Handle<SlotData, Scopes::Extend> {
public:
  /// An empty slot: connecting it connects nothing.
  Slot() {}
  /// Attaches to s and sinks it; s's callback record must have a
  /// trampoline of this signature.
  Slot(SlotData* s) : Handle(s) {}
  /// Another handle on s's record: both call the same target.
  Slot(const Slot& s) : Handle(s) {}
  /// Holds s's record instead (or nothing, when s is empty).
  Slot& operator=(const Slot& s) {
    Handle::operator=(s);
    return *this;
  }

  /// The slot's record, or null when the slot is empty.
  SlotData* data() const { return obj(); }

  /// Calls the target; the slot must not be empty. The record is held for
  /// the call, so the target survives its own disconnection.
  R call(A... a) { return invoke(a...); }
  /// Calls the target, as call() does.
  R operator()(A... a) { return invoke(a...); }

private:
  R invoke(A&... a) {
    SlotData* s = data();
    Hold_ hold(s);
    return Call_<R(A...)>::run(s->callback(), a...);
  }
};

/// A slot that calls a free or static member function.
template <class R, class... P>
Slot<R(P...)> slot(R (*function)(P...)) {
  static_assert(Trait<R(P...)>::template takes<R (*)(P...)>,
                "Vorn::slot: the function cannot take its arguments as lvalues, as a slot passes them: a parameter "
                "taken by value must be copyable, and none can be an rvalue reference");
  if constexpr (Trait<R(P...)>::template takes<R (*)(P...)>)
    return Slot<R(P...)>(Make_<R(P...)>::function(function));
  else
    return Slot<R(P...)>();
}

/// A slot that calls a member function on a receiver given by reference or
/// by pointer; it ends with the receiver when that is a `Vorn::Object`.
template <class T, class M, class = std::enable_if_t<std::is_member_function_pointer<M>::value>>
Slot<typename Trait<M>::signature> slot(T&& receiver, M method) {
  typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
  static_assert(std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                "Vorn::slot: the receiver must be given by reference or by pointer, not as a temporary");
  typedef typename Trait<M>::signature S;
  static_assert(receives_<M, Target>,
                "Vorn::slot: the receiver is not an object of the member function's class (a smart pointer "
                "is not a receiver: give the object or a plain pointer to it)");
  constexpr bool const_ok = !std::is_const<Target>::value || std::is_const<typename Trait<M>::object>::value;
  static_assert(!receives_<M, Target> || const_ok,
                "Vorn::slot: the member function cannot be called on the receiver (the receiver is const and "
                "the member function is not)");
  static_assert(!receives_<M, Target> || !const_ok || Trait<S>::template takes<M, Target*>,
                "Vorn::slot: the member function cannot take its arguments as lvalues, as a slot passes them: a "
                "parameter taken by value must be copyable, and none can be an rvalue reference");
  if constexpr (!Trait<S>::template takes<M, Target*>)
    return Slot<S>();
  else if constexpr (std::is_pointer<std::decay_t<T>>::value)
    return Slot<S>(Make_<S>::member(*receiver, method));
  else
    return Slot<S>(Make_<S>::member(receiver, method));
}

/// A slot of the given signature that calls a function object, which the
/// record owns: `Vorn::slot<void(int)>([](int) {})`.
template <class Signature, class F>
Slot<Signature> slot(F&& functor) {
  static_assert(std::is_function<Signature>::value,
                "Vorn::slot<S>(f): S must be a function type, such as void(int)");
  if constexpr (std::is_function<Signature>::value) {
    typedef std::decay_t<F> D;
    constexpr bool member = std::is_member_function_pointer<D>::value;
    static_assert(!member, "Vorn::slot: a member function needs its receiver: Vorn::slot(receiver, &Class::method)");
    static_assert(member || std::is_constructible<D, F>::value,
                  "Vorn::slot: the function object can be neither copied nor moved into the slot");
    static_assert(member || Trait<Signature>::template takes<D&>,
                  "Vorn::slot: the function object cannot be called with the slot's arguments");
    static_assert(member || !Trait<Signature>::template takes<D&> || Trait<Signature>::template gives<D&>,
                  "Vorn::slot: the function object's result does not convert to the slot's result");
    if constexpr (!member && std::is_constructible<D, F>::value && Trait<Signature>::template gives<D&>)
      return Slot<Signature>(Make_<Signature>::functor(std::forward<F>(functor)));
    else
      return Slot<Signature>();
  } else {
    return Slot<Signature>();
  }
}

template <class R, class M>
struct SignalResult_ {
  typedef typename M::result_type type;
};
template <class M>
struct SignalResult_<void, M> {
  typedef void type;
};

template <class S, class M>
class Signal {
  static_assert(always_false_<S>, "Vorn::Signal<S>: S must be a function type, such as void(int)");
};

/// A signal whose slots take A... and return something that converts to R.
/// A signal never connected is one pointer and allocates nothing; each
/// connection is one record (chaining makes two objects). Not copyable.
///
/// The emission contract:
/// - An emission runs the slots connected when it starts, oldest first. An
///   emission started by a slot runs to its end before that slot continues.
/// - A non-void signal gives each result to a fresh marshaller M, in call
///   order, and returns M's value(); a slot that calls RetCode::ignore() has
///   its result withheld. The flag is tested and reset after each slot of a
///   non-void signal; every emission with slots leaves it reset when it
///   ends, also by an exception. So a slot calls ignore() last: an emission
///   it starts afterwards would take the mark away.
/// - While it runs, a slot may do anything to the signal and its slots:
///   disconnect itself or any other slot (a disconnected slot is not called
///   again, in this emission or a nested one), connect new slots (they are
///   called from the next emission on), clear the signal (no further slot is
///   called), emit it again, destroy it (the emission ends at once and
///   touches nothing of it), destroy the tracked receiver of a slot not yet
///   called (that slot is not called), or throw (the exception reaches the
///   emitter, and the signal stays as the slot left it, ready for use).
/// - A record ended while one of its calls runs is destroyed, with its
///   function object, when the last running call on it returns.
/// - A slot on a tracked receiver (a class derived from `Vorn::Object`) ends
///   when the receiver is invalidated or destroyed. Destruction ends it in
///   the destructor of the `Vorn::Object` base, after the receiver's own
///   destructor body and its members' destructors have run, so a slot called
///   from those (a member whose destructor emits, say) still reaches the
///   receiver as it comes apart, as in every signal library that tracks its
///   receivers through a base class. A receiver whose destruction may emit
///   ends its slots first, with `invalid(true)` at the start of its
///   destructor. Other receivers are the caller's to keep alive.
///
/// Limits not checked: a signal and everything connected to it are used by
/// one thread at a time; a signal is not connected to itself.
template <class R, class... A, class M>
class Signal<R(A...), M> : public Signal_ {
  typedef Call_<R(A...)> Call;
  typedef Make_<R(A...)> Make;
  typedef Trait<R(A...)> Sig;

public:
  /// What emit() returns: M::result_type, or void when R is void.
  typedef typename SignalResult_<R, M>::type result_type;

  Signal() {}
  ~Signal() {}

  /// Connects a free or static member function.
  template <class R2, class... P>
  Connection connect(R2 (*function)(P...)) {
    typedef R2 (*F)(P...);
    static_assert(Sig::template takes<F>,
                  "Vorn::Signal::connect: the function cannot be called with the signal's arguments");
    static_assert(!Sig::template takes<F> || Sig::template gives<F>,
                  "Vorn::Signal::connect: the function's result does not convert to the signal's result");
    if constexpr (Sig::template gives<F>)
      return attach(Make::function(function));
    else
      return Connection();
  }

  /// Connects a function object (a lambda, say), copied or moved into the
  /// connection and destroyed once when the connection ends; move-only ones
  /// are accepted. Signals and prepared slots take the overloads below.
  template <class F, class = std::enable_if_t<!std::is_base_of<Signal_, std::decay_t<F>>::value &&
                                              !std::is_base_of<Handle<SlotData, SlotExtend>,
                                                               std::decay_t<F>>::value>>
  Connection connect(F&& functor) {
    if constexpr (accepts<F>())
      return attach(Make::functor(std::forward<F>(functor)));
    else
      return Connection();
  }

  /// Connects a member function on a receiver given by reference or by
  /// pointer, or a function object whose life is tied to the receiver. Either
  /// ends when the receiver dies, if it is a `Vorn::Object`.
  template <class T, class F>
  Connection connect(T&& receiver, F&& target) {
    typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
    typedef std::decay_t<F> D;
    static_assert(std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                  "Vorn::Signal::connect: the receiver must be given by reference or by pointer, not as a temporary");
    if constexpr (std::is_member_function_pointer<D>::value) {
      static_assert(receives_<D, Target>,
                    "Vorn::Signal::connect: the receiver is not an object of the member function's class (a "
                    "smart pointer is not a receiver: give the object or a plain pointer to it)");
      static_assert(!receives_<D, Target> || Sig::template takes<D, Target*>,
                    "Vorn::Signal::connect: the member function cannot be called on the receiver with the "
                    "signal's arguments (a const receiver needs a const member function)");
      static_assert(!Sig::template takes<D, Target*> || Sig::template gives<D, Target*>,
                    "Vorn::Signal::connect: the member function's result does not convert to the signal's result");
      if constexpr (Sig::template gives<D, Target*>)
        return attach(Make::member(object(receiver), D(target)));
      else
        return Connection();
    } else {
      if constexpr (accepts<F>())
        return attach(Make::functor(object(receiver), std::forward<F>(target)));
      else
        return Connection();
    }
  }

  /// Chains: emitting this signal emits other with the same arguments. The
  /// connection ends when either signal is destroyed.
  template <class S2, class M2>
  Connection connect(Signal<S2, M2>& other) {
    typedef Signal<S2, M2>& F;
    static_assert(Sig::template takes<F>,
                  "Vorn::Signal::connect: the other signal cannot be emitted with this signal's arguments");
    static_assert(!Sig::template takes<F> || Sig::template gives<F>,
                  "Vorn::Signal::connect: the other signal's result does not convert to this signal's result");
    if constexpr (Sig::template gives<F>) {
      // The core's record cannot unlink itself when it ends: a node on its
      // list does. Made first, so that nothing is left to undo if it fails.
      Owned_<Watch_> watch(new Watch_);
      Owned_<SlotData> record(other.in_connect()); // deleting it unlinks it from other
      Call::fill_signal(record->callback(), std::addressof(other));
      out_connect(record.get());
      SlotData* r = record.release();
      watch.release()->watch(r);
      return Connection(r);
    } else {
      return Connection();
    }
  }

  /// Connects a prepared slot, which stays as it was (see
  /// \ref Vorn::Slot< R(A...)> "Slot").
  Connection connect(const Slot<R(A...)>& slot) {
    SlotData* target = slot.data();
    if (!target)
      return Connection();
    SlotData* r = Make::forward(target);
    return r ? attach(r) : Connection();
  }
  /// A prepared slot of another signature is refused at compile time: a
  /// slot connects only to a signal of its own signature. Wrap it with
  /// Vorn::bind or Vorn::hide to adapt its arguments.
  template <class S2>
  Connection connect(const Slot<S2>&) {
    static_assert(always_false_<S2>,
                  "Vorn::Signal::connect: a prepared slot connects only to a signal of its own signature");
    return Connection();
  }

  /// A slot that emits this signal; it empties when the signal is destroyed.
  Slot<R(A...)> slot() {
    static_assert(std::is_void<R>::value || std::is_convertible<result_type, R>::value,
                  "Vorn::Signal::slot: the marshaller's result does not convert to the signal's result");
    SlotData* r = in_connect();
    Call::fill_signal(r->callback(), this);
    return Slot<R(A...)>(r);
  }

  /// Runs the slots connected when it starts, oldest first, and returns
  /// what the marshaller made of their results (see the emission contract
  /// in the class's description).
  result_type emit(A... a) { return run(a...); }
  /// Emits, as emit() does.
  result_type operator()(A... a) { return run(a...); }

  /// True when no slot is connected; an emission's cursors do not count.
  bool empty() const {
    if (!impl)
      return true;
    ScopeNode* end = &impl->outgoing_.node_;
    for (ScopeNode* n = end->next_; n != end; n = n->next_)
      if (static_cast<SlotDependent*>(n)->parent())
        return false;
    return true;
  }

private:
  template <class S2, class M2>
  friend class Signal;

  // Checks a function object given to connect, one assertion per
  // requirement, and tells whether it can be connected.
  template <class F>
  static constexpr bool accepts() {
    typedef std::decay_t<F> D;
    constexpr bool member = std::is_member_function_pointer<D>::value;
    static_assert(!member,
                  "Vorn::Signal::connect: a member function needs its receiver: connect(receiver, &Class::method)");
    static_assert(member || std::is_constructible<D, F>::value,
                  "Vorn::Signal::connect: the function object can be neither copied nor moved into the connection");
    static_assert(member || Sig::template takes<D&>,
                  "Vorn::Signal::connect: the slot cannot be called with the signal's arguments");
    static_assert(member || !Sig::template takes<D&> || Sig::template gives<D&>,
                  "Vorn::Signal::connect: the slot's result does not convert to the signal's result");
    return !member && std::is_constructible<D, F>::value && Sig::template gives<D&>;
  }

  template <class T>
  static auto& object(T&& receiver) {
    if constexpr (std::is_pointer<std::decay_t<T>>::value)
      return *receiver;
    else
      return receiver;
  }

  // Connects a new record; a record that cannot be connected is freed.
  Connection attach(SlotData* record) {
    Owned_<SlotData> guard(record);
    out_connect(record);
    return Connection(guard.release());
  }

  result_type run(A&... a);
};

// The one emission walk.
template <class R, class... A, class M>
typename Signal<R(A...), M>::result_type Signal<R(A...), M>::run(A&... a) {
  // Resets the return-code flag when the emission ends, by an exception too.
  // A void slot that sets it has nothing to withhold, but the flag must not
  // outlive the emission: it would withhold a result of the next one.
  struct ResetFlag {
    ~ResetFlag() { RetCode::check_ignore(); }
  };
  if constexpr (std::is_void<R>::value) {
    if (!impl)
      return;
    ResetFlag reset;
    Walk_ walk(impl->outgoing_);
    walk.run([&](SlotData* r) {
      Call::run(r->callback(), a...);
      return false;
    });
  } else {
    M marshal = M();
    if (impl) {
      RetCode::check_ignore(); // a flag left by a caller is not a slot's
      ResetFlag reset;
      Walk_ walk(impl->outgoing_);
      walk.run([&](SlotData* r) {
        R value = Call::run(r->callback(), a...);
        if (RetCode::check_ignore())
          return false;
        return marshal.marshal(std::move(value));
      });
    }
    return marshal.value();
  }
}

} // namespace Vorn

#endif
