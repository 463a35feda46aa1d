// SPDX-License-Identifier: MIT
// Result handling: the marshallers that turn the results of an emission's
// slots into what emit() returns, and the process-wide flag by which a slot
// withholds its own result. A signal names its marshaller as its second
// template parameter: `Vorn::Signal<int(int), Vorn::Collect<int>>`.
//
// The flag, in use: a slot sets it with RetCode::ignore(), as the last thing
// before it returns; the emission (Signal::emit in signal.h) tests and resets
// it with RetCode::check_ignore() right after each slot returns, and resets it
// once more when an exception leaves a slot, so that it is 0 whenever emit()
// returns. The flag is one plain int for the whole process, shared by every
// signal and every thread, with no lock. A store that would not change it
// is skipped, so an emission in which no slot set it only reads it: threads
// that emit their own signals at once do not race on it unless their slots
// call RetCode::ignore(). The typed layer's own slots that have no result
// to give (an expired owner's, a queued one's) withhold it through the
// emission that called them, never through the flag.
#ifndef ZEZURIR_MARSHAL_H
#define ZEZURIR_MARSHAL_H

#include <zezurir/config/config.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace Vorn {

/// Stores value in the return-code flag and returns what it held before; a
/// value equal to the one held is not stored (the flag is only read). The
/// flag is a plain int shared by every signal and thread: threads that set
/// it at once must serialise those steps.
VORN_API int ignore_(int value);

/// The return-code flag as slots and emissions use it.
class VORN_API RetCode {
public:
  /// Returns the flag and resets it to 0. The emission calls it after each
  /// slot; a slot has no need to.
  static int check_ignore();
  /// Sets the flag to 1: called by a slot of a non-void signal just before it
  /// returns, it withholds that slot's result from the marshaller (a void
  /// signal just clears it). Set anywhere else it withholds nothing: an
  /// emission clears a flag left before it starts and resets it when it
  /// ends, so a slot that emits after calling ignore() loses the mark.
  static void ignore();
};

/// The default marshaller of a signal with a result R: emit() returns the
/// last result given to it, or R() when no slot gave one.
///
/// A marshaller of the caller's own has the same three members:
///
///     struct FirstTrue {
///       typedef bool result_type;      // what emit() returns
///       bool found = false;
///       bool marshal(bool v) {         // one slot's result, in call order;
///         found = v;                   // true stops the emission here
///         return v;
///       }
///       bool value() { return found; } // asked once, after the last slot
///     };
///
/// Every emission value-constructs a fresh marshaller (`M()`), so it starts
/// empty each time and needs no copy or move.
template <class R>
class Marshal {
public:
  /// What emit() returns: R.
  typedef R result_type;

  Marshal() : value_() {}
  /// Keeps value, replacing the one before; never stops the emission.
  bool marshal(R value) {
    value_ = std::move(value);
    return false;
  }
  /// The last result, or R().
  result_type value() { return std::move(value_); }

private:
  R value_;
};

/// The default marshaller of a signal whose result is a reference: emit()
/// returns a pointer to the last slot's referent, or null when no slot gave
/// one. Nothing is copied.
template <class T>
class Marshal<T&> {
public:
  /// What emit() returns: a pointer to the last referent, or null.
  typedef T* result_type;

  Marshal() : value_(nullptr) {}
  /// Keeps the address of value; never stops the emission.
  bool marshal(T& value) {
    value_ = std::addressof(value);
    return false;
  }
  /// The last referent, or null.
  result_type value() { return value_; }

private:
  T* value_;
};

// A stand-in for the call an emission hands a marshaller's call(c).
struct CallProbe_ {
  bool operator()() const { return false; }
};

/// True when the marshaller M wraps each slot's call: it declares
/// `template <class Call> bool call(Call&& c)`, and the emission makes every
/// call through it. c() runs the slot, gives its result to marshal() as
/// usual and returns whether to stop; call returns whether to stop. A call
/// that threw into call and was caught there gave no result, and the
/// emission goes on unless call returns true. A void signal takes such a
/// marshaller too (it needs no marshal() or value() then):
///
///     struct DropExceptions {               // a slot's exception is logged
///       template <class Call>               // and the next slot runs
///       bool call(Call&& c) {
///         try {
///           return c();
///         } catch (const std::exception& e) {
///           std::cerr << e.what() << '\n';
///           return false;
///         }
///       }
///     };
///     Vorn::Signal<void(const Event&), DropExceptions> published;
///
/// A marshaller without call costs nothing: the emission calls the slots
/// directly.
template <class M, class = void>
constexpr bool wraps_calls_ = false;
template <class M>
constexpr bool wraps_calls_<M, std::enable_if_t<std::is_convertible<
                                   decltype(std::declval<M&>().call(std::declval<CallProbe_>())), bool>::value>> =
    true;

/// A void emission has nothing to combine: a void signal runs every slot and
/// never asks its marshaller anything.
template <>
class VORN_API Marshal<void> {
public:
  Marshal() {}
  /// Copies nothing: there is nothing to copy.
  Marshal(const Marshal&) {}
  /// Copies nothing: there is nothing to copy.
  Marshal& operator=(const Marshal&) { return *this; }
  ~Marshal() {}
};

/// A marshaller that keeps every result: emit() returns them in call order,
/// an empty vector when no slot gave one. Results a slot withheld with
/// RetCode::ignore() are not in it. The vector is the one thing such an
/// emission allocates.
template <class R>
class Collect {
public:
  /// What emit() returns: the results, in call order.
  typedef std::vector<std::conditional_t<std::is_reference<R>::value, int, R>> result_type;

  Collect() {}
  /// Appends value; never stops the emission.
  bool marshal(R value) {
    values_.push_back(std::move(value));
    return false;
  }
  /// The results, oldest slot first.
  result_type value() { return std::move(values_); }

private:
  result_type values_;

  // Last, so that the members above stand for whatever asks after them.
  static_assert(!std::is_reference<R>::value,
                "Vorn::Collect<R>: R must not be a reference (a vector holds no references: collect from a signal "
                "of a value result, or write a marshaller that keeps pointers)");
};

/// A marshaller that tells whether any slot gave a result: emit() returns
/// the last one, or an empty std::optional when no slot gave one (none ran,
/// or each withheld its result with RetCode::ignore()). R needs no default
/// constructor, only a move constructor. For a reference result, the
/// default Marshal<T&> gives a pointer, null for none.
template <class R>
class Optional {
public:
  /// What emit() returns: the last result, or nothing.
  typedef std::optional<std::conditional_t<std::is_reference<R>::value, int, R>> result_type;

  Optional() {}
  /// Keeps value, replacing the one before; never stops the emission.
  bool marshal(R value) {
    value_.emplace(std::move(value));
    return false;
  }
  /// The last result, or nothing.
  result_type value() { return std::move(value_); }

private:
  result_type value_;

  // Last, so that the members above stand for whatever asks after them.
  static_assert(!std::is_reference<R>::value,
                "Vorn::Optional<R>: R must not be a reference (a T& signal's default marshaller gives a T*, "
                "null when no slot gave a result)");
};

} // namespace Vorn

#endif
