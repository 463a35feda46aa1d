// Owners held by std::shared_ptr: the records of slots whose target lives in,
// or is tied to, an object that a std::shared_ptr owns, of any class. The
// record keeps a std::weak_ptr to the owner and never keeps it alive; each
// call locks it for its duration, and the first call that finds it expired
// calls nothing and ends the record. Signal::connect(owner, ...) and
// Vorn::slot(owner, &T::f) make their records here.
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

/// True for the owner handles the owner forms take: std::shared_ptr and
/// std::weak_ptr, of any element type. Other smart pointers are not owners.
template <class P>
constexpr bool owner_ = false;
template <class T>
constexpr bool owner_<std::shared_ptr<T>> = true;
template <class T>
constexpr bool owner_<std::weak_ptr<T>> = true;

/// True when a slot of result R can be tracked through an owner: a call that
/// finds its owner expired has no result to give, so it returns R(), which
/// must exist. Void, and any non-reference type with a default constructor.
template <class R>
constexpr bool owner_result_ =
    std::is_void<R>::value || (!std::is_reference<R>::value && std::is_default_constructible<R>::value);

/// A record whose target needs its owner alive: a member function called on
/// the owner (kept in the callback record), or a function object tied to the
/// owner (FunctorRecord_ over this). Only the weak_ptr lives here; copying it
/// in allocates nothing.
template <class T>
class OwnerRecord_ : public Record_ {
public:
  /// Once the owner has expired, the record is on no receiver: another
  /// object may live at the address it names.
  bool on_(const void* receiver) const override { return Record_::on_(receiver) && !owner.expired(); }

  std::weak_ptr<T> owner;
};

template <class S>
class OwnerCall_;

/// The trampolines of owner records. Both kinds find their record in `a2.o`;
/// a member function lives in `a2.v`, copied in byte for byte, as
/// trampoline.h stores one. A call holds the owner in a std::shared_ptr of its
/// own until it returns, so the owner may be released meanwhile (by the slot
/// itself, or by anything it calls) and still outlives the call.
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
  template <class T, class M>
  static void fill_member(OwnerRecord_<T>* record, M method) {
    Call::store_method(record->callback(), method);
    Call::fill_object(record->callback(), record, &call_member<T, M>);
  }
  template <class Record>
  static void fill_functor(Record* record) {
    Call::fill_object(record->callback(), record, &call_functor<Record>);
  }

private:
  // The owner is gone: nothing is called, and the record ends.
  static R expire(Callback_& c, SlotData* record) {
    Call::withhold(c, record);
    record->invalid(false); // may delete the record: nothing of it is touched afterwards
    if constexpr (!std::is_void<R>::value)
      return R();
  }

  template <class T, class M>
  static R call_member(Callback_& c, A&... a) {
    OwnerRecord_<T>* record = Call::template object_of<OwnerRecord_<T>>(c);
    std::shared_ptr<T> owner = record->owner.lock();
    if (!owner)
      return expire(c, record);
    M method = Call::template method_of<M>(c);
    if constexpr (std::is_void<R>::value)
      static_cast<void>((owner.get()->*method)(a...));
    else
      return (owner.get()->*method)(a...);
  }
  template <class Record>
  static R call_functor(Callback_& c, A&... a) {
    Record* record = Call::template object_of<Record>(c);
    auto owner = record->owner.lock();
    if (!owner)
      return expire(c, record);
    if constexpr (std::is_void<R>::value)
      static_cast<void>(record->functor(a...));
    else
      return record->functor(a...);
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
  // whose element type is T:
  template <class M, class T>
  static constexpr bool takes_member() {
    static_assert(receives_<M, T>,
                  "Vorn: the owner does not hold an object of the member function's class");
    static_assert(!receives_<M, T> || Sig::template takes<M, T*>,
                  "Vorn: the member function cannot be called on the owner's object with the signal's arguments "
                  "(an owner of a const object needs a const member function)");
    static_assert(!Sig::template takes<M, T*> || Sig::template gives<M, T*>,
                  "Vorn: the member function's result does not convert to the signal's result");
    return Sig::template gives<M, T*> && takes_result();
  }
  // The result every owner form needs.
  static constexpr bool takes_result() {
    static_assert(owner_result_<R>,
                  "Vorn: a slot tracked through an owner needs a result that R() can make (void, or a "
                  "default-constructible type that is not a reference): once the owner has expired, R() is "
                  "what a call returns");
    return owner_result_<R>;
  }

  template <class T, class M>
  static SlotData* member(const std::weak_ptr<T>& owner, M method) {
    OwnerRecord_<T>* r = new OwnerRecord_<T>;
    own(r, owner, Kind_::member);
    Call::fill_member(r, method);
    return r;
  }

  template <class T, class F>
  static SlotData* functor(const std::weak_ptr<T>& owner, F&& functor) {
    auto* r = new FunctorRecord_<OwnerRecord_<T>, std::decay_t<F>>(std::forward<F>(functor));
    own(r, owner, Kind_::tied);
    Call::fill_functor(r);
    return r;
  }

private:
  // Gives the record its owner and, while the owner lives, names the owner's
  // object as the record's receiver, so that disconnecting by receiver (and
  // by member function on it) finds the record as it finds one made on the
  // object itself. An owner expired already leaves the record plain.
  template <class T>
  static void own(OwnerRecord_<T>* r, const std::weak_ptr<T>& owner, Kind_ kind) {
    r->owner = owner;
    if (std::shared_ptr<T> object = owner.lock()) {
      r->kind_ = kind;
      r->receiver_ = identity_(object.get());
    }
  }
};

} // namespace Vorn

#endif
