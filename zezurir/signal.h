// Typed signals and slots. Signal<R(A...)> calls the slots connected to it,
// oldest first; Slot<R(A...)> is a caller's handle on one slot, made by
// Vorn::slot() or by a signal's slot(). Both are templates compiled into the
// caller's code on top of the untyped core (basic_signal.h, slot.h).
//
//     Vorn::Signal<void(int)> changed;
//     Vorn::Connection c = changed.connect(&on_change);
//     changed.connect(widget, &Widget::redraw);  // ends when widget dies
//     changed.connect(shared_model, &Model::update); // ends when the owner expires
//     changed(42);
#ifndef ZEZURIR_SIGNAL_H
#define ZEZURIR_SIGNAL_H

#include <zezurir/basic_signal.h>
#include <zezurir/fwd.h>
#include <zezurir/make.h>
#include <zezurir/marshal.h>
#include <zezurir/owner.h>
#include <zezurir/record.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>
#include <zezurir/type.h>
#include <zezurir/walk.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace Vorn {

template <class T>
constexpr bool always_false_ = false;

template <class S>
class Slot {
  static_assert(always_false_<S>, "Vorn::Slot<S>: S must be a function type, such as void(int)");
};

/// True for what a Slot converts from: a function, a function pointer or a
/// function object. A signal or a handle on a slot (a Slot, a Connection)
/// is never taken for a function object.
template <class F, class D = std::decay_t<F>>
constexpr bool slot_source_ =
    (std::is_pointer<D>::value && std::is_function<std::remove_pointer_t<D>>::value) ||
    (std::is_class<D>::value && !std::is_base_of<Signal_, D>::value &&
     !std::is_base_of<Handle<SlotData, SlotExtend>, D>::value);

/// A handle on one slot whose target is called as R(A...). Copies share the
/// slot; `connected()` is true while the handle holds a slot that has not
/// ended, connected to a signal or not. The slot and its target live as long
/// as a handle or a connection needs them. A slot on a tracked receiver (a
/// `Vorn::Object`) empties when the receiver dies.
///
/// Connecting a slot to a signal never empties it: the connection calls the
/// very target the slot owns and keeps the slot alive, and it ends when the
/// slot ends. So `disconnect()` on a slot ends the slot and every connection
/// made from it.
template <class R, class... A>
class Slot<R(A...)> : public Handle<SlotData, Scopes::Extend> {
public:
  /// An empty slot: connecting it connects nothing.
  Slot() {}
  /// Attaches to s and sinks it; s's callback record must have a
  /// trampoline of this signature.
  Slot(SlotData* s) : Handle(s) {}
  /// Another handle on s's slot: both call the same target.
  Slot(const Slot& s) : Handle(s) {}
  /// A new slot that calls target, as `Vorn::slot<R(A...)>(target)` makes
  /// it: a function pointer, or a function object copied or moved into the
  /// slot (one allocation). So an API can take
  /// `const Vorn::Slot<void(int)>&` and be called with `&f` or a lambda.
  template <class F, class = std::enable_if_t<slot_source_<F>>>
  Slot(F&& target);
  /// Holds s's slot instead (or nothing, when s is empty).
  Slot& operator=(const Slot& s) {
    Handle::operator=(s);
    return *this;
  }

  /// The slot's data in the core (its Vorn::SlotData), or null when the
  /// slot is empty.
  SlotData* data() const { return obj(); }

  /// Calls the target; the slot must not be empty. The slot is held for the
  /// call, so the target survives its own disconnection.
  R call(A... a) { return invoke(a...); }
  /// Calls the target, as call() does.
  R operator()(A... a) { return invoke(a...); }

private:
  // A non-void call is made through a copy of the callback record, which a
  // target that withholds its result marks (a direct call gets R() then).
  R invoke(A&... a) {
    SlotData* s = data();
    Hold_ hold(s);
    if constexpr (std::is_void<R>::value) {
      Call_<R(A...)>::run(s->callback(), a...);
    } else {
      Callback_ copy = s->callback();
      return Call_<R(A...)>::run(copy, a...);
    }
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
template <class T, class M,
          class = std::enable_if_t<std::is_member_function_pointer<M>::value && !owner_<std::decay_t<T>>>>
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
/// slot owns: `Vorn::slot<void(int)>([](int) {})`.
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

/// A slot that calls a function fixed at compile time, with the function's
/// own signature: `Vorn::slot<&f>()`. The same as slot(&f), with f called
/// directly from the slot's trampoline.
template <auto Function>
Slot<typename FunctionOf_<decltype(Function)>::type> slot() {
  typedef typename FunctionOf_<decltype(Function)>::type S;
  static_assert(!std::is_void<S>::value, "Vorn::slot<f>(): f must be a function, such as &on_change");
  if constexpr (!std::is_void<S>::value)
    return Slot<S>(Make_<S>::template function<Function>());
  else
    return Slot<S>();
}

/// A slot that calls a member function fixed at compile time on a receiver
/// given by reference or by pointer, with the member's own signature:
/// `Vorn::slot<&Widget::show>(widget)`. Tracked as slot(widget,
/// &Widget::show) is.
template <auto Method, class T>
Slot<typename Trait<decltype(Method)>::signature> slot(T&& receiver) {
  typedef decltype(Method) M;
  typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
  typedef typename Trait<M>::signature S;
  static_assert(std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                "Vorn::slot: the receiver must be given by reference or by pointer, not as a temporary");
  static_assert(receives_<M, Target>,
                "Vorn::slot: the receiver is not an object of the member function's class (a smart pointer "
                "is not a receiver: give the object or a plain pointer to it)");
  static_assert(!receives_<M, Target> || Trait<S>::template takes<M, Target*>,
                "Vorn::slot: the member function cannot be called on the receiver (the receiver is const and "
                "the member function is not)");
  if constexpr (!Trait<S>::template takes<M, Target*>)
    return Slot<S>();
  else if constexpr (std::is_pointer<std::decay_t<T>>::value)
    return Slot<S>(Make_<S>::template member<Method>(*receiver));
  else
    return Slot<S>(Make_<S>::template member<Method>(receiver));
}

template <class R, class... A>
template <class F, class>
Slot<R(A...)>::Slot(F&& target) : Slot(Vorn::slot<R(A...)>(std::forward<F>(target))) {}

/// A slot that calls a member function on an object held by a
/// std::shared_ptr, of any class; it keeps only a std::weak_ptr and never
/// keeps the owner alive. Each call holds the owner until it returns. The
/// first call that finds the owner expired calls nothing and ends the slot,
/// and with it every connection made from it; its result is R() (so R must
/// be void, or default-constructible and not a reference), withheld from an
/// emission's marshaller. The slot has the member function's own
/// signature. There is no owner-plus-function-object slot: connect such a
/// pair to a signal.
template <class T, class M>
auto slot(const std::weak_ptr<T>& owner, M method) {
  static_assert(std::is_member_function_pointer<M>::value,
                "Vorn::slot: an owner takes a member function (a function object is tied to an owner by "
                "Signal::connect(owner, f))");
  if constexpr (std::is_member_function_pointer<M>::value) {
    typedef typename Trait<M>::signature S;
    typedef MakeOwned_<S> Owned;
    if constexpr (Owned::template takes_member<M, T>())
      return Slot<S>(Owned::member(owner, method));
    else
      return Slot<S>();
  } else {
    return Slot<void()>();
  }
}
/// The same, with the owner given as a std::shared_ptr: the slot keeps only
/// a std::weak_ptr to it.
template <class T, class M>
auto slot(const std::shared_ptr<T>& owner, M method) {
  return Vorn::slot(std::weak_ptr<T>(owner), method);
}

/// True for what Vorn::queued() returns (zezurir/queue.h): the connect
/// forms that take one first make a record that posts a closure instead of
/// calling its target. Nothing of queue.h is needed here: the record is made
/// by the queued handle's own make().
template <class Q, class = void>
constexpr bool queued_ = false;
template <class Q>
constexpr bool queued_<Q, std::void_t<typename Q::queued_tag_>> = true;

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
/// connection is one allocation. Not copyable; movable and swappable.
///
/// The emission contract:
/// - An emission runs the slots connected when it starts, in ascending
///   Group order and, inside a group, oldest first (a connection made without
///   a group is in group 0). An emission started by a slot runs to its end
///   before that slot continues.
/// - A non-void signal gives each result to a fresh marshaller M, in call
///   order, and returns M's value(); a slot that calls RetCode::ignore() has
///   its result withheld. The flag is tested and reset after each slot of a
///   non-void signal; every emission with slots leaves it reset when it
///   ends, also by an exception. So a slot calls ignore() last: an emission
///   it starts afterwards would take the mark away.
/// - A slot reached while its connection is blocked (Blocker) or while the
///   signal is blocked (block()) is not called and gives the marshaller
///   nothing; it keeps its place. The emission sees the state as it reaches
///   each slot, so a block or unblock made by one slot holds for the slots
///   after it.
/// - While it runs, a slot may do anything to the signal and its slots:
///   disconnect itself or any other slot, by its Connection or by target (a
///   disconnected slot is not called again, in this emission or a nested
///   one), connect new slots in any group (they are called from the next
///   emission on, a nested one included), block or unblock, clear the signal
///   (no further slot is called), emit it again, move or swap it (the
///   emission finishes over the connections it started with, wherever they
///   went), destroy it (the emission ends at once and touches nothing of it),
///   destroy the tracked receiver of a slot not yet called (that slot is not
///   called), or throw (the exception reaches the emitter, and the signal
///   stays as the slot left it, ready for use).
/// - A connection ended while its slot is running is destroyed, with its
///   function object, when the last running call of that slot returns.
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
/// one thread at a time; a signal is not connected to itself; a typed
/// signal is cleared by its own clear(), not through its Signal_ base.
template <class R, class... A, class M>
class Signal<R(A...), M> : public Signal_ {
  typedef Call_<R(A...)> Call;
  typedef Make_<R(A...)> Make;
  typedef Trait<R(A...)> Sig;

public:
  /// What emit() returns: M::result_type, or void when R is void.
  typedef typename SignalResult_<R, M>::type result_type;
  /// The prepared slot that connects to this signal.
  typedef Slot<R(A...)> slot_type;

  Signal() {}
  /// Ends every connection of the signal and every chain into it.
  ~Signal() { end_bodies(); }

  /// Takes over other's connections and the chains into it; other is left
  /// empty and usable. Connections, prepared slots and the slots of
  /// other.slot() stay valid and follow the connections.
  Signal(Signal&& other) noexcept { take(other); }
  /// Takes over other's connections as the move constructor does, and ends
  /// the ones this signal had, with the chains into it: a running emission
  /// of this signal calls none of them afterwards.
  Signal& operator=(Signal&& other) noexcept {
    if (this != &other) {
      Body_* old = body_();
      take(other);
      delete old; // runs the ends of the old connections: touches nothing of ours afterwards
    }
    return *this;
  }
  /// Exchanges the connections, and the chains into each, of the two
  /// signals. A chain that emitted this signal emits other afterwards.
  void swap(Signal& other) noexcept { std::swap(impl, other.impl); }
  /// a.swap(b), for std::swap and generic code.
  friend void swap(Signal& a, Signal& b) noexcept { a.swap(b); }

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
  template <class T, class F,
            class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value && !owner_<std::decay_t<T>> &&
                                     !queued_<std::decay_t<T>>>>
  Connection connect(T&& receiver, F&& target) {
    typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
    typedef std::decay_t<F> D;
    static_assert(std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                  "Vorn::Signal::connect: the receiver must be given by reference or by pointer, not as a temporary");
    if constexpr (std::is_member_function_pointer<D>::value) {
      if constexpr (accepts_member<D, Target>())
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

  /// Connects a member function on an object held by a std::shared_ptr, or a
  /// function object tied to such an object, of any class (a `Vorn::Object`
  /// or not); a const owner takes const member functions. The connection
  /// keeps only a std::weak_ptr: it never keeps the owner alive, and costs
  /// no allocation beyond the connection's own. Each call holds the owner
  /// until it returns, so an owner released meanwhile outlives the call.
  /// Once the owner has expired the slot is never called again: the first
  /// emission that reaches it ends the connection (`connected()` stays true
  /// until then) and gives the marshaller nothing for it. The signal's
  /// result must be void or a default-constructible type that is not a
  /// reference: R() is what an expired owner's slot returns when it is
  /// called directly.
  /// Disconnecting by target finds the connection through the object:
  /// `disconnect(owner.get())`, `disconnect(*owner, &T::f)`.
  template <class T, class F>
  Connection connect(const std::shared_ptr<T>& owner, F&& target) {
    return connect(std::weak_ptr<T>(owner), std::forward<F>(target));
  }
  /// The same, with the owner given as a std::weak_ptr.
  template <class T, class F>
  Connection connect(const std::weak_ptr<T>& owner, F&& target) {
    typedef std::decay_t<F> D;
    typedef MakeOwned_<R(A...)> Owned;
    if constexpr (std::is_member_function_pointer<D>::value) {
      if constexpr (Owned::template takes_member<D, T>())
        return attach(Owned::member(owner, D(target)));
      else
        return Connection();
    } else {
      if constexpr (accepts<F>() && Owned::takes_result())
        return attach(Owned::functor(owner, std::forward<F>(target)));
      else
        return Connection();
    }
  }

  /// Connects target to run in another thread: `queued` is
  /// `Vorn::queued(queue)` or `Vorn::queued(post)` (zezurir/queue.h), owner a
  /// std::shared_ptr or std::weak_ptr, target a member function of the
  /// owner's class or a function object. An emission that reaches the
  /// connection checks the owner with expired() (it never locks it), copies
  /// the arguments into a closure and posts it; the closure locks the owner
  /// in the queue's thread and calls the target holding it, or nothing once
  /// the owner has expired. An expired owner or a closed or destroyed queue
  /// ends the connection. The connection gives the marshaller nothing.
  /// Disconnecting by the owner, or by the member function on it, finds it;
  /// the ownerless form below ends by its Connection or clear().
  template <class Q, class T, class F, class = std::enable_if_t<queued_<Q>>>
  Connection connect(Q queued, T&& owner, F&& target) {
    SlotData* r = queued.template make<R(A...)>(std::forward<T>(owner), std::forward<F>(target));
    return r ? attach(r) : Connection();
  }
  /// The same with no owner: target is a function pointer or a function
  /// object, which the connection and its pending closures share (one
  /// allocation more), so that it lives until the last of them is done.
  template <class Q, class F, class = std::enable_if_t<queued_<Q>>>
  Connection connect(Q queued, F&& target) {
    SlotData* r = queued.template make<R(A...)>(std::forward<F>(target));
    return r ? attach(r) : Connection();
  }

  /// Chains: emitting this signal emits other with the same arguments. The
  /// connection ends when either signal is destroyed; it follows other when
  /// other is moved or swapped.
  template <class S2, class M2>
  Connection connect(Signal<S2, M2>& other) {
    typedef Signal<S2, M2>& F;
    static_assert(Sig::template takes<F>,
                  "Vorn::Signal::connect: the other signal cannot be emitted with this signal's arguments");
    static_assert(!Sig::template takes<F> || Sig::template gives<F>,
                  "Vorn::Signal::connect: the other signal's result does not convert to this signal's result");
    if constexpr (Sig::template gives<F>) {
      body(); // made first, so that nothing is left to undo if it fails
      return attach(Make::template chain<Signal<S2, M2>>(other.body()));
    } else {
      return Connection();
    }
  }

  /// Connects a function fixed at compile time: `signal.connect<&f>()`.
  /// The same as connect(&f), with f called directly from the slot's
  /// trampoline, so a call of the slot is one indirect call.
  template <auto Function>
  Connection connect() {
    typedef decltype(Function) F;
    static_assert(!std::is_member_function_pointer<F>::value,
                  "Vorn::Signal::connect<&T::f>: a member function needs its receiver: connect<&T::f>(receiver)");
    static_assert(std::is_member_function_pointer<F>::value || !std::is_void<typename FunctionOf_<F>::type>::value,
                  "Vorn::Signal::connect<f>: f must be a function, such as &on_change");
    if constexpr (!std::is_void<typename FunctionOf_<F>::type>::value) {
      static_assert(Sig::template takes<F>,
                    "Vorn::Signal::connect: the function cannot be called with the signal's arguments");
      static_assert(!Sig::template takes<F> || Sig::template gives<F>,
                    "Vorn::Signal::connect: the function's result does not convert to the signal's result");
      if constexpr (Sig::template gives<F>)
        return attach(Make::template function<Function>());
      else
        return Connection();
    } else {
      return Connection();
    }
  }
  /// Connects a member function fixed at compile time on a receiver given
  /// by reference or by pointer: `signal.connect<&Widget::show>(widget)`.
  /// Tracked as connect(widget, &Widget::show) is.
  template <auto Method, class T, class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value>>
  Connection connect(T&& receiver) {
    typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
    typedef decltype(Method) D;
    static_assert(std::is_member_function_pointer<D>::value,
                  "Vorn::Signal::connect<M>(receiver): M must be a member function, such as &Widget::show");
    static_assert(std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                  "Vorn::Signal::connect: the receiver must be given by reference or by pointer, not as a temporary");
    if constexpr (std::is_member_function_pointer<D>::value) {
      if constexpr (accepts_member<D, Target>())
        return attach(Make::template member<Method>(object(receiver)));
      else
        return Connection();
    } else {
      return Connection();
    }
  }
  /// Connects a function fixed at compile time in a group:
  /// `signal.connect<&f>(Vorn::Group{1})`.
  template <auto Function>
  Connection connect(Group group) {
    return grouped(group, connect<Function>());
  }
  /// Connects a member function fixed at compile time in a group:
  /// `signal.connect<&Widget::show>(Vorn::Group{1}, widget)`.
  template <auto Method, class T>
  Connection connect(Group group, T&& receiver) {
    return grouped(group, connect<Method>(std::forward<T>(receiver)));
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

  /// A slot that emits this signal; it empties when the signal is destroyed,
  /// and follows the signal's connections when they move.
  Slot<R(A...)> slot() {
    static_assert(std::is_void<R>::value || std::is_convertible<result_type, R>::value,
                  "Vorn::Signal::slot: the marshaller's result does not convert to the signal's result");
    return Slot<R(A...)>(Make::template chain<Signal>(body()));
  }

  /// Any connect form above with a leading group, such as
  /// `signal.connect(Vorn::Group{1}, widget, &Widget::show)`: the slot runs
  /// after every slot of a lower group and before every slot of a higher
  /// one.
  template <class... T>
  Connection connect(Group group, T&&... target) {
    return grouped(group, connect(std::forward<T>(target)...));
  }

  /// Connects a function object called as functor(connection, args...),
  /// where connection is a Connection to this very connection, made for the
  /// call: the slot can end itself (a one-shot slot) without capturing its
  /// own connection, and nothing holds the connection between calls.
  template <class F>
  Connection connect_extended(F&& functor) {
    typedef std::decay_t<F> D;
    static_assert(std::is_constructible<D, F>::value,
                  "Vorn::Signal::connect_extended: the function object can be neither copied nor moved into the "
                  "connection");
    static_assert(Sig::template takes<D&, Connection&>,
                  "Vorn::Signal::connect_extended: the slot cannot be called as slot(Connection&, signal's arguments)");
    static_assert(!Sig::template takes<D&, Connection&> || Sig::template gives<D&, Connection&>,
                  "Vorn::Signal::connect_extended: the slot's result does not convert to the signal's result");
    if constexpr (std::is_constructible<D, F>::value && Sig::template gives<D&, Connection&>)
      return attach(Make::extended(std::forward<F>(functor)));
    else
      return Connection();
  }

  /// Ends every connection that calls function, made by any connect form
  /// (from a prepared slot of it too); returns how many it ended.
  template <class R2, class... P>
  std::size_t disconnect(R2 (*function)(P...)) {
    return end_if([function](const Record_* r) {
      return r->kind_ == Kind_::function && Match_::function(r->data_, function);
    });
  }
  /// `signal.disconnect<&f>()`, for a function named at compile time: ends
  /// every connection that calls f, made by any connect form, as
  /// disconnect(&f) does; returns how many it ended.
  template <auto Function>
  std::size_t disconnect() {
    return disconnect(Function);
  }
  /// `signal.disconnect<&Widget::show>(widget)`, for a member function named
  /// at compile time: ends every connection of it on that receiver, as
  /// disconnect(widget, &Widget::show) does; returns how many it ended.
  template <auto Method, class T>
  std::size_t disconnect(T&& receiver) {
    return disconnect(std::forward<T>(receiver), Method);
  }
  /// Ends every connection of that member function on that receiver (given
  /// by reference or pointer, as to connect); returns how many it ended.
  /// The receiver may also be the std::shared_ptr or std::weak_ptr owner
  /// it was connected with.
  template <class T, class F, class = std::enable_if_t<std::is_member_function_pointer<std::decay_t<F>>::value>>
  std::size_t disconnect(T&& receiver, F method) {
    const void* id;
    if constexpr (owner_<std::decay_t<T>>)
      id = owned_identity(receiver);
    else
      id = identity_(std::addressof(object(receiver)));
    return end_if([id, method](const Record_* r) {
      return r->kind_ == Kind_::member && r->on_(id) && Match_::member(r->data_, method);
    });
  }
  /// Ends every connection on receiver: its member functions and the
  /// function objects tied to it, also those connected through a
  /// std::shared_ptr owner of it (`disconnect(owner.get())`); returns how
  /// many it ended. A connection whose owner has expired is on no receiver
  /// (another object may live at the owner's address): it ends as an
  /// emission reaches it.
  template <class T, class = std::enable_if_t<!std::is_function<T>::value>>
  std::size_t disconnect(const T* receiver) {
    return end_on(identity_(receiver));
  }
  /// disconnect(owner.get()): every connection on the object a
  /// std::shared_ptr or std::weak_ptr owns. The connections of an owner
  /// that has expired end when an emission reaches them.
  template <class P, std::enable_if_t<owner_<P>, int> = 0>
  std::size_t disconnect(const P& owner) {
    const void* id = owned_identity(owner);
    return id ? end_on(id) : 0;
  }
  /// Ends every chain from this signal into other; returns how many it
  /// ended.
  template <class S2, class M2>
  std::size_t disconnect(Signal<S2, M2>& other) {
    const void* id = other.impl;
    return id ? end_if([id](const Record_* r) { return r->kind_ == Kind_::chain && r->receiver_ == id; }) : 0;
  }
  /// Ends every connection of a function object of F's type (connected by
  /// connect(functor), or from a prepared slot of one) that compares equal
  /// to functor; returns how many it ended. F must have ==. A function
  /// object tied to a receiver is ended with disconnect(receiver), and an
  /// extended slot by its Connection.
  template <class F, class = std::enable_if_t<!std::is_pointer<F>::value && !std::is_base_of<Signal_, F>::value &&
                                              !owner_<F>>>
  std::size_t disconnect(const F& functor) {
    constexpr bool comparable = Comparable_<F>::value;
    static_assert(comparable,
                  "Vorn::Signal::disconnect: the function object cannot be compared with == (disconnect it by its "
                  "Connection, or connect it with a ScopedConnection)");
    if constexpr (comparable) {
      return end_if([&functor](const Record_* r) {
        return r->kind_ == Kind_::functor && r->receiver_ == type_tag_<F>() &&
               static_cast<bool>(static_cast<const FunctorRecord_<Record_, F>*>(r)->functor == functor);
      });
    } else {
      return 0;
    }
  }

  /// The number of connections, blocked ones included; running emissions
  /// do not count.
  std::size_t size() const {
    std::size_t n = 0;
    if (impl) {
      ScopeNode* end = &impl->outgoing_.node_;
      for (ScopeNode* i = end->next_; i != end; i = i->next_)
        ++n;
    }
    return n;
  }

  /// Ends every connection of this signal: the slots and the signals it
  /// chains into are not called again, by a running emission either, and
  /// their Connection handles empty. What calls this signal (its slot(),
  /// chains from other signals) stays connected. Safe during an emission;
  /// what a connection destroys as it ends (a function object's destructor,
  /// say) may even destroy the signal.
  void clear() {
    if (Body_* b = body_()) {
      b->let_go(false);
      Signal_::clear();
    }
  }

  /// Blocks the whole signal, as a switch (not a count): until unblock(),
  /// an emission calls nothing and returns its marshaller's value() of no
  /// slot. From inside a slot it holds for the slots after it. On a signal
  /// never connected it costs one allocation.
  void block() { set_blocked(true); }
  /// Undoes any number of block()s.
  void unblock() {
    if (impl)
      set_blocked(false);
  }
  /// True between block() and unblock().
  bool blocked() const { return impl && body_()->blocked_; }

  /// Runs the slots connected when it starts, in group order, oldest first,
  /// and returns what the marshaller made of their results (see the
  /// emission contract in the class's description).
  result_type emit(A... a) const { return run(body_(), a...); }
  /// Emits, as emit() does.
  result_type operator()(A... a) const { return run(body_(), a...); }

  /// True when no slot is connected.
  bool empty() const { return Signal_::empty(); }

  // The emission of the signal whose body is body: what a chain into it or
  // one of its slot()s runs.
  static result_type emit_body_(Body_* body, A... a) { return run(body, a...); }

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

  // Checks a member function given to connect with a receiver of type
  // Target, one assertion per requirement.
  template <class D, class Target>
  static constexpr bool accepts_member() {
    static_assert(receives_<D, Target>,
                  "Vorn::Signal::connect: the receiver is not an object of the member function's class (a "
                  "smart pointer is not a receiver: give the object or a plain pointer to it)");
    static_assert(!receives_<D, Target> || Sig::template takes<D, Target*>,
                  "Vorn::Signal::connect: the member function cannot be called on the receiver with the "
                  "signal's arguments (a const receiver needs a const member function)");
    static_assert(!Sig::template takes<D, Target*> || Sig::template gives<D, Target*>,
                  "Vorn::Signal::connect: the member function's result does not convert to the signal's result");
    return Sig::template gives<D, Target*>;
  }

  // Ends every connection on the receiver whose identity is id.
  std::size_t end_on(const void* id) {
    return end_if([id](const Record_* r) {
      return (r->kind_ == Kind_::member || r->kind_ == Kind_::tied) && r->on_(id);
    });
  }

  // The identity of the object an owner holds, or null once it expired;
  // only compared, never followed.
  template <class T>
  static const void* owned_identity(const std::shared_ptr<T>& owner) {
    return owner ? identity_(owner.get()) : nullptr;
  }
  template <class T>
  static const void* owned_identity(const std::weak_ptr<T>& owner) {
    return owned_identity(owner.lock());
  }

  // Moves the record of a connection just made into group.
  Connection grouped(Group group, Connection c) {
    if (SlotData* r = c.data())
      place(body_()->outgoing_, static_cast<Record_*>(r), group.value);
    return c;
  }

  template <class T>
  static auto& object(T&& receiver) {
    if constexpr (std::is_pointer<std::decay_t<T>>::value)
      return *receiver;
    else
      return receiver;
  }

  // Every body of a typed signal is a Body_, made and deleted here.
  Body_* body_() const { return static_cast<Body_*>(impl); }
  Body_& body() {
    if (!impl)
      impl = new Body_;
    return *body_();
  }
  void take(Signal& other) {
    impl = other.impl;
    other.impl = nullptr;
  }
  // Takes the body out first, then deletes it: while it goes, the signal is
  // empty, and a body made meanwhile (a record's end may connect to the
  // signal) goes the same way.
  void end_bodies() {
    while (Body_* b = body_()) {
      impl = nullptr;
      delete b;
    }
  }

  // Connects a new record in group 0; a record that cannot be connected is
  // freed.
  Connection attach(SlotData* made) {
    Owned_<SlotData> guard(made);
    Body_& b = body();
    Record_* r = static_cast<Record_*>(made);
    r->connect_to(b); // at the front, where group 0 goes unless a higher group is there
    ScopeNode* next = r->sender()->next_;
    if (next != &b.outgoing_.node_ && record_of_(next)->group_ > 0)
      place(b.outgoing_, r, 0);
    return Connection(guard.release());
  }

  // Moves r's sender link to where its group runs: the ring holds the
  // newest first and an emission runs it from the back, so a group's links
  // go behind those of every higher group, in front of its own older ones.
  static void place(ScopeList& ring, Record_* r, int group) {
    r->group_ = group;
    ScopeNode* link = r->sender();
    link->remove_self();
    ScopeNode* end = &ring.node_;
    ScopeNode* n = end->next_;
    while (n != end && record_of_(n)->group_ > group)
      n = n->next_;
    ring.insert_direct(ScopeIterator_(n), link);
  }

  // Ends every connection, and every connection made from a prepared slot,
  // whose record matches.
  template <class Match>
  std::size_t end_if(Match match) {
    if (!impl)
      return 0;
    return end_matching_(
        *body_(),
        [&match](Record_* r) {
          if (r->kind_ == Kind_::forward)
            if (const Record_* target = dynamic_cast<const Record_*>(static_cast<ForwardRecord_*>(r)->follow_.target()))
              return match(target);
          return match(r);
        },
        [](Record_* r) { r->invalid(false); }); // may delete the record
  }

  void set_blocked(bool blocked) {
    Body_& b = body();
    b.blocked_ = blocked;
    for (Walk_* w = b.walks_; w; w = w->outer())
      w->block(blocked);
  }

  static result_type run(Body_* body, A&... a);
  template <class Call1>
  static void walk_body(Body_& body, Call1 call);
};

// The one emission walk.
template <class R, class... A, class M>
typename Signal<R(A...), M>::result_type Signal<R(A...), M>::run(Body_* body, A&... a) {
  // Resets the return-code flag when the emission ends, by an exception too.
  // A void slot that sets it has nothing to withhold, but the flag must not
  // outlive the emission: it would withhold a result of the next one.
  struct ResetFlag {
    ~ResetFlag() { RetCode::check_ignore(); }
  };
  if constexpr (std::is_void<R>::value) {
    if (!body || body->blocked_)
      return;
    ResetFlag reset;
    walk_body(*body, [&](SlotData* r) {
      Call::run(r->callback(), a...);
      return false;
    });
  } else {
    M marshal = M();
    if (body && !body->blocked_) {
      RetCode::check_ignore(); // a flag left by a caller is not a slot's
      ResetFlag reset;
      walk_body(*body, [&](SlotData* r) {
        // Through a copy, which a slot of the typed layer that has no result
        // to give (an expired owner's, a queued one's) marks: see
        // Call_::withhold.
        Callback_ c = r->callback();
        R value = Call::run(c, a...);
        // The flag is the slot's only until other code runs: before the
        // record's end, which may emit. A reference result stays one.
        return !RetCode::check_ignore() && !Call::withheld(c) && marshal.marshal(std::forward<R>(value));
      });
    }
    return marshal.value();
  }
}

// Runs call(record) on the records of body's ring, oldest first, until one
// returns true. While the walk is not checking, nothing can stop a record
// or take it out of the ring during its call unnoticed, so the records run
// without a look at their gates; once it is checking, each record is run
// only while its gate allows, and is held if it leaves the ring meanwhile.
template <class R, class... A, class M>
template <class Call1>
void Signal<R(A...), M>::walk_body(Body_& body, Call1 call) {
  Walk_ walk(body, ++body.emissions_);
  const ScopeNode* end = walk.end();
  while (!walk.checking()) {
    ScopeNode* link = walk.next(end);
    if (!link)
      return;
    Record_* r = record_of_(link);
    walk.visit(r);
    if (call(r))
      return;
  }
  walk.release(); // may delete the record run last
  while (ScopeNode* link = walk.next(end)) {
    Record_* r = record_of_(link);
    if (r->gate_ >= walk.limit())
      continue;
    walk.visit(r);
    bool stop = call(r);
    walk.release(); // may delete the record
    if (stop)
      return;
  }
}

} // namespace Vorn

#endif
