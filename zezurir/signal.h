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

// Qt defines emit as an empty macro; Signal::emit is declared with it put
// aside, and it comes back at the end of this header.
#pragma push_macro("emit")
#undef emit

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
#include <new>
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
  /// Attaches to s and sinks it; s must be a record of the typed layer
  /// (another slot's or a connection's data()) of this signature.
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
template <class T, class M,
          class = std::enable_if_t<std::is_member_function_pointer<M>::value && !owner_<std::decay_t<T>>>>
Slot<typename Trait<M>::signature> slot(T&& receiver, M method) {
  typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
  constexpr bool unique = unique_owner_<std::decay_t<T>>;
  static_assert(!unique, "Vorn::slot: a std::unique_ptr is not an owner: hold the object in a std::shared_ptr, or "
                         "give the object itself (*p)");
  static_assert(unique || std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                "Vorn::slot: the receiver must be given by reference or by pointer, not as a temporary");
  typedef typename Trait<M>::signature S;
  static_assert(unique || receives_<M, Target>,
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

/// A slot that calls a member function on an object an owner shares: a
/// std::shared_ptr or std::weak_ptr, or any pointer a Vorn::OwnerTraits
/// describes, of any class. It keeps only the owner's weak handle and never
/// keeps the owner alive. Each call holds the owner until it returns. The
/// first call that finds the owner expired calls nothing and ends the slot,
/// and with it every connection made from it; its result is R() (so R must
/// be void, or default-constructible and not a reference), withheld from an
/// emission's marshaller. The slot has the member function's own
/// signature. An owner that gives no object (empty, expired, or holding a
/// null pointer) gives an empty slot. There is no owner-plus-function-object
/// slot: connect such a pair to a signal.
template <class P, class M, std::enable_if_t<owner_<P>, int> = 0>
auto slot(const P& owner, M method) {
  static_assert(std::is_member_function_pointer<M>::value,
                "Vorn::slot: an owner takes a member function (a function object is tied to an owner by "
                "Signal::connect(owner, f))");
  if constexpr (std::is_member_function_pointer<M>::value) {
    typedef typename Trait<M>::signature S;
    typedef MakeOwned_<S> Owned;
    if constexpr (Owned::template takes_member<M, Owned_t_<P>>())
      return Slot<S>(Owned::member(owner, method));
    else
      return Slot<S>();
  } else {
    return Slot<void()>();
  }
}

/// True unless M's marshal(), a single member function, cannot take a
/// slot's result as an emission hands it over: an R&& for a value result,
/// an lvalue R& for a reference one. (An overloaded or template marshal() is
/// left to the emission's own call.)
template <class M, class R, class = void>
struct Marshals_ : std::true_type {};
template <class M, class R>
struct Marshals_<M, R, std::void_t<decltype(&M::marshal)>>
    : std::is_invocable<decltype(&M::marshal), M&, R> {};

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

  static constexpr bool marshals_ = std::is_void<R>::value || Marshals_<M, R>::value;
  static_assert(marshals_ || !std::is_reference<R>::value,
                "Vorn::Signal<R&(...), M>: M::marshal() cannot take the slots' result: a reference result reaches "
                "it as an lvalue R&, so its parameter must be R&, const R& or a copy, not R&&");
  static_assert(marshals_ || std::is_reference<R>::value,
                "Vorn::Signal<R(...), M>: M::marshal() cannot take the slots' result R");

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
  ///
  /// A member pointer is called as std::invoke calls it, on the object the
  /// signal's first argument names (by reference or by pointer): a member
  /// function, `Signal<void(Widget&, int)>::connect(&Widget::resize)`, or a
  /// data member, read, `Signal<int(const Widget&)>::connect(&Widget::width)`.
  /// Nothing is tracked: the object is the emitter's to give.
  template <class F, class = std::enable_if_t<!std::is_base_of<Signal_, std::decay_t<F>>::value &&
                                              !std::is_base_of<Handle<SlotData, SlotExtend>,
                                                               std::decay_t<F>>::value>>
  Connection connect(F&& functor) {
    typedef std::decay_t<F> D;
    if constexpr (std::is_member_pointer<D>::value) {
      if constexpr (accepts_unbound<D, false>())
        return attach(Make::unbound(D(functor)));
      else
        return Connection();
    } else if constexpr (accepts<F>()) {
      return attach(Make::functor(std::forward<F>(functor)));
    } else {
      return Connection();
    }
  }

  /// Connects a member function on a receiver given by reference or by
  /// pointer, or a function object whose life is tied to the receiver. Either
  /// ends when the receiver dies, if it is a `Vorn::Object`.
  template <class T, class F,
            class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value &&
                                     !std::is_same<std::decay_t<T>, GroupEnd>::value && !owner_<std::decay_t<T>>>>
  Connection connect(T&& receiver, F&& target) {
    typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
    typedef std::decay_t<F> D;
    constexpr bool number = std::is_arithmetic<std::remove_cv_t<std::remove_reference_t<T>>>::value;
    constexpr bool late_group = std::is_same<D, Group>::value || std::is_same<D, GroupEnd>::value;
    static_assert(!number, "Vorn::Signal::connect: a group is written Vorn::Group{n}, as in "
                           "connect(Vorn::Group{1}, target); a number is not a receiver");
    static_assert(number || !late_group,
                  "Vorn::Signal::connect: the group comes first, as in connect(Vorn::Group{1}, target)");
    if constexpr (number || late_group) {
      return Connection();
    } else if constexpr (!accepts_receiver<T>()) {
      return Connection();
    } else if constexpr (std::is_member_function_pointer<D>::value) {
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

  /// Connects a member function on an object an owner shares, or a function
  /// object tied to the owner: the owner is a std::shared_ptr or a
  /// std::weak_ptr, or any pointer a Vorn::OwnerTraits describes, of any
  /// class (a `Vorn::Object` or not); a const owner takes const member
  /// functions. The connection keeps only the owner's weak handle: it never
  /// keeps the owner alive, and costs no allocation beyond the connection's
  /// own. Each call holds the owner until it returns, so an owner released
  /// meanwhile outlives the call. Once the owner has expired the slot is
  /// never called again: size() and empty() no longer count it, and the
  /// first emission that reaches it ends the connection (`connected()`
  /// stays true until then) and gives the marshaller nothing for it. The
  /// signal's result must be void or a default-constructible type that is
  /// not a reference: R() is what an expired owner's slot returns when it is
  /// called directly.
  ///
  /// An owner is alive while it is shared, whatever it points at: a
  /// function object tied to a std::shared_ptr that holds a null pointer is
  /// called while that lives. A member function needs an object: an owner
  /// that gives none (empty, expired, or holding a null pointer) connects
  /// nothing and gives an empty Connection.
  ///
  /// Disconnecting by target finds the connection through the object:
  /// `disconnect(owner.get())`, `disconnect(*owner, &T::f)`, or through the
  /// owner itself.
  template <class P, class F, std::enable_if_t<owner_<P>, int> = 0>
  Connection connect(const P& owner, F&& target) {
    return connect_owned<false>(owner, std::forward<F>(target));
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
  ///
  /// A member pointer is called on the object the signal's first argument
  /// names, as connect(&Widget::resize) calls it:
  /// `Signal<void(Widget&, int)>::connect<&Widget::resize>()`.
  template <auto Function>
  Connection connect() {
    typedef decltype(Function) F;
    static_assert(std::is_member_pointer<F>::value || !std::is_void<typename FunctionOf_<F>::type>::value,
                  "Vorn::Signal::connect<f>: f must be a function, such as &on_change");
    if constexpr (std::is_member_pointer<F>::value) {
      if constexpr (accepts_unbound<F, true>())
        return attach(Make::template unbound<Function>());
      else
        return Connection();
    } else if constexpr (!std::is_void<typename FunctionOf_<F>::type>::value) {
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
  template <auto Method, class T,
            class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value &&
                                     !std::is_same<std::decay_t<T>, GroupEnd>::value>>
  Connection connect(T&& receiver) {
    typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
    typedef decltype(Method) D;
    static_assert(std::is_member_function_pointer<D>::value,
                  "Vorn::Signal::connect<M>(receiver): M must be a member function, such as &Widget::show");
    if constexpr (std::is_member_function_pointer<D>::value && accepts_receiver<T>()) {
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
  /// Connects a function fixed at compile time before or after every
  /// group: `signal.connect<&f>(Vorn::at_back)`.
  template <auto Function>
  Connection connect(GroupEnd end) {
    return grouped(end, connect<Function>());
  }
  /// Connects a member function fixed at compile time before or after
  /// every group: `signal.connect<&Widget::show>(Vorn::at_front, widget)`.
  template <auto Method, class T>
  Connection connect(GroupEnd end, T&& receiver) {
    return grouped(end, connect<Method>(std::forward<T>(receiver)));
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
  /// Any connect form above with Vorn::at_front or Vorn::at_back first,
  /// such as `signal.connect(Vorn::at_back, &f)`: at_front runs before
  /// every group, at_back after every group, each oldest first (Boost's
  /// ungrouped positions).
  template <class... T>
  Connection connect(GroupEnd end, T&&... target) {
    return grouped(end, connect(std::forward<T>(target)...));
  }

  /// Connects a function object called as functor(connection, args...),
  /// where connection is a Connection to this very connection, made for the
  /// call: the slot can end itself (a one-shot slot) without capturing its
  /// own connection, and nothing holds the connection between calls.
  template <class F>
  Connection connect_extended(F&& functor) {
    if constexpr (accepts_extended<F>())
      return attach(Make::extended(std::forward<F>(functor)));
    else
      return Connection();
  }

  /// Connects a member function on a receiver given by reference or by
  /// pointer, called as receiver.method(connection, args...), or a function
  /// object tied to the receiver, called as functor(connection, args...):
  /// extended slots, tracked as connect(receiver, ...) is and found by the
  /// same disconnects (by receiver, by member function on it).
  template <class T, class F,
            class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value &&
                                     !std::is_same<std::decay_t<T>, GroupEnd>::value && !owner_<std::decay_t<T>>>>
  Connection connect_extended(T&& receiver, F&& target) {
    typedef std::remove_pointer_t<std::remove_reference_t<T>> Target;
    typedef std::decay_t<F> D;
    if constexpr (!accepts_receiver<T>()) {
      return Connection();
    } else if constexpr (std::is_member_function_pointer<D>::value) {
      if constexpr (accepts_member<D, Target, Connection&>())
        return attach(Make::extended_member(object(receiver), D(target)));
      else
        return Connection();
    } else if constexpr (accepts_extended<F>()) {
      return attach(Make::extended(object(receiver), std::forward<F>(target)));
    } else {
      return Connection();
    }
  }
  /// The same on an owner, as connect(owner, ...) takes it: a member
  /// function on the owner's object, or a function object tied to the
  /// owner, each called with its own connection first.
  template <class P, class F, std::enable_if_t<owner_<P>, int> = 0>
  Connection connect_extended(const P& owner, F&& target) {
    return connect_owned<true>(owner, std::forward<F>(target));
  }
  /// Any connect_extended form above with a leading group:
  /// `signal.connect_extended(Vorn::Group{1}, widget, &Widget::once)`.
  template <class... T>
  Connection connect_extended(Group group, T&&... target) {
    return grouped(group, connect_extended(std::forward<T>(target)...));
  }
  /// Any connect_extended form above at an end, before or after every
  /// group: `signal.connect_extended(Vorn::at_back, f)`.
  template <class... T>
  Connection connect_extended(GroupEnd end, T&&... target) {
    return grouped(end, connect_extended(std::forward<T>(target)...));
  }

  /// Connects only when no equal connection is connected (Qt's
  /// UniqueConnection): takes what connect takes for the targets that
  /// disconnect can match (a function, a member function on a receiver or
  /// an owner, a member pointer, a function object with ==, a chain into
  /// another signal), in a group or not, and returns the connection that
  /// calls that target when there is one (the oldest, made by any form,
  /// from a prepared slot too, whatever its group), a new connection
  /// otherwise. Comparing may run a function object's ==; if that destroys
  /// the signal's connections, nothing is connected and the Connection is
  /// empty.
  template <class... T>
  Connection connect_unique(T&&... target) {
    return unique(matcher(target...), [&] { return connect(std::forward<T>(target)...); });
  }
  /// connect_unique with a group, which a new connection takes.
  template <class... T>
  Connection connect_unique(Group group, T&&... target) {
    return unique(matcher(target...), [&] { return connect(group, std::forward<T>(target)...); });
  }
  /// connect_unique at an end, which a new connection takes.
  template <class... T>
  Connection connect_unique(GroupEnd end, T&&... target) {
    return unique(matcher(target...), [&] { return connect(end, std::forward<T>(target)...); });
  }
  /// connect_unique for a target fixed at compile time:
  /// `signal.connect_unique<&f>()`, `signal.connect_unique<&Widget::show>(widget)`.
  template <auto Target, class... T>
  Connection connect_unique(T&&... receiver) {
    return unique(matcher(receiver..., Target), [&] { return connect<Target>(std::forward<T>(receiver)...); });
  }

  /// Ends every connection that calls function, made by any connect form
  /// (from a prepared slot of it too); returns how many it ended.
  template <class R2, class... P>
  std::size_t disconnect(R2 (*function)(P...)) {
    return end_if(matcher(function));
  }
  /// `signal.disconnect<&f>()`, for a function named at compile time: ends
  /// every connection that calls f, made by any connect form, as
  /// disconnect(&f) does; returns how many it ended. A member pointer ends
  /// the connections of it called on the first argument, as
  /// disconnect(&Widget::resize) does.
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
  /// The receiver may also be the owner it was connected with.
  template <class T, class F, class = std::enable_if_t<std::is_member_function_pointer<std::decay_t<F>>::value>>
  std::size_t disconnect(T&& receiver, F method) {
    return end_if(matcher(receiver, method));
  }
  /// Ends every connection of a member pointer called on the signal's first
  /// argument (`connect(&Widget::resize)`, `connect<&Widget::resize>()`);
  /// returns how many it ended. A member function connected on a receiver
  /// is ended with disconnect(receiver, &Widget::resize).
  template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int> = 0>
  std::size_t disconnect(Member member) {
    return end_if(matcher(member));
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
  /// disconnect(owner.get()): every connection on the object an owner (a
  /// std::shared_ptr, a std::weak_ptr, any pointer a Vorn::OwnerTraits
  /// describes) holds. The connections of an owner that has expired, or
  /// that holds a null pointer, are on no object: those of an expired one
  /// end when an emission reaches them.
  template <class P, std::enable_if_t<owner_<P>, int> = 0>
  std::size_t disconnect(const P& owner) {
    const void* id = owned_identity(owner);
    return id ? end_on(id) : 0;
  }
  /// Ends every chain from this signal into other; returns how many it
  /// ended.
  template <class S2, class M2>
  std::size_t disconnect(Signal<S2, M2>& other) {
    return other.impl ? end_if(matcher(other)) : 0;
  }
  /// Ends every connection of a function object of F's type (connected by
  /// connect(functor), or from a prepared slot of one) that compares equal
  /// to functor; returns how many it ended. F must have ==. A function
  /// object tied to a receiver is ended with disconnect(receiver), and an
  /// extended slot by its Connection. Anything else that is neither a
  /// target a connection calls nor a function object of the signal's
  /// arguments (a number, say) is refused at compile time.
  template <class F, class = std::enable_if_t<!std::is_pointer<F>::value && !std::is_member_pointer<F>::value &&
                                              !std::is_base_of<Signal_, F>::value && !owner_<F>>>
  std::size_t disconnect(const F& functor) {
    return end_if(matcher(functor));
  }

  /// Ends every connection made in group (the connections made without a
  /// group are in Group{0}); returns how many it ended.
  std::size_t disconnect(Group group) {
    return end_records([group](const Record_* r) { return r->end_ == 0 && r->group_ == group.value; });
  }
  /// Ends every connection placed at that end, `disconnect(Vorn::at_front)`;
  /// returns how many it ended.
  std::size_t disconnect(GroupEnd end) {
    return end_records([end](const Record_* r) { return r->end_ == static_cast<unsigned>(end); });
  }

  /// The number of connections, blocked ones included; running emissions
  /// do not count, and neither do connections whose owner has expired
  /// (they will never be called again, though they end only as an emission
  /// reaches them).
  std::size_t size() const {
    std::size_t n = 0;
    if (impl) {
      ScopeNode* end = &impl->outgoing_.node_;
      for (ScopeNode* i = end->next_; i != end; i = i->next_)
        n += !record_of_(i)->expired_();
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
  /// Undoes any number of block()s; a Blocker of the signal keeps it
  /// blocked while it lives.
  void unblock() {
    if (impl)
      set_blocked(false);
  }
  /// True between block() and unblock(), and while a Blocker blocks the
  /// signal.
  bool blocked() const { return impl && body_()->blocked_; }

  /// Runs the slots connected when it starts, in group order, oldest first,
  /// and returns what the marshaller made of their results (see the
  /// emission contract in the class's description).
  result_type emit(A... a) const { return run(body_(), a...); }
  /// Emits, as emit() does.
  result_type operator()(A... a) const { return run(body_(), a...); }

  /// True when size() is 0: no slot is connected but those whose owner has
  /// expired.
  bool empty() const {
    if (impl) {
      ScopeNode* end = &impl->outgoing_.node_;
      for (ScopeNode* i = end->next_; i != end; i = i->next_)
        if (!record_of_(i)->expired_())
          return false;
    }
    return true;
  }

  // The emission of the signal whose body is body: what a chain into it or
  // one of its slot()s runs.
  static result_type emit_body_(Body_* body, A... a) { return run(body, a...); }

private:
  template <class S2, class M2>
  friend class Signal;
  friend class Blocker; // blocks the whole signal through its body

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
  // B... come before the signal's arguments (a Connection& for an
  // extended slot).
  template <class D, class Target, class... B>
  static constexpr bool accepts_member() {
    static_assert(receives_<D, Target>,
                  "Vorn::Signal::connect: the receiver is not an object of the member function's class (a "
                  "smart pointer is not a receiver: give the object or a plain pointer to it)");
    static_assert(!receives_<D, Target> || Sig::template takes<D, Target*, B...>,
                  "Vorn::Signal::connect: the member function cannot be called on the receiver with the "
                  "signal's arguments (a const receiver needs a const member function)");
    static_assert(!Sig::template takes<D, Target*, B...> || Sig::template gives<D, Target*, B...>,
                  "Vorn::Signal::connect: the member function's result does not convert to the signal's result");
    return Sig::template gives<D, Target*, B...>;
  }

  // Checks a receiver given as T&&: an object by reference or a pointer to
  // one. A std::unique_ptr has a message of its own.
  template <class T>
  static constexpr bool accepts_receiver() {
    constexpr bool unique = unique_owner_<std::decay_t<T>>;
    static_assert(!unique, "Vorn::Signal::connect: a std::unique_ptr is not an owner: hold the object in a "
                           "std::shared_ptr, or give the object itself (*p)");
    static_assert(unique || std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                  "Vorn::Signal::connect: the receiver must be given by reference or by pointer, not as a temporary");
    return !unique && (std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value);
  }

  // Checks a member pointer given without a receiver: it is called on the
  // signal's first argument. Fixed: given as connect<&T::f>().
  template <class D, bool Fixed>
  static constexpr bool accepts_unbound() {
    constexpr bool method = std::is_member_function_pointer<D>::value;
    constexpr bool takes = Sig::template takes<D>;
    static_assert(Fixed || !method || takes,
                  "Vorn::Signal::connect: a member function needs its receiver: connect(receiver, &Class::method), "
                  "or a signal whose first argument is the receiver");
    static_assert(!Fixed || !method || takes,
                  "Vorn::Signal::connect<&T::f>: a member function needs its receiver: connect<&T::f>(receiver), "
                  "or a signal whose first argument is the receiver");
    static_assert(method || takes,
                  "Vorn::Signal::connect: a data member is read from the object the signal's first argument names: "
                  "the signal's first argument must be an object of its class");
    static_assert(!takes || Sig::template gives<D>,
                  "Vorn::Signal::connect: the member's result does not convert to the signal's result");
    return Sig::template gives<D>;
  }

  // Checks a function object given to connect_extended.
  template <class F>
  static constexpr bool accepts_extended() {
    typedef std::decay_t<F> D;
    static_assert(std::is_constructible<D, F>::value,
                  "Vorn::Signal::connect_extended: the function object can be neither copied nor moved into the "
                  "connection");
    static_assert(Sig::template takes<D&, Connection&>,
                  "Vorn::Signal::connect_extended: the slot cannot be called as slot(Connection&, signal's arguments)");
    static_assert(!Sig::template takes<D&, Connection&> || Sig::template gives<D&, Connection&>,
                  "Vorn::Signal::connect_extended: the slot's result does not convert to the signal's result");
    return std::is_constructible<D, F>::value && Sig::template gives<D&, Connection&>;
  }

  // The owner forms of connect and connect_extended, checked first.
  template <bool Extended, class P, class F>
  static constexpr bool accepts_owned() {
    typedef std::decay_t<F> D;
    typedef MakeOwned_<R(A...)> Owned;
    if constexpr (std::is_member_function_pointer<D>::value && Extended)
      return Owned::template takes_member<D, Owned_t_<P>, Connection&>();
    else if constexpr (std::is_member_function_pointer<D>::value)
      return Owned::template takes_member<D, Owned_t_<P>>();
    else if constexpr (Extended)
      return accepts_extended<F>() && Owned::takes_result();
    else
      return accepts<F>() && Owned::takes_result();
  }
  template <bool Extended, class P, class F>
  Connection connect_owned(const P& owner, F&& target) {
    typedef std::decay_t<F> D;
    typedef MakeOwned_<R(A...)> Owned;
    if constexpr (!accepts_owned<Extended, P, F>()) {
      return Connection();
    } else if constexpr (std::is_member_function_pointer<D>::value) {
      SlotData* made = Owned::template member<Extended>(owner, D(target));
      return made ? attach(made) : Connection();
    } else {
      return attach(Owned::template functor<Extended>(owner, std::forward<F>(target)));
    }
  }

  // What disconnect and connect_unique compare: one predicate on a record
  // (a forwarding record is seen through) per kind of target.
  template <class R2, class... P>
  static auto matcher(R2 (*function)(P...)) {
    return [function](const Record_* r) {
      return r->kind_ == Kind_::function && Match_::function(r->data_, function);
    };
  }
  template <class T, class F>
  static auto matcher(T& receiver, F method) {
    static_assert(std::is_member_function_pointer<F>::value,
                  "Vorn::Signal::connect_unique: a function object tied to a receiver cannot be compared: "
                  "connect_unique takes what disconnect matches");
    const void* id;
    if constexpr (owner_<std::decay_t<T>>)
      id = owned_identity(receiver);
    else
      id = identity_(std::addressof(object(receiver)));
    return [id, method](const Record_* r) {
      return r->kind_ == Kind_::member && r->on_(id) && Match_::member(r->data_, method);
    };
  }
  template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int> = 0>
  static auto matcher(Member member) {
    return [member](const Record_* r) {
      return r->kind_ == Kind_::unbound && r->receiver_ == type_tag_<Member>() && Match_::member(r->data_, member);
    };
  }
  template <class S2, class M2>
  static auto matcher(const Signal<S2, M2>& other) {
    const void* id = other.impl;
    return [id](const Record_* r) { return id && r->kind_ == Kind_::chain && r->receiver_ == id; };
  }
  template <class F, std::enable_if_t<!std::is_pointer<F>::value && !std::is_member_pointer<F>::value &&
                                          !std::is_base_of<Signal_, F>::value && !owner_<F>,
                                      int> = 0>
  static auto matcher(const F& functor) {
    constexpr bool callable = std::is_class<F>::value && Sig::template takes<F&>;
    static_assert(callable,
                  "Vorn::Signal::disconnect: refused: this is not a target (a function, a member, a receiver, an "
                  "owner, a signal) nor a function object of the signal's arguments to compare with == (a group "
                  "is written Vorn::Group{n})");
    constexpr bool comparable = Comparable_<F>::value;
    static_assert(!callable || comparable,
                  "Vorn::Signal::disconnect: the function object cannot be compared with == (disconnect it by its "
                  "Connection, or connect it with a ScopedConnection)");
    return [&functor](const Record_* r) {
      if constexpr (callable && comparable)
        return r->kind_ == Kind_::functor && r->receiver_ == type_tag_<F>() &&
               static_cast<bool>(static_cast<const FunctorRecord_<Record_, F>*>(r)->functor == functor);
      else
        return false;
    };
  }

  // A match that sees a forwarding record as the prepared slot's record it
  // calls.
  template <class Match>
  static auto following(Match& match) {
    return [&match](Record_* r) -> bool {
      if (r->kind_ == Kind_::forward)
        if (const Record_* target = forwarded_(static_cast<ForwardRecord_*>(r)))
          return match(target);
      return match(r);
    };
  }

  // The connection that match finds, or the one connect makes.
  template <class Match, class Connect>
  Connection unique(Match match, Connect connect) {
    if (Body_* b = body_()) {
      Connection found;
      if (!find_matching_(*b, following(match), found))
        return Connection(); // the comparison destroyed the connections
      if (found.connected())
        return found;
    }
    return connect();
  }

  // Ends every connection on the receiver whose identity is id.
  std::size_t end_on(const void* id) {
    return end_if([id](const Record_* r) {
      return (r->kind_ == Kind_::member || r->kind_ == Kind_::tied) && r->on_(id);
    });
  }

  // The identity of the object an owner holds, or null once it expired;
  // only compared, never followed.
  template <class P>
  static const void* owned_identity(const P& owner) {
    typedef OwnerTraits<P> Traits;
    return owned_address_(Traits::lock(typename Traits::weak_type(owner)));
  }

  // Moves the record of a connection just made into group, or to an end.
  Connection grouped(Group group, Connection c) {
    if (SlotData* r = c.data())
      place(body_()->outgoing_, static_cast<Record_*>(r), group.value, 0);
    return c;
  }
  Connection grouped(GroupEnd end, Connection c) {
    if (SlotData* r = c.data())
      place(body_()->outgoing_, static_cast<Record_*>(r), 0, static_cast<unsigned>(end));
    return c;
  }

  // Ends every connection whose record matches, as they stand in the ring
  // (a connection made from a prepared slot by its own group).
  template <class Match>
  std::size_t end_records(Match match) {
    if (!impl)
      return 0;
    return end_matching_(*body_(), match, [](Record_* r) { r->invalid(false); }); // may delete the record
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
    if (next != &b.outgoing_.node_ && record_of_(next)->rank() > 0)
      place(b.outgoing_, r, 0, 0);
    return Connection(guard.release());
  }

  // Moves r's sender link to where its group runs (see place_).
  static void place(ScopeList& ring, Record_* r, int group, unsigned end_of) { place_(ring, r, group, end_of); }

  // Ends every connection, and every connection made from a prepared slot,
  // whose record matches.
  template <class Match>
  std::size_t end_if(Match match) {
    if (!impl)
      return 0;
    return end_matching_(*body_(), following(match), [](Record_* r) { r->invalid(false); }); // may delete the record
  }

  void set_blocked(bool blocked) {
    Body_& b = body();
    b.switch_ = blocked;
    b.update_block();
  }

  static result_type run(Body_* body, A&... a);
  template <class Call1>
  [[gnu::always_inline]] static void walk_body(Body_& body, Call1& call);
  template <class Call1>
  [[gnu::noinline]] static void walk_ring(Walk_& walk, Call1 call, bool settled);
};

// The one emission walk. The common case costs two tests: a body, and a
// table that holds its ring (which a blocked signal's never does).
template <class R, class... A, class M>
inline typename Signal<R(A...), M>::result_type Signal<R(A...), M>::run(Body_* body, A&... a) {
  // Resets the return-code flag when the emission ends, by an exception too.
  // A void slot that sets it has nothing to withhold, but the flag must not
  // outlive the emission: it would withhold a result of the next one.
  struct ResetFlag {
    ~ResetFlag() { ignore_(0); } // RetCode::check_ignore(), one call less
  };
  if constexpr (std::is_void<R>::value && !wraps_calls_<M>) {
    if (!body || (!body->table_ok_ && body->blocked_))
      return;
    ResetFlag reset;
    auto call = [&](Callback_& c) {
      Call::run(c, a...);
      return false;
    };
    walk_body(*body, call);
  } else if constexpr (std::is_void<R>::value) {
    // Each call goes through the marshaller's call(c); one that threw and
    // was caught there may have left the flag set.
    if (!body || (!body->table_ok_ && body->blocked_))
      return;
    M marshal = M();
    ResetFlag reset;
    auto call = [&](Callback_& c) {
      bool stop = marshal.call([&]() -> bool {
        Call::run(c, a...);
        return false;
      });
      RetCode::check_ignore();
      return stop;
    };
    walk_body(*body, call);
  } else if constexpr (!marshals_) {
    return M().value(); // refused above
  } else if constexpr (wraps_calls_<M>) {
    M marshal = M();
    if (body && (body->table_ok_ || !body->blocked_)) {
      RetCode::check_ignore(); // a flag left by a caller is not a slot's
      ResetFlag reset;
      auto call = [&](Callback_& c) {
        bool stop = marshal.call([&]() -> bool {
          R value = Call::run(c, a...);
          return !RetCode::check_ignore() && marshal.marshal(std::forward<R>(value));
        });
        RetCode::check_ignore();
        return stop;
      };
      walk_body(*body, call);
    }
    return marshal.value();
  } else {
    M marshal = M();
    if (body && (body->table_ok_ || !body->blocked_)) {
      RetCode::check_ignore(); // a flag left by a caller is not a slot's
      ResetFlag reset;
      auto call = [&](Callback_& c) {
        R value = Call::run(c, a...);
        // The flag is the slot's only until other code runs: before the
        // record's end, which may emit. A reference result stays one.
        return !RetCode::check_ignore() && marshal.marshal(std::forward<R>(value));
      };
      walk_body(*body, call);
    }
    return marshal.value();
  }
}

// Runs call(callback record) for the records of body's ring, oldest first,
// until one returns true: over the table when it holds the ring, else over
// the ring (walk_ring). The walk over the table is the common case and is
// made where the emission is; a change made while it runs settles it
// (Body_::changed()), and it goes on over the ring. A call made over the
// table gets the table's entry, which a change may free: the trampolines
// read their callback record before anything they call runs.
template <class R, class... A, class M>
template <class Call1>
inline void Signal<R(A...), M>::walk_body(Body_& body, Call1& call) {
#ifdef ZEZURIR_TEST_WARM_TABLE
  if (test_warm_table_)
    body.warm_();
#endif
  Walk_* outer = body.walks_; // kept at hand for the common end
  Walk_ walk(body);
  if (body.table_ok_) {
    Callback_* e = walk.start_table(body);
    do {
      walk.at(e);
      if (call(*e))
        return;
    } while (++e != walk.stop());
    if (!walk.settled()) {
      walk.leave(body, outer);
      return;
    }
    walk_ring(walk, call, true);
  } else {
    walk_ring(walk, call, false);
  }
}

// The walk over the ring: from its start (settled false), lean while no
// change is made and filling the table as it goes, or from where a change
// settled the walk. Once settled, each record is run only while its gate
// allows, and is held if it leaves the ring during its call.
template <class R, class... A, class M>
template <class Call1>
void Signal<R(A...), M>::walk_ring(Walk_& walk, Call1 call, bool settled) {
  if (!walk.alive())
    return; // the signal was destroyed
  const ScopeNode* end = walk.end();
  if (!settled) {
    Body_& body = *walk.body();
    walk.start_ring(body);
    Callback_* out = body.table_;
    // While the walk is lean nothing but the walk moves its next link: it
    // is kept here, and stored for a change to find.
    ScopeNode* link = walk.next_link();
    while (!walk.checking()) {
      if (link == end) {
        body.table_end_ = out;
        body.table_ok_ = out != body.table_; // no change met: the table holds the ring
        return;
      }
      Record_* r = record_of_(link);
      link = link->prev_;
      walk.step_to(link);
      new (out++) Callback_(r->callback());
      if (call(r->callback()))
        return;
    }
  }
  walk.release(); // may delete the record run last
  while (ScopeNode* link = walk.next(end)) {
    Record_* r = record_of_(link);
    if (r->gate_ >= walk.limit())
      continue;
    walk.visit(r);
    bool stop = call(r->callback());
    walk.release(); // may delete the record
    if (stop)
      return;
  }
}

} // namespace Vorn

#pragma pop_macro("emit")

#endif
