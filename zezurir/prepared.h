// SPDX-License-Identifier: MIT
// Prepared slots: Slot<R(A...)> is a caller's handle on one slot, made by
// Vorn::slot() or by a signal's slot(), that can be called directly and
// connected to any number of signals of its signature. Included by
// signal.h, which connects them; a template compiled into the caller's code
// on top of the core's slot records (slot.h).
//
//     Vorn::Slot<void(int)> s = Vorn::slot(widget, &Widget::resize);
//     changed.connect(s);
//     s(3);             // calls widget.resize(3)
//     s.disconnect();   // ends s and every connection made from it
#ifndef ZEZURIR_PREPARED_H
#define ZEZURIR_PREPARED_H

#include <zezurir/basic_signal.h>
#include <zezurir/fwd.h>
#include <zezurir/handle.h>
#include <zezurir/make.h>
#include <zezurir/owner.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>
#include <zezurir/type.h>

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

} // namespace Vorn

#endif
