// SPDX-License-Identifier: MIT
// Declarations of the typed layer's templates, each once, with its defaults.
// Include it where a name is enough; zezurir.h brings the definitions.
#ifndef ZEZURIR_FWD_H
#define ZEZURIR_FWD_H

namespace Vorn {

// The result type of a signature, void for anything that is not a function
// type (the signal's own check then says what to write).
template <class S>
struct Result_ {
  typedef void type;
};
template <class R, class... A>
struct Result_<R(A...)> {
  typedef R type;
};

/// The order group of a connection: an emission runs the groups in
/// ascending order, and a connection made without one is in group 0.
/// \ingroup connections
struct Group {
  int value; ///< lower groups run first; any int, negative ones too
};

/// The two places beside every Group (Boost's ungrouped positions), taken
/// wherever a Group is: `signal.connect(Vorn::at_back, f)`. An emission
/// runs the connections at_front first, then the groups, then those
/// at_back; inside each place, as in a group, oldest first.
enum class GroupEnd : unsigned char {
  front = 1, ///< before every Group
  back = 2,  ///< after every Group
};
/// Before every Group: `signal.connect(Vorn::at_front, f)`.
inline constexpr GroupEnd at_front = GroupEnd::front;
/// After every Group: `signal.connect(Vorn::at_back, f)`.
inline constexpr GroupEnd at_back = GroupEnd::back;

template <class R>
class Marshal;
template <class R>
class Collect;
template <class R>
class Optional;

template <class Signature>
class Slot;
template <class Signature, class M = Marshal<typename Result_<Signature>::type>>
class Signal;

} // namespace Vorn

#endif
