// SPDX-License-Identifier: MIT
// Trampolines: the typed functions stored in a callback record's func_, and
// the code that fills a callback record for each kind of target. Every
// trampoline of a signature R(A...) has the one shape R (*)(Callback_&, A&...):
// arguments travel by reference, so each slot of an emission sees the same
// values and the only copy made is one a slot's own parameter asks for. With
// no arguments this is Callback0<R>'s shape, so Slot0<R> calls these too.
// An emission may call a trampoline with its signal's emission table's copy
// of the callback record (see Body_): a trampoline reads what it needs from
// the callback record before it runs anything that may change the signal,
// which may free that copy.
// The casts between callback records and the targets they hold live here.
#ifndef ZEZURIR_TRAMPOLINE_H
#define ZEZURIR_TRAMPOLINE_H

#include <zezurir/slot.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

namespace Vorn {

class Body_;
class ForwardRecord_;

template <class S>
class Call_;

/// The mark of a forwarding record's callback record, in the last word of
/// `a2.v`, which its call leaves unused: disconnecting by target tells the
/// record's entry in an emission table by it, since the entry holds the
/// forwarder and not the target the record matches through. Every other
/// record's word holds the bytes of a member function, or zeros; one that
/// held the mark by chance would only be looked at more closely.
class ForwardMark_ {
public:
  static void set(Callback_& c) { std::memcpy(word(&c), &value, sizeof value); }
  static bool on(const Callback_& c) {
    std::uintptr_t w;
    std::memcpy(&w, word(&c), sizeof w);
    return w == value;
  }

private:
  static constexpr std::uintptr_t value = static_cast<std::uintptr_t>(0x466f7277617264ull); // any odd pattern
  static constexpr std::size_t at = sizeof(Callback_::C2::v) - sizeof(std::uintptr_t);
  static unsigned char* word(Callback_* c) { return reinterpret_cast<unsigned char*>(&c->a2.v) + at; }
  static const unsigned char* word(const Callback_* c) {
    return reinterpret_cast<const unsigned char*>(&c->a2.v) + at;
  }
};

/// Marks the call made through c, a copy of record's callback record, as
/// one whose result is withheld (see Call_::withhold).
inline void withhold_(Callback_& c, SlotData* record) {
  if (&c != &record->callback())
    c.func_ = nullptr;
}

/// Where each kind of target lives in the callback record:
/// - a function: `a1.f1`;
/// - an object and a member function: `a2.o` and `a2.v`, the member-function
///   pointer copied in byte for byte (no cast can store it);
/// - a function object owned by the record, a prepared slot's record, or
///   the body of a signal to emit: its address in `a2.o`;
/// - a function object called with the record's own connection: the
///   record's address in `a2.o`;
/// - a member function called with the record's own connection on an object
///   the record names: the record's address in `a2.o`, the member in `a2.v`;
/// - a member pointer called on the first argument (a member function or a
///   data member, through std::invoke): the member in `a2.v`.
template <class R, class... A>
class Call_<R(A...)> {
public:
  typedef R (*Function)(Callback_&, A&...);

  // The casts pass through void (*)(), the type that matches every function.
  static void set(Callback_& c, Function trampoline) {
    c.func_ = reinterpret_cast<void* (*)()>(reinterpret_cast<void (*)()>(trampoline));
  }
  static R run(Callback_& c, A&... a) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(c.func_))(c, a...);
  }

  // Withholding a result. A trampoline whose call has no result to give (an
  // expired owner's, a queued slot's) clears func_ in the callback record it
  // was called with, when that is a copy (never its record's own, which
  // must stay callable); a caller that can withhold (an emission, a record
  // that forwards to another) calls through a copy and looks at it
  // afterwards. So the mark belongs to that one call, whatever runs in
  // between, in this thread or another. A void call has nothing to
  // withhold.
  static void withhold(Callback_& c, SlotData* record) {
    if constexpr (!std::is_void<R>::value)
      withhold_(c, record);
  }
  static bool withheld(const Callback_& c) { return !c.func_; }

  template <class P>
  static void fill_function(Callback_& c, P function) {
    c.a1.f1 = reinterpret_cast<void* (*)()>(reinterpret_cast<void (*)()>(function));
    set(c, &call_function<P>);
  }
  template <class T, class M>
  static void fill_member(Callback_& c, T* object, M method) {
    store_method(c, method);
    fill_object(c, object, &call_member<T, M>);
  }
  // The targets fixed at compile time: the trampoline calls them directly.
  // The record still keeps the function or member in the union, where
  // disconnecting by target finds it.
  template <auto Function>
  static void fill_fixed(Callback_& c) {
    fill_function(c, Function);
    set(c, &call_fixed<Function>);
  }
  template <auto Method, class T>
  static void fill_fixed(Callback_& c, T* object) {
    fill_member(c, object, Method);
    set(c, &call_fixed_member<Method, T>);
  }
  template <class F>
  static void fill_functor(Callback_& c, F* functor) {
    fill_object(c, functor, &call_functor<F>);
  }
  // Calls the callback record of the prepared slot's record that record
  // follows, with the same signature, holding that record for the call;
  // marked as a forwarder's.
  static void fill_forward(Callback_& c, ForwardRecord_* record) {
    ForwardMark_::set(c);
    fill_object(c, record, &call_forward);
  }
  // Calls node->call(c, args...): the adaptor node of a bound or hiding
  // slot, which forwards the call made through c.
  template <class Node>
  static void fill_node(Callback_& c, Node* node) {
    fill_object(c, node, &call_node<Node>);
  }
  // Emits the signal of type S whose body is body, wherever that signal is.
  template <class S>
  static void fill_chain(Callback_& c, Body_* body) {
    fill_object(c, body, &call_chain<S>);
  }
  // A member pointer, function or data, called as std::invoke(member,
  // args...): on the object the first argument names, by reference or by
  // pointer.
  template <class M>
  static void fill_unbound(Callback_& c, M member) {
    store_method(c, member);
    set(c, &call_unbound<M>);
  }
  template <auto Member>
  static void fill_fixed_unbound(Callback_& c) {
    store_method(c, Member);
    set(c, &call_fixed_unbound<Member>);
  }
  // Calls method on record's object (a Record with a member object) as
  // object.method(connection, args...), with a Connection to record.
  template <class Record, class M>
  static void fill_extended_member(Callback_& c, Record* record, M method) {
    store_method(c, method);
    fill_object(c, record, &call_extended_member<Record, M>);
  }
  // Calls the function object of record, a Record with a member functor,
  // as functor(connection, args...), with a Connection to record.
  template <class Record>
  static void fill_extended(Callback_& c, Record* record) {
    fill_object(c, record, &call_extended<Record>);
  }

  // The pieces the fills are made of, for trampolines written elsewhere
  // too (owner.h): an object in a2.o with the trampoline that reads it, a
  // member function in a2.v, and both read back.
  template <class T>
  static void fill_object(Callback_& c, T* object, Function trampoline) {
    c.a2.o = static_cast<Callback_::O*>(const_cast<void*>(static_cast<const void*>(object)));
    set(c, trampoline);
  }
  template <class M>
  static void store_method(Callback_& c, M method) {
    static_assert(sizeof(M) <= sizeof(c.a2.v), "a member-function pointer fits the record");
    std::memcpy(static_cast<void*>(&c.a2.v), static_cast<const void*>(&method), sizeof(M));
  }
  template <class T>
  static T* object_of(Callback_& c) {
    return static_cast<T*>(static_cast<void*>(c.a2.o));
  }
  template <class M>
  static M method_of(const Callback_& c) {
    M method;
    std::memcpy(static_cast<void*>(&method), static_cast<const void*>(&c.a2.v), sizeof(M));
    return method;
  }

private:
  // A void signal discards what its slots return; any other converts it.
  template <class F, class... B>
  static R result(F&& f, B&&... b) {
    if constexpr (std::is_void<R>::value)
      static_cast<void>(static_cast<F&&>(f)(static_cast<B&&>(b)...));
    else
      return static_cast<F&&>(f)(static_cast<B&&>(b)...);
  }

  template <class P>
  static R call_function(Callback_& c, A&... a) {
    return result(reinterpret_cast<P>(reinterpret_cast<void (*)()>(c.a1.f1)), a...);
  }
  template <class T, class M>
  static R call_member(Callback_& c, A&... a) {
    M method = method_of<M>(c);
    T& object = *object_of<T>(c);
    if constexpr (std::is_void<R>::value)
      static_cast<void>((object.*method)(a...));
    else
      return (object.*method)(a...);
  }
  template <auto Function>
  static R call_fixed(Callback_&, A&... a) {
    return result(Function, a...);
  }
  template <auto Method, class T>
  static R call_fixed_member(Callback_& c, A&... a) {
    T& object = *object_of<T>(c);
    if constexpr (std::is_void<R>::value)
      static_cast<void>((object.*Method)(a...));
    else
      return (object.*Method)(a...);
  }
  template <class F>
  static R call_functor(Callback_& c, A&... a) {
    return result(*object_of<F>(c), a...);
  }
  template <class M>
  static R call_unbound(Callback_& c, A&... a) {
    M member = method_of<M>(c);
    return invoked(member, a...);
  }
  template <auto Member>
  static R call_fixed_unbound(Callback_&, A&... a) {
    return invoked(Member, a...);
  }
  template <class F, class... B>
  static R invoked(F f, B&... b) {
    if constexpr (std::is_void<R>::value)
      static_cast<void>(std::invoke(f, b...));
    else
      return std::invoke(f, b...);
  }
  static R call_forward(Callback_& c, A&... a);
  template <class Node>
  static R call_node(Callback_& c, A&... a) {
    return object_of<Node>(c)->call(c, a...);
  }
  template <class S>
  static R call_chain(Callback_& c, A&... a) {
    Body_* body = object_of<Body_>(c);
    if constexpr (std::is_void<R>::value)
      S::emit_body_(body, a...);
    else
      return S::emit_body_(body, a...);
  }
  // The connection lives for the call only, so nothing holds the record
  // between calls.
  template <class Record>
  static R call_extended(Callback_& c, A&... a) {
    Record* record = object_of<Record>(c);
    Connection self(record);
    return result(record->functor, self, a...);
  }
  template <class Record, class M>
  static R call_extended_member(Callback_& c, A&... a) {
    Record* record = object_of<Record>(c);
    M method = method_of<M>(c);
    auto& object = *record->object;
    Connection self(record);
    if constexpr (std::is_void<R>::value)
      static_cast<void>((object.*method)(self, a...));
    else
      return (object.*method)(self, a...);
  }
};

/// What disconnecting by target compares in a callback record: the
/// function in `a1.f1`, or the member-function bytes in `a2.v`.
class Match_ {
public:
  template <class P>
  static bool function(const Callback_& c, P function) {
    return c.a1.f1 == reinterpret_cast<void* (*)()>(reinterpret_cast<void (*)()>(function));
  }
  template <class M>
  static bool member(const Callback_& c, M method) {
    return std::memcmp(static_cast<const void*>(&c.a2.v), static_cast<const void*>(&method), sizeof(M)) == 0;
  }
};

} // namespace Vorn

#endif
