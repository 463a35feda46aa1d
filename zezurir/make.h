// SPDX-License-Identifier: MIT
// The record makers: one record per slot, made with one allocation, holding
// its target and, for a tracked receiver, the node on the receiver's list.
// Signal::connect and Vorn::slot() both make their records here.
#ifndef ZEZURIR_MAKE_H
#define ZEZURIR_MAKE_H

#include <zezurir/record.h>
#include <zezurir/slot.h>
#include <zezurir/track.h>
#include <zezurir/trampoline.h>
#include <zezurir/walk.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace Vorn {

template <class S>
class Make_;

/// Makes new, floating records whose callback record runs the target with a
/// signature R(A...). A maker that fails throws and leaves nothing behind.
template <class R, class... A>
class Make_<R(A...)> {
  typedef Call_<R(A...)> Call;

public:
  template <class P>
  static SlotData* function(P function) {
    Record_* r = new Record_;
    r->kind_ = Kind_::function;
    Call::fill_function(r->callback(), function);
    return r;
  }

  template <auto Function>
  static SlotData* function() {
    Record_* r = new Record_;
    r->kind_ = Kind_::function;
    Call::template fill_fixed<Function>(r->callback());
    return r;
  }

  template <class T, class M>
  static SlotData* member(T& receiver, M method) {
    Record_* r = member_record(receiver);
    Call::fill_member(r->callback(), std::addressof(receiver), method);
    return r;
  }
  template <auto Method, class T>
  static SlotData* member(T& receiver) {
    Record_* r = member_record(receiver);
    Call::template fill_fixed<Method>(r->callback(), std::addressof(receiver));
    return r;
  }

  // A member pointer (a member function or a data member) called on the
  // object the first argument names.
  template <class M>
  static SlotData* unbound(M member) {
    Record_* r = unbound_record<M>();
    Call::fill_unbound(r->callback(), member);
    return r;
  }
  template <auto Member>
  static SlotData* unbound() {
    Record_* r = unbound_record<decltype(Member)>();
    Call::template fill_fixed_unbound<Member>(r->callback());
    return r;
  }

  // A plain function given as a function object is stored as a function.
  template <class F>
  static SlotData* functor(F&& functor) {
    typedef std::decay_t<F> D;
    if constexpr (std::is_pointer<D>::value && std::is_function<std::remove_pointer_t<D>>::value) {
      return function(static_cast<D>(functor));
    } else {
      auto* r = new FunctorRecord_<Record_, D>(std::forward<F>(functor));
      r->kind_ = Kind_::functor;
      r->receiver_ = type_tag_<D>();
      Call::fill_functor(r->callback(), std::addressof(r->functor));
      return r;
    }
  }

  template <class T, class F>
  static SlotData* functor(T& receiver, F&& functor) {
    typedef std::conditional_t<tracked_<T>, TrackedRecord_, Record_> Base;
    auto* r = new FunctorRecord_<Base, std::decay_t<F>>(std::forward<F>(functor));
    r->kind_ = Kind_::tied;
    r->receiver_ = identity_(std::addressof(receiver));
    Call::fill_functor(r->callback(), std::addressof(r->functor));
    track(r, receiver);
    return r;
  }

  // A function object called as functor(connection, args...).
  template <class F>
  static SlotData* extended(F&& functor) {
    typedef FunctorRecord_<Record_, std::decay_t<F>> Extended;
    auto* r = new Extended(std::forward<F>(functor));
    Call::fill_extended(r->callback(), r);
    return r;
  }

  // The same on a receiver: a member function called as
  // receiver.method(connection, args...), or a function object tied to the
  // receiver, called as functor(connection, args...); tracked as the plain
  // forms are, and found by the same disconnects.
  template <class T, class M>
  static SlotData* extended_member(T& receiver, M method) {
    typedef std::conditional_t<tracked_<T>, TrackedRecord_, Record_> Base;
    auto* r = new ObjectRecord_<Base, T>(std::addressof(receiver));
    r->kind_ = Kind_::member;
    r->receiver_ = identity_(std::addressof(receiver));
    Call::fill_extended_member(r->callback(), r, method);
    track(r, receiver);
    return r;
  }
  template <class T, class F>
  static SlotData* extended(T& receiver, F&& functor) {
    typedef std::conditional_t<tracked_<T>, TrackedRecord_, Record_> Base;
    auto* r = new FunctorRecord_<Base, std::decay_t<F>>(std::forward<F>(functor));
    r->kind_ = Kind_::tied;
    r->receiver_ = identity_(std::addressof(receiver));
    Call::fill_extended(r->callback(), r);
    track(r, receiver);
    return r;
  }

  // A record that emits the signal of type S whose body is body, with its
  // receiver link at the end of the body's incoming list: the body's end
  // (the signal's destruction) ends the record.
  template <class S>
  static SlotData* chain(Body_& body) {
    Record_* r = new Record_;
    r->kind_ = Kind_::chain;
    r->receiver_ = &body;
    Call::template fill_chain<S>(r->callback(), &body);
    body.incoming_.insert_direct(body.incoming_.end(), r->receiver());
    return r;
  }

  // A record that calls target's callback record and ends when target is
  // invalidated. Null when target is being invalidated and cannot be followed.
  static SlotData* forward(SlotData* target) {
    Owned_<ForwardRecord_> r(new ForwardRecord_);
    r->kind_ = Kind_::forward;
    r->follow_.attach(target);
    if (!r->follow_.target())
      return nullptr;
    Call::fill_forward(r->callback(), r.get());
    return r.release();
  }

private:
  template <class M>
  static Record_* unbound_record() {
    Record_* r = new Record_;
    r->kind_ = Kind_::unbound;
    r->receiver_ = type_tag_<M>();
    return r;
  }
  // A record for a member function on receiver, tracking it when it is a
  // Vorn::Object; its callback record is left to fill.
  template <class T>
  static Record_* member_record(T& receiver) {
    Record_* r = tracked_record<T>();
    r->kind_ = Kind_::member;
    r->receiver_ = identity_(std::addressof(receiver));
    track(r, receiver);
    return r;
  }
  template <class T>
  static Record_* tracked_record() {
    if constexpr (tracked_<T>)
      return new TrackedRecord_;
    else
      return new Record_;
  }
  template <class T>
  static void track(Record_* r, T& receiver) {
    if constexpr (tracked_<T>)
      static_cast<TrackedRecord_*>(r)->track(receiver);
  }
};

/// The trampoline of a forwarding record: the target's own trampoline, with
/// the target held for the call. The record is in a running emission, which
/// holds it if it ends meanwhile; while it runs, its target is followed.
template <class R, class... A>
R Call_<R(A...)>::call_forward(Callback_& c, A&... a) {
  ForwardRecord_* record = object_of<ForwardRecord_>(c);
  SlotData* target = record->follow_.target();
  return Followed_<R(A...)>::call(c, record, target, target->callback(), a...);
}

} // namespace Vorn

#endif
