// SPDX-License-Identifier: MIT
// Owners: the records of slots whose target lives in, or is tied to, an
// object that an owner handle shares, of any class: a std::shared_ptr, or any
// weak-able pointer described by a Vorn::OwnerTraits. The record keeps the
// owner's weak handle and never keeps it alive; each call locks it for its
// duration, and the first call that finds it expired calls nothing and ends
// the record. Signal::connect(owner, ...) and Vorn::slot(owner, &T::f) make
// their records here.
#ifndef ZEZURIR_OWNER_H
#define ZEZURIR_OWNER_H

#include <zezurir/record.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>
#include <zezurir/type.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace Vorn {

/// How an owner handle of type P is watched. A specialisation makes P an
/// owner for every owner form (`connect(owner, ...)`, `connect_extended`,
/// `Vorn::slot(owner, &T::f)`, `disconnect(owner)`); it gives
/// - `weak_type`, a handle built from `const P&` that does not keep the
///   owner alive;
/// - `static P lock(const weak_type&)`, a strong handle that keeps the owner
///   alive while it lives, empty once the owner has expired;
/// - `static bool expired(const weak_type&)`, true once no strong handle
///   shares the owner.
///
/// An owner is alive while any strong handle shares it, whatever it points
/// at. What lock() returns is tested with `!` (true for a null pointer) and
/// dereferenced with `*` (its get() names an object of type void). Given here for std::shared_ptr and std::weak_ptr (whose lock()
/// returns the std::shared_ptr); a specialisation for another pointer
/// (`boost::shared_ptr`, `QSharedPointer`, a pointer of one's own) is
/// written the same way, in namespace Vorn, before the code that connects
/// with that pointer.
template <class P>
struct OwnerTraits {};

/// std::shared_ptr owners, watched through a std::weak_ptr.
template <class T>
struct OwnerTraits<std::shared_ptr<T>> {
  /// The handle a connection keeps: it never keeps the owner alive.
  typedef std::weak_ptr<T> weak_type;
  /// The owner, held; empty once it has expired.
  static std::shared_ptr<T> lock(const weak_type& owner) { return owner.lock(); }
  /// True once no std::shared_ptr shares the owner.
  static bool expired(const weak_type& owner) { return owner.expired(); }
};

/// std::weak_ptr owners: the same as the std::shared_ptr they watch; lock()
/// returns that std::shared_ptr.
template <class T>
struct OwnerTraits<std::weak_ptr<T>> : OwnerTraits<std::shared_ptr<T>> {};

/// True for the owner handles the owner forms take: those of a
/// Vorn::OwnerTraits that gives a weak_type.
template <class P, class = void>
constexpr bool owner_ = false;
template <class P>
constexpr bool owner_<P, std::void_t<typename OwnerTraits<P>::weak_type>> = true;

/// True for std::unique_ptr, which shares nothing and so cannot be watched:
/// the forms that take a receiver refuse it with a message of their own.
template <class P>
constexpr bool unique_owner_ = false;
template <class T, class D>
constexpr bool unique_owner_<std::unique_ptr<T, D>> = true;

/// What locking an owner of type P gives, and the object it points at (for
/// the member function forms).
template <class P>
using Locked_ = decltype(OwnerTraits<P>::lock(std::declval<const typename OwnerTraits<P>::weak_type&>()));
template <class P>
using Owned_t_ = std::remove_reference_t<decltype(*std::declval<Locked_<P>&>())>;

/// True when a locked owner of type L can be dereferenced (a pointer to
/// void cannot: its get() names the object).
template <class L, class = void>
constexpr bool dereferences_ = false;
template <class L>
constexpr bool dereferences_<L, std::void_t<decltype(*std::declval<const L&>())>> = true;

/// The identity of the object a locked owner points at, as disconnecting by
/// receiver compares it; null when it points at none.
template <class L>
const void* owned_address_(const L& locked) {
  if (!locked)
    return nullptr;
  if constexpr (dereferences_<L>)
    return identity_(std::addressof(*locked));
  else
    return identity_(locked.get());
}

/// True when a slot of result R can be tracked through an owner: a call that
/// finds its owner expired has no result to give, so it returns R(), which
/// must exist. Void, and any non-reference type with a default constructor.
template <class R>
constexpr bool owner_result_ =
    std::is_void<R>::value || (!std::is_reference<R>::value && std::is_default_constructible<R>::value);

/// A record whose target needs its owner alive: a member function called on
/// the owner's object (kept in the callback record), or a function object
/// tied to the owner (FunctorRecord_ over this). Only the weak handle lives
/// here; for std::shared_ptr, copying it in allocates nothing.
template <class P>
class OwnerRecord_ : public Record_ {
public:
  typedef OwnerTraits<P> Traits;

  OwnerRecord_() {}
  explicit OwnerRecord_(const P& o) : owner(o) {}

  /// Once the owner has expired, the record is on no receiver: another
  /// object may live at the address it names.
  bool on_(const void* receiver) const override { return Record_::on_(receiver) && !Traits::expired(owner); }
  bool expired_() const override { return Traits::expired(owner); }

  typename Traits::weak_type owner;
};

template <class S>
class OwnerCall_;

/// The trampolines of owner records. Every kind finds its record in `a2.o`;
/// a member function lives in `a2.v`, copied in byte for byte, as
/// trampoline.h stores one. A call holds the owner in a strong handle of its
/// own until it returns, so the owner may be released meanwhile (by the slot
/// itself, or by anything it calls) and still outlives the call.
///
/// A lock that gives an object proves the owner alive. One that gives a null
/// pointer asks expired() afterwards: an owner that holds a null pointer is
/// alive all the same, and once locked cannot expire, while a lock that
/// failed leaves it expired for good. The member function forms refuse an
/// owner without an object when they are made, so for them a null pointer
/// means the owner has expired.
///
/// A call that finds the owner expired ends the record at once (it leaves its
/// signal, and every connection made from it as a prepared slot ends) and
/// returns R(), withheld from the call that made it (see Call_::withhold):
/// an emission gives its marshaller nothing for it, and a direct call through
/// a Slot gets R().
template <class R, class... A>
class OwnerCall_<R(A...)> {
  typedef Call_<R(A...)> Call;

public:
  template <class P, class M>
  static void fill_member(OwnerRecord_<P>* record, M method) {
    Call::store_method(record->callback(), method);
    Call::fill_object(record->callback(), record, &call_member<P, M, false>);
  }
  template <class Record>
  static void fill_functor(Record* record) {
    Call::fill_object(record->callback(), record, &call_functor<Record, false>);
  }
  // The same, called with the record's own connection first.
  template <class P, class M>
  static void fill_extended_member(OwnerRecord_<P>* record, M method) {
    Call::store_method(record->callback(), method);
    Call::fill_object(record->callback(), record, &call_member<P, M, true>);
  }
  template <class Record>
  static void fill_extended_functor(Record* record) {
    Call::fill_object(record->callback(), record, &call_functor<Record, true>);
  }

private:
  // The owner is gone: nothing is called, and the record ends.
  static R expire(Callback_& c, SlotData* record) {
    Call::withhold(c, record);
    record->invalid(false); // may delete the record: nothing of it is touched afterwards
    if constexpr (!std::is_void<R>::value)
      return R();
  }

  // Calls f(b...), or f(connection, b...) for an extended slot, with a
  // Connection to record made for the call.
  template <bool Extended, class F, class... B>
  static R result(SlotData* record, F&& f, B&... b) {
    if constexpr (Extended) {
      Connection self(record);
      return result<false>(record, f, self, b...);
    } else if constexpr (std::is_void<R>::value) {
      static_cast<void>(f(b...));
    } else {
      return f(b...);
    }
  }

  template <class P, class M, bool Extended>
  static R call_member(Callback_& c, A&... a) {
    OwnerRecord_<P>* record = Call::template object_of<OwnerRecord_<P>>(c);
    auto owner = OwnerTraits<P>::lock(record->owner);
    if (!owner)
      return expire(c, record);
    M method = Call::template method_of<M>(c);
    auto& object = *owner;
    return result<Extended>(
        record, [&object, method](auto&... b) -> decltype(auto) { return (object.*method)(b...); }, a...);
  }
  template <class Record, bool Extended>
  static R call_functor(Callback_& c, A&... a) {
    Record* record = Call::template object_of<Record>(c);
    auto owner = Record::Traits::lock(record->owner);
    if (!owner && Record::Traits::expired(record->owner)) // a null pointer may be a live owner's
      return expire(c, record);
    return result<Extended>(record, record->functor, a...);
  }
};

template <class S>
class MakeOwned_;

/// Makes new, floating owner records whose callback record runs the target
/// with a signature R(A...); one allocation each. A maker that fails throws
/// and leaves nothing behind.
template <class R, class... A>
class MakeOwned_<R(A...)> {
  typedef OwnerCall_<R(A...)> Call;
  typedef Trait<R(A...)> Sig;

public:
  // The checks of the owner forms, one assertion per requirement; each tells
  // whether the record can be made. A member function given with an owner
  // whose object is of type T, called with B... before the signal's
  // arguments (a Connection& for an extended slot):
  template <class M, class T, class... B>
  static constexpr bool takes_member() {
    static_assert(receives_<M, T>,
                  "Vorn: the owner does not hold an object of the member function's class");
    static_assert(!receives_<M, T> || Sig::template takes<M, T*, B...>,
                  "Vorn: the member function cannot be called on the owner's object with the signal's arguments "
                  "(an owner of a const object needs a const member function)");
    static_assert(!Sig::template takes<M, T*, B...> || Sig::template gives<M, T*, B...>,
                  "Vorn: the member function's result does not convert to the signal's result");
    return Sig::template gives<M, T*, B...> && takes_result();
  }
  // The result every owner form needs.
  static constexpr bool takes_result() {
    static_assert(owner_result_<R>,
                  "Vorn: a slot tracked through an owner needs a result that R() can make (void, or a "
                  "default-constructible type that is not a reference): once the owner has expired, R() is "
                  "what a call returns");
    return owner_result_<R>;
  }

  // A member function on the owner's object; null (no record) for an owner
  // that gives no object: empty, expired, or holding a null pointer.
  template <bool Extended = false, class P, class M>
  static SlotData* member(const P& owner, M method) {
    if (!owned_address_(OwnerTraits<P>::lock(typename OwnerTraits<P>::weak_type(owner))))
      return nullptr; // asked before anything is made
    auto* r = new OwnerRecord_<P>(owner);
    own(r, Kind_::member);
    if constexpr (Extended)
      Call::fill_extended_member(r, method);
    else
      Call::fill_member(r, method);
    return r;
  }

  // A function object tied to the owner, called while the owner is alive,
  // whatever it points at.
  template <bool Extended = false, class P, class F>
  static SlotData* functor(const P& owner, F&& functor) {
    auto* r = new FunctorRecord_<OwnerRecord_<P>, std::decay_t<F>>(owner, std::forward<F>(functor));
    own(r, Kind_::tied);
    if constexpr (Extended)
      Call::fill_extended_functor(r);
    else
      Call::fill_functor(r);
    return r;
  }

private:
  // While the owner lives and points at an object, names that object as the
  // record's receiver, so that disconnecting by receiver (and by member
  // function on it) finds the record as it finds one made on the object
  // itself; tells whether it does. Otherwise the record stays plain.
  template <class P>
  static bool own(OwnerRecord_<P>* r, Kind_ kind) {
    auto object = OwnerTraits<P>::lock(r->owner);
    const void* id = owned_address_(object);
    if (!id)
      return false;
    r->kind_ = kind;
    r->receiver_ = id;
    return true;
  }
};

} // namespace Vorn

#endif
