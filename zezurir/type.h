// SPDX-License-Identifier: MIT
// Type traits of the typed layer. Trait<T> describes a result, argument or
// callable type to the typed templates: the int and void forms are fixed and
// empty; a function type R(A...) and a member-function pointer type give their
// result, their signature and their number of arguments.
#ifndef ZEZURIR_TYPE_H
#define ZEZURIR_TYPE_H

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Vorn {

template <class T>
class Trait;

template <>
class Trait<int> {};

template <>
class Trait<void> : public Trait<int> {};

/// A function type: `Trait<void(int, long)>::result` is void, `arity` is 2.
/// `takes<F, B...>` tells whether F can be called with B... and then lvalues
/// of A... (as a slot is called); `gives<F, B...>` whether, moreover, its
/// result converts to R (anything does for a void R).
template <class R, class... A>
class Trait<R(A...)> {
public:
  /// The result type, R.
  typedef R result;
  /// The function type itself, R(A...).
  typedef R signature(A...);
  /// The number of arguments.
  static constexpr std::size_t arity = sizeof...(A);

  /// True when F can be called with B... and then lvalues of A....
  template <class F, class... B>
  static constexpr bool takes = std::is_invocable<F, B..., A&...>::value;
  /// True when F can be called so and its result converts to R (anything
  /// does for a void R).
  template <class F, class... B>
  static constexpr bool gives =
      takes<F, B...> && (std::is_void<R>::value || std::is_invocable_r<R, F, B..., A&...>::value);
};

/// A member-function pointer, const and noexcept ones too: `object` is the
/// class the member belongs to (const for a const member), `signature` the
/// function type a slot made from it has.
template <class R, class C, class... A>
class Trait<R (C::*)(A...)> : public Trait<R(A...)> {
public:
  /// The class the member function belongs to.
  typedef C object;
};
/// A const member-function pointer: `object` is const.
template <class R, class C, class... A>
class Trait<R (C::*)(A...) const> : public Trait<R(A...)> {
public:
  /// The class the member function belongs to, const.
  typedef const C object;
};
/// A noexcept member-function pointer.
template <class R, class C, class... A>
class Trait<R (C::*)(A...) noexcept> : public Trait<R(A...)> {
public:
  /// The class the member function belongs to.
  typedef C object;
};
/// A const noexcept member-function pointer: `object` is const.
template <class R, class C, class... A>
class Trait<R (C::*)(A...) const noexcept> : public Trait<R(A...)> {
public:
  /// The class the member function belongs to, const.
  typedef const C object;
};

/// The function type of a function pointer, noexcept ones too; void for
/// anything else.
template <class P>
struct FunctionOf_ {
  typedef void type;
};
template <class R, class... A>
struct FunctionOf_<R (*)(A...)> {
  typedef R type(A...);
};
template <class R, class... A>
struct FunctionOf_<R (*)(A...) noexcept> {
  typedef R type(A...);
};

/// The class a member pointer belongs to, whatever its qualifiers.
template <class M>
struct MemberOf_;
template <class F, class C>
struct MemberOf_<F C::*> {
  typedef C type;
};

/// True when a receiver of type T is an object of the class M belongs to (a
/// derived one too): a smart pointer or any other handle is not.
template <class M, class T>
constexpr bool receives_ = std::is_base_of<typename MemberOf_<M>::type, std::remove_cv_t<T>>::value;

/// True when two F can be compared with ==.
template <class F, class = void>
struct Comparable_ : std::false_type {};
template <class F>
struct Comparable_<F, std::void_t<decltype(std::declval<const F&>() == std::declval<const F&>())>> : std::true_type {};

} // namespace Vorn

#endif
