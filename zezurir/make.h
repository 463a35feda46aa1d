// The record makers: one record per slot, made with one allocation, holding
// its target and, for a tracked receiver, the node on the receiver's list.
// Signal::connect and Vorn::slot() both make their records here.
#ifndef ZEZURIR_MAKE_H
#define ZEZURIR_MAKE_H

#include <zezurir/record.h>
#include <zezurir/slot.h>
#include <zezurir/track.h>
#include <zezurir/trampoline.h>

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
    Call::fill_function(r->callback(), function);
    return r;
  }

  template <class T, class M>
  static SlotData* member(T& receiver, M method) {
    if constexpr (tracked_<T>) {
      TrackedRecord_* r = new TrackedRecord_;
      Call::fill_member(r->callback(), std::addressof(receiver), method);
      r->track(receiver);
      return r;
    } else {
      Record_* r = new Record_;
      Call::fill_member(r->callback(), std::addressof(receiver), method);
      return r;
    }
  }

  // A plain function given as a function object is stored as a function.
  template <class F>
  static SlotData* functor(F&& functor) {
    typedef std::decay_t<F> D;
    if constexpr (std::is_pointer<D>::value && std::is_function<std::remove_pointer_t<D>>::value) {
      return function(static_cast<D>(functor));
    } else {
      auto* r = new FunctorRecord_<Record_, D>(std::forward<F>(functor));
      Call::fill_functor(r->callback(), std::addressof(r->functor));
      return r;
    }
  }

  template <class T, class F>
  static SlotData* functor(T& receiver, F&& functor) {
    if constexpr (tracked_<T>) {
      auto* r = new FunctorRecord_<TrackedRecord_, std::decay_t<F>>(std::forward<F>(functor));
      Call::fill_functor(r->callback(), std::addressof(r->functor));
      r->track(receiver);
      return r;
    } else {
      return Make_::functor(std::forward<F>(functor));
    }
  }

  // A record that calls target's callback record and ends when target is
  // invalidated. Null when target is being invalidated and cannot be followed.
  static SlotData* forward(SlotData* target) {
    Owned_<ForwardRecord_> r(new ForwardRecord_);
    r->follow_.attach(target);
    if (!r->follow_.target())
      return nullptr;
    Call::fill_forward(r->callback(), target);
    return r.release();
  }
};

/// The trampoline of a forwarding record: the target's own trampoline, with
/// the target held for the call.
template <class R, class... A>
R Call_<R(A...)>::call_forward(Callback_& c, A&... a) {
  SlotData* target = from_object<SlotData>(c);
  Hold_ hold(target);
  return run(target->callback(), a...);
}

} // namespace Vorn

#endif
