// SPDX-License-Identifier: MIT
// Binding adaptors: slots made from another slot that call it with other
// arguments. Vorn::bind fixes a slot's trailing arguments to values given once;
// Vorn::hide lets a slot take trailing arguments it does not want.
//
//     Vorn::Slot<void(int, std::string)> log = Vorn::slot(&write_log);
//     Vorn::Slot<void(int)> warn = Vorn::bind(log, std::string("warning"));
//     Vorn::Slot<void(int, double)> any = Vorn::hide<double>(warn);
#ifndef ZEZURIR_BIND_H
#define ZEZURIR_BIND_H

#include <zezurir/adaptor.h>
#include <zezurir/record.h>
#include <zezurir/signal.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>

#include <cstddef>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Vorn {

template <class... T>
struct Pack_ {};

// Splits the types of Back into the first N, added to Front, and the rest.
template <std::size_t N, class Front, class Back, bool = N == 0>
struct Split_ {
  typedef Front front;
  typedef Back back;
};
template <std::size_t N, class... F, class B, class... Bs>
struct Split_<N, Pack_<F...>, Pack_<B, Bs...>, false> : Split_<N - 1, Pack_<F..., B>, Pack_<Bs...>> {};

template <class R, class Kept, class Bound, class Hidden>
class AdaptorCall_;

/// The adaptor node of a bound or hiding slot: a copy of the wrapped slot's
/// callback record (data_, filled by AdaptorSlot_::copy_callback), the wrapped
/// record, and the bound values, stored decayed. Called with the new slot's
/// arguments A..., H..., it calls the copy with A... and the bound values,
/// dropping H..., and holds the wrapped record for the call, so that the
/// target survives its own disconnection.
///
/// The node lives inside the storage of its AdaptorRecord_: the record's
/// list deletes it like any node, which destroys the bound values and frees
/// nothing.
template <class R, class... A, class... B, class... H>
class AdaptorCall_<R, Pack_<A...>, Pack_<B...>, Pack_<H...>> : public AdaptorNode {
public:
  template <class... V>
  explicit AdaptorCall_(ForwardRecord_* record, SlotData* target, V&&... values)
      : record_(record), target_(target), values_(std::forward<V>(values)...) {}

  static void operator delete(void*) {} // the storage is the record's

  // The call made through c, the callback record of the node's record.
  R call(Callback_& c, A&... a, H&...) { return call(c, a..., std::index_sequence_for<B...>()); }

private:
  template <std::size_t... I>
  R call(Callback_& c, A&... a, std::index_sequence<I...>) {
    return Followed_<R(A..., B...)>::call(c, record_, target_, data_, a..., std::get<I>(values_)...);
  }

  ForwardRecord_* record_;
  SlotData* target_;
  std::tuple<std::decay_t<B>...> values_;
};

/// The record of a bound or hiding slot, made with one allocation: it holds
/// its adaptor node in its own storage and follows the wrapped record (holds
/// one reference on it and ends when it ends), so it owns everything it
/// calls. Its callback record calls the node.
template <class Node>
class AdaptorRecord_ : public ForwardRecord_ {
public:
  // Copies the wrapped callback record into the node through this record's
  // own callback record, which the maker then points at the node.
  template <class... V>
  explicit AdaptorRecord_(SlotData* target, V&&... values) {
    Node* node = new (storage_) Node(this, target, std::forward<V>(values)...);
    data_ = target->callback();
    AdaptorSlot_::copy_callback(this, node); // the list owns the node from here
    node_ = node;
  }
  // The node lives in this record's storage, so it goes first.
  ~AdaptorRecord_() override { list_.clear(); }

  Node* node() const { return node_; }

private:
  Node* node_;
  alignas(Node) unsigned char storage_[sizeof(Node)];
};

/// Makes the record of a slot S that calls target through a node of type
/// Node. Null when target is null or being invalidated and cannot be
/// followed; throws and leaves nothing behind when an allocation or a copy of
/// a bound value fails.
template <class S, class Node, class... V>
SlotData* adapt_(SlotData* target, V&&... values) {
  if (!target)
    return nullptr;
  Owned_<AdaptorRecord_<Node>> r(new AdaptorRecord_<Node>(target, std::forward<V>(values)...));
  r->follow_.attach(target);
  if (!r->follow_.target())
    return nullptr;
  Call_<S>::fill_node(r->callback(), r->node());
  return r.release();
}

template <class R, class Kept, class Bound>
class Bind_;
template <class R, class... A, class... B>
class Bind_<R, Pack_<A...>, Pack_<B...>> {
public:
  template <class... V>
  static constexpr bool converts = (std::is_convertible<V, std::decay_t<B>>::value && ...);

  template <class... V>
  static Slot<R(A...)> make(const Slot<R(A..., B...)>& slot, V&&... values) {
    typedef AdaptorCall_<R, Pack_<A...>, Pack_<B...>, Pack_<>> Node;
    return Slot<R(A...)>(adapt_<R(A...), Node>(slot.data(), std::forward<V>(values)...));
  }
};

/// Binds a slot's trailing arguments: `Vorn::bind(s, v...)` on a
/// `Slot<R(A..., B...)>`, with one value for each of B..., is a
/// `Slot<R(A...)>` that calls s with its own arguments followed by the values.
///
/// Each value is copied (or moved, when given as an rvalue) once, here, into
/// the new slot, stored decayed (a `const std::string&` parameter binds a
/// stored std::string), and passed by reference to every call, so a
/// parameter taken by non-const reference changes the stored value. The
/// values are destroyed once, with the new slot.
///
/// The new slot keeps the slot that s holds alive, and ends when that slot
/// ends (s is disconnected, its tracked receiver dies, its signal is
/// destroyed), and so do the connections made from it. Costs one
/// allocation; calling it allocates nothing. Binding an empty slot gives an
/// empty slot. Call it qualified, as `Vorn::bind`.
template <class R, class... P, class... V>
auto bind(const Slot<R(P...)>& slot, V&&... values) {
  static_assert(sizeof...(V) <= sizeof...(P), "Vorn::bind: more values than the slot has parameters");
  typedef Split_<sizeof...(P) - (sizeof...(V) <= sizeof...(P) ? sizeof...(V) : 0), Pack_<>, Pack_<P...>> Split;
  typedef Bind_<R, typename Split::front, typename Split::back> Binder;
  if constexpr (sizeof...(V) <= sizeof...(P)) {
    static_assert(Binder::template converts<V...>,
                  "Vorn::bind: a value does not convert to the slot parameter it binds");
    if constexpr (Binder::template converts<V...>)
      return Binder::make(slot, std::forward<V>(values)...);
    else
      return Slot<R(P...)>();
  } else {
    return Slot<R(P...)>();
  }
}

/// Hides trailing arguments: `Vorn::hide<H...>(s)` on a `Slot<R(A...)>` is a
/// `Slot<R(A..., H...)>` that calls s with its first arguments and ignores
/// the H... it is given, so s can be connected to a signal that passes more
/// than s wants.
///
/// Like a bound slot, it keeps the slot that s holds alive and ends when
/// that slot ends. Costs one allocation; calling it allocates nothing.
/// Hiding an empty slot gives an empty slot.
template <class... H, class R, class... A>
Slot<R(A..., H...)> hide(const Slot<R(A...)>& slot) {
  typedef AdaptorCall_<R, Pack_<A...>, Pack_<>, Pack_<H...>> Node;
  return Slot<R(A..., H...)>(adapt_<R(A..., H...), Node>(slot.data()));
}

} // namespace Vorn

#endif
