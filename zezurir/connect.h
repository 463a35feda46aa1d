// SPDX-License-Identifier: MIT
// The connect forms of Signal<R(A...), M>, which make records: what each
// form takes, the checks that refuse what cannot be connected (one
// assertion per requirement, so that the compiler says why), and how a new
// record joins the signal's ring in its group. Included by signal.h after
// the class, which declares each form with its contract; not a header of
// its own. A new form is declared in the class, with its /// contract, and
// defined here as the others are: VORN_IN_CLASS_ (set by signal.h) has it
// compiled as it would be in the class.
#ifndef ZEZURIR_CONNECT_H
#define ZEZURIR_CONNECT_H

namespace Vorn {

// The targets.
template <class R, class... A, class M>
template <class R2, class... P>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(R2 (*function)(P...)) {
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

template <class R, class... A, class M>
template <class F, class>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(F&& functor) {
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

template <class R, class... A, class M>
template <class T, class F, class>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(T&& receiver, F&& target) {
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

template <class R, class... A, class M>
template <class P, class F, std::enable_if_t<owner_<P>, int>>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(const P& owner, F&& target) {
  return connect_owned<false>(owner, std::forward<F>(target));
}

// Queued: the handle makes the record that posts.
template <class R, class... A, class M>
template <class Q, class T, class F, class>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(Q queued, T&& owner, F&& target) {
  SlotData* r = queued.template make<R(A...)>(std::forward<T>(owner), std::forward<F>(target));
  return r ? attach(r) : Connection();
}

template <class R, class... A, class M>
template <class Q, class F, class>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(Q queued, F&& target) {
  SlotData* r = queued.template make<R(A...)>(std::forward<F>(target));
  return r ? attach(r) : Connection();
}

template <class R, class... A, class M>
template <class S2, class M2>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(Signal<S2, M2>& other) {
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

template <class R, class... A, class M>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(const Slot<R(A...)>& slot) {
  SlotData* target = slot.data();
  if (!target)
    return Connection();
  SlotData* r = Make::forward(target);
  return r ? attach(r) : Connection();
}

template <class R, class... A, class M>
template <class S2>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(const Slot<S2>&) {
  static_assert(always_false_<S2>,
                "Vorn::Signal::connect: a prepared slot connects only to a signal of its own signature");
  return Connection();
}

// The targets fixed at compile time.
template <class R, class... A, class M>
template <auto Function>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect() {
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

template <class R, class... A, class M>
template <auto Method, class T, class>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(T&& receiver) {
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

// In a group, or at an end.
template <class R, class... A, class M>
template <class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(Group group, T&&... target) {
  return grouped(group, connect(std::forward<T>(target)...));
}

template <class R, class... A, class M>
template <class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(GroupEnd end, T&&... target) {
  return grouped(end, connect(std::forward<T>(target)...));
}

template <class R, class... A, class M>
template <auto Function>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(Group group) {
  return grouped(group, connect<Function>());
}

template <class R, class... A, class M>
template <auto Method, class T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(Group group, T&& receiver) {
  return grouped(group, connect<Method>(std::forward<T>(receiver)));
}

template <class R, class... A, class M>
template <auto Function>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(GroupEnd end) {
  return grouped(end, connect<Function>());
}

template <class R, class... A, class M>
template <auto Method, class T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect(GroupEnd end, T&& receiver) {
  return grouped(end, connect<Method>(std::forward<T>(receiver)));
}

// Extended slots, called with their own connection first.
template <class R, class... A, class M>
template <class F>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_extended(F&& functor) {
  if constexpr (accepts_extended<F>())
    return attach(Make::extended(std::forward<F>(functor)));
  else
    return Connection();
}

template <class R, class... A, class M>
template <class T, class F, class>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_extended(T&& receiver, F&& target) {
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

template <class R, class... A, class M>
template <class P, class F, std::enable_if_t<owner_<P>, int>>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_extended(const P& owner, F&& target) {
  return connect_owned<true>(owner, std::forward<F>(target));
}

template <class R, class... A, class M>
template <class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_extended(Group group, T&&... target) {
  return grouped(group, connect_extended(std::forward<T>(target)...));
}

template <class R, class... A, class M>
template <class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_extended(GroupEnd end, T&&... target) {
  return grouped(end, connect_extended(std::forward<T>(target)...));
}

// Unique connections: the target is matched as disconnect matches it
// (disconnect.h), and connected only when no connection calls it.
template <class R, class... A, class M>
template <class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_unique(T&&... target) {
  return unique(matcher(target...), candidate(target...), [&] { return connect(std::forward<T>(target)...); });
}

template <class R, class... A, class M>
template <class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_unique(Group group, T&&... target) {
  return unique(matcher(target...), candidate(target...),
                [&] { return connect(group, std::forward<T>(target)...); });
}

template <class R, class... A, class M>
template <class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_unique(GroupEnd end, T&&... target) {
  return unique(matcher(target...), candidate(target...),
                [&] { return connect(end, std::forward<T>(target)...); });
}

template <class R, class... A, class M>
template <auto Target, class... T>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_unique(T&&... receiver) {
  return unique(matcher(receiver..., Target), candidate(receiver..., Target),
                [&] { return connect<Target>(std::forward<T>(receiver)...); });
}

// The prepared slot that emits the signal: a chain record of its own.
template <class R, class... A, class M>
VORN_IN_CLASS_ Slot<R(A...)> Signal<R(A...), M>::slot() {
  static_assert(std::is_void<R>::value || std::is_convertible<result_type, R>::value,
                "Vorn::Signal::slot: the marshaller's result does not convert to the signal's result");
  return Slot<R(A...)>(Make::template chain<Signal>(body()));
}

// What the forms share: the checks of what they are given, and the steps
// that make a record, connect it and place it in its group.

// Checks a function object given to connect, one assertion per
// requirement, and tells whether it can be connected.
template <class R, class... A, class M>
template <class F>
constexpr bool Signal<R(A...), M>::accepts() {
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
template <class R, class... A, class M>
template <class D, class Target, class... B>
constexpr bool Signal<R(A...), M>::accepts_member() {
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
template <class R, class... A, class M>
template <class T>
constexpr bool Signal<R(A...), M>::accepts_receiver() {
  constexpr bool unique = unique_owner_<std::decay_t<T>>;
  static_assert(!unique, "Vorn::Signal::connect: a std::unique_ptr is not an owner: hold the object in a "
                         "std::shared_ptr, or give the object itself (*p)");
  static_assert(unique || std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value,
                "Vorn::Signal::connect: the receiver must be given by reference or by pointer, not as a temporary");
  return !unique && (std::is_lvalue_reference<T>::value || std::is_pointer<std::decay_t<T>>::value);
}

// Checks a member pointer given without a receiver: it is called on the
// signal's first argument. Fixed: given as connect<&T::f>().
template <class R, class... A, class M>
template <class D, bool Fixed>
constexpr bool Signal<R(A...), M>::accepts_unbound() {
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
template <class R, class... A, class M>
template <class F>
constexpr bool Signal<R(A...), M>::accepts_extended() {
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
template <class R, class... A, class M>
template <bool Extended, class P, class F>
constexpr bool Signal<R(A...), M>::accepts_owned() {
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

// Connects the owner forms of connect and connect_extended.
template <class R, class... A, class M>
template <bool Extended, class P, class F>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::connect_owned(const P& owner, F&& target) {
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

// The receiver given by reference or by pointer.
template <class R, class... A, class M>
template <class T>
VORN_IN_CLASS_ auto& Signal<R(A...), M>::object(T&& receiver) {
  if constexpr (std::is_pointer<std::decay_t<T>>::value)
    return *receiver;
  else
    return receiver;
}

// Connects a new record in group 0; a record that cannot be connected is
// freed.
template <class R, class... A, class M>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::attach(SlotData* made) {
  Owned_<SlotData> guard(made);
  Body_& b = body();
  Record_* r = static_cast<Record_*>(made);
  r->connect_to(b); // at the front, where group 0 goes unless a higher group is there
  ScopeNode* next = r->sender()->next_;
  if (next != &b.outgoing_.node_ && record_of_(next)->rank() > 0)
    place_(b.outgoing_, r, 0, 0);
  return Connection(guard.release());
}

// Moves the record of a connection just made into group, or to an end.
template <class R, class... A, class M>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::grouped(Group group, Connection c) {
  if (SlotData* r = c.data())
    place_(body_()->outgoing_, static_cast<Record_*>(r), group.value, 0);
  return c;
}

template <class R, class... A, class M>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::grouped(GroupEnd end, Connection c) {
  if (SlotData* r = c.data())
    place_(body_()->outgoing_, static_cast<Record_*>(r), 0, static_cast<unsigned>(end));
  return c;
}

} // namespace Vorn

#endif

