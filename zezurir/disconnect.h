// SPDX-License-Identifier: MIT
// The disconnect forms of Signal<R(A...), M>, which match records: one
// predicate on a record per kind of target, the walks that end the records
// a predicate matches, and the search that connect_unique makes with the
// same predicates. Included by signal.h after the class, which declares
// each form with its contract; not a header of its own. Each definition is
// compiled as it would be in the class (VORN_IN_CLASS_, set by signal.h).
#ifndef ZEZURIR_DISCONNECT_H
#define ZEZURIR_DISCONNECT_H

namespace Vorn {

// By target.
template <class R, class... A, class M>
template <class R2, class... P>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(R2 (*function)(P...)) {
  return end_if(matcher(function), candidate(function));
}

template <class R, class... A, class M>
template <auto Function>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect() {
  return disconnect(Function);
}

template <class R, class... A, class M>
template <auto Method, class T>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(T&& receiver) {
  return disconnect(std::forward<T>(receiver), Method);
}

template <class R, class... A, class M>
template <class T, class F, class>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(T&& receiver, F method) {
  return end_if(matcher(receiver, method), candidate(receiver, method));
}

template <class R, class... A, class M>
template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int>>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(Member member) {
  return end_if(matcher(member), candidate(member));
}

template <class R, class... A, class M>
template <class S2, class M2>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(Signal<S2, M2>& other) {
  return other.impl ? end_if(matcher(other), candidate(other)) : 0;
}

template <class R, class... A, class M>
template <class F, class>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(const F& functor) {
  return end_if(matcher(functor), candidate(functor));
}

// By receiver.
template <class R, class... A, class M>
template <class T, class>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(const T* receiver) {
  return end_on(identity_(receiver));
}

template <class R, class... A, class M>
template <class P, std::enable_if_t<owner_<P>, int>>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(const P& owner) {
  const void* id = owned_identity(owner);
  return id ? end_on(id) : 0;
}

// By group, or end: the records as they stand in the ring (a connection
// made from a prepared slot, by its own group).
template <class R, class... A, class M>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(Group group) {
  return end_records([group](const Record_* r) { return r->end_ == 0 && r->group_ == group.value; });
}

template <class R, class... A, class M>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::disconnect(GroupEnd end) {
  return end_records([end](const Record_* r) { return r->end_ == static_cast<unsigned>(end); });
}

// What disconnect and connect_unique compare: one predicate on a record
// (a forwarding record is seen through) per kind of target.
template <class R, class... A, class M>
template <class R2, class... P>
VORN_IN_CLASS_ auto Signal<R(A...), M>::matcher(R2 (*function)(P...)) {
  return [function](const Record_* r) {
    return r->kind_ == Kind_::function && Match_::function(r->data_, function);
  };
}

template <class R, class... A, class M>
template <class T, class F>
VORN_IN_CLASS_ auto Signal<R(A...), M>::matcher(T& receiver, F method) {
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

template <class R, class... A, class M>
template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int>>
VORN_IN_CLASS_ auto Signal<R(A...), M>::matcher(Member member) {
  return [member](const Record_* r) {
    return r->kind_ == Kind_::unbound && r->receiver_ == type_tag_<Member>() && Match_::member(r->data_, member);
  };
}

template <class R, class... A, class M>
template <class S2, class M2>
VORN_IN_CLASS_ auto Signal<R(A...), M>::matcher(const Signal<S2, M2>& other) {
  const void* id = other.impl;
  return [id](const Record_* r) { return id && r->kind_ == Kind_::chain && r->receiver_ == id; };
}

template <class R, class... A, class M>
template <class F, std::enable_if_t<!std::is_pointer<F>::value && !std::is_member_pointer<F>::value &&
                                        !std::is_base_of<Signal_, F>::value && !owner_<F>,
                                    int>>
VORN_IN_CLASS_ auto Signal<R(A...), M>::matcher(const F& functor) {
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

// What a record's callback record, or its copy in the emission table, must
// hold for the record to match: a necessary condition, read from the entry
// alone, that lets a walk by target pass by the records that cannot match
// (see first_candidate_). Each is implied by its matcher above on the
// record itself: the function in a1.f1, the member in a2.v, the body of
// the chained signal in a2.o. A function object's entry tells nothing of
// its type, so every record is a candidate for it.
template <class R, class... A, class M>
template <class R2, class... P>
VORN_IN_CLASS_ auto Signal<R(A...), M>::candidate(R2 (*function)(P...)) {
  return [function](const Callback_& e) { return Match_::function(e, function); };
}

template <class R, class... A, class M>
template <class T, class F>
VORN_IN_CLASS_ auto Signal<R(A...), M>::candidate(T&, F method) {
  return [method](const Callback_& e) {
    if constexpr (std::is_member_function_pointer<F>::value)
      return Match_::member(e, method);
    else
      return true; // refused by the matcher
  };
}

template <class R, class... A, class M>
template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int>>
VORN_IN_CLASS_ auto Signal<R(A...), M>::candidate(Member member) {
  return [member](const Callback_& e) { return Match_::member(e, member); };
}

template <class R, class... A, class M>
template <class S2, class M2>
VORN_IN_CLASS_ auto Signal<R(A...), M>::candidate(const Signal<S2, M2>& other) {
  const void* id = other.impl;
  return [id](const Callback_& e) { return static_cast<const void*>(e.a2.o) == id; };
}

template <class R, class... A, class M>
template <class F, std::enable_if_t<!std::is_pointer<F>::value && !std::is_member_pointer<F>::value &&
                                        !std::is_base_of<Signal_, F>::value && !owner_<F>,
                                    int>>
VORN_IN_CLASS_ auto Signal<R(A...), M>::candidate(const F&) {
  return any_entry_;
}

// A match that sees a forwarding record as the prepared slot's record it
// calls.
template <class R, class... A, class M>
template <class Match>
VORN_IN_CLASS_ auto Signal<R(A...), M>::following(Match& match) {
  return [&match](Record_* r) -> bool {
    if (r->kind_ == Kind_::forward)
      if (const Record_* target = forwarded_(static_cast<ForwardRecord_*>(r)))
        return match(target);
    return match(r);
  };
}

// The identity of the object an owner holds, or null once it expired;
// only compared, never followed.
template <class R, class... A, class M>
template <class P>
VORN_IN_CLASS_ const void* Signal<R(A...), M>::owned_identity(const P& owner) {
  typedef OwnerTraits<P> Traits;
  return owned_address_(Traits::lock(typename Traits::weak_type(owner)));
}

// The connection that match finds, or the one connect makes.
template <class R, class... A, class M>
template <class Match, class Candidate, class Connect>
VORN_IN_CLASS_ Connection Signal<R(A...), M>::unique(Match match, Candidate candidate, Connect connect) {
  if (Body_* b = body_()) {
    Connection found;
    if (!find_matching_(*b, candidate, following(match), found))
      return Connection(); // the comparison destroyed the connections
    if (found.connected())
      return found;
  }
  return connect();
}

// Ends every connection, and every connection made from a prepared slot,
// whose record matches; the records whose entries fail candidate cannot.
template <class R, class... A, class M>
template <class Match, class Candidate>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::end_if(Match match, Candidate candidate) {
  if (!impl)
    return 0;
  return end_matching_(*body_(), candidate, following(match),
                       [](Record_* r) { r->invalid(false); }); // may delete the record
}

// Ends every connection whose record matches, as they stand in the ring
// (a connection made from a prepared slot by its own group).
template <class R, class... A, class M>
template <class Match>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::end_records(Match match) {
  if (!impl)
    return 0;
  return end_matching_(*body_(), any_entry_, match, [](Record_* r) { r->invalid(false); }); // may delete the record
}

// Ends every connection on the receiver whose identity is id.
template <class R, class... A, class M>
VORN_IN_CLASS_ std::size_t Signal<R(A...), M>::end_on(const void* id) {
  return end_if(
      [id](const Record_* r) { return (r->kind_ == Kind_::member || r->kind_ == Kind_::tied) && r->on_(id); },
      any_entry_);
}

} // namespace Vorn

#endif

