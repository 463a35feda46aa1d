// SPDX-License-Identifier: MIT
// Typed signals: Signal<R(A...), M> calls the slots connected to it, in
// group order, oldest first, and hands their results to its marshaller M.
// A template compiled into the caller's code on top of the untyped core
// (basic_signal.h, slot.h). This header holds the class, which declares
// every member with its contract, and the emission walk; the connect forms
// are defined in connect.h and the disconnect forms in disconnect.h, which
// it includes at its end. The prepared slots it connects are in prepared.h.
//
//     Vorn::Signal<void(int)> changed;
//     Vorn::Connection c = changed.connect(&on_change);
//     changed.connect(widget, &Widget::redraw);  // ends when widget dies
//     changed.connect(shared_model, &Model::update); // ends when the owner expires
//     changed(42);
#ifndef ZEZURIR_SIGNAL_H
#define ZEZURIR_SIGNAL_H

// Qt defines emit as an empty macro; Signal::emit is declared with it put
// aside, and it comes back at the end of this header.
#pragma push_macro("emit")
#undef emit

#include <zezurir/basic_signal.h>
#include <zezurir/fwd.h>
#include <zezurir/make.h>
#include <zezurir/marshal.h>
#include <zezurir/owner.h>
#include <zezurir/prepared.h>
#include <zezurir/record.h>
#include <zezurir/scope.h>
#include <zezurir/slot.h>
#include <zezurir/trampoline.h>
#include <zezurir/type.h>
#include <zezurir/walk.h>

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Vorn {

/// True unless M's marshal(), a single member function, cannot take a
/// slot's result as an emission hands it over: an R&& for a value result,
/// an lvalue R& for a reference one. (An overloaded or template marshal() is
/// left to the emission's own call.)
template <class M, class R, class = void>
struct Marshals_ : std::true_type {};
template <class M, class R>
struct Marshals_<M, R, std::void_t<decltype(&M::marshal)>>
    : std::is_invocable<decltype(&M::marshal), M&, R> {};

/// True for what Vorn::queued() returns (zezurir/queue.h): the connect
/// forms that take one first make a record that posts a closure instead of
/// calling its target. Nothing of queue.h is needed here: the record is made
/// by the queued handle's own make().
template <class Q, class = void>
constexpr bool queued_ = false;
template <class Q>
constexpr bool queued_<Q, std::void_t<typename Q::queued_tag_>> = true;

template <class R, class M>
struct SignalResult_ {
  typedef typename M::result_type type;
};
template <class M>
struct SignalResult_<void, M> {
  typedef void type;
};

template <class S, class M>
class Signal {
  static_assert(always_false_<S>, "Vorn::Signal<S>: S must be a function type, such as void(int)");
};

/// A signal whose slots take A... and return something that converts to R.
/// A signal never connected is one pointer and allocates nothing; each
/// connection is one allocation, and the signal's emission table (what an
/// emission runs while no connection changes) grows by doubling as
/// connections are made. Not copyable; movable and swappable.
///
/// The emission contract:
/// - An emission runs the slots connected when it starts, in ascending
///   Group order and, inside a group, oldest first (a connection made without
///   a group is in group 0). An emission started by a slot runs to its end
///   before that slot continues.
/// - A non-void signal gives each result to a fresh marshaller M, in call
///   order, and returns M's value(); a slot that calls RetCode::ignore() has
///   its result withheld. The flag is tested and reset after each slot of a
///   non-void signal; every emission with slots leaves it reset when it
///   ends, also by an exception. So a slot calls ignore() last: an emission
///   it starts afterwards would take the mark away.
/// - A slot reached while its connection is blocked (Blocker) or while the
///   signal is blocked (block()) is not called and gives the marshaller
///   nothing; it keeps its place. The emission sees the state as it reaches
///   each slot, so a block or unblock made by one slot holds for the slots
///   after it.
/// - While it runs, a slot may do anything to the signal and its slots:
///   disconnect itself or any other slot, by its Connection or by target (a
///   disconnected slot is not called again, in this emission or a nested
///   one), connect new slots in any group (they are called from the next
///   emission on, a nested one included), block or unblock, clear the signal
///   (no further slot is called), emit it again, move or swap it (the
///   emission finishes over the connections it started with, wherever they
///   went), destroy it (the emission ends at once and touches nothing of it),
///   destroy the tracked receiver of a slot not yet called (that slot is not
///   called), or throw (the exception reaches the emitter, and the signal
///   stays as the slot left it, ready for use).
/// - A connection ended while its slot is running is destroyed, with its
///   function object, when the last running call of that slot returns.
/// - A slot on a tracked receiver (a class derived from `Vorn::Object`) ends
///   when the receiver is invalidated or destroyed. Destruction ends it in
///   the destructor of the `Vorn::Object` base, after the receiver's own
///   destructor body and its members' destructors have run, so a slot called
///   from those (a member whose destructor emits, say) still reaches the
///   receiver as it comes apart, as in every signal library that tracks its
///   receivers through a base class. A receiver whose destruction may emit
///   ends its slots first, with `invalid(true)` at the start of its
///   destructor. Other receivers are the caller's to keep alive.
///
/// Limits not checked: a signal and everything connected to it are used by
/// one thread at a time, and a signal is not connected to itself.
// Nor is a typed signal cleared through its Signal_ base: its own clear()
// lets the typed body go first.
template <class R, class... A, class M>
class Signal<R(A...), M> : public Signal_ {
  typedef Call_<R(A...)> Call;
  typedef Make_<R(A...)> Make;
  typedef Trait<R(A...)> Sig;

  static constexpr bool marshals_ = std::is_void<R>::value || Marshals_<M, R>::value;
  static_assert(marshals_ || !std::is_reference<R>::value,
                "Vorn::Signal<R&(...), M>: M::marshal() cannot take the slots' result: a reference result reaches "
                "it as an lvalue R&, so its parameter must be R&, const R& or a copy, not R&&");
  static_assert(marshals_ || std::is_reference<R>::value,
                "Vorn::Signal<R(...), M>: M::marshal() cannot take the slots' result R");

public:
  /// What emit() returns: M::result_type, or void when R is void.
  typedef typename SignalResult_<R, M>::type result_type;
  /// The prepared slot that connects to this signal.
  typedef Slot<R(A...)> slot_type;

  /// @name Constructing and moving
  /// @{

  /// A signal with no slots: one pointer, no allocation.
  Signal() {}
  /// Ends every connection of the signal and every chain into it.
  ~Signal() { end_bodies(); }
  /// Takes over other's connections and the chains into it; other is left
  /// empty and usable. Connections, prepared slots and the slots of
  /// other.slot() stay valid and follow the connections.
  Signal(Signal&& other) noexcept { take(other); }
  /// Takes over other's connections as the move constructor does, and ends
  /// the ones this signal had, with the chains into it: a running emission
  /// of this signal calls none of them afterwards.
  Signal& operator=(Signal&& other) noexcept {
    if (this != &other) {
      Body_* old = body_();
      take(other);
      delete old; // runs the ends of the old connections: touches nothing of ours afterwards
    }
    return *this;
  }
  /// Exchanges the connections, and the chains into each, of the two
  /// signals. A chain that emitted this signal emits other afterwards.
  void swap(Signal& other) noexcept { std::swap(impl, other.impl); }

  /// @}
  /// @name Connecting
  /// Each form returns a Connection to the slot, empty when nothing was
  /// connected (an empty prepared slot, an owner that gives no object); a
  /// target that cannot be connected is refused at compile time, with a
  /// message that says why.
  /// @{
  // Defined in connect.h.

  /// Connects a free or static member function.
  template <class R2, class... P>
  Connection connect(R2 (*function)(P...));
  /// Connects a function object (a lambda, say), copied or moved into the
  /// connection and destroyed once when the connection ends; move-only ones
  /// are accepted. Signals and prepared slots take the overloads below.
  ///
  /// A member pointer is called as std::invoke calls it, on the object the
  /// signal's first argument names (by reference or by pointer): a member
  /// function, `Signal<void(Widget&, int)>::connect(&Widget::resize)`, or a
  /// data member, read, `Signal<int(const Widget&)>::connect(&Widget::width)`.
  /// Nothing is tracked: the object is the emitter's to give.
  template <class F, class = std::enable_if_t<!std::is_base_of<Signal_, std::decay_t<F>>::value &&
                                              !std::is_base_of<Handle<SlotData, SlotExtend>,
                                                               std::decay_t<F>>::value>>
  Connection connect(F&& functor);
  /// Connects a member function on a receiver given by reference or by
  /// pointer, or a function object whose life is tied to the receiver. Either
  /// ends when the receiver dies, if it is a `Vorn::Object`.
  template <class T, class F,
            class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value &&
                                     !std::is_same<std::decay_t<T>, GroupEnd>::value && !owner_<std::decay_t<T>> &&
                                     !queued_<std::decay_t<T>>>>
  Connection connect(T&& receiver, F&& target);
  /// Connects a member function on an object an owner shares, or a function
  /// object tied to the owner: the owner is a std::shared_ptr or a
  /// std::weak_ptr, or any pointer a Vorn::OwnerTraits describes, of any
  /// class (a `Vorn::Object` or not); a const owner takes const member
  /// functions. The connection keeps only the owner's weak handle: it never
  /// keeps the owner alive, and costs no allocation beyond the connection's
  /// own. Each call holds the owner until it returns, so an owner released
  /// meanwhile outlives the call. Once the owner has expired the slot is
  /// never called again: size() and empty() no longer count it, and the
  /// first emission that reaches it ends the connection (`connected()`
  /// stays true until then) and gives the marshaller nothing for it. The
  /// signal's result must be void or a default-constructible type that is
  /// not a reference: R() is what an expired owner's slot returns when it is
  /// called directly.
  ///
  /// An owner is alive while it is shared, whatever it points at: a
  /// function object tied to a std::shared_ptr that holds a null pointer is
  /// called while that lives. A member function needs an object: an owner
  /// that gives none (empty, expired, or holding a null pointer) connects
  /// nothing and gives an empty Connection.
  ///
  /// Disconnecting by target finds the connection through the object:
  /// `disconnect(owner.get())`, `disconnect(*owner, &T::f)`, or through the
  /// owner itself.
  template <class P, class F, std::enable_if_t<owner_<P>, int> = 0>
  Connection connect(const P& owner, F&& target);
  /// Connects target to run in another thread: `queued` is
  /// `Vorn::queued(queue)` or `Vorn::queued(post)` (zezurir/queue.h), owner a
  /// std::shared_ptr or std::weak_ptr, target a member function of the
  /// owner's class or a function object. An emission that reaches the
  /// connection checks the owner with expired() (it never locks it), copies
  /// the arguments into a closure and posts it; the closure locks the owner
  /// in the queue's thread and calls the target holding it, or nothing once
  /// the owner has expired. An expired owner or a closed or destroyed queue
  /// ends the connection. The connection gives the marshaller nothing.
  /// Disconnecting by the owner, or by the member function on it, finds it;
  /// the ownerless form below ends by its Connection or clear().
  template <class Q, class T, class F, class = std::enable_if_t<queued_<Q>>>
  Connection connect(Q queued, T&& owner, F&& target);
  /// The same with no owner: target is a function pointer or a function
  /// object, which the connection and its pending closures share (one
  /// allocation more), so that it lives until the last of them is done.
  template <class Q, class F, class = std::enable_if_t<queued_<Q>>>
  Connection connect(Q queued, F&& target);
  /// Chains: emitting this signal emits other with the same arguments. The
  /// connection ends when either signal is destroyed; it follows other when
  /// other is moved or swapped.
  template <class S2, class M2>
  Connection connect(Signal<S2, M2>& other);
  /// Connects a function fixed at compile time: `signal.connect<&f>()`.
  /// The same as connect(&f), with f called directly from the slot's
  /// trampoline, so a call of the slot is one indirect call.
  ///
  /// A member pointer is called on the object the signal's first argument
  /// names, as connect(&Widget::resize) calls it:
  /// `Signal<void(Widget&, int)>::connect<&Widget::resize>()`.
  template <auto Function>
  Connection connect();
  /// Connects a member function fixed at compile time on a receiver given
  /// by reference or by pointer: `signal.connect<&Widget::show>(widget)`.
  /// Tracked as connect(widget, &Widget::show) is.
  template <auto Method, class T,
            class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value &&
                                     !std::is_same<std::decay_t<T>, GroupEnd>::value>>
  Connection connect(T&& receiver);
  /// Connects a function fixed at compile time in a group:
  /// `signal.connect<&f>(Vorn::Group{1})`.
  template <auto Function>
  Connection connect(Group group);
  /// Connects a member function fixed at compile time in a group:
  /// `signal.connect<&Widget::show>(Vorn::Group{1}, widget)`.
  template <auto Method, class T>
  Connection connect(Group group, T&& receiver);
  /// Connects a function fixed at compile time before or after every
  /// group: `signal.connect<&f>(Vorn::at_back)`.
  template <auto Function>
  Connection connect(GroupEnd end);
  /// Connects a member function fixed at compile time before or after
  /// every group: `signal.connect<&Widget::show>(Vorn::at_front, widget)`.
  template <auto Method, class T>
  Connection connect(GroupEnd end, T&& receiver);
  /// Connects a prepared slot, which stays as it was (see
  /// \ref Vorn::Slot< R(A...)> "Slot").
  Connection connect(const Slot<R(A...)>& slot);
  /// A prepared slot of another signature is refused at compile time: a
  /// slot connects only to a signal of its own signature. Wrap it with
  /// Vorn::bind or Vorn::hide to adapt its arguments.
  template <class S2>
  Connection connect(const Slot<S2>&);
  /// Any connect form above with a leading group, such as
  /// `signal.connect(Vorn::Group{1}, widget, &Widget::show)`: the slot runs
  /// after every slot of a lower group and before every slot of a higher
  /// one.
  template <class... T>
  Connection connect(Group group, T&&... target);
  /// Any connect form above with Vorn::at_front or Vorn::at_back first,
  /// such as `signal.connect(Vorn::at_back, &f)`: at_front runs before
  /// every group, at_back after every group, each oldest first (Boost's
  /// ungrouped positions).
  template <class... T>
  Connection connect(GroupEnd end, T&&... target);

  /// Connects a function object called as functor(connection, args...),
  /// where connection is a Connection to this very connection, made for the
  /// call: the slot can end itself (a one-shot slot) without capturing its
  /// own connection, and nothing holds the connection between calls.
  template <class F>
  Connection connect_extended(F&& functor);
  /// Connects a member function on a receiver given by reference or by
  /// pointer, called as receiver.method(connection, args...), or a function
  /// object tied to the receiver, called as functor(connection, args...):
  /// extended slots, tracked as connect(receiver, ...) is and found by the
  /// same disconnects (by receiver, by member function on it).
  template <class T, class F,
            class = std::enable_if_t<!std::is_same<std::decay_t<T>, Group>::value &&
                                     !std::is_same<std::decay_t<T>, GroupEnd>::value && !owner_<std::decay_t<T>>>>
  Connection connect_extended(T&& receiver, F&& target);
  /// The same on an owner, as connect(owner, ...) takes it: a member
  /// function on the owner's object, or a function object tied to the
  /// owner, each called with its own connection first.
  template <class P, class F, std::enable_if_t<owner_<P>, int> = 0>
  Connection connect_extended(const P& owner, F&& target);
  /// Any connect_extended form above with a leading group:
  /// `signal.connect_extended(Vorn::Group{1}, widget, &Widget::once)`.
  template <class... T>
  Connection connect_extended(Group group, T&&... target);
  /// Any connect_extended form above at an end, before or after every
  /// group: `signal.connect_extended(Vorn::at_back, f)`.
  template <class... T>
  Connection connect_extended(GroupEnd end, T&&... target);

  /// Connects only when no equal connection is connected (Qt's
  /// UniqueConnection): takes what connect takes for the targets that
  /// disconnect can match (a function, a member function on a receiver or
  /// an owner, a member pointer, a function object with ==, a chain into
  /// another signal), in a group or not, and returns the connection that
  /// calls that target when there is one (the oldest, made by any form,
  /// from a prepared slot too, whatever its group), a new connection
  /// otherwise. Comparing may run a function object's ==; if that destroys
  /// the signal's connections, nothing is connected and the Connection is
  /// empty.
  template <class... T>
  Connection connect_unique(T&&... target);
  /// connect_unique with a group, which a new connection takes.
  template <class... T>
  Connection connect_unique(Group group, T&&... target);
  /// connect_unique at an end, which a new connection takes.
  template <class... T>
  Connection connect_unique(GroupEnd end, T&&... target);
  /// connect_unique for a target fixed at compile time:
  /// `signal.connect_unique<&f>()`, `signal.connect_unique<&Widget::show>(widget)`.
  template <auto Target, class... T>
  Connection connect_unique(T&&... receiver);

  /// A slot that emits this signal; it empties when the signal is destroyed,
  /// and follows the signal's connections when they move.
  Slot<R(A...)> slot();

  /// @}
  /// @name Disconnecting
  /// Each disconnect form ends the connections it matches and returns how
  /// many it ended; clear() ends them all. A connection ended while its slot
  /// runs is not called again.
  /// @{
  // The disconnect forms are defined in disconnect.h.

  /// Ends every connection that calls function, made by any connect form
  /// (from a prepared slot of it too); returns how many it ended.
  template <class R2, class... P>
  std::size_t disconnect(R2 (*function)(P...));
  /// `signal.disconnect<&f>()`, for a function named at compile time: ends
  /// every connection that calls f, made by any connect form, as
  /// disconnect(&f) does; returns how many it ended. A member pointer ends
  /// the connections of it called on the first argument, as
  /// disconnect(&Widget::resize) does.
  template <auto Function>
  std::size_t disconnect();
  /// `signal.disconnect<&Widget::show>(widget)`, for a member function named
  /// at compile time: ends every connection of it on that receiver, as
  /// disconnect(widget, &Widget::show) does; returns how many it ended.
  template <auto Method, class T>
  std::size_t disconnect(T&& receiver);
  /// Ends every connection of that member function on that receiver (given
  /// by reference or pointer, as to connect); returns how many it ended.
  /// The receiver may also be the owner it was connected with.
  template <class T, class F, class = std::enable_if_t<std::is_member_function_pointer<std::decay_t<F>>::value>>
  std::size_t disconnect(T&& receiver, F method);
  /// Ends every connection of a member pointer called on the signal's first
  /// argument (`connect(&Widget::resize)`, `connect<&Widget::resize>()`);
  /// returns how many it ended. A member function connected on a receiver
  /// is ended with disconnect(receiver, &Widget::resize).
  template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int> = 0>
  std::size_t disconnect(Member member);
  /// Ends every connection on receiver: its member functions and the
  /// function objects tied to it, also those connected through a
  /// std::shared_ptr owner of it (`disconnect(owner.get())`); returns how
  /// many it ended. A connection whose owner has expired is on no receiver
  /// (another object may live at the owner's address): it ends as an
  /// emission reaches it.
  template <class T, class = std::enable_if_t<!std::is_function<T>::value>>
  std::size_t disconnect(const T* receiver);
  /// disconnect(owner.get()): every connection on the object an owner (a
  /// std::shared_ptr, a std::weak_ptr, any pointer a Vorn::OwnerTraits
  /// describes) holds. The connections of an owner that has expired, or
  /// that holds a null pointer, are on no object: those of an expired one
  /// end when an emission reaches them.
  template <class P, std::enable_if_t<owner_<P>, int> = 0>
  std::size_t disconnect(const P& owner);
  /// Ends every chain from this signal into other; returns how many it
  /// ended.
  template <class S2, class M2>
  std::size_t disconnect(Signal<S2, M2>& other);
  /// Ends every connection of a function object of F's type (connected by
  /// connect(functor), or from a prepared slot of one) that compares equal
  /// to functor; returns how many it ended. F must have ==. A function
  /// object tied to a receiver is ended with disconnect(receiver), and an
  /// extended slot by its Connection. Anything else that is neither a
  /// target a connection calls nor a function object of the signal's
  /// arguments (a number, say) is refused at compile time.
  template <class F, class = std::enable_if_t<!std::is_pointer<F>::value && !std::is_member_pointer<F>::value &&
                                              !std::is_base_of<Signal_, F>::value && !owner_<F>>>
  std::size_t disconnect(const F& functor);
  /// Ends every connection made in group (the connections made without a
  /// group are in Group{0}); returns how many it ended.
  std::size_t disconnect(Group group);
  /// Ends every connection placed at that end, `disconnect(Vorn::at_front)`;
  /// returns how many it ended.
  std::size_t disconnect(GroupEnd end);

  /// Ends every connection of this signal: the slots and the signals it
  /// chains into are not called again, by a running emission either, and
  /// their Connection handles empty. What calls this signal (its slot(),
  /// chains from other signals) stays connected. Safe during an emission;
  /// what a connection destroys as it ends (a function object's destructor,
  /// say) may even destroy the signal.
  void clear() {
    if (Body_* b = body_()) {
      b->let_go(false);
      Signal_::clear();
    }
  }

  /// @}
  /// @name Emitting
  /// @{

  /// Runs the slots connected when it starts, in group order, oldest first,
  /// and returns what the marshaller made of their results (see the
  /// emission contract in the class's description).
  result_type emit(A... a) const { return run(body_(), a...); }
  /// Emits, as emit() does.
  result_type operator()(A... a) const { return run(body_(), a...); }

  /// @}
  /// @name Blocking
  /// A Vorn::Blocker blocks one connection, or the whole signal, for a
  /// scope.
  /// @{

  /// Blocks the whole signal, as a switch (not a count): until unblock(),
  /// an emission calls nothing and returns its marshaller's value() of no
  /// slot. From inside a slot it holds for the slots after it. On a signal
  /// never connected it costs one allocation.
  void block() { set_blocked(true); }
  /// Undoes any number of block()s; a Blocker of the signal keeps it
  /// blocked while it lives.
  void unblock() {
    if (impl)
      set_blocked(false);
  }
  /// True between block() and unblock(), and while a Blocker blocks the
  /// signal.
  bool blocked() const { return impl && body_()->blocked_; }

  /// @}
  /// @name Inspecting
  /// @{

  /// The number of connections, blocked ones included; running emissions
  /// do not count, and neither do connections whose owner has expired
  /// (they will never be called again, though they end only as an emission
  /// reaches them).
  std::size_t size() const {
    std::size_t n = 0;
    if (impl) {
      ScopeNode* end = &impl->outgoing_.node_;
      for (ScopeNode* i = end->next_; i != end; i = i->next_)
        n += !record_of_(i)->expired_();
    }
    return n;
  }
  /// True when size() is 0: no slot is connected but those whose owner has
  /// expired.
  bool empty() const {
    if (impl) {
      ScopeNode* end = &impl->outgoing_.node_;
      for (ScopeNode* i = end->next_; i != end; i = i->next_)
        if (!record_of_(i)->expired_())
          return false;
    }
    return true;
  }

  /// @}

  /// \cond internal
  /// The emission of the signal whose body is body: what a chain into it or
  /// one of its slot()s runs.
  static result_type emit_body_(Body_* body, A... a) { return run(body, a...); }
  /// \endcond

  /// Exchanges the connections of a and b, as a.swap(b) does: what
  /// std::swap and generic code find.
  friend void swap(Signal& a, Signal& b) noexcept { a.swap(b); }

private:
  /// \cond internal
  template <class S2, class M2>
  friend class Signal;
  friend class Blocker; // blocks the whole signal through its body
  /// \endcond

  // Making records (connect.h): the checks of what connect is given, one
  // assertion per requirement, each telling whether it can be connected;
  // then the steps that connect a record and place it in its group.
  template <class F>
  static constexpr bool accepts();
  // B... come before the signal's arguments (a Connection& for an extended
  // slot).
  template <class D, class Target, class... B>
  static constexpr bool accepts_member();
  template <class T>
  static constexpr bool accepts_receiver();
  template <class D, bool Fixed>
  static constexpr bool accepts_unbound();
  template <class F>
  static constexpr bool accepts_extended();
  template <bool Extended, class P, class F>
  static constexpr bool accepts_owned();
  template <bool Extended, class P, class F>
  Connection connect_owned(const P& owner, F&& target);
  template <class T>
  static auto& object(T&& receiver);
  Connection attach(SlotData* made);
  Connection grouped(Group group, Connection c);
  Connection grouped(GroupEnd end, Connection c);

  // Matching records (disconnect.h).
  template <class R2, class... P>
  static auto matcher(R2 (*function)(P...));
  template <class T, class F>
  static auto matcher(T& receiver, F method);
  template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int> = 0>
  static auto matcher(Member member);
  template <class S2, class M2>
  static auto matcher(const Signal<S2, M2>& other);
  template <class F, std::enable_if_t<!std::is_pointer<F>::value && !std::is_member_pointer<F>::value &&
                                          !std::is_base_of<Signal_, F>::value && !owner_<F>,
                                      int> = 0>
  static auto matcher(const F& functor);
  template <class R2, class... P>
  static auto candidate(R2 (*function)(P...));
  template <class T, class F>
  static auto candidate(T& receiver, F method);
  template <class Member, std::enable_if_t<std::is_member_pointer<Member>::value, int> = 0>
  static auto candidate(Member member);
  template <class S2, class M2>
  static auto candidate(const Signal<S2, M2>& other);
  template <class F, std::enable_if_t<!std::is_pointer<F>::value && !std::is_member_pointer<F>::value &&
                                          !std::is_base_of<Signal_, F>::value && !owner_<F>,
                                      int> = 0>
  static auto candidate(const F& functor);
  template <class Match>
  static auto following(Match& match);
  template <class Match, class Candidate, class Connect>
  Connection unique(Match match, Candidate candidate, Connect connect);
  template <class P>
  static const void* owned_identity(const P& owner);
  std::size_t end_on(const void* id);
  template <class Match, class Candidate>
  std::size_t end_if(Match match, Candidate candidate);
  template <class Match>
  std::size_t end_records(Match match);

  // The body: every body of a typed signal is a Body_, made and deleted
  // here.
  Body_* body_() const { return static_cast<Body_*>(impl); }
  Body_& body() {
    if (!impl)
      impl = new Body_;
    return *body_();
  }
  void take(Signal& other) {
    impl = other.impl;
    other.impl = nullptr;
  }
  // Takes the body out first, then deletes it: while it goes, the signal is
  // empty, and a body made meanwhile (a record's end may connect to the
  // signal) goes the same way.
  void end_bodies() {
    while (Body_* b = body_()) {
      impl = nullptr;
      delete b;
    }
  }
  void set_blocked(bool blocked) {
    Body_& b = body();
    b.switch_ = blocked;
    b.update_block();
  }

  // The emission (below).
  static result_type run(Body_* body, A&... a);
  template <class Call1>
  [[gnu::always_inline]] static void walk_body(Body_& body, Call1& call);
  template <class Call1>
  [[gnu::noinline]] static void walk_ring(Walk_& walk, Call1 call, bool settled);
};

// The one emission walk. The common case costs two tests: a body, and a
// table that holds its ring (which a blocked signal's never does).
template <class R, class... A, class M>
inline typename Signal<R(A...), M>::result_type Signal<R(A...), M>::run(Body_* body, A&... a) {
  // Resets the return-code flag when the emission ends, by an exception too.
  // A void slot that sets it has nothing to withhold, but the flag must not
  // outlive the emission: it would withhold a result of the next one.
  struct ResetFlag {
    ~ResetFlag() { ignore_(0); } // RetCode::check_ignore(), one call less
  };
  if constexpr (std::is_void<R>::value && !wraps_calls_<M>) {
    if (!body || (!body->table_ok_ && body->blocked_))
      return;
    ResetFlag reset;
    auto call = [&](Callback_& c) {
      Call::run(c, a...);
      return false;
    };
    walk_body(*body, call);
  } else if constexpr (std::is_void<R>::value) {
    // Each call goes through the marshaller's call(c); one that threw and
    // was caught there may have left the flag set.
    if (!body || (!body->table_ok_ && body->blocked_))
      return;
    M marshal = M();
    ResetFlag reset;
    auto call = [&](Callback_& c) {
      bool stop = marshal.call([&]() -> bool {
        Call::run(c, a...);
        return false;
      });
      RetCode::check_ignore();
      return stop;
    };
    walk_body(*body, call);
  } else if constexpr (!marshals_) {
    return M().value(); // refused above
  } else if constexpr (wraps_calls_<M>) {
    M marshal = M();
    if (body && (body->table_ok_ || !body->blocked_)) {
      RetCode::check_ignore(); // a flag left by a caller is not a slot's
      ResetFlag reset;
      auto call = [&](Callback_& c) {
        bool stop = marshal.call([&]() -> bool {
          Callback_ own = c; // a slot with no result to give marks its copy
          R value = Call::run(own, a...);
          return !RetCode::check_ignore() && !Call::withheld(own) && marshal.marshal(std::forward<R>(value));
        });
        RetCode::check_ignore();
        return stop;
      };
      walk_body(*body, call);
    }
    return marshal.value();
  } else {
    M marshal = M();
    if (body && (body->table_ok_ || !body->blocked_)) {
      RetCode::check_ignore(); // a flag left by a caller is not a slot's
      ResetFlag reset;
      auto call = [&](Callback_& entry) {
        // Through a copy, which a slot of the typed layer that has no result
        // to give (an expired owner's, a queued one's) marks: see
        // Call_::withhold.
        Callback_ c = entry;
        R value = Call::run(c, a...);
        // The flag is the slot's only until other code runs: before the
        // record's end, which may emit. A reference result stays one.
        return !RetCode::check_ignore() && !Call::withheld(c) && marshal.marshal(std::forward<R>(value));
      };
      walk_body(*body, call);
    }
    return marshal.value();
  }
}

// Runs call(callback record) for the records of body's ring, oldest first,
// until one returns true: over the table when it holds the ring, else over
// the ring (walk_ring). The walk over the table is the common case and is
// made where the emission is; a change made while it runs settles it
// (Body_::changed()), and it goes on over the ring. A call made over the
// table gets the table's entry, which a change may free: the trampolines
// read their callback record before anything they call runs.
template <class R, class... A, class M>
template <class Call1>
inline void Signal<R(A...), M>::walk_body(Body_& body, Call1& call) {
#ifdef ZEZURIR_TEST_WARM_TABLE
  if (test_warm_table_)
    body.warm_();
#endif
  Walk_* outer = body.walks_; // kept at hand for the common end
  Walk_ walk(body);
  if (body.table_ok_) {
    Callback_* e = walk.start_table(body);
    do {
      walk.at(e);
      if (call(*e))
        return;
    } while (++e != walk.stop());
    if (!walk.settled()) {
      walk.leave(body, outer);
      return;
    }
    walk_ring(walk, call, true);
  } else {
    walk_ring(walk, call, false);
  }
}

// The walk over the ring: from its start (settled false), lean while no
// change is made and filling the table as it goes, or from where a change
// settled the walk. Once settled, each record is run only while its gate
// allows, and is held if it leaves the ring during its call.
template <class R, class... A, class M>
template <class Call1>
void Signal<R(A...), M>::walk_ring(Walk_& walk, Call1 call, bool settled) {
  if (!walk.alive())
    return; // the signal was destroyed
  const ScopeNode* end = walk.end();
  if (!settled) {
    Body_& body = *walk.body();
    walk.start_ring(body);
    Callback_* out = body.table_;
    // While the walk is lean nothing but the walk moves its next link: it
    // is kept here, and stored for a change to find.
    ScopeNode* link = walk.next_link();
    while (!walk.checking()) {
      if (link == end) {
        body.table_end_ = out;
        body.table_ok_ = out != body.table_; // no change met: the table holds the ring
        return;
      }
      Record_* r = record_of_(link);
      link = link->prev_;
      walk.step_to(link);
      new (out++) Callback_(r->callback());
      if (call(r->callback()))
        return;
    }
  }
  walk.release(); // may delete the record run last
  while (ScopeNode* link = walk.next(end)) {
    Record_* r = record_of_(link);
    if (r->gate_ >= walk.limit())
      continue;
    walk.visit(r);
    bool stop = call(r->callback());
    walk.release(); // may delete the record
    if (stop)
      return;
  }
}

} // namespace Vorn

// The connect forms and the disconnect forms, defined out of the class.
// VORN_IN_CLASS_ has them compiled as if defined in it: GCC (as MSVC) takes
// a member function defined in its class as declared inline, Clang does not,
// and it inlines one declared inline more eagerly.
#if defined(__clang__)
#define VORN_IN_CLASS_
#else
#define VORN_IN_CLASS_ inline
#endif
#include <zezurir/connect.h>
#include <zezurir/disconnect.h>
#undef VORN_IN_CLASS_

#pragma pop_macro("emit")

#endif
